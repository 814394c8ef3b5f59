/*
 * Runs the AI requests of a document form and brings their results back into it. Each request
 * first collects its input and settings on the window's thread, then passes a job to one shared
 * runner, which disables the request buttons, shows the elapsed time and starts a worker. Search
 * results fill a checkable list that later requests can use as reference. Fill proposals pass
 * through a dialog before they reach the form, while reviews and summaries stream into the output
 * view. A worker that has been cancelled no longer counts as busy, so a new request may start
 * while the old thread is still ending.
 */
#include "ui/records/ai_panel.h"
#include "ui/common/plain_label.h"
#include "ui/common/hub.h"
#include "base/ai/claude_client.h"
#include "base/ai/web_search.h"
#include "base/net/cloud.h"
#include "ui/common/clipboard_ui.h"
#include "ui/common/panel_parts.h"
#include "ui/ai/ai_notices.h"
#include "ui/common/ui_text.h"
#include "base/store/db.h"
#include "base/core/defaults.h"
#include "base/core/errors.h"
#include "ui/records/form_view.h"
#include "ui/common/prompts.h"
#include "ui/common/safe_browser.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "base/core/worker.h"
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

void info_box(QWidget *parent, const QString &title, const QString &msg)
{
    prompts().notice(parent, QMessageBox::Information, title, msg);
}

void warn_box(QWidget *parent, const QString &title, const QString &msg)
{
    prompts().notice(parent, QMessageBox::Warning, title, msg);
}

bool run_dialog(QDialog &d) { return prompts().exec(d) == QDialog::Accepted; }

// Invalid and null values both become an empty string, so callers can test for emptiness without
// looking at the variant first.
QString s_of(const QVariant &v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

// A key without a label is shown as itself, so a row is never left without a name.
QString label_5w2h(const QString &key)
{
    const QString label = defaults::field_label(key);
    return label.isEmpty() ? key : label;
}

const QString CLAUDE_HELP =
    QStringLiteral("[AI 설정]에서 Quenlay 크레딧을 켜거나 내 API 키를 입력하면 자동 작성·검토·요약을 쓸 수 있습니다.");
const QString SERP_HELP = QStringLiteral("[AI 설정]에서 SerpAPI 키를 입력하면 웹 검색을 쓸 수 있습니다.");
const QString NEED_SETTINGS = QStringLiteral("AI 설정 필요");
// The mark under a review or summary that did not arrive whole (as "*(중지됨)*" marks a stopped one).
const QString INCOMPLETE_MARK = QStringLiteral("*(중간에 끊긴 응답 · 완성되지 않음)*");
const QString RECEIVING_NOTE = QStringLiteral("(받는 중이던 응답 · 완성되지 않음)");

}  // namespace

// ---------------------------------------------------------------- preview

