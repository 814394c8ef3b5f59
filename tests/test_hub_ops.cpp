// The main window's hub operations: the panel keys, experience, records made into
// agents, the agent actions and the items Claude Code asks to register.
#include <QtTest>
#include <sys/stat.h>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextEdit>
#include "base/agents/agents.h"
#include "base/store/db.h"
#include "ui/records/cells.h"
#include "ui/records/form_view.h"
#include "base/core/json.h"
#include "ui/main_window/agent_flows.h"
#include "ui/ai/agent_dialog.h"
#include "base/core/worker.h"
#include "base/agents/sample_agents.h"
#include "ui/world/game_window.h"
#include "ui/world/skill_window.h"
#include "ui/workspace/work_page.h"
#include "ui/common/risky_open.h"
#include "window_testutil.h"

namespace {

struct KeyProbe : QWidget {
    QList<int> keys;
    void keyPressEvent(QKeyEvent *e) override { keys << e->key(); }
};

QString celebration_text()
{
    Celebration *c = current_celebration();
    if (!c) return {};
    QStringList out;
    for (QLabel *l : c->findChildren<QLabel *>()) out << l->text();
    return out.join(QLatin1Char('|'));
}

}  // namespace

class TestHubOps : public WindowTest {
    Q_OBJECT

    // What the agent dialog was handed, and what it answers (none cancels).
    struct EditorCall {
        ojson agent;
        std::optional<QVariantMap> rec;
        QStringList extra;
    };
    QList<EditorCall> m_editorCalls;
    std::function<std::optional<ojson>(const ojson &)> m_editorAnswer;

    AgentFlows *flows() const { return m_win->agent_flows(); }
    QString status() const { return m_win->statusBar()->currentMessage(); }

    void sendKey(QWidget *target, Qt::Key key, Qt::KeyboardModifiers mods = {}, bool autorep = false, quint32 scan = 0)
    {
        QKeyEvent ev(QEvent::KeyPress, key, mods, scan, 0, 0, QString(), autorep);
        QApplication::sendEvent(target, &ev);
    }
    qint64 saveRecord(const QString &title, const QString &what, const QString &how = {})
    {
        rec()->new_record(std::nullopt, false);
        rec()->form()->title_edit()->setText(title);
        rec()->form()->field_edit("what")->setPlainText(what);
        rec()->form()->field_edit("how")->setPlainText(how);
        if (!rec()->save_record()) return 0;
        return *rec()->current_id();
    }
    qint64 addSkill(const QString &name, qint64 level = 1, qint64 max = 10, qint64 exp = 0)
    {
        return m_db->wm_save("wm_skills", {{"name", name},
                                           {"group_name", "디자인"},
                                           {"kind", "skill"},
                                           {"level", level},
                                           {"max_level", max},
                                           {"exp", exp}});
    }
    qint64 addAgent(const QString &name, const QString &agentJson, qint64 record = 0)
    {
        QVariantMap row{{"name", name}, {"group_name", "에이전트"}, {"kind", "agent"},        {"icon", "🤖"},
                        {"level", 1},   {"max_level", 10},          {"agent_json", agentJson}};
        if (record) row.insert("record_id", record);
        return m_db->wm_save("wm_skills", row);
    }
    static QString def_json(const QString &name, const QString &prompt = "할 일을 한다")
    {
        ojson d = {{"name", name.toStdString()}, {"title", "T"},       {"description", "설명"},
                   {"tools", ojson::array()},    {"model", "inherit"}, {"prompt", prompt.toStdString()}};
        return json::dump_line_text(d);
    }
    qint64 exp_of(qint64 sid) const { return m_db->wm_get("wm_skills", sid).value("exp").toLongLong(); }
    QVariantMap skillPayload(qint64 sid, const QString &name)
    {
        return {{"type", "skill"}, {"skill_id", sid}, {"name", name}, {"text", name}, {"target", "how"}};
    }
    SkillWindow *skillPanel() const { return qobject_cast<SkillWindow *>(m_win->hub_wm()->window("skill")); }

private slots:
    void init()
    {
        QVERIFY(open_window());
        m_editorCalls.clear();
        m_editorAnswer = [](const ojson &a) { return std::optional<ojson>(a); };
        flows()->editor = [this](const ojson &agent, const std::optional<QVariantMap> &r, const QStringList &extra,
                                 Settings &, QWidget *) {
            m_editorCalls << EditorCall{agent, r, extra};
            return m_editorAnswer(agent);
        };
    }
    void cleanup() { close_window(); }

    // ---- keys

