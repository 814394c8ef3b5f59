// The AI panel beside a record form, against the loopback fakes.
#include "base/ai/claude_client.h"
#include "base/ai/web_search.h"
#include "ui/records/ai_panel.h"
#include "ui/ai/ai_notices.h"
#include "base/net/cloud.h"
#include "base/store/db.h"
#include "ui/records/form_view.h"
#include "ui/common/safe_browser.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "base/core/worker.h"
#include "fakes/fake_hub.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_prompts.h"
#include "fakes/fake_serpapi.h"
#include "testutil.h"
#include "tick_testutil.h"
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>
#include <thread>

namespace {

ojson fill_answer()
{
    return {{"who", "기획팀 12명"},
            {"what", "1박 2일 팀 워크숍 준비"},
            {"when", "다음 주 금요일"},
            {"where", "가평"},
            {"why", ""},
            {"how", ""},
            {"how_much", "300만원 이내"},
            {"title", "팀 워크숍"},
            {"tags", "워크숍, 팀빌딩"},
            {"extra", ojson::array({ojson{{"name", "예산"}, {"value", "280만원"}}})},
            {"missing_info", ojson::array({"정확한 인원", "숙소 예약 여부"})}};
}

// A main window with the form on the left and the panel on the right.
// The panel reaches the status line and the settings through the hub.
struct Window {
    FakeHub hub;
    QMainWindow mw;
    FormView *form;
    AIPanel *panel;
    Window(Settings &s, Database *db = nullptr, std::function<void()> world = {},
           const QString &serp_base = QString::fromLatin1(SerpApi::DEFAULT_BASE))
    {
        auto *central = new QWidget(&mw);
        auto *lay = new QHBoxLayout(central);
        form = new FormView(central);
        form->set_templates({QVariantMap{{"id", 1},
                                         {"name", "행사"},
                                         {"color", "#2F6FED"},
                                         {"description", "행사"},
                                         {"hints", QVariantMap()},
                                         {"extra_fields", QStringList{"예산"}},
                                         {"sort_order", 1}}});
        panel = new AIPanel(*form, s, hub, db, std::move(world), central, serp_base);
        panel->setFixedWidth(400);
        lay->addWidget(form, 1);
        lay->addWidget(panel);
        mw.setCentralWidget(central);
        mw.resize(1300, 900);
        mw.show();
    }
};

}  // namespace

class TestAIPanel : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Settings> m_settings;
    FakeMessagesApi *m_fake = nullptr;
    std::unique_ptr<FakePrompts> m_prompts;
    std::function<bool(QDialog *)> m_dialog;  // runs the modal dialog; true when accepted

    // Every box asked, as "kind|title|text": the one with buttons of its own words is
    // "settings", the others go by their icon.
    QStringList boxes() const
    {
        static const QMap<QMessageBox::Icon, QString> icons{
            {QMessageBox::Information, "info"}, {QMessageBox::Warning, "warning"}, {QMessageBox::Question, "question"}};
        QStringList out;
        for (const FakePrompts::Asked &a : m_prompts->asked) {
            if (a.kind == "choose") out << "settings|" + a.title + "|" + a.text;
            else if (a.kind == "ask") out << icons.value(a.icon, "?") + "|" + a.title + "|" + a.text;
        }
        return out;
    }

    static void wait_idle(AIPanel *p) { QTRY_VERIFY_WITH_TIMEOUT(!p->busy() && p->fill_button()->isEnabled(), 10000); }