FillPreviewDialog::FillPreviewDialog(const QVariantMap &rec, const ai_ops::FillProposal &proposal,
                                     const QStringList &extra_fields, QWidget *parent, bool only_empty)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("AI 작성 결과 확인"));
    resize(980, 640);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 16, 16, 16);
    auto *sub =
        new QLabel(QStringLiteral("적용할 항목을 체크하세요. 'AI 제안' 칸은 더블클릭해 직접 고칠 수 있습니다."), this);
    sub->setObjectName(QStringLiteral("PageSub"));
    sub->setWordWrap(true);
    lay->addWidget(sub);

    // One possible row of the table. The kind is kept beside the key because a detail field may
    // carry the same name as a built-in one, such as "title".
    struct Cand {
        Kind kind;
        QString key, label, current, proposed;
    };
    QList<Cand> cands;
    cands << Cand{Title, QStringLiteral("title"), QStringLiteral("제목"), s_of(rec.value("title")), proposal.title};
    for (const QString &k : defaults::FIELD_KEYS())
        cands << Cand{Field, k, label_5w2h(k), s_of(rec.value(k)), proposal.fields.value(k)};
    cands << Cand{Tags, QStringLiteral("tags"), QStringLiteral("태그"), s_of(rec.value("tags")), proposal.tags};
    const ExtraList extra = extra_from_variant(rec.value("extra"));
    // A detail field the record does not hold yet reads as empty, so a proposal for it passes the
    // "only empty" test.
    auto current_extra = [&extra](const QString &name) {
        for (const auto &p : extra)
            if (p.first == name) return p.second;
        return QString();
    };
    for (const QString &name : extra_fields)
        cands << Cand{Extra, name, QStringLiteral("[세부] ") + name, current_extra(name), proposal.extra.value(name)};

    m_table = new QTableWidget(0, 3, this);
    m_table->setTabKeyNavigation(false);  // Tab goes on to the buttons; the arrows move between cells
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("항목"), QStringLiteral("현재 내용"), QStringLiteral("AI 제안")});
    m_table->verticalHeader()->setVisible(false);
    m_table->setWordWrap(true);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    const QColor dim = theme::c(QStringLiteral("text_3"));
    for (const Cand &c : cands) {
        // Proposals are compared without outer spaces, so " Seoul " against "Seoul" is no change
        // and gets no row. With only_empty set, "Busan" against a filled "Seoul" is left out as
        // well; without it, the row appears.
        const QString prop = c.proposed.trimmed();
        // "빈 칸만 채우기" holds here too: the model may still have rewritten a filled field.
        if (prop.isEmpty() || prop == c.current.trimmed() || (only_empty && !c.current.trimmed().isEmpty())) continue;
        const int r = m_table->rowCount();
        m_table->insertRow(r);
        auto *name = new QTableWidgetItem(c.label);
        // The flags give each column its role: the first can be ticked but not edited, the second
        // is only readable, and the third can be edited by a double click.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        name->setCheckState(Qt::Checked);
        auto *cur = new QTableWidgetItem(c.current);
        cur->setFlags(Qt::ItemIsEnabled);
        cur->setForeground(dim);
        auto *pro = new QTableWidgetItem(c.proposed);
        pro->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
        m_table->setItem(r, 0, name);
        m_table->setItem(r, 1, cur);
        m_table->setItem(r, 2, pro);
        // m_keys runs parallel to the table rows: entry r tells which field row r stands for. It
        // grows only here, together with the inserted row, so sorting or removing rows would break
        // the link that selected_values relies on.
        m_keys << qMakePair(c.kind, c.key);
    }
    m_table->resizeRowsToContents();
    lay->addWidget(m_table, 1);

    m_empty = new QLabel(QStringLiteral("현재 내용과 다른 제안이 없습니다."), this);
    // The label shows only when no candidate survived the filter above.
    m_empty->setVisible(m_keys.isEmpty());
    lay->addWidget(m_empty);

    auto *row = new QHBoxLayout;
    auto *all = new QPushButton(QStringLiteral("모두 선택"), this);
    auto *none = new QPushButton(QStringLiteral("모두 해제"), this);
    auto *cancel = new QPushButton(QStringLiteral("취소"), this);
    auto *ok = new QPushButton(QStringLiteral("선택 항목 적용"), this);
    ok->setObjectName(QStringLiteral("Primary"));
    ok->setDefault(true);
    auto tick_all = [this](Qt::CheckState s) {
        for (int r = 0; r < m_table->rowCount(); ++r) m_table->item(r, 0)->setCheckState(s);
    };
    connect(all, &QPushButton::clicked, this, [tick_all] { tick_all(Qt::Checked); });
    connect(none, &QPushButton::clicked, this, [tick_all] { tick_all(Qt::Unchecked); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(all);
    row->addWidget(none);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(ok);
    lay->addLayout(row);
    m_table->setMinimumHeight(120);  // a few rows stay in view at the dialog's smallest
}

int FillPreviewDialog::row_count() const { return m_table->rowCount(); }

// Reads the answer back from the table itself, so edits made in the proposal column count.
// Built-in fields go into the outer map and detail fields into a nested "extra" map, which is
// added only when it holds something. Ticking the title and a detail field "Venue" gives {title:
// …, extra: {Venue: …}}. With nothing ticked the map is empty, and show_fill then leaves the form
// alone.
QVariantMap FillPreviewDialog::selected_values() const
{
    QVariantMap out, extra;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        if (m_table->item(r, 0)->checkState() != Qt::Checked) continue;
        // The text is taken as it stands: a proposal the user has emptied is returned as an empty
        // value, not left out.
        const QString text = m_table->item(r, 2)->text();
        const auto &[kind, key] = m_keys.at(r);
        if (kind == Extra) extra.insert(key, text);
        else out.insert(key, text);
    }
    if (!extra.isEmpty()) out.insert(QStringLiteral("extra"), extra);
    return out;
}

// ---------------------------------------------------------------- panel