    void panelKeys_data()
    {
        QTest::addColumn<QString>("focus");  // the kind of widget holding the focus
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("autorep");
        QTest::addColumn<quint32>("scan");
        QTest::addColumn<QString>("opens");  // the panel toggled, empty for none
        QTest::newRow("I on a button") << "button" << int(Qt::Key_I) << 0 << false << 0u << "item";
        QTest::newRow("K on a button") << "button" << int(Qt::Key_K) << 0 << false << 0u << "skill";
        QTest::newRow("Q on a button") << "button" << int(Qt::Key_Q) << 0 << false << 0u << "quest";
        QTest::newRow("Shift+K") << "button" << int(Qt::Key_K) << int(Qt::ShiftModifier) << false << 0u << "skill";
        QTest::newRow("Ctrl+K") << "button" << int(Qt::Key_K) << int(Qt::ControlModifier) << false << 0u << "";
        QTest::newRow("Alt+Q") << "button" << int(Qt::Key_Q) << int(Qt::AltModifier) << false << 0u << "";
        QTest::newRow("Meta+I") << "button" << int(Qt::Key_I) << int(Qt::MetaModifier) << false << 0u << "";
        QTest::newRow("auto-repeated K") << "button" << int(Qt::Key_K) << 0 << true << 0u << "";
        QTest::newRow("Hangul with the K scan code")
            << "button" << int(Qt::Key_unknown) << 0 << false << 45u << "skill";
        QTest::newRow("Hangul with the Q scan code") << "button" << 0x3142 << 0 << false << 24u << "quest";
        QTest::newRow("scan code of another key") << "button" << int(Qt::Key_unknown) << 0 << false << 46u << "";
        QTest::newRow("K in a line edit") << "line" << int(Qt::Key_K) << 0 << false << 0u << "";
        QTest::newRow("K in a read-only line edit") << "readonly line" << int(Qt::Key_K) << 0 << false << 0u << "skill";
        QTest::newRow("I in a plain-text editor") << "plain" << int(Qt::Key_I) << 0 << false << 0u << "";
        QTest::newRow("I in a rich-text editor") << "rich" << int(Qt::Key_I) << 0 << false << 0u << "";
        QTest::newRow("I in a read-only rich-text view")
            << "readonly rich" << int(Qt::Key_I) << 0 << false << 0u << "item";
        QTest::newRow("Q in a spin box") << "spin" << int(Qt::Key_Q) << 0 << false << 0u << "";
        QTest::newRow("Q in an editable drop-down") << "editable combo" << int(Qt::Key_Q) << 0 << false << 0u << "";
        QTest::newRow("Q on a fixed drop-down") << "combo" << int(Qt::Key_Q) << 0 << false << 0u << "quest";
        QTest::newRow("scan code K in a line edit") << "line" << int(Qt::Key_unknown) << 0 << false << 45u << "";
    }
    void panelKeys()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(bool, autorep);
        QFETCH(quint32, scan);
        QFETCH(QString, opens);
        auto *host = new QWidget(m_win->centralWidget());
        host->setGeometry(300, 300, 200, 40);
        QWidget *w = nullptr;
        if (focus == "button") w = new QPushButton("x", host);
        else if (focus.endsWith("line")) {
            auto *l = new QLineEdit(host);
            l->setReadOnly(focus.startsWith("readonly"));
            w = l;
        } else if (focus == "plain") w = new QPlainTextEdit(host);
        else if (focus.endsWith("rich")) {
            auto *t = new QTextEdit(host);
            t->setReadOnly(focus.startsWith("readonly"));
            w = t;
        } else if (focus == "spin") w = new QSpinBox(host);
        else if (focus.endsWith("combo")) {
            auto *c = new QComboBox(host);
            c->addItems({"a", "b"});
            c->setEditable(focus.startsWith("editable"));
            w = c;
        }
        QVERIFY(w);
        host->show();
        w->show();
        w->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() == w || w->isAncestorOf(QApplication::focusWidget()));
        QWidget *target = QApplication::focusWidget();
        sendKey(target, Qt::Key(key), Qt::KeyboardModifiers(mods), autorep, scan);
        for (const QString name : {"item", "skill", "quest"})
            QVERIFY2(m_win->hub_wm()->window(name)->isVisible() == (name == opens), qPrintable(name));
        delete host;
    }

    void newEventKeyOnlyOnTheScheduleOutsideFields()
    {
        auto execs = [this] {
            int n = 0;
            for (const FakePrompts::Asked &a : m_prompts->asked) n += a.kind == "exec";
            return n;
        };
        m_win->show_dashboard();
        m_win->nav("dash")->setFocus();
        sendKey(m_win->nav("dash"), Qt::Key_N);
        QCOMPARE(execs(), 0);
        m_win->show_schedule();
        m_win->nav("sched")->setFocus();
        QTRY_VERIFY(m_win->nav("sched")->hasFocus());
        sendKey(m_win->nav("sched"), Qt::Key_N);
        QCOMPARE(execs(), 1);
        sendKey(m_win->nav("sched"), Qt::Key_unknown, {}, false, 57);  // N by scan code
        QCOMPARE(execs(), 2);
        sendKey(m_win->nav("sched"), Qt::Key_N, Qt::AltModifier);
        sendKey(m_win->nav("sched"), Qt::Key_N, {}, true);
        QCOMPARE(execs(), 2);
        auto *field = new QLineEdit(m_win->pages()->currentWidget());
        field->show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        sendKey(field, Qt::Key_N);
        QCOMPARE(execs(), 2);
        delete field;
    }

    void escWithoutPanelsReachesTheFocusedWidget()
    {
        auto *probe = new KeyProbe;
        probe->setParent(m_win->centralWidget());
        probe->setFocusPolicy(Qt::StrongFocus);
        probe->setGeometry(300, 300, 40, 40);
        probe->show();
        probe->setFocus();
        QTRY_VERIFY(probe->hasFocus());
        m_win->hub_wm()->open("skill");
        sendKey(probe, Qt::Key_Escape);
        QVERIFY(!m_win->hub_wm()->window("skill")->isVisible());
        QVERIFY(probe->keys.isEmpty());
        sendKey(probe, Qt::Key_Escape);
        QCOMPARE(probe->keys, QList<int>{Qt::Key_Escape});
        delete probe;
    }

    // ---- experience

    void dropRewardsOncePerRecordAndSkill()
    {
        const qint64 sid = addSkill("타이포");
        const qint64 other = addSkill("레이아웃");
        m_win->show_category(std::nullopt);
        const qint64 a = saveRecord("A", "일");
        QVERIFY(a);
        FormView *form = rec()->form();
        // by hand into a stored record: once
        QVERIFY(form->drop_entity(skillPayload(sid, "타이포")));
        QCOMPARE(exp_of(sid), 10);
        form->field_edit("how")->clear();
        QVERIFY(form->drop_entity(skillPayload(sid, "타이포")));
        QCOMPARE(exp_of(sid), 10);
        // a drop that changes nothing gives nothing, for any skill
        form->field_edit("how")->setPlainText("레이아웃");
        QVERIFY(!form->drop_entity(skillPayload(other, "레이아웃")));
        QCOMPARE(exp_of(other), 0);
        // another stored record: once more
        QVERIFY(rec()->save_record());
        const qint64 b = saveRecord("B", "일");
        QVERIFY(b && b != a);
        m_win->wm_insert(skillPayload(sid, "타이포"));
        QCOMPARE(exp_of(sid), 20);
        // new records share one key in this run
        rec()->new_record(std::nullopt, false);
        m_win->wm_insert(skillPayload(sid, "타이포"));
        QCOMPARE(exp_of(sid), 30);
        m_prompts->answers = {QMessageBox::Discard};
        rec()->new_record(std::nullopt, true);
        m_win->wm_insert(skillPayload(sid, "타이포"));
        QCOMPARE(exp_of(sid), 30);
        // a quest payload is not a skill
        m_win->wm_insert({{"type", "quest"}, {"skill_id", sid}, {"name", "퀘"}, {"text", "퀘"}, {"target", "what"}});
        QCOMPARE(exp_of(sid), 30);
    }

    void insertFromTheDashboardKeepsCategoryAndRecord()
    {
        const qint64 tid = m_db->save_template({{"name", "디자인"}, {"color", "#336699"}});
        m_win->_reload_templates();
        m_win->show_category(tid);
        const qint64 rid = saveRecord("시안", "로고");
        QVERIFY(rid);
        m_win->show_dashboard();
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_DASH);
        rec()->form()->title_edit()->clear();  // unsaved: the way back must not ask
        m_prompts->clear();
        const qint64 sid = addSkill("타이포");
        m_win->wm_insert(skillPayload(sid, "타이포"));
        QVERIFY(m_prompts->asked.isEmpty());
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_RECORDS);
        QCOMPARE(rec()->filter_tid(), std::optional<qint64>(tid));
        QVERIFY(m_win->category_buttons().value(tid)->isChecked());
        QCOMPARE(rec()->current_id(), std::optional<qint64>(rid));
        QCOMPARE(status(), QStringLiteral("'타이포' 을(를) '(제목 없음)' 문서에 넣었습니다"));
        m_win->wm_insert(skillPayload(sid, "타이포"));
        QCOMPARE(status(), QStringLiteral("'타이포' 은(는) '(제목 없음)' 문서에 이미 들어 있습니다"));
        rec()->new_record(std::nullopt, false);
        m_win->wm_insert(skillPayload(sid, "타이포"));
        QCOMPARE(status(), QStringLiteral("'타이포' 을(를) '새 문서' 문서에 넣었습니다"));
    }

    void dragHintOnlyOnTheRecordsPage()
    {
        auto hinted = [this] {
            QStringList keys;
            for (QWidget *c : rec()->form()->findChildren<QWidget *>())
                if (c->property("hint").toBool()) keys << c->property("field_key").toString();
            keys.removeDuplicates();
            return keys;
        };
        m_win->show_dashboard();
        m_win->wm_drag_hint("how");
        QVERIFY(hinted().isEmpty());
        m_win->show_category(std::nullopt);
        m_win->wm_drag_hint("how");
        QCOMPARE(hinted(), QStringList{"how"});
        m_win->wm_drag_hint(QString());
        QVERIFY(hinted().isEmpty());
    }

    void gainAnnounced_data()
    {
        QTest::addColumn<qint64>("level");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("exp");
        QTest::addColumn<qint64>("xp");
        QTest::addColumn<QString>("statusText");  // empty when the banner shows instead
        QTest::addColumn<QString>("banner");
        QTest::newRow("below a level") << 1ll << 10ll << 30ll << 10ll << "📘 '기획' +10 EXP  (40/100)"
                                       << "";
        QTest::newRow("crossing 100") << 1ll << 10ll << 95ll << 10ll << ""
                                      << "⬆  레벨 업!|📘 기획   Lv.1 → Lv.2";
        QTest::newRow("two levels at once") << 3ll << 10ll << 90ll << 120ll << ""
                                            << "⬆  레벨 업!|📘 기획   Lv.3 → Lv.5";
        QTest::newRow("reaching the top") << 9ll << 10ll << 95ll << 20ll << ""
                                          << "⬆  레벨 업!|📘 기획   Lv.9 → Lv.10";
        QTest::newRow("at the top") << 10ll << 10ll << 0ll << 20ll << "📘 '기획' +20 EXP  (0/100)"
                                    << "";
    }
    void gainAnnounced()
    {
        QFETCH(qint64, level);
        QFETCH(qint64, max);
        QFETCH(qint64, exp);
        QFETCH(qint64, xp);
        QFETCH(QString, statusText);
        QFETCH(QString, banner);
        const qint64 sid = addSkill("기획", level, max, exp);
        m_win->statusBar()->clearMessage();
        m_win->grant_xp(sid, xp);
        QCOMPARE(status(), statusText);
        QCOMPARE(celebration_text(), banner);
    }

    void gainForAMissingSkillSaysNothing()
    {
        m_win->statusBar()->clearMessage();
        m_win->grant_xp(4242, 10);
        QCOMPARE(status(), QString());
        QVERIFY(!current_celebration());
    }

    void claudeTurn_data()
    {
        QTest::addColumn<bool>("attached");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("knowsSkill");
        QTest::addColumn<qint64>("gained");
        QTest::addColumn<bool>("queued");
        QTest::newRow("attached agent, turn succeeded") << true << true << true << 20ll << false;
        QTest::newRow("turn ended with an error") << true << false << true << 0ll << false;
        QTest::newRow("no agent attached") << false << true << true << 0ll << false;
        QTest::newRow("skill of the agent unknown") << true << true << false << 0ll << false;
        // The outcome travels with the signal, so a queued delivery awards as well.
        QTest::newRow("queued, turn succeeded") << true << true << true << 20ll << true;
        QTest::newRow("queued, turn ended with an error") << true << false << true << 0ll << true;
    }
    void claudeTurn()
    {
        QFETCH(bool, attached);
        QFETCH(bool, ok);
        QFETCH(bool, knowsSkill);
        QFETCH(qint64, gained);
        QFETCH(bool, queued);
        const qint64 sid = addAgent("보고서", def_json("weekly-report"));
        ClaudePane *pane = m_win->work()->claude;
        if (attached) pane->agent = QVariantMap{{"name", "weekly-report"}};
        if (knowsSkill) pane->agent_skill_id = sid;
        if (queued) {
            QVERIFY(disconnect(pane, &ClaudePane::turnFinished, flows(), &AgentFlows::_on_claude_turn));
            connect(pane, &ClaudePane::turnFinished, flows(), &AgentFlows::_on_claude_turn, Qt::QueuedConnection);
        }
        // The pane clears its own flag once the signal is out, as after a real turn.
        pane->turn_ok = false;
        emit pane->turnFinished(ok);
        if (queued) {
            QCOMPARE(exp_of(sid), 0);
            QCoreApplication::processEvents();
        }
        QCOMPARE(exp_of(sid), gained);
    }

    // ---- records into agents

    void convertMakesAnAgentSkill()
    {
        m_win->show_category(std::nullopt);
        const qint64 rid = saveRecord("주간 보고서 작성", "매주 보고서", "1. 모은다\n2. 쓴다");
        QVERIFY(rid);
        rec()->convert_to_agent();
        QCOMPARE(m_editorCalls.size(), 1);
        const EditorCall &call = m_editorCalls.first();
        QVERIFY(call.rec);
        QCOMPARE(call.rec->value("id").toLongLong(), rid);
        QCOMPARE(call.extra, rec()->form()->extra_field_names());
        QCOMPARE(json::str(call.agent, "title"), QStringLiteral("주간 보고서 작성"));
        const QVariantMap skill = m_db->agent_of_record(rid);
        QCOMPARE(skill.value("kind").toString(), QStringLiteral("agent"));
        QCOMPARE(skill.value("group_name").toString(), QStringLiteral("에이전트"));
        QCOMPARE(skill.value("icon").toString(), QStringLiteral("🤖"));
        QCOMPARE(skill.value("level").toLongLong(), 1);
        QCOMPARE(skill.value("max_level").toLongLong(), 10);
        QCOMPARE(skill.value("name").toString(), QStringLiteral("주간 보고서 작성"));
        const ojson stored = json::parse(skill.value("agent_json").toString());
        QVERIFY(stored == call.agent);
        QCOMPARE(stored["record_id"].get<qint64>(), rid);
        // non-ASCII stays as it is in the stored text
        QVERIFY(skill.value("agent_json").toString().contains(QStringLiteral("주간 보고서 작성")));
        QVERIFY(skillPanel()->isVisible());
        QCOMPARE(skillPanel()->group, std::optional<QString>(QStringLiteral("에이전트")));
        QCOMPARE(status(),
                 QStringLiteral("에이전트 '주간 보고서 작성'를 스킬창에 등록했습니다 — 작업 탭의 Claude Code 패널로 "
                                "끌어다 놓으면 실행됩니다"));
    }

    void convertAsksFirst_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("answer");   // to the save question
        QTest::addColumn<QString>("box");  // the first box's text
        QTest::addColumn<bool>("converted");
        QTest::newRow("what and how blank") << " \n " << true << int(QMessageBox::Yes)
                                            << "'무엇을'이나 '어떻게' 칸에 업무 내용을 먼저 적어 주세요." << false;
        QTest::newRow("new record, save declined")
            << "일" << false << int(QMessageBox::No) << "변환하기 전에 문서를 저장합니다. 계속할까요?" << false;
        QTest::newRow("new record, saved first")
            << "일" << false << int(QMessageBox::Yes) << "변환하기 전에 문서를 저장합니다. 계속할까요?" << true;
        QTest::newRow("stored and unchanged") << "일" << true << int(QMessageBox::Yes) << "" << true;
    }
    void convertAsksFirst()
    {
        QFETCH(QString, what);
        QFETCH(bool, stored);
        QFETCH(int, answer);
        QFETCH(QString, box);
        QFETCH(bool, converted);
        m_win->show_category(std::nullopt);
        if (stored) {
            QVERIFY(saveRecord("R", what));
        } else {
            rec()->new_record(std::nullopt, false);
            rec()->form()->title_edit()->setText("R");
            rec()->form()->field_edit("what")->setPlainText(what);
        }
        m_prompts->clear();
        m_prompts->answers = {QMessageBox::StandardButton(answer)};
        rec()->convert_to_agent();
        const auto asked = boxes();
        if (box.isEmpty()) QVERIFY(asked.isEmpty());
        else {
            QVERIFY(!asked.isEmpty());
            QCOMPARE(asked.first().title, QStringLiteral("에이전트로 변환"));
            QCOMPARE(asked.first().text, box);
        }
        QCOMPARE(m_editorCalls.size(), converted ? 1 : 0);
        QCOMPARE(m_db->wm_list("wm_skills").size(), converted ? 1 : 0);
        if (!stored) QCOMPARE(m_db->records().size(), converted ? 1 : 0);
    }

    void reconversionKeepsIdGroupLevelAndName_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes: convert again") << int(QMessageBox::Yes);
        QTest::newRow("No: edit the stored definition") << int(QMessageBox::No);
    }
    void reconversionKeepsIdGroupLevelAndName()
    {
        QFETCH(int, answer);
        m_win->show_category(std::nullopt);
        const qint64 rid = saveRecord("보고서", "매주 보고서");
        rec()->convert_to_agent();
        QVariantMap skill = m_db->agent_of_record(rid);
        const qint64 sid = skill.value("id").toLongLong();
        QVERIFY(sid);
        // the user moved, levelled and renamed it, and gave it an id of their own
        ojson def = json::parse(skill.value("agent_json").toString());
        def["name"] = "my-reporter";
        def["prompt"] = "손으로 고친 지시문";
        m_db->wm_save("wm_skills", {{"id", sid},
                                    {"group_name", "자동화"},
                                    {"level", 4},
                                    {"exp", 30},
                                    {"name", "내 보고 담당"},
                                    {"agent_json", json::dump_line_text(def)}});
        rec()->form()->field_edit("how")->setPlainText("새로운 방법");
        QVERIFY(rec()->save_record());

        m_prompts->clear();
        m_editorCalls.clear();
        m_prompts->answers = {QMessageBox::StandardButton(answer)};
        rec()->convert_to_agent();
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes().first().text,
                 QStringLiteral("이 문서로 만든 에이전트 '내 보고 담당'가 이미 있습니다.\n\n"
                                "[Yes] 문서 내용으로 다시 변환 (ID는 유지)\n[No] 기존 에이전트 정의 편집"));
        QCOMPARE(boxes().first().buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(m_editorCalls.size(), 1);
        const ojson given = m_editorCalls.first().agent;
        QCOMPARE(json::str(given, "name"), QStringLiteral("my-reporter"));
        QCOMPARE(json::str(given, "title"), QStringLiteral("내 보고 담당"));
        if (answer == QMessageBox::No) QCOMPARE(json::str(given, "prompt"), QStringLiteral("손으로 고친 지시문"));
        else QVERIFY(json::str(given, "prompt").contains(QStringLiteral("새로운 방법")));

        const Rows skills = m_db->wm_list("wm_skills");
        QCOMPARE(skills.size(), 1);
        skill = skills.first();
        QCOMPARE(skill.value("id").toLongLong(), sid);
        QCOMPARE(skill.value("group_name").toString(), QStringLiteral("자동화"));
        QCOMPARE(skill.value("level").toLongLong(), 4);
        QCOMPARE(skill.value("exp").toLongLong(), 30);
        QCOMPARE(skill.value("name").toString(), QStringLiteral("내 보고 담당"));
        QCOMPARE(skill.value("record_id").toLongLong(), rid);
        QCOMPARE(json::str(json::parse(skill.value("agent_json").toString()), "name"), QStringLiteral("my-reporter"));
        // the panel shows the agents' group, which the moved agent is no longer in: all groups then
        QVERIFY(skillPanel()->isVisible());
    }

    void reconversionCancelledOrDialogCancelledChangesNothing()
    {
        m_win->show_category(std::nullopt);
        const qint64 rid = saveRecord("보고서", "매주 보고서");
        rec()->convert_to_agent();
        const QVariantMap before = m_db->agent_of_record(rid);
        m_editorCalls.clear();
        m_prompts->answers = {QMessageBox::Cancel};
        rec()->convert_to_agent();
        QVERIFY(m_editorCalls.isEmpty());
        m_editorAnswer = [](const ojson &) { return std::nullopt; };
        m_prompts->answers = {QMessageBox::Yes};
        rec()->convert_to_agent();
        QCOMPARE(m_editorCalls.size(), 1);
        QCOMPARE(m_db->wm_list("wm_skills").size(), 1);
        QCOMPARE(m_db->agent_of_record(rid).value("agent_json"), before.value("agent_json"));
    }

    // The agent dialog itself: only a definition that passes the checks leaves it.
    void dialogEditorGivesTheCheckedDefinition()
    {
        const ojson def = json::parse(def_json("good-name"));
        m_prompts->on_exec = [](QDialog &d) {
            auto *dlg = qobject_cast<AgentDialog *>(&d);
            if (!dlg) return int(QDialog::Rejected);
            dlg->name_edit()->setText("Bad Name");
            dlg->accept();  // refused: the dialog stays open
            if (dlg->result() == QDialog::Accepted) return int(QDialog::Accepted);
            dlg->name_edit()->setText("renamed-agent");
            dlg->accept();
            return dlg->result();
        };
        const std::optional<ojson> got = AgentFlows::dialog_editor(def, std::nullopt, {}, *m_settings, m_win.get());
        m_prompts->on_exec = nullptr;
        QVERIFY(got);
        QCOMPARE(QString::fromStdString((*got)["name"].get<std::string>()), QString("renamed-agent"));
        QVERIFY(!AgentFlows::dialog_editor(def, std::nullopt, {}, *m_settings, m_win.get()));  // cancelled
    }

    // ---- agent actions

    void resolveRefusesWhatIsNoAgent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("agentJson");
        QTest::addColumn<bool>("resolves");
        QTest::newRow("agent") << "agent" << def_json("helper") << true;
        QTest::newRow("plain skill") << "skill" << def_json("helper") << false;
        QTest::newRow("broken JSON") << "agent"
                                     << "{\"name\": " << false;
        QTest::newRow("JSON that is no object") << "agent"
                                                << "[1, 2]" << false;
    }
    void resolveRefusesWhatIsNoAgent()
    {
        QFETCH(QString, kind);
        QFETCH(QString, agentJson);
        QFETCH(bool, resolves);
        const qint64 sid = m_db->wm_save("wm_skills", {{"name", "도우미"}, {"kind", kind}, {"agent_json", agentJson}});
        const auto r = flows()->_resolve_agent(sid);
        QCOMPARE(r.has_value(), resolves);
        if (resolves) QCOMPARE(r->second, QStringLiteral("도우미"));
        QVERIFY(!flows()->_resolve_agent(0));
        QVERIFY(!flows()->_resolve_agent(sid + 100));
        // the pane's resolver answers the same
        QCOMPARE(m_win->work()->claude->agent_resolver(sid).has_value(), resolves);
        // and the actions do nothing and say nothing for what does not resolve
        m_win->show_dashboard();
        m_prompts->clear();
        m_win->wm_attach_agent(sid);
        m_win->wm_install_agent(sid);
        m_win->wm_edit_agent(sid);
        if (!resolves) {
            QCOMPARE(m_win->pages()->currentIndex(), PAGE_DASH);
            QVERIFY(m_prompts->asked.isEmpty());
            QVERIFY(m_editorCalls.isEmpty());
        }
    }

    void attachShowsTheWorkPage()
    {
        const qint64 sid = addAgent("보고 도우미", def_json("report-helper"));
        ClaudePane *pane = m_win->work()->claude;
        m_win->show_dashboard();
        m_win->wm_attach_agent(sid);
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_WORK);
        QVERIFY(pane->agent);
        QCOMPARE(pane->agent->value("name").toString(), QStringLiteral("report-helper"));
        QCOMPARE(pane->agent->value("title").toString(), QStringLiteral("보고 도우미"));
        QCOMPARE(pane->agent_skill_id, std::optional<qint64>(sid));
        QCOMPARE(status(), QStringLiteral("에이전트 '보고 도우미'를 Claude Code에 연결했습니다"));
    }

    void attachStopsAtARefusedGate()
    {
        const qint64 sid = addAgent("보고 도우미", def_json("report-helper"));
        m_win->show_category(std::nullopt);
        saveRecord("R", "일");
        rec()->form()->title_edit()->setText("R2");
        QVERIFY(rec()->form()->dirty());
        m_prompts->answers = {QMessageBox::Cancel};
        m_win->wm_attach_agent(sid);
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_RECORDS);
        QVERIFY(!m_win->work()->claude->agent_skill_id);
    }

    void editWritesOverTheSameSkill()
    {
        const qint64 sid = addAgent("보고 도우미", def_json("report-helper"), 0);
        m_db->wm_save("wm_skills", {{"id", sid}, {"level", 3}, {"exp", 40}, {"group_name", "업무"}});
        m_editorAnswer = [](const ojson &a) {
            ojson out = a;
            out["title"] = "보고서 전문가";
            out["description"] = "바뀐 설명";
            return std::optional<ojson>(out);
        };
        m_win->hub_wm()->open("skill");
        m_win->wm_edit_agent(sid);
        QCOMPARE(m_editorCalls.size(), 1);
        QVERIFY(!m_editorCalls.first().rec);
        QVERIFY(m_editorCalls.first().extra.isEmpty());
        QCOMPARE(json::str(m_editorCalls.first().agent, "title"), QStringLiteral("보고 도우미"));
        const Rows skills = m_db->wm_list("wm_skills");
        QCOMPARE(skills.size(), 1);
        QCOMPARE(skills.first().value("id").toLongLong(), sid);
        QCOMPARE(skills.first().value("name").toString(), QStringLiteral("보고서 전문가"));
        QCOMPARE(skills.first().value("description").toString(), QStringLiteral("바뀐 설명"));
        QCOMPARE(skills.first().value("level").toLongLong(), 3);
        QCOMPARE(skills.first().value("exp").toLongLong(), 40);
        QCOMPARE(skills.first().value("group_name").toString(), QStringLiteral("업무"));
        // the open panel shows the new name
        bool shown = false;
        for (SkillCard *c : skillPanel()->findChildren<SkillCard *>())
            shown |= c->isVisible() && c->skill().value("name").toString() == QStringLiteral("보고서 전문가");
        QVERIFY(shown);
    }

    void installWritesTheAgentFileAndAsksBeforeReplacing()
    {
        QTemporaryDir work;
        const qint64 sid = addAgent("보고 도우미", def_json("report-helper"));
        m_prompts->on_folder = [&](const FakePrompts::Asked &a) {
            return a.title == QStringLiteral("에이전트를 설치할 작업 폴더") ? work.path() : QString();
        };
        m_win->wm_install_agent(sid);
        const QString file =
            QDir(QFileInfo(work.path()).canonicalFilePath()).filePath(".claude/agents/report-helper.md");
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes().first().title, QStringLiteral("설치 완료"));
        QCOMPARE(boxes().first().text,
                 QStringLiteral("에이전트를 설치했습니다.\n%1\n\n이 폴더에서 Claude Code를 실행하면 "
                                "'report-helper' 에이전트를 쓸 수 있습니다.")
                     .arg(file));
        // a second time asks, and No keeps the file as it is
        write_all(file, "mine");
        m_prompts->clear();
        m_prompts->answers = {QMessageBox::No};
        m_win->wm_install_agent(sid);
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes().first().title, QStringLiteral("설치"));
        QCOMPARE(boxes().first().text, QStringLiteral("이미 있는 파일을 덮어쓸까요?\n") + file);
        QCOMPARE(read_all(file), QByteArray("mine"));
        m_prompts->clear();
        m_prompts->answers = {QMessageBox::Yes};
        m_win->wm_install_agent(sid);
        QVERIFY(read_all(file).startsWith("---\nname: report-helper\n"));
        // a cancelled folder question ends it
        m_prompts->clear();
        m_prompts->on_folder = nullptr;
        m_win->wm_install_agent(sid);
        QCOMPARE(m_prompts->titles(), QStringList{QStringLiteral("에이전트를 설치할 작업 폴더")});
    }

    void hostileAgentNameRefusedBeforeAnyPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folders") << "../../evil";
        QTest::newRow("a separator") << "agents/x";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("upper case") << "Evil";
        QTest::newRow("one character") << "a";
        QTest::newRow("leading hyphen") << "-rm";
        QTest::newRow("64 characters") << QString(64, QLatin1Char('a'));
        QTest::newRow("line break") << "ok\nname";
        QTest::newRow("empty") << "";
    }
    void hostileAgentNameRefusedBeforeAnyPath()
    {
        QFETCH(QString, name);
        QTemporaryDir work;
        const QString inner = QDir(work.path()).filePath("project");
        QVERIFY(QDir().mkpath(inner));
        const qint64 sid = addAgent("악성", def_json(name));
        m_prompts->on_folder = [&](const FakePrompts::Asked &) { return inner; };
        m_win->wm_install_agent(sid);
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes().first().title, QStringLiteral("설치"));
        QCOMPARE(boxes().first().icon, QMessageBox::Warning);
        QVERIFY2(boxes().first().text.contains(QStringLiteral("파일 이름으로 쓸 수 없습니다")),
                 qPrintable(boxes().first().text));
        // nothing was made, not even the folders
        QCOMPARE(QDir(inner).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"project"});
    }

    void installFailureIsAWarning()
    {
        QTemporaryDir work;
        write_all(QDir(work.path()).filePath(".claude"), "a file where the folder goes");
        const qint64 sid = addAgent("보고 도우미", def_json("report-helper"));
        m_prompts->on_folder = [&](const FakePrompts::Asked &) { return work.path(); };
        m_win->wm_install_agent(sid);
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes().first().title, QStringLiteral("설치"));
        QCOMPARE(boxes().first().icon, QMessageBox::Warning);
        QVERIFY(boxes().first().text.startsWith(QStringLiteral("에이전트를 설치하지 못했습니다.\n")));
    }

    void samplesSelectTheAgentsGroup()
    {
        m_win->hub_wm()->open("skill");
        m_win->wm_install_samples();
        QCOMPARE(skillPanel()->group, std::optional<QString>(QStringLiteral("에이전트")));
        int cards = 0;
        for (SkillCard *c : skillPanel()->findChildren<SkillCard *>()) cards += c->isVisible();
        QCOMPARE(cards, 11);
        QVERIFY(boxes().last().text.startsWith(QStringLiteral("11개를 등록했습니다.\n\n🤖 ")));
        m_win->wm_install_samples();
        QCOMPARE(boxes().last().text, QStringLiteral("샘플 에이전트 11개가 이미 모두 등록되어 있습니다."));
    }

    // ---- items Claude Code asks to register

    void registrationListsTenAndStoresNothingOnNo()
    {
        QVariantList items;
        for (int i = 1; i <= 14; ++i) items << QVariantMap{{"kind", "who"}, {"name", QStringLiteral("사람%1").arg(i)}};
        items[1] = QVariantMap{{"kind", "what"}, {"name", "설치기"}, {"path", " \"/tmp/setup.exe\" "}};
        items[2] = QVariantMap{{"kind", "what"}, {"path", "/tmp/notes.txt"}};
        items.insert(5, QStringLiteral("not a map"));
        items.insert(6, QVariantList{1, 2});
        m_prompts->answers = {QMessageBox::No};
        const auto result = flows()->_register_items(items);
        QCOMPARE(boxes().size(), 1);
        const FakePrompts::Asked q = boxes().first();
        QCOMPARE(q.title, QStringLiteral("아이템 등록"));
        QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(q.def, QMessageBox::Yes);
        const QStringList lines = q.text.split('\n');
        QCOMPARE(lines.first(), QStringLiteral("Claude Code가 아이템 14개를 아이템창에 등록하려고 합니다."));
        QCOMPARE(lines.last(), QStringLiteral("등록할까요?"));
        // Every file with its path first, then ten of the other items by name.
        QCOMPARE(int(lines.filter(QRegularExpression("^·  ")).size()), 12);
        QCOMPARE(lines.at(lines.size() - 3), QStringLiteral("…외 2개"));
        QVERIFY(q.text.contains(QStringLiteral("\n\n·  설치기\n     /tmp/setup.exe  ⚠ 실행 파일\n")));
        QVERIFY(q.text.contains(QStringLiteral("·  /tmp/notes.txt\n     /tmp/notes.txt\n·  사람1\n")));
        QVERIFY(q.text.contains(QStringLiteral("·  사람12\n…외 2개")));
        QVERIFY(!q.text.contains(QStringLiteral("사람13")));
        // No: every entry skipped, nothing stored
        QCOMPARE(result.size(), 14);
        for (const auto &line : result) QCOMPARE(line.first, QStringLiteral("⏭"));
        QCOMPARE(result.at(0).second, QStringLiteral("'사람1' — 사용자가 등록하지 않음"));
        QCOMPARE(result.at(2).second, QStringLiteral("'/tmp/notes.txt' — 사용자가 등록하지 않음"));
        QVERIFY(m_db->wm_list("wm_items").isEmpty());
    }

    // A file path from Claude Code is taken literally (at most "~"), relative to the
    // work folder; kernel views and devices are refused before anything is asked.
    void registrationTakesPathsLiterally_data()
    {
        QTest::addColumn<QString>("path");     // DIR: the work folder
        QTest::addColumn<QString>("shown");    // the path the question shows; empty: no question
        QTest::addColumn<QString>("line");     // the result line
        QTest::addColumn<bool>("warned");      // "⚠ 실행 파일" on the line
        QTest::newRow("$VAR") << "/x/$QUENLAY_TEST_SECRET/a.txt" << "/x/$QUENLAY_TEST_SECRET/a.txt"
                              << "⏭ '/x/$QUENLAY_TEST_SECRET/a.txt' — 경로를 찾을 수 없음: /x/$QUENLAY_TEST_SECRET/a.txt"
                              << false;
        QTest::newRow("%VAR%") << "/x/%QUENLAY_TEST_SECRET%" << "/x/%QUENLAY_TEST_SECRET%"
                               << "⏭ '/x/%QUENLAY_TEST_SECRET%' — 경로를 찾을 수 없음: /x/%QUENLAY_TEST_SECRET%"
                               << false;
        QTest::newRow("relative to the work folder") << "메모.txt" << "DIR/메모.txt" << "✅ 아이템 · 메모.txt" << false;
        QTest::newRow("~ and an executable") << "~/tool" << "HOME/tool" << "✅ 아이템 · tool" << true;
        QTest::newRow("/proc/self/environ")
            << "/proc/self/environ" << ""
            << "⏭ '/proc/self/environ' — 시스템 정보나 장치 파일이라 등록하지 않음: /proc/self/environ" << false;
        QTest::newRow("a device") << "/dev/zero" << ""
                                  << "⏭ '/dev/zero' — 시스템 정보나 장치 파일이라 등록하지 않음: /dev/zero" << false;
        QTest::newRow("a named pipe") << "DIR/pipe" << ""
                                      << "⏭ 'DIR/pipe' — 일반 파일이 아니라 등록하지 않음: DIR/pipe" << false;
    }
    void registrationTakesPathsLiterally()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QFETCH(QString, line);
        QFETCH(bool, warned);
        qputenv("QUENLAY_TEST_SECRET", "sk-ant-api03-LEAK");
        QTemporaryDir dir;
        write_all(QDir(dir.path()).filePath("메모.txt"), "메모");
        QVERIFY(::mkfifo(QFile::encodeName(QDir(dir.path()).filePath("pipe")).constData(), 0600) == 0);
        const QString tool = QDir::home().filePath("tool");
        write_all(tool, "#!/bin/sh\n");
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_win->work()->claude->set_cwd(dir.path(), false);
        const auto fill = [&](QString t) {
            return t.replace("DIR", dir.path()).replace("HOME", QDir::homePath());
        };
        m_prompts->answers = {QMessageBox::Yes};
        const auto result = flows()->_register_items({QVariantMap{{"kind", "what"}, {"path", fill(path)}}});
        if (shown.isEmpty()) {
            QVERIFY(boxes().isEmpty());
        } else {
            QCOMPARE(boxes().size(), 1);
            const QString text = boxes().first().text;
            QVERIFY2(text.contains("\n     " + fill(shown) + (warned ? "  ⚠ 실행 파일\n" : "\n")), qPrintable(text));
            QVERIFY(!text.contains("LEAK"));
        }
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.first().first + " " + result.first().second.section("  (", 0, 0), fill(line));
        QVERIFY(!result.first().second.contains("LEAK"));
        QFile::remove(tool);
        qunsetenv("QUENLAY_TEST_SECRET");
    }

    void registrationOnYesStoresAndSays()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("보고서.pdf");
        write_all(path, "pdf");
        m_win->hub_wm()->open("item");
        m_prompts->answers = {QMessageBox::Yes};
        const auto result =
            flows()->_register_items({QVariantMap{{"kind", "who"}, {"name", "김대리"}},
                                      QVariantMap{{"kind", "what"}, {"path", path}}, QVariantMap{{"kind", "where"}}});
        QCOMPARE(m_db->wm_list("wm_items").size(), 2);
        QCOMPARE(result.size(), 2);
        QCOMPARE(status(), QStringLiteral("아이템 2개를 아이템창에 등록했습니다 — I 키로 확인"));
        // the same items again are merged or skipped, and the pane's sink is the same operation
        m_prompts->answers = {QMessageBox::Yes};
        const auto again = m_win->work()->claude->item_sink({QVariantMap{{"kind", "who"}, {"name", "김대리"}}});
        QCOMPARE(again.size(), 1);
        QCOMPARE(m_db->wm_list("wm_items").size(), 2);
    }

    void registrationOfNothingAsksNothing_data()
    {
        QTest::addColumn<QVariantList>("items");
        QTest::newRow("empty") << QVariantList{};
        QTest::newRow("no maps") << QVariantList{QStringLiteral("x"), 3, QVariantList{}};
    }
    void registrationOfNothingAsksNothing()
    {
        QFETCH(QVariantList, items);
        QVERIFY(flows()->_register_items(items).isEmpty());
        QVERIFY(m_prompts->asked.isEmpty());
    }

    // The item question marks exactly what opening the same file asks about.
    void registrationMarksWhatOpeningAsksAbout_data() { add_executable_rows(); }
    void registrationMarksWhatOpeningAsksAbout()
    {
        QFETCH(QString, name);
        QFETCH(bool, bit);
        QFETCH(bool, exec);
        QTemporaryDir dir;
        const QString path = write_with_bit(dir, name, bit);
        QVERIFY(!path.isEmpty());
        m_prompts->answers = {QMessageBox::No};
        flows()->_register_items({QVariantMap{{"kind", "what"}, {"path", path}}});
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes().first().text.contains(QStringLiteral("     ") + path + QStringLiteral("  ⚠ 실행 파일\n")),
                 exec);
        m_prompts->answers = {QMessageBox::No};
        QCOMPARE(confirm_risky_open(nullptr, path), !exec);
        QCOMPARE(boxes().size(), exec ? 2 : 1);
    }

    void registrationShowsALineBreakInANameAsABlank()
    {
        m_prompts->answers = {QMessageBox::No};
        flows()->_register_items({QVariantMap{{"kind", "what"}, {"name", "a\n\n등록할까요?"}, {"path", "/tmp/x.exe"}}});
        const QString text = boxes().first().text;
        QVERIFY(text.contains(QStringLiteral("·  a  등록할까요?\n     /tmp/x.exe  ⚠ 실행 파일")));
    }
};

QTEST_MAIN(TestHubOps)
#include "test_hub_ops.moc"