private slots:
    void initTestCase() { theme::apply(*qApp, QStringLiteral("light")); }
    void init()
    {
        m_data = std::make_unique<TempData>();
        isolate_ai_env(*m_data);
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        m_settings->update(
            ojson{{"ai_mode", "own_key"}, {"anthropic_api_key", "sk-ant-api03-TEST"}, {"model", "claude-haiku-5-5"}});
        m_fake = new FakeMessagesApi;
        qputenv("ANTHROPIC_BASE_URL", m_fake->base_url().toUtf8());
        m_dialog = nullptr;
        m_prompts = std::make_unique<FakePrompts>();
        m_prompts->on_exec = [this](QDialog &d) {
            return m_dialog && m_dialog(&d) ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    void cleanup()
    {
        // Let cancelled workers finish before their fake goes away.
        QTRY_VERIFY_WITH_TIMEOUT(Worker::alive().isEmpty(), 10000);
        delete m_fake;
        m_fake = nullptr;
        m_prompts.reset();
        m_settings.reset();
        m_data.reset();
    }

    // Type a request, send, see the preview, keep two values, see them in the form, undo once.
    void roadOfOneFill()
    {
        Window w(*m_settings);
        w.form->load({{"template_id", 1}, {"title", "팀 워크숍"}, {"who", "기획팀"}});
        m_fake->push(FakeMessagesApi::message(QString::fromStdString(fill_answer().dump())));

        int previews = 0;
        QStringList labels;
        m_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<FillPreviewDialog *>(d);
            if (!dlg) return false;
            ++previews;
            QTableWidget *t = dlg->table();
            for (int r = 0; r < t->rowCount(); ++r) labels << t->item(r, 0)->text();
            // Look at it: the preview over the window.
            dlg->show();
            QImage shot = w.mw.grab().toImage();
            {
                QPainter p(&shot);
                p.fillRect(shot.rect(), QColor(0, 0, 0, 90));
                const QPixmap pd = dlg->grab();
                p.drawPixmap((shot.width() - pd.width()) / 2, (shot.height() - pd.height()) / 2, pd);
            }
            save_shot(shot, "ai_panel_fill_preview.png");
            // Keep "무엇을" and the budget, the latter as edited.
            for (int r = 0; r < t->rowCount(); ++r) {
                const QString l = t->item(r, 0)->text();
                const bool keep = l.startsWith("무엇을") || l == "[세부] 예산";
                t->item(r, 0)->setCheckState(keep ? Qt::Checked : Qt::Unchecked);
                if (l == "[세부] 예산") t->item(r, 2)->setText("270만원");
            }
            return true;
        };

        // Typed: QTest sends Latin-1 keys only, the Korean goes in as text input.
        QTest::keyClicks(w.panel->request_edit(), "12 ");
        w.panel->request_edit()->insertPlainText("인원, 예산 300만원 이내");
        QTest::mouseClick(w.panel->fill_button(), Qt::LeftButton);
        QVERIFY(w.panel->busy());
        QVERIFY(!w.panel->fill_button()->isEnabled());
        QVERIFY(w.panel->progress()->isVisibleTo(w.panel));
        QVERIFY(w.hub.status.startsWith("Claude가 5W2H를 작성하는 중…"));
        QTRY_COMPARE_WITH_TIMEOUT(previews, 1, 10000);
        wait_idle(w.panel);
        QVERIFY(!w.panel->busy_row()->isVisibleTo(w.panel));
        QVERIFY(w.hub.status.isEmpty());

        // Rows only where the proposal differs; the title equals the form's, and with
        // "빈 칸만 채우기" ticked (as it starts) the filled 누가 is not offered.
        QCOMPARE(labels, (QStringList{"무엇을 (WHAT)", "언제 (WHEN)", "어디서 (WHERE)", "얼마나 (HOW MUCH)", "태그",
                                      "[세부] 예산"}));
        QCOMPARE(w.form->field_edit("what")->toPlainText(), QStringLiteral("1박 2일 팀 워크숍 준비"));
        QCOMPARE(w.form->extra_edit("예산")->text(), QStringLiteral("270만원"));
        QCOMPARE(w.form->field_edit("who")->toPlainText(), QStringLiteral("기획팀"));
        QCOMPARE(w.form->field_edit("when")->toPlainText(), QString());
        QCOMPARE(w.form->history_size(), 1);
        QVERIFY(w.panel->output()->toPlainText().contains("추가 확인이 필요한 정보"));
        QVERIFY(w.panel->output()->toPlainText().contains("숙소 예약 여부"));

        const ojson body = m_fake->last().json();
        const QString content = QString::fromStdString(body["messages"][0]["content"].get<std::string>());
        QVERIFY(content.contains("12 인원, 예산 300만원 이내"));
        QVERIFY(content.contains("팀 워크숍"));
        QCOMPARE(body["model"], ojson("claude-haiku-5-5"));

        QVERIFY(w.form->undo_external());
        QCOMPARE(w.form->field_edit("what")->toPlainText(), QString());
        QCOMPARE(w.form->extra_edit("예산")->text(), QString());
        QCOMPARE(w.form->history_size(), 0);
    }

    void previewRows()
    {
        const QVariantMap rec{
            {"title", "같음"}, {"who", " 나 "}, {"tags", "a"}, {"extra", QVariantList{QVariantList{"예산", "100"}}}};
        ai_ops::FillProposal same;
        same.title = "같음 ";
        same.fields.insert("who", "나");
        same.tags = "a";
        same.extra.insert("예산", "100");
        FillPreviewDialog none(rec, same, {"예산"});
        QCOMPARE(none.row_count(), 0);
        QVERIFY(!none.empty_label()->isHidden());
        QVERIFY(none.selected_values().isEmpty());

        ai_ops::FillProposal p = same;
        p.fields.insert("why", "목적");
        p.extra.insert("예산", "200");
        p.extra.insert("없는칸", "x");  // not a field of the category: not offered
        FillPreviewDialog dlg(rec, p, {"예산"});
        QCOMPARE(dlg.row_count(), 2);
        QVERIFY(dlg.empty_label()->isHidden());
        QCOMPARE(dlg.table()->item(0, 0)->text(), QStringLiteral("왜 (WHY)"));
        QVERIFY(!(dlg.table()->item(0, 1)->flags() & Qt::ItemIsEditable));
        QVERIFY(dlg.table()->item(0, 2)->flags() & Qt::ItemIsEditable);
        QCOMPARE(dlg.selected_values(), (QVariantMap{{"why", "목적"}, {"extra", QVariantMap{{"예산", "200"}}}}));
        dlg.table()->item(1, 0)->setCheckState(Qt::Unchecked);
        QCOMPARE(dlg.selected_values(), (QVariantMap{{"why", "목적"}}));
        auto *none_btn = dlg.findChild<QPushButton *>();
        Q_UNUSED(none_btn);
        for (QPushButton *b : dlg.findChildren<QPushButton *>())
            if (b->text() == "모두 해제") b->click();
        QVERIFY(dlg.selected_values().isEmpty());
        for (QPushButton *b : dlg.findChildren<QPushButton *>())
            if (b->text() == "모두 선택") b->click();
        QCOMPARE(dlg.selected_values().size(), 2);
    }

    // "빈 칸만 채우기" holds in the preview: a filled field gets no row, whatever
    // the answer proposes for it.
    void onlyEmptyFields_data()
    {
        QTest::addColumn<bool>("only_empty");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("empty fields only") << true << QStringList{"무엇을 (WHAT)"};
        QTest::newRow("every field") << false << QStringList{"제목", "누가 (WHO)", "무엇을 (WHAT)"};
    }
    void onlyEmptyFields()
    {
        QFETCH(bool, only_empty);
        QFETCH(QStringList, labels);
        Window w(*m_settings);
        w.form->load({{"template_id", 1}, {"title", "팀 워크숍"}, {"who", "기획팀"}});
        ojson answer = fill_answer();
        for (const char *k : {"when", "where", "how_much", "tags"}) answer[k] = "";
        answer["extra"] = ojson::array();
        answer["title"] = "가을 팀 워크숍";
        answer["who"] = "기획팀 전원";
        m_fake->push(FakeMessagesApi::message(QString::fromStdString(answer.dump())));
        w.panel->only_empty_box()->setChecked(only_empty);
        QStringList seen;
        m_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<FillPreviewDialog *>(d);
            for (int r = 0; dlg && r < dlg->table()->rowCount(); ++r) seen << dlg->table()->item(r, 0)->text();
            return dlg != nullptr;  // "선택 항목 적용" with every row ticked
        };
        w.panel->fill();
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
        wait_idle(w.panel);
        QCOMPARE(seen, labels);
        QVERIFY(m_fake->last().body.contains(only_empty ? "비어 있는 항목만 새로 작성하세요"
                                                        : "모든 항목을 더 명확하고 구체적으로"));
        QCOMPARE(w.form->field_edit("what")->toPlainText(), QStringLiteral("1박 2일 팀 워크숍 준비"));
        QCOMPARE(w.form->field_edit("who")->toPlainText(),
                 only_empty ? QStringLiteral("기획팀") : QStringLiteral("기획팀 전원"));
        QCOMPARE(w.form->title_edit()->text(),
                 only_empty ? QStringLiteral("팀 워크숍") : QStringLiteral("가을 팀 워크숍"));
    }

    // A fill answer with nothing of the right type opens no preview and says so.
    void offSchemaFillIsTold()
    {
        Window w(*m_settings);
        w.form->load({{"title", "문서"}});
        m_fake->push(FakeMessagesApi::message(
            R"({"who": 1, "what": ["x"], "title": null, "tags": {}, "extra": "예산", "missing_info": 3})"));
        int previews = 0;
        m_dialog = [&](QDialog *) {
            ++previews;
            return true;
        };
        w.panel->fill();
        wait_idle(w.panel);
        QTRY_COMPARE_WITH_TIMEOUT(boxes(), QStringList{"warning|AI 기능 오류|" + ai_ops::UNUSABLE_ANSWER_MSG}, 10000);
        QCOMPARE(previews, 0);
        QCOMPARE(w.form->history_size(), 0);
    }

    // One tick box per checkable cell: the pixels that change between a ticked and an
    // unticked row lie in one place of the cell, not in two.
    // Each row of the preview shows one tick box, where the style lays it out and
    // clear of the label: padded table items once got a plain box at the cell's
    // edge besides the themed one over the label's first letter.
    void oneTickBoxPerRow_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void oneTickBoxPerRow()
    {
        QFETCH(QString, mode);
        theme::apply(*qApp, mode);
        ai_ops::FillProposal p;
        p.title = "새 제목";
        p.fields.insert("who", "기획팀");
        FillPreviewDialog dlg({{"title", "제목"}}, p, {});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTableWidget *t = dlg.table();
        QCOMPARE(t->rowCount(), 2);
        for (int row = 0; row < t->rowCount(); ++row) {
            QTableWidgetItem *item = t->item(row, 0);
            const QModelIndex index = t->model()->index(row, 0);
            const QRect cell = t->visualItemRect(item);
            const auto shot = [&](Qt::CheckState s) {
                item->setCheckState(s);
                return t->viewport()->grab(cell).toImage().convertToFormat(QImage::Format_RGB32);
            };
            const QImage off = shot(Qt::Unchecked), on = shot(Qt::Checked);
            save_shot(on, QStringLiteral("fill_preview_tick_%1_%2.png").arg(mode).arg(row));
            const QRect check = cell_part(t, index, QStyle::SE_ItemViewItemCheckIndicator);
            const QRect changed = differing(on, off).translated(cell.topLeft());
            QVERIFY(!changed.isEmpty());
            // The box's rounded edge may blend one pixel past its rectangle.
            QVERIFY2(check.adjusted(-1, -1, 1, 1).contains(changed), qPrintable(item->text()));
            QVERIFY(!check.intersects(cell_part(t, index, QStyle::SE_ItemViewItemText)));
        }
        theme::apply(*qApp, QStringLiteral("light"));
    }

    void cancelledPreviewAppliesNothing()
    {
        Window w(*m_settings);
        w.form->load({{"title", "제목"}});
        m_fake->push(FakeMessagesApi::message(QString::fromStdString(fill_answer().dump())));
        int previews = 0;
        m_dialog = [&](QDialog *) {
            ++previews;
            return false;
        };
        w.panel->fill();
        QTRY_COMPARE_WITH_TIMEOUT(previews, 1, 10000);
        wait_idle(w.panel);
        QCOMPARE(w.form->history_size(), 0);
        QCOMPARE(w.form->field_edit("who")->toPlainText(), QString());
        QVERIFY(w.panel->output()->toPlainText().contains("정확한 인원"));
    }

    void stoppedFillOpensNoPreview()
    {
        Window w(*m_settings);
        w.form->load({{"title", "제목"}});
        FakeReply slow = FakeMessagesApi::message(QString::fromStdString(fill_answer().dump()));
        m_fake->set_handler([slow](const RecordedRequest &) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return slow;
        });
        int previews = 0;
        m_dialog = [&](QDialog *) {
            ++previews;
            return true;
        };
        w.panel->fill();
        QVERIFY(w.panel->busy());
        w.panel->stop();
        QVERIFY(!w.panel->busy());
        QVERIFY(w.panel->fill_button()->isEnabled());
        QCOMPARE(w.hub.status, QStringLiteral("AI 요청을 중지했습니다"));
        QCOMPARE(w.hub.status_ms, 3000);
        QVERIFY(w.mw.statusBar()->currentMessage().isEmpty());  // never the window's own line
        QTRY_VERIFY_WITH_TIMEOUT(Worker::alive().isEmpty(), 10000);
        QVERIFY(drain_posted());  // what the ended workers posted
        QCOMPARE(previews, 0);
        QCOMPARE(w.form->history_size(), 0);
    }

    void reviewStreamsAndStops()
    {
        Window w(*m_settings);
        w.form->load({{"title", "검토할 문서"}});
        QStringList frags{"## 종합 평가\n\n", "첫 문단입니다.\n\n"};
        for (int i = 0; i < 30; ++i) frags << QStringLiteral("줄 %1\n\n").arg(i);
        m_fake->push(FakeMessagesApi::stream(frags, "end_turn", 150));
        w.panel->text_task("review");
        QVERIFY(w.hub.status.startsWith("Claude가 문서를 검토하는 중…"));
        QVERIFY(w.panel->busy_label()->text().startsWith("Claude가 문서를 검토하는 중…  0초"));
        QTRY_VERIFY_WITH_TIMEOUT(w.panel->output()->toPlainText().contains("첫 문단입니다."), 10000);
        // Taken while it still arrives, it goes to the notes marked as not whole.
        w.panel->add_output_button()->click();
        QVERIFY2(w.form->notes_edit()->toPlainText().endsWith("(받는 중이던 응답 · 완성되지 않음)"),
                 qPrintable(w.form->notes_edit()->toPlainText()));
        w.panel->stop();
        QVERIFY(w.panel->review_button()->isEnabled());
        QVERIFY(w.panel->output()->toPlainText().endsWith("(중지됨)"));
        QCOMPARE(w.hub.status, QStringLiteral("AI 요청을 중지했습니다"));
        const QString kept = w.panel->output()->toPlainText();
        QTRY_VERIFY_WITH_TIMEOUT(Worker::alive().isEmpty(), 10000);
        QVERIFY(drain_posted());  // what the ended workers posted
        QCOMPARE(w.panel->output()->toPlainText(), kept);
        QVERIFY(!kept.contains("줄 29"));
    }

    // A review that did not arrive whole keeps what came, marked, with the failure
    // told as it happened; "비고에 추가" carries the mark into the notes.
    void unfinishedAnswerIsMarked_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");  // the warning's text
        QTest::newRow("stream cut mid-answer") << "cut" << CUT_OFF_MSG;
        QTest::newRow("stopped at max_tokens") << "max_tokens" << TRUNCATED_MSG;
        QTest::newRow("server error mid-stream")
            << "error"
            << QStringLiteral(
                   "AI 서비스에 일시적인 장애가 있습니다. 잠시 후 다시 시도해 주세요.\n(자세히: Overloaded)");
    }
    void unfinishedAnswerIsMarked()
    {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        const QStringList frags{"## 검토 의견\n\n", "예산 항목이 ", "비어 있습니다."};
        FakeReply r = FakeMessagesApi::stream(frags, "max_tokens");
        if (how != "max_tokens") {
            QByteArray bytes = FakeMessagesApi::stream_bytes(frags, {}, "claude-haiku-5-5", false);
            if (how == "error")
                bytes += "event: error\r\ndata: {\"type\": \"error\", \"error\": {\"type\": \"overloaded_error\", "
                         "\"message\": \"Overloaded\"}}\r\n\r\n";
            r.parts = FakeMessagesApi::awkward_chunks(bytes);
            r.cut = how == "cut";
        }
        m_fake->push(r);
        Window w(*m_settings);
        w.form->load({{"title", "검토할 문서"}, {"notes", "기존 메모"}});
        w.panel->review_button()->click();
        wait_idle(w.panel);
        QTRY_COMPARE_WITH_TIMEOUT(boxes(), QStringList{"warning|AI 기능 오류|" + expected}, 10000);
        const QString out = w.panel->output()->toPlainText();
        QVERIFY2(out.startsWith("검토 의견") && out.contains("예산 항목이 비어 있습니다."), qPrintable(out));
        QVERIFY2(out.endsWith("(중간에 끊긴 응답 · 완성되지 않음)"), qPrintable(out));
        // No late render takes the mark away.
        QTRY_VERIFY_WITH_TIMEOUT(Worker::alive().isEmpty(), 10000);
        QCoreApplication::processEvents();
        QCOMPARE(w.panel->output()->toPlainText(), out);
        w.panel->add_output_button()->click();
        QCOMPARE(w.form->notes_edit()->toPlainText(), "기존 메모\n\n" + out);
    }

    void summaryAnswerReplacesStream()
    {
        Window w(*m_settings);
        w.form->load({{"title", "요약할 문서"}});
        w.panel->output()->setMarkdown("이전 내용");
        m_fake->push(FakeMessagesApi::stream({"## 한 줄 요약\n", "<b>굵게</b> 요약 끝"}));
        w.panel->text_task("summarize");
        wait_idle(w.panel);
        const QString out = w.panel->output()->toPlainText();
        QVERIFY(!out.contains("이전 내용"));
        QVERIFY(out.contains("한 줄 요약"));
        QVERIFY(!w.panel->output()->toHtml().contains("<b>굵게"));
        QCOMPARE(m_fake->last().json().value("stream", false), true);
    }

    void failures_data()
    {
        QTest::addColumn<bool>("no_key");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no key: settings offered, nothing sent")
            << true << "own_key"
            << "settings|AI 설정 필요|" + NO_CLAUDE_KEY
                   + "\n[AI 설정]에서 Quenlay 크레딧을 켜거나 내 API 키를 입력하면 자동 작성·검토·요약을 쓸 수 "
                     "있습니다.";
        // Credits are on already: the missing step is the account, made by the store or the test.
        QTest::newRow("credits on, no account yet: the store or the test named")
            << true << "credits"
            << "settings|AI 설정 필요|" + NO_CLAUDE_KEY + "\n" + cloud::MSG_NO_ACCOUNT;
        QTest::newRow("service failure: warning")
            << false << "own_key"
            << QStringLiteral("warning|AI 기능 오류|AI 서비스에 일시적인 장애가 있습니다. 잠시 후 다시 시도해 "
                              "주세요.\n(자세히: Overloaded)");
    }
    void failures()
    {
        QFETCH(bool, no_key);
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        m_settings->update(ojson{{"ai_mode", mode.toStdString()}, {"cloud_token", ""}});
        if (no_key) m_settings->update(ojson{{"anthropic_api_key", ""}});
        for (int i = 0; i < 4; ++i) m_fake->push(FakeMessagesApi::error(529, "Overloaded"));
        m_prompts->on_choose = [](const FakePrompts::Asked &) { return 0; };  // "설정 열기"
        Window w(*m_settings);
        w.form->load({{"title", "문서"}});
        w.panel->fill();
        wait_idle(w.panel);
        QTRY_COMPARE_WITH_TIMEOUT(boxes(), QStringList{expected}, 15000);
        QCOMPARE(m_prompts->last().parent.data(), w.panel);
        QCOMPARE(w.hub.ai_settings_opened, no_key ? 1 : 0);
        if (no_key) QCOMPARE(m_fake->count(), 0);
        QCOMPARE(w.form->history_size(), 0);
    }

    void emptyInputsStopBeforeSending()
    {
        Window w(*m_settings, nullptr);
        w.form->load({});
        w.panel->fill();
        w.panel->search();
        QCOMPARE(boxes(),
                 (QStringList{"info|자동 작성|제목, 요청사항, 검색 결과 중 하나 이상이 있어야 작성할 수 있습니다.",
                              "info|웹 검색|검색어를 입력하거나 문서 제목을 먼저 적어 주세요."}));
        w.panel->fill_from_world();  // no store: nothing at all
        QCOMPARE(boxes().size(), 2);
        QVERIFY(!w.panel->busy());
        QCOMPARE(m_fake->count(), 0);
    }

    void searchListsAndAddsToNotes()
    {
        FakeSerpApi serp;
        ojson organic = ojson::array();
        for (int i = 1; i <= 8; ++i)
            organic.push_back({{"title", "결과 " + std::to_string(i)},
                               {"link", "https://ex.com/" + std::to_string(i)},
                               {"snippet", std::string(200, 'x')},
                               {"source", "ex"}});
        serp.set_search_answer({{"organic_results", organic}});
        m_settings->update(ojson{{"serpapi_api_key", "serp-key"}});

        Window w(*m_settings, nullptr, {}, serp.base_url());
        w.form->load({{"title", "  성수동 팝업  "}, {"notes", "기존 메모\n\n"}});
        w.panel->search();
        QCOMPARE(w.panel->query_edit()->text(), QStringLiteral("성수동 팝업"));
        // Enter while the search runs: the query is written back, nothing more starts.
        w.panel->query_edit()->setText("  다른 검색  ");
        QTest::keyClick(w.panel->query_edit(), Qt::Key_Return);
        QCOMPARE(w.panel->query_edit()->text(), QStringLiteral("다른 검색"));
        wait_idle(w.panel);
        QCOMPARE(serp.count(), 1);
        QVERIFY(serp.last().query.contains("q=%EC%84%B1%EC%88%98%EB%8F%99"));

        QListWidget *list = w.panel->result_list();
        QCOMPARE(list->count(), 8);
        for (int i = 0; i < 8; ++i) QCOMPARE(list->item(i)->checkState(), i < 5 ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(list->item(0)->text(), "결과 1\nex  ·  " + QString(160, 'x'));
        QCOMPARE(w.panel->count_label()->text(), QStringLiteral("8건 (상위 5건 자동 체크)"));

        w.panel->use_results_box()->setChecked(false);  // adding to the notes ignores it
        for (int i = 1; i < 5; ++i) list->item(i)->setCheckState(Qt::Unchecked);
        w.panel->add_refs_button()->click();
        QCOMPARE(w.form->notes_edit()->toPlainText(),
                 QStringLiteral("기존 메모\n\n[참고 자료]\n- 결과 1 — https://ex.com/1"));
        QVERIFY(w.form->undo_external());
        QCOMPARE(w.form->notes_edit()->toPlainText(), QStringLiteral("기존 메모\n\n"));

        list->item(0)->setCheckState(Qt::Unchecked);
        w.panel->add_refs_button()->click();
        QCOMPARE(w.form->history_size(), 0);

        serp.set_search_answer({{"error", "Google hasn't returned any results for this query."}});
        w.panel->search();
        wait_idle(w.panel);
        QCOMPARE(list->count(), 0);
        QCOMPARE(w.panel->count_label()->text(), QStringLiteral("검색 결과 없음"));
        QVERIFY(boxes().isEmpty());
    }

    void searchWithoutKeyOffersSettings()
    {
        Window w(*m_settings);
        w.form->load({{"title", "문서"}});
        w.panel->search();
        QCOMPARE(boxes(), QStringList{"settings|AI 설정 필요|" + NO_SERP_KEY
                                      + "\n[AI 설정]에서 SerpAPI 키를 입력하면 웹 검색을 쓸 수 있습니다."});
        QCOMPARE(m_prompts->last().choices, (QStringList{"설정 열기", "닫기"}));
        QCOMPARE(m_prompts->last().icon, QMessageBox::Information);
        QCOMPARE(w.hub.ai_settings_opened, 0);  // closed
        QVERIFY(!w.panel->busy());
        // The panel's own button opens them through the hub.
        for (QPushButton *b : w.panel->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("⚙ 설정")) b->click();
        QCOMPARE(w.hub.ai_settings_opened, 1);
    }

    void outputToNotesIntoEmptyNotes()
    {
        Window w(*m_settings);
        w.form->load({{"title", "문서"}});
        w.panel->output()->setMarkdown("## 요약\n\n핵심");
        w.panel->add_output_button()->click();
        QCOMPARE(w.form->notes_edit()->toPlainText(), QStringLiteral("요약\n핵심"));
        QCOMPARE(w.form->history_size(), 1);
    }

    void closedPanelDeliversNothing()
    {
        FakeReply slow = FakeMessagesApi::message(QString::fromStdString(fill_answer().dump()));
        m_fake->set_handler([slow](const RecordedRequest &) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return slow;
        });
        int previews = 0;
        m_dialog = [&](QDialog *) {
            ++previews;
            return true;
        };
        {
            Window w(*m_settings);
            w.form->load({{"title", "제목"}});
            w.panel->fill();
            QVERIFY(w.panel->busy());
        }
        QTRY_VERIFY_WITH_TIMEOUT(Worker::alive().isEmpty(), 10000);
        QVERIFY(drain_posted());  // what the ended workers posted
        QCOMPARE(previews, 0);
        QVERIFY(boxes().isEmpty());
    }

    void worldFillThroughPanel()
    {
        Database db(m_data->file("quenlay.db"));
        const qint64 who = db.wm_save("wm_items", {{"kind", "who"}, {"name", "김대리"}, {"icon", "👤"}});
        int world_changed = 0;
        Window w(*m_settings, &db, [&] { ++world_changed; });
        w.form->load({{"title", ""}});
        w.panel->request_edit()->setPlainText("11월 팝업스토어");

        const ojson plan = {
            {"title", "팝업스토어 오픈"},
            {"fields", {{"who", {{"refs", ojson::array({" i" + std::to_string(who) + " ", "I999"})}, {"text", ""}}}}},
            {"new_entities", ojson::array({ojson{{"type", "item"},
                                                 {"kind", "none"},
                                                 {"field", "where"},
                                                 {"name", "성수동 매장"},
                                                 {"value", ""},
                                                 {"description", "후보"}}})},
            {"rationale", "담당자와 장소"}};
        m_fake->push(FakeMessagesApi::message(QString::fromStdString(plan.dump())));
        int dialogs = 0;
        m_dialog = [&](QDialog *d) {
            auto *dlg = qobject_cast<world_fill::WorldFillDialog *>(d);
            if (!dlg) return false;
            ++dialogs;
            return true;
        };
        w.panel->fill_from_world();
        QVERIFY(w.hub.status.startsWith("Claude가 세계모델 1개 항목 중에서 고르는 중…"));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs, 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w.hub.status.startsWith("세계모델 항목"), 10000);
        QCOMPARE(w.hub.status, QStringLiteral("세계모델 항목 3개를 표에 넣었습니다 · 새 항목 1개 등록"));
        QCOMPARE(world_changed, 1);
        QCOMPARE(w.form->title_edit()->text(), QStringLiteral("팝업스토어 오픈"));
        QCOMPARE(w.form->field_edit("who")->toPlainText(), QStringLiteral("김대리"));
        QCOMPARE(w.form->field_edit("where")->toPlainText(), QStringLiteral("성수동 매장"));
        QCOMPARE(db.wm_list("wm_items").size(), 2);
        const QString content =
            QString::fromStdString(m_fake->last().json()["messages"][0]["content"].get<std::string>());
        QVERIFY(content.contains("I" + QString::number(who) + " | 아이템·인물/조직(who) | 김대리"));
        QVERIFY(content.contains("11월 팝업스토어"));
    }

    void emptyWorldAnsweredNo()
    {
        Database db(m_data->file("quenlay.db"));
        Window w(*m_settings, &db);
        w.form->load({{"title", "팝업"}});
        m_prompts->answers = {QMessageBox::No};
        w.panel->fill_from_world();
        QCOMPARE(boxes(), QStringList{"question|세계모델로 채우기|세계모델이 비어 있습니다. 계획에 필요한 요소를 "
                                      "새로 제안받아 등록할까요?"});
        QCOMPARE(m_prompts->last().buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(!w.panel->busy());
        QCOMPARE(m_fake->count(), 0);

        w.form->load({});
        m_prompts->clear();
        w.panel->fill_from_world();
        QCOMPARE(boxes().size(), 1);
        QVERIFY(boxes().at(0).startsWith("info|세계모델로 채우기|요청사항 칸에 목표를 적거나"));
    }

    void missingKeyTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("missing");
        QTest::newRow("claude") << NO_CLAUDE_KEY + " [AI 설정]에서 AI 사용 방식을 확인하세요." << true;
        QTest::newRow("serp") << NO_SERP_KEY + " [AI 설정]에서 키를 입력하세요." << true;
        QTest::newRow("other") << QStringLiteral("네트워크 오류: refused") << false;
    }
    void missingKeyTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, missing);
        QCOMPARE(is_missing_key(text), missing);
    }
};

QTEST_MAIN(TestAIPanel)
#include "test_ai_panel.moc"