AIPanel::AIPanel(FormView &form, Settings &settings, Hub &hub, Database *db, std::function<void()> on_world_changed,
                 QWidget *parent, QString serp_base)
    : QFrame(parent), m_form(form), m_settings(settings), m_hub(hub),
      m_openSettings([&hub] { hub.open_ai_settings(); }), m_db(db), m_onWorldChanged(std::move(on_world_changed)),
      m_serpBase(std::move(serp_base))
{
    setObjectName(QStringLiteral("AIPanel"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(14, 12, 14, 12);
    lay->setSpacing(8);

    // 1 head row
    auto *head = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("AI 어시스턴트"), this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSize(11);
    title->setFont(tf);
    auto *setBtn = new QPushButton(QStringLiteral("⚙ 설정"), this);
    connect(setBtn, &QPushButton::clicked, this, [this] { m_openSettings(); });
    head->addWidget(title);
    head->addStretch(1);
    head->addWidget(setBtn);
    lay->addLayout(head);

    // 2 progress, 3 busy row
    m_progress = new QProgressBar(this);
    // An equal minimum and maximum makes Qt show a moving busy bar, as the length of a request is
    // not known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->hide();
    lay->addWidget(m_progress);
    m_busyRow = new QWidget(this);
    auto *br = new QHBoxLayout(m_busyRow);
    br->setContentsMargins(0, 0, 0, 0);
    m_busyLabel = plain_label({}, QStringLiteral("CardHint"), m_busyRow);
    m_stopBtn = new QPushButton(QStringLiteral("■ 중지"), m_busyRow);
    m_stopBtn->setToolTip(QStringLiteral("기다리는 요청을 그만두고 결과를 버립니다"));
    connect(m_stopBtn, &QPushButton::clicked, this, &AIPanel::stop);
    br->addWidget(m_busyLabel, 1);
    br->addWidget(m_stopBtn);
    m_busyRow->hide();
    lay->addWidget(m_busyRow);

    // 4-7 web search
    lay->addWidget(section(QStringLiteral("🔍 웹 검색 (SerpAPI)"), this));
    auto *sr = new QHBoxLayout;
    m_query = new QLineEdit(this);
    m_query->setPlaceholderText(QStringLiteral("검색어 (비우면 제목으로 검색)"));
    connect(m_query, &QLineEdit::returnPressed, this, &AIPanel::search);
    m_searchBtn = new QPushButton(QStringLiteral("검색"), this);
    connect(m_searchBtn, &QPushButton::clicked, this, &AIPanel::search);
    sr->addWidget(m_query, 1);
    sr->addWidget(m_searchBtn);
    lay->addLayout(sr);
    m_list = new QListWidget(this);
    m_list->setWordWrap(true);
    m_list->setMinimumHeight(150);
    m_list->setToolTip(
        QStringLiteral("체크한 결과는 Claude 작업에 참고 자료로 전달됩니다.\n더블클릭하면 브라우저로 엽니다."));
    connect(m_list, &QListWidget::itemDoubleClicked, this, &AIPanel::open_result);
    lay->addWidget(m_list, 2);
    auto *rr = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("CardHint"));
    m_addRefsBtn = new QPushButton(QStringLiteral("체크 항목 비고에 추가"), this);
    connect(m_addRefsBtn, &QPushButton::clicked, this, &AIPanel::add_checked_to_notes);
    rr->addWidget(m_count);
    rr->addStretch(1);
    rr->addWidget(m_addRefsBtn);
    lay->addLayout(rr);

    // 8-12 Claude
    lay->addWidget(section(QStringLiteral("✨ Claude"), this));
    m_request = new QPlainTextEdit(this);
    m_request->setFixedHeight(76);
    m_request->setTabChangesFocus(true);  // Tab goes on to the options and buttons
    m_request->setPlaceholderText(QStringLiteral(
        "요청사항이나 메모를 자유롭게 적으세요 (선택)\n예) 다음 주 팀 워크숍 준비. 인원 12명, 예산 300만원 이내"));
    lay->addWidget(m_request);
    auto *opts = new QHBoxLayout;
    m_useResults = new QCheckBox(QStringLiteral("체크한 검색 결과 참고"), this);
    m_onlyEmpty = new QCheckBox(QStringLiteral("빈 칸만 채우기"), this);
    m_useResults->setChecked(true);
    m_onlyEmpty->setChecked(true);
    opts->addWidget(m_useResults);
    opts->addWidget(m_onlyEmpty);
    opts->addStretch(1);
    lay->addLayout(opts);
    auto *act = new QHBoxLayout;
    m_fillBtn = new QPushButton(QStringLiteral("5W2H 자동 작성"), this);
    m_fillBtn->setObjectName(QStringLiteral("Primary"));
    m_reviewBtn = new QPushButton(QStringLiteral("검토·보완"), this);
    m_summaryBtn = new QPushButton(QStringLiteral("요약"), this);
    connect(m_fillBtn, &QPushButton::clicked, this, &AIPanel::fill);
    connect(m_reviewBtn, &QPushButton::clicked, this, [this] { text_task(QStringLiteral("review")); });
    connect(m_summaryBtn, &QPushButton::clicked, this, [this] { text_task(QStringLiteral("summarize")); });
    act->addWidget(m_fillBtn, 1);
    act->addWidget(m_reviewBtn);
    act->addWidget(m_summaryBtn);
    lay->addLayout(act);
    m_worldBtn = new QPushButton(QStringLiteral("🌐  세계모델로 채우기"), this);
    m_worldBtn->setObjectName(QStringLiteral("WorldFillBtn"));
    m_worldBtn->setToolTip(
        QStringLiteral("요청사항(목표)을 보고, 인벤토리·스킬·에이전트·퀘스트에서 골라 표를 채웁니다.\n"
                       "세계모델에 없는 필요한 요소는 새로 등록하자고 제안합니다."));
    connect(m_worldBtn, &QPushButton::clicked, this, &AIPanel::fill_from_world);
    lay->addWidget(m_worldBtn);

    // 13-14 output
    m_output = new SafeBrowser(this);
    m_output->setObjectName(QStringLiteral("AIOutput"));
    m_output->setPlaceholderText(QStringLiteral("Claude의 검토·요약 결과가 여기에 표시됩니다."));
    lay->addWidget(m_output, 3);
    auto *orow = new QHBoxLayout;
    auto *copy = new clipboard_ui::CopyButton(
        [this]() -> std::optional<QString> {
            // An empty output gives the copy button no text at all instead of an empty string.
            const QString t = m_output->toPlainText();
            if (t.isEmpty()) return std::nullopt;
            return t;
        },
        QStringLiteral("결과 전체 복사"), this, QStringLiteral(" 복사"));
    m_addOutBtn = new QPushButton(QStringLiteral("비고에 추가"), this);
    connect(m_addOutBtn, &QPushButton::clicked, this, &AIPanel::add_output_to_notes);
    orow->addStretch(1);
    orow->addWidget(copy);
    orow->addWidget(m_addOutBtn);
    lay->addLayout(orow);

    // The buttons that start a request. run() disables them together and end_busy() enables them
    // again, so a new request button belongs in this list too. Enter in the search field does not
    // pass through a button, which is why run() has its own check.
    m_requestButtons = {m_searchBtn, m_fillBtn, m_reviewBtn, m_summaryBtn, m_worldBtn};

    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &AIPanel::tick);
    // A single shot that arriving text starts again, so a burst of small pieces costs one render
    // and nothing is drawn while no text comes.
    m_render.setSingleShot(true);
    m_render.setInterval(120);
    connect(&m_render, &QTimer::timeout, this, &AIPanel::render_stream);
}

AIPanel::~AIPanel()
{
    // A closed panel takes nothing more from its request; the thread ends on its own.
    if (m_worker) m_worker->cancel();
}

// A cancelled worker may still be running but counts as finished here, since its result is no
// longer wanted.
bool AIPanel::busy() const { return m_worker && !m_worker->cancelled(); }

// ---- running a request

void AIPanel::run(Task task, std::function<QVariant(Worker &)> job, Handler on_done, const QString &busy_text,
                  bool streaming)
{
    // One request at a time: a second is dropped silently while the first is live. A cancelled
    // worker does not block, even if its thread has not ended yet.
    if (m_worker && m_worker->isRunning() && !m_worker->cancelled()) return;
    for (QPushButton *b : m_requestButtons) b->setEnabled(false);
    m_progress->show();
    m_busyText = busy_text;
    m_clock.restart();
    // Called once by hand so that the label shows "0초" at once; the timer's first tick comes a
    // second later.
    tick();
    m_busyRow->show();
    m_tick.start();
    status(busy_text);

    auto *w = new Worker(std::move(job), nullptr, streaming);
    // The panel is the context object of these connections, so they end with it and no handler
    // runs on a destroyed panel.
    connect(w, &Worker::done, this, [on_done = std::move(on_done)](const QVariant &v) { on_done(v); });
    connect(w, &Worker::failed, this, &AIPanel::on_failed);
    if (streaming)
        connect(w, &Worker::chunk, this, [this](const QString &t) {
            // The timer is not restarted while it is running. Restarting it for each piece would
            // put the render off for as long as text keeps coming quickly.
            m_stream += t;
            if (!m_render.isActive()) m_render.start();
        });
    // Only the current worker may reset the busy state. After a stop and a new request, the old
    // worker's end arrives with m_worker already pointing to the new one, and without this test it
    // would enable the buttons under a live request.
    connect(w, &Worker::ended, this, [this, w] {
        if (m_worker == w) end_busy();
    });
    // The worker and its task are recorded before the start, because the failure and end handlers
    // read them.
    m_worker = w;
    m_task = task;
    w->start();
}

// Brings the panel back to idle after a normal end and after a stop. It forgets the worker without
// deleting or cancelling it, so a caller that wants the request dropped has to cancel first, as
// stop() does.
void AIPanel::end_busy()
{
    for (QPushButton *b : m_requestButtons) b->setEnabled(true);
    m_progress->hide();
    m_tick.stop();
    m_busyRow->hide();
    clear_status();
    m_worker.clear();
    m_task = Task::None;
}

void AIPanel::tick()
{
    m_busyLabel->setText(m_busyText + QStringLiteral("  ") + QString::number(m_clock.elapsed() / 1000)
                         + QStringLiteral("초"));
}

void AIPanel::stop()
{
    if (!busy()) return;
    // The task is copied first, because end_busy() resets it to None and the test below would then
    // never keep the partial text.
    const Task task = m_task;
    m_worker->cancel();
    end_busy();
    if ((task == Task::Review || task == Task::Summary) && !m_stream.isEmpty()) {
        // A render still waiting would replace the marked text with the bare stream a moment
        // later.
        m_render.stop();
        m_output->setMarkdown(m_stream + QStringLiteral("\n\n*(중지됨)*"));
    }
    status(QStringLiteral("AI 요청을 중지했습니다"), 3000);
}

void AIPanel::on_failed(const QString &text)
{
    // A review or summary that failed on the way keeps what came, marked as not whole.
    if ((m_task == Task::Review || m_task == Task::Summary) && !m_stream.isEmpty()) {
        m_render.stop();
        m_output->setMarkdown(m_stream + QStringLiteral("\n\n") + INCOMPLETE_MARK);
    }
    // A missing key is something the user can put right, so this case offers the settings in place
    // of a plain warning.
    if (is_missing_key(text)) ask_open_settings(this, NEED_SETTINGS, text, m_openSettings);
    else warn_box(this, QStringLiteral("AI 기능 오류"), text);
}

void AIPanel::status(const QString &text, int ms) { m_hub.show_status(text, ms); }

void AIPanel::clear_status() { m_hub.show_status(QString(), 0); }

// Tells whether a Claude request can start and, if not, asks about opening the settings itself.
// Callers just return on false and need no message of their own. They call it after their check
// for empty input, so a missing key is not reported for a request that had nothing to send.
bool AIPanel::claude_ready()
{
    if (has_claude_credentials(m_settings.anthropic_key())) return true;
    // Credits already on, only the account is missing on this PC: say the step that makes it.
    const QString help = m_settings.ai_mode() == QLatin1String("credits") ? cloud::MSG_NO_ACCOUNT : CLAUDE_HELP;
    ask_open_settings(this, NEED_SETTINGS, NO_CLAUDE_KEY + QLatin1Char('\n') + help, m_openSettings);
    return false;
}

namespace {
// The settings a Claude job needs, copied on the window's thread before the worker starts. The job
// then uses these values and does not touch the settings, so a change made meanwhile takes effect
// with the next request.
struct ClientArgs {
    QString key, model, effort;
};
ClientArgs client_args(const Settings &s)
{
    return {s.anthropic_key(), s.get_str(settings_key::model), s.get_str(settings_key::effort)};
}
ClaudeClient make_client(const ClientArgs &a, Worker &w)
{
    ClaudeClient c(a.key, a.model, a.effort);
    // The client is given the worker's own cancel flag, which is how a stop reaches a request
    // already under way. The client must not outlive the worker; the jobs here keep it as a local.
    c.set_cancel_flag(&w.cancel_flag());
    return c;
}
}  // namespace

// ---- search

void AIPanel::search()
{
    QString q = m_query->text().trimmed();
    // An empty search field falls back to the document title, and the term used is written back
    // below so the user sees what was searched.
    if (q.isEmpty()) q = m_form.title_edit()->text().trimmed();
    if (q.isEmpty()) {
        info_box(this, QStringLiteral("웹 검색"), QStringLiteral("검색어를 입력하거나 문서 제목을 먼저 적어 주세요."));
        return;
    }
    m_query->setText(q);
    // The values are read here and captured by copy, so the job on the worker thread needs neither
    // the panel nor its settings.
    const QString key = m_settings.serpapi_key();
    const QString hl = m_settings.get_str(settings_key::serp_hl);
    const QString gl = m_settings.get_str(settings_key::serp_gl);
    const int num = int(m_settings.get_int(settings_key::serp_num));
    if (key.isEmpty()) {
        ask_open_settings(this, NEED_SETTINGS, NO_SERP_KEY + QLatin1Char('\n') + SERP_HELP, m_openSettings);
        return;
    }
    run(
        Task::Search,
        [q, key, hl, gl, num, base = m_serpBase](Worker &) { return QVariant(serp_search(q, key, hl, gl, num, base)); },
        [this](const QVariant &v) { show_results(v.toList()); }, QStringLiteral("'") + q + QStringLiteral("' 검색 중…"),
        false);
}

// Replaces the list and the stored results together. Each item holds its index into m_results,
// which is how open_result and checked_results find the full record behind the shortened text.
void AIPanel::show_results(const QVariantList &results)
{
    m_results = results;
    m_list->clear();
    for (int i = 0; i < results.size(); ++i) {
        const QVariantMap r = results.at(i).toMap();
        auto *it = new QListWidgetItem(s_of(r.value("title")) + QLatin1Char('\n') + s_of(r.value("source"))
                                           + QStringLiteral("  ·  ") + s_of(r.value("snippet")).left(160),
                                       m_list);
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The first five results start ticked: of eight, items 0 to 4 are ticked and 5 to 7 are
        // not.
        it->setCheckState(i < 5 ? Qt::Checked : Qt::Unchecked);
        it->setData(Qt::UserRole, i);
        it->setToolTip(ui_text::plain_tip(s_of(r.value("link"))));
    }
    m_count->setText(results.isEmpty() ? QStringLiteral("검색 결과 없음")
                                       : QString::number(results.size()) + QStringLiteral("건 (상위 5건 자동 체크)"));
}

void AIPanel::open_result(QListWidgetItem *item)
{
    const int i = item->data(Qt::UserRole).toInt();
    // The index is tested against the stored results before use, so an item without a matching
    // entry does nothing.
    if (i < 0 || i >= m_results.size()) return;
    const QString link = s_of(m_results.at(i).toMap().value("link"));
    if (!link.isEmpty()) open_web_link(this, link, false);
}

// Returns the full records of the ticked items in list order, or an empty list when none is
// ticked.
QVariantList AIPanel::checked_results() const
{
    QVariantList out;
    for (int r = 0; r < m_list->count(); ++r) {
        QListWidgetItem *it = m_list->item(r);
        const int i = it->data(Qt::UserRole).toInt();
        if (it->checkState() == Qt::Checked && i >= 0 && i < m_results.size()) out << m_results.at(i);
    }
    return out;
}

// ---- notes

void AIPanel::append_notes(const QString &addition)
{
    QString base = m_form.notes_edit()->toPlainText();
    while (!base.isEmpty() && base.back().isSpace()) base.chop(1);
    // Trailing white space is cut first so that exactly one blank line separates old and new:
    // "Plan\n\n\n" and "Cost" become "Plan\n\nCost". Notes that were empty or held only white
    // space become the addition alone.
    const QString notes = base.isEmpty() ? addition : base + QStringLiteral("\n\n") + addition;
    m_form.apply_values({{QStringLiteral("notes"), notes}});
}

void AIPanel::add_checked_to_notes()
{
    const QVariantList picked = checked_results();
    if (picked.isEmpty()) return;
    QStringList lines{QStringLiteral("[참고 자료]")};
    for (const QVariant &v : picked) {
        const QVariantMap r = v.toMap();
        lines << QStringLiteral("- ") + s_of(r.value("title")) + QStringLiteral(" — ") + s_of(r.value("link"));
    }
    append_notes(lines.join(QLatin1Char('\n')));
}

void AIPanel::add_output_to_notes()
{
    // Plain text is taken, so the notes receive the words without the Markdown marks that were
    // rendered.
    QString t = m_output->toPlainText().trimmed();
    if (t.isEmpty()) return;
    // Text still arriving is not the whole answer either.
    if ((m_task == Task::Review || m_task == Task::Summary) && busy()) t += QStringLiteral("\n\n") + RECEIVING_NOTE;
    append_notes(t);
}

// ---- fill

void AIPanel::fill()
{
    const QVariantMap rec = m_form.collect();
    const QStringList extra = m_form.extra_field_names();
    const QString request = m_request->toPlainText().trimmed();
    const QVariantList results = m_useResults->isChecked() ? checked_results() : QVariantList();
    const bool only_empty = m_onlyEmpty->isChecked();
    // The request needs something to work from: a title, a request text, a ticked result or one
    // filled 5W2H field. Tags and detail fields do not count, so a record with only those gets the
    // message below.
    bool empty = s_of(rec.value("title")).trimmed().isEmpty() && request.isEmpty() && results.isEmpty();
    for (const QString &k : defaults::FIELD_KEYS()) empty = empty && s_of(rec.value(k)).trimmed().isEmpty();
    if (empty) {
        info_box(this, QStringLiteral("자동 작성"),
                 QStringLiteral("제목, 요청사항, 검색 결과 중 하나 이상이 있어야 작성할 수 있습니다."));
        return;
    }
    if (!claude_ready()) return;
    const ClientArgs args = client_args(m_settings);
    // The job and the handler each hold their own copy of the record as it was at the click, so
    // the preview compares the proposal with the same content the model was given.
    run(
        Task::Fill,
        [args, rec, extra, request, results, only_empty](Worker &w) {
            ClaudeClient c = make_client(args, w);
            return QVariant::fromValue(c.fill(rec, extra, request, results, only_empty));
        },
        [this, rec, only_empty](const QVariant &v) {
            // Out of the worker's signal: the preview runs its own event loop.
            const ai_ops::FillProposal p = v.value<ai_ops::FillProposal>();
            QTimer::singleShot(0, this, [this, rec, p, only_empty] { show_fill(rec, p, only_empty); });
        },
        QStringLiteral("Claude가 5W2H를 작성하는 중…"), false);
}

// Shows the proposal and writes the ticked values into the form. The dialog runs a nested event
// loop in which the panel itself may be destroyed, so both the panel and the dialog are watched
// through QPointer and tested before they are used again.
void AIPanel::show_fill(const QVariantMap &rec, const ai_ops::FillProposal &proposal, bool only_empty)
{
    QPointer<AIPanel> self(this);
    {
        QPointer<FillPreviewDialog> dlg =
            new FillPreviewDialog(rec, proposal, m_form.extra_field_names(), this, only_empty);
        const bool ok = run_dialog(*dlg);
        // If the panel is gone, the dialog went with it as its child, so there is nothing to
        // delete and no member may be touched.
        if (!self) return;
        if (ok && dlg) {
            const QVariantMap values = dlg->selected_values();
            if (!values.isEmpty()) m_form.apply_values(values);
        }
        delete dlg.data();
    }
    // The open questions are shown even when the proposal was refused, and they replace whatever
    // the output view held.
    if (!proposal.missing_info.isEmpty()) {
        QStringList md{QStringLiteral("## 추가 확인이 필요한 정보")};
        for (const QString &m : proposal.missing_info) md << QStringLiteral("- ") + m;
        m_output->setMarkdown(md.join(QLatin1Char('\n')));
    }
}

// ---- world-model fill

void AIPanel::fill_from_world()
{
    if (!m_db) return;
    const QVariantMap rec = m_form.collect();
    const QString request = m_request->toPlainText().trimmed();
    // Either a goal in the request field or a document title is enough; both empty stops here,
    // before the credentials are checked.
    if (request.isEmpty() && s_of(rec.value("title")).trimmed().isEmpty()) {
        info_box(this, QStringLiteral("세계모델로 채우기"),
                 QStringLiteral(
                     "요청사항 칸에 목표를 적거나 문서 제목을 먼저 입력하세요.\n예) 11월 성수동 팝업스토어 오픈 준비"));
        return;
    }
    if (!claude_ready()) return;
    world_fill::Catalog cat;
    try {
        cat = world_fill::build_catalog(*m_db);
    } catch (const AppError &e) {
        warn_box(this, QStringLiteral("AI 기능 오류"), e.message());
        return;
    }
    // An empty catalogue is not an error: after a yes, the request goes out and may come back with
    // new elements only. The question is asked only when there are no entries.
    if (cat.entries.isEmpty()
        && !prompts().confirm(
            this, QMessageBox::Question, QStringLiteral("세계모델로 채우기"),
            QStringLiteral("세계모델이 비어 있습니다. 계획에 필요한 요소를 새로 제안받아 등록할까요?")))
        return;
    const ClientArgs args = client_args(m_settings);
    const QString text = cat.text;
    // The handler keeps the same entries the model chose from, so the plan is read against that
    // list and not against a later state of the database.
    const world_fill::Entries entries = cat.entries;
    run(
        Task::World,
        [args, rec, request, text](Worker &w) {
            ClaudeClient c = make_client(args, w);
            return QVariant::fromValue(c.fill_from_world(rec, request, text));
        },
        [this, entries](const QVariant &v) {
            const ai_ops::WorldFillPlan plan = v.value<ai_ops::WorldFillPlan>();
            QTimer::singleShot(0, this, [this, plan, entries] { show_world(plan, entries); });
        },
        QStringLiteral("Claude가 세계모델 ") + QString::number(entries.size())
            + QStringLiteral("개 항목 중에서 고르는 중…"),
        false);
}

void AIPanel::show_world(ai_ops::WorldFillPlan plan, const world_fill::Entries &entries)
{
    // The plan is cleaned before the dialog is built, so the dialog and apply_fill below work from
    // the same cleaned plan. It is taken by value, which leaves the handler's copy unchanged.
    world_fill::clean_result(plan, entries);
    QPointer<AIPanel> self(this);
    QPointer<world_fill::WorldFillDialog> dlg =
        new world_fill::WorldFillDialog(plan, entries, m_form.title_edit()->text().trimmed().isEmpty(), this);
    const bool ok = run_dialog(*dlg);
    // The panel may have been destroyed while the dialog was open, and its child dialog with it.
    if (!self) return;
    if (!ok || !dlg) {
        delete dlg.data();
        return;
    }
    // The choices are copied out before the dialog is deleted, because apply_fill runs after that.
    const QList<world_fill::FillAction> actions = dlg->selected();
    const bool insert_new = dlg->chk_insert_new->isChecked();
    delete dlg.data();
    if (!m_db) return;
    int placed = 0, created = 0;
    try {
        std::tie(placed, created) = world_fill::apply_fill(m_form, *m_db, plan, entries, actions, insert_new);
    } catch (const AppError &e) {
        warn_box(this, QStringLiteral("AI 기능 오류"),
                 QStringLiteral("세계모델에 새 항목을 저장하지 못했습니다. 하나도 등록되지 않았고 표도 그대로입니다.\n")
                     + e.message());
        return;
    }
    // The callback runs only when elements were really created; placing existing ones leaves the
    // world model as it was.
    if (created > 0 && m_onWorldChanged) m_onWorldChanged();
    QString msg = QStringLiteral("세계모델 항목 ") + QString::number(placed) + QStringLiteral("개를 표에 넣었습니다");
    if (created > 0) msg += QStringLiteral(" · 새 항목 ") + QString::number(created) + QStringLiteral("개 등록");
    status(msg, 5000);
}

// ---- review and summary

void AIPanel::text_task(const QString &kind)
{
    const bool review = kind == QLatin1String("review");
    // Only "review" and "summarize" are known; any other kind does nothing.
    if (!review && kind != QLatin1String("summarize")) return;
    const QVariantMap rec = m_form.collect();
    const QStringList extra = m_form.extra_field_names();
    const QString request = m_request->toPlainText().trimmed();
    const QVariantList results = m_useResults->isChecked() ? checked_results() : QVariantList();
    if (!claude_ready()) return;
    // run() makes the same test, but it has to come before the lines below: they clear the output
    // and the stream, and a call made during a live request would otherwise wipe its text and then
    // start nothing.
    if (m_worker && m_worker->isRunning() && !m_worker->cancelled()) return;
    m_render.stop();
    m_stream.clear();
    m_output->clear();
    // The interval goes back to its value for an empty answer; otherwise a short answer would
    // inherit the slow pace of a long one before it.
    m_render.setInterval(stream_render_interval(0));
    const ClientArgs args = client_args(m_settings);
    run(
        review ? Task::Review : Task::Summary,
        [args, rec, extra, request, results, review](Worker &w) {
            ClaudeClient c = make_client(args, w);
            // Each piece of text leaves the worker thread as a signal, and the panel's handler
            // gathers the pieces in m_stream.
            auto on_text = [&w](const QString &t) { w.emit_chunk(t); };
            return QVariant(review ? c.review(rec, extra, request, results, on_text)
                                   : c.summarize(rec, extra, request, results, on_text));
        },
        [this](const QVariant &v) {
            // The returned text is the final one. The waiting render is stopped and the stream
            // emptied first, or a late render would put the partial text back over it.
            m_render.stop();
            m_stream.clear();
            m_output->setMarkdown(v.toString());
        },
        review ? QStringLiteral("Claude가 문서를 검토하는 중…") : QStringLiteral("Claude가 요약하는 중…"), true);
}

// Draws the whole stream again, since a new piece can change how earlier Markdown reads, and keeps
// the reader's place while doing so.
void AIPanel::render_stream()
{
    QScrollBar *sb = m_output->verticalScrollBar();
    // Within four units of the bottom counts as following. With a maximum of 500, a position of
    // 497 moves on to the new end, while 490 stays at 490. Both values must be read before
    // setMarkdown, which replaces the content and its scroll range.
    const bool at_end = sb->value() >= sb->maximum() - 4;
    const int keep = sb->value();
    m_output->setMarkdown(m_stream);
    sb->setValue(at_end ? sb->maximum() : keep);
    // A long answer costs more per render: wait longer, so the window stays free.
    m_render.setInterval(stream_render_interval(m_output->last_render_ms()));
}
