/*
 * Turns free text and attached files into proposed quests that the user prunes and renames before
 * taking them. split() gathers the input, the settings and a database context and runs the Claude
 * request on a worker; show_plan() puts the answer into a tree of groups and quests. From then on
 * the tree is the working copy: kept_quests() reads ticks and edited names back from it,
 * update_summary() counts them after a change, and take() stores them in m_quests and accepts.
 * m_worker and the m_tick timer mark a running request, and end_busy() resets both.
 */
#include "ui/ai/quest_ai.h"
#include "ui/common/plain_label.h"
#include "ui/common/restyle.h"
#include "base/core/finance.h"
#include "base/net/cloud.h"
#include "base/ai/claude_client.h"
#include "ui/ai/ai_notices.h"
#include "base/ai/attach.h"
#include "base/store/db.h"
#include "base/core/finance.h"
#include "base/store/world_words.h"
#include "base/core/errors.h"
#include "ui/common/prompts.h"
#include "base/settings/settings.h"
#include "base/core/worker.h"
#include "ui/common/file_drop_filter.h"
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QSet>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Shown in the tree for quests without a group; kept_quests() turns it back into an empty name.
const QString OTHER_GROUP = QStringLiteral("기타");

// Gives one spelling per file, for comparing paths. canonicalFilePath() resolves links and dots
// but is empty for a path that does not exist; the cleaned absolute path is used then.
QString normalised(const QString &path)
{
    const QFileInfo fi(path);
    const QString canon = fi.canonicalFilePath();
    return canon.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canon;
}

// Cuts after the last separator of either kind: in C:\docs\a.txt that is index 7, which leaves
// a.txt. Without a separator both searches give -1, and mid(0) returns the whole text.
QString file_name_of(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// A missing or null value reads as an empty string, so callers need to test only for emptiness.
QString s_of(const QVariant &v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

}  // namespace

// The static list lives on after the call, which the returned reference needs. It takes the first
// two entries of QUEST_STATUSES, so it depends on the order of that list.
const QList<QPair<QString, QString>> &QuestAIDialog::STATUS_CHOICES()
{
    // A proposed quest starts waiting or under way, never done.
    static const QList<QPair<QString, QString>> choices = QUEST_STATUSES.mid(0, 2);
    return choices;
}

// status only preselects the target tab, and open_settings is kept for the missing-key notice in
// split().
QuestAIDialog::QuestAIDialog(Database &db, Settings &settings, std::function<void()> open_settings,
                             const QString &status, QWidget *parent)
    : QDialog(parent), m_db(db), m_settings(settings), m_openSettings(std::move(open_settings))
{
    setWindowTitle(QStringLiteral("✨ AI로 퀘스트 만들기"));
    resize(720, 640);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(18, 16, 18, 16);
    lay->setSpacing(8);

    auto *title = new QLabel(
        QStringLiteral("의뢰 내용이나 해야 할 일을 적거나, 의뢰서·견적서·회의록 파일을 끌어다 놓으세요"), this);
    title->setObjectName(QStringLiteral("PanelTitle"));
    title->setWordWrap(true);
    lay->addWidget(title);

    m_input = new QPlainTextEdit(this);
    m_input->setFixedHeight(110);
    m_input->setTabChangesFocus(true);  // Tab goes on to the buttons, as in every dialog
    m_input->setPlaceholderText(QStringLiteral(
        "예) A사 쇼핑몰 상세페이지 5장 제작 의뢰. 11월 20일까지 시안 2개 보내고, 수정 2회 후 납품. 대금 150만원.\n"
        "     또는 첨부한 의뢰서대로 퀘스트를 나눠줘"));
    lay->addWidget(m_input);

    auto *fileRow = new QHBoxLayout;
    auto *attachBtn = new QPushButton(QStringLiteral("＋ 파일 첨부"), this);
    attachBtn->setToolTip(QStringLiteral("이미지(png·jpg 등) · PDF · Word · Excel · 텍스트 파일"));
    connect(attachBtn, &QPushButton::clicked, this, &QuestAIDialog::pick_files);
    auto *chipBox = new QWidget(this);
    m_chipRow = new QHBoxLayout(chipBox);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    // This stretch has to stay the last item of the row: rebuild_chips() inserts in front of it,
    // which keeps the chips to the left.
    m_chipRow->addStretch(1);
    m_statusBox = new QComboBox(this);
    for (const auto &[key, label] : STATUS_CHOICES()) m_statusBox->addItem(label, key);
    // A status that is not offered gives -1 from findData(), and max() then selects the first
    // entry.
    m_statusBox->setCurrentIndex(std::max(0, m_statusBox->findData(status)));
    fileRow->addWidget(attachBtn);
    fileRow->addWidget(chipBox, 1);
    fileRow->addWidget(new QLabel(QStringLiteral("넣을 탭"), this));
    fileRow->addWidget(m_statusBox);
    lay->addLayout(fileRow);

    auto *askRow = new QHBoxLayout;
    m_status = plain_label({}, QStringLiteral("CardHint"), this);
    m_status->setWordWrap(true);
    m_stopBtn = new QPushButton(QStringLiteral("■ 중지"), this);
    m_stopBtn->hide();
    connect(m_stopBtn, &QPushButton::clicked, this, &QuestAIDialog::stop);
    m_splitBtn = new QPushButton(QStringLiteral("✨ 퀘스트로 나누기"), this);
    m_splitBtn->setObjectName(QStringLiteral("Primary"));
    connect(m_splitBtn, &QPushButton::clicked, this, &QuestAIDialog::split);
    askRow->addWidget(m_status, 1);
    askRow->addWidget(m_stopBtn);
    askRow->addWidget(m_splitBtn);
    lay->addLayout(askRow);

    m_reply = plain_label({}, QStringLiteral("AgentChipText"), this);
    m_reply->setWordWrap(true);
    lay->addWidget(m_reply);

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels(
        {QStringLiteral("퀘스트 (체크한 것만 넣음 · 더블클릭으로 이름 고치기)"), QStringLiteral("목표 · 보상")});
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);
    m_tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // itemChanged comes for a tick as well as for an edited name, and either can change what
    // kept_quests() returns.
    connect(m_tree, &QTreeWidget::itemChanged, this, [this] { update_summary(); });
    lay->addWidget(m_tree, 1);

    auto *bottom = new QHBoxLayout;
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("CardHint"));
    auto *close = new QPushButton(QStringLiteral("닫기"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    m_takeBtn = new QPushButton(QStringLiteral("퀘스트에 넣기"), this);
    m_takeBtn->setObjectName(QStringLiteral("Primary"));
    // update_summary() enables it once at least one quest would be kept.
    m_takeBtn->setEnabled(false);
    connect(m_takeBtn, &QPushButton::clicked, this, &QuestAIDialog::take);
    bottom->addWidget(m_summary, 1);
    bottom->addWidget(close);
    bottom->addWidget(m_takeBtn);
    lay->addLayout(bottom);

    auto handler = [this](const QStringList &paths, const std::optional<QVariantMap> &payload) {
        on_drop(paths, payload);
    };
    // A text field handles drops by itself, so it needs a filter of its own besides the one on the
    // dialog.
    new FileDropFilter(m_input, handler);
    new FileDropFilter(this, handler);

    // Half a second is short enough for a counter that shows whole seconds.
    m_tick.setInterval(500);
    connect(&m_tick, &QTimer::timeout, this, &QuestAIDialog::tick);
}

QuestAIDialog::~QuestAIDialog()
{
    if (m_worker) m_worker->cancel();
}

// Saving and cancelling both close through here. The worker is cancelled while m_worker still
// points to it, then cleared so that its ended signal no longer matches; stopping the timer keeps
// tick() from running on in a closed dialog.
void QuestAIDialog::done(int r)
{
    if (m_worker) m_worker->cancel();
    m_worker.clear();
    m_tick.stop();
    QDialog::done(r);
}

QString QuestAIDialog::selected_status() const { return m_statusBox->currentData().toString(); }

// A worker that has been told to cancel no longer counts as busy, even while m_worker still points
// to it.
bool QuestAIDialog::busy() const { return m_worker && !m_worker->cancelled(); }

// ---- attachments

void QuestAIDialog::pick_files()
{
    const QStringList paths = prompts().open_files(this, QStringLiteral("파일 첨부"), QString(), FILE_FILTER, true);
    if (!paths.isEmpty()) add_files(paths);
}

// Each path is handled on its own, so one file that fails to load does not stop the others. The
// failures are collected with their reasons and reported in one message at the end.
void QuestAIDialog::add_files(const QStringList &paths)
{
    QStringList refused;
    for (const QString &path : paths) {
        const QString norm = normalised(path);
        // Both sides are normalised, so one file reached through two spellings is attached once.
        // m_files grows inside the loop, which also catches a file given twice in the same call.
        const bool held = std::any_of(m_files.cbegin(), m_files.cend(), [&norm](const QVariantMap &a) {
            return normalised(a.value(QStringLiteral("path")).toString()) == norm;
        });
        if (held) continue;
        try {
            m_files << load_attachment(path);
        } catch (const std::exception &e) {
            refused << file_name_of(path) + QStringLiteral(" (") + error_text(e) + QLatin1Char(')');
        }
    }
    rebuild_chips();
    if (!refused.isEmpty())
        set_status(QStringLiteral("첨부하지 못했습니다: ") + refused.join(QStringLiteral(", ")), true);
}

void QuestAIDialog::rebuild_chips()
{
    for (QPushButton *b : std::as_const(m_chips)) {
        // Hidden at once but deleted later, because this may run from the click of one of these
        // chips, and a button must not be destroyed inside its own signal.
        b->hide();
        b->deleteLater();
    }
    m_chips.clear();
    for (int i = 0; i < m_files.size(); ++i) {
        const QVariantMap &a = m_files.at(i);
        const QString kind = a.value(QStringLiteral("kind")).toString();
        const QString icon = kind == QLatin1String("image") ? QStringLiteral("🖼")
                             : kind == QLatin1String("pdf") ? QStringLiteral("📕")
                                                            : QStringLiteral("📎");
        auto *chip = new QPushButton(icon + QLatin1Char(' ') + a.value(QStringLiteral("name")).toString()
                                         + QStringLiteral("  ×"),
                                     m_chipRow->parentWidget());
        chip->setObjectName(QStringLiteral("Chip"));
        chip->setToolTip(QStringLiteral("눌러서 첨부 취소"));
        // The chip's handler keeps its own copy of the path; a reference into m_files would not
        // survive a change to the list.
        const QString path = a.value(QStringLiteral("path")).toString();
        connect(chip, &QPushButton::clicked, this, [this, path] {
            m_files.erase(std::remove_if(m_files.begin(), m_files.end(),
                                         [&path](const QVariantMap &f) {
                                             return f.value(QStringLiteral("path")).toString() == path;
                                         }),
                          m_files.end());
            rebuild_chips();
        });
        // The last position belongs to the stretch: with two chips in the row count() is 3, so the
        // new chip goes in at index 2 and the stretch moves to 3.
        m_chipRow->insertWidget(m_chipRow->count() - 1, chip);
        m_chips << chip;
    }
}

// Paths take precedence over a payload. The text of a payload goes in at the cursor, replacing any
// selection, with a line break after it.
void QuestAIDialog::on_drop(const QStringList &paths, const std::optional<QVariantMap> &payload)
{
    if (!paths.isEmpty()) {
        add_files(paths);
    } else if (payload) {
        m_input->textCursor().insertText(s_of(payload->value(QStringLiteral("text"))) + QLatin1Char('\n'));
        m_input->setFocus();
    }
}

// ---- asking Claude

QuestAIDialog::Context QuestAIDialog::context() const
{
    // Gathers what the answer should fit in with: the group names of all quests, done ones
    // included, the quests still open, and the skills. Database errors are not caught here;
    // split() reports them.
    Context ctx;
    ctx.existing = ojson::array();
    ctx.skills = ojson::array();
    QSet<QString> groups;
    // open holds pointers into this list, so it must stay alive and unchanged until the loop over
    // open has finished.
    const Rows quests = m_db.wm_list(QStringLiteral("wm_quests"));
    QList<const QVariantMap *> open;
    for (const QVariantMap &q : quests) {
        const QString g = s_of(q.value(QStringLiteral("group_name")));
        if (!g.isEmpty()) groups.insert(g);
        if (s_of(q.value(QStringLiteral("status"))) != QUEST_DONE) open << &q;
    }
    ctx.groups = QStringList(groups.cbegin(), groups.cend());
    // A QSet has no fixed order; sorting gives the same list for the same data.
    std::sort(ctx.groups.begin(), ctx.groups.end());
    // Only the last 150 open quests are sent. With 200 open the loop starts at index 50; with 80
    // the difference is -70 and max() starts it at 0.
    for (qsizetype i = std::max<qsizetype>(0, open.size() - 150); i < open.size(); ++i) {
        const QVariantMap &q = *open.at(i);
        ctx.existing.push_back(ojson{{"group", s_of(q.value(QStringLiteral("group_name"))).toStdString()},
                                     {"name", s_of(q.value(QStringLiteral("name"))).toStdString()},
                                     {"status", s_of(q.value(QStringLiteral("status"))).toStdString()}});
    }
    // The ids let the answer name skills by number, which show_plan() looks up again. Descriptions
    // are cut to 120 characters, which limits the size of the request.
    for (const QVariantMap &s : m_db.wm_list(QStringLiteral("wm_skills")))
        ctx.skills.push_back(
            ojson{{"id", s.value(QStringLiteral("id")).toLongLong()},
                  {"name", s_of(s.value(QStringLiteral("name"))).toStdString()},
                  {"description", s_of(s.value(QStringLiteral("description"))).left(120).toStdString()}});
    return ctx;
}

// The checks for input, credentials and database all come before the busy state is entered, so an
// early return has no buttons or timer to restore. Attached files without any text are enough to
// go on.
void QuestAIDialog::split()
{
    if (busy()) return;
    const QString text = m_input->toPlainText().trimmed();
    if (text.isEmpty() && m_files.isEmpty()) {
        m_input->setFocus();
        set_status(QStringLiteral("내용을 적거나 파일을 첨부하세요."));
        return;
    }
    const QString key = m_settings.anthropic_key();
    if (!has_claude_credentials(key)) {
        ask_open_settings(
            this, QStringLiteral("AI 설정 필요"),
            NO_CLAUDE_KEY + QLatin1Char('\n')
                + (m_settings.ai_mode() == QLatin1String("credits")
                       ? cloud::MSG_NO_ACCOUNT
                       : QStringLiteral("[AI 설정]에서 Quenlay 크레딧을 켜거나 내 API 키를 입력하면 퀘스트를 자동으로 "
                                        "만들 수 있습니다.")),
            m_openSettings);
        return;
    }
    Context ctx;
    try {
        ctx = context();
    } catch (const std::exception &e) {
        set_status(QStringLiteral("만들지 못했습니다. ") + error_text(e), true);
        return;
    }
    // Everything the worker uses is copied into locals. Its lambda therefore touches no widget,
    // and attachments added or removed during the request do not affect it.
    QVariantList files;
    for (const QVariantMap &a : std::as_const(m_files)) files << a;
    const QString model = m_settings.get_str(settings_key::model);
    const QString effort = m_settings.get_str(settings_key::effort);

    m_splitBtn->setEnabled(false);
    m_stopBtn->show();
    // The clock has to restart before tick(), which is called directly so that the counter appears
    // at once and not after the first interval.
    m_clock.restart();
    tick();
    m_tick.start();

    auto *w = new Worker([=](Worker &self) -> QVariant {
        ClaudeClient client(key, model, effort);
        client.set_cancel_flag(&self.cancel_flag());
        return QVariant::fromValue(client.quest_plan(ctx.groups, ctx.existing, ctx.skills, text, files));
    });
    // end_busy() goes first because it empties the status line, where show_plan() may leave a
    // message.
    connect(w, &Worker::done, this, [this](const QVariant &v) {
        end_busy();
        show_plan(v.value<ai_ops::QuestPlan>());
    });
    // The same order matters here: a message set before end_busy() would be wiped.
    connect(w, &Worker::failed, this, [this](const QString &msg) {
        end_busy();
        set_status(QStringLiteral("만들지 못했습니다. ") + msg, true);
    });
    // Resets the dialog if the worker ends without done or failed having done so. After either of
    // them m_worker is already cleared, so this does nothing and their status text stays.
    connect(w, &Worker::ended, this, [this, w] {
        if (m_worker == w) end_busy();
    });
    m_worker = w;
    w->start();
}

void QuestAIDialog::set_status(const QString &text, bool failed)
{
    m_status->setText(text);
    const QString hook = failed ? QStringLiteral("ErrNote") : QStringLiteral("CardHint");
    // The object name selects the style rule, and a changed name needs a repolish to show. It is
    // skipped while the name stays the same, as on repeated ticks.
    if (m_status->objectName() == hook) return;
    m_status->setObjectName(hook);
    repolish(m_status);
}

void QuestAIDialog::tick()
{
    // elapsed() is in milliseconds and the division drops the remainder, so 1999 still shows as 1
    // second.
    set_status(QStringLiteral("Claude가 퀘스트를 나누는 중…  ") + QString::number(m_clock.elapsed() / 1000)
               + QStringLiteral("초"));
}

void QuestAIDialog::end_busy()
{
    // A second call for the same request stops here and so does not wipe a status text written in
    // between. The timer is tested too, so the buttons are still restored when m_worker is already
    // empty.
    if (!m_worker && !m_tick.isActive()) return;
    m_tick.stop();
    m_worker.clear();
    set_status(QString());
    m_splitBtn->setEnabled(true);
    m_stopBtn->hide();
}

void QuestAIDialog::stop()
{
    if (!busy()) return;
    // The order matters: end_busy() clears m_worker, so the cancel comes before it, and it empties
    // the status line, so the message comes after it.
    m_worker->cancel();
    end_busy();
    set_status(QStringLiteral("중지했습니다."));
}

// ---- the proposal

namespace {
const QString FEE_LEFT_OUT = QStringLiteral(
    "Claude가 준 납품 대금이 원 단위 정수가 아니거나 한도(1조 원)를 넘어 뺐습니다. 필요하면 퀘스트에서 직접 적으세요.");
}  // namespace

// Rebuilds the tree from an answer. Blank names and duplicates are dropped, unknown skill ids are
// filtered out, and the rest of each quest is stored on its row for kept_quests(). Skills and open
// quests are read from the database again, as they may have changed while the request ran.
void QuestAIDialog::show_plan(const ai_ops::QuestPlan &plan)
{
    m_reply->setText(plan.reply.isEmpty() ? QString() : QStringLiteral("💬 ") + ai_ops::shown_reply(plan.reply));
    QMap<qint64, QString> skill_names;
    try {
        for (const QVariantMap &s : m_db.wm_list(QStringLiteral("wm_skills")))
            skill_names.insert(s.value(QStringLiteral("id")).toLongLong(), s_of(s.value(QStringLiteral("name"))));
    } catch (const std::exception &) {
        // without the skills every planned skill id is left out
    }

    // A quest already open under its group, or named twice in the answer, is shown once at most.
    QSet<QPair<QString, QString>> taken;
    try {
        for (const QVariantMap &q : m_db.wm_list(QStringLiteral("wm_quests")))
            if (s_of(q.value(QStringLiteral("status"))) != QUEST_DONE)
                taken.insert({s_of(q.value(QStringLiteral("group_name"))).trimmed(),
                              s_of(q.value(QStringLiteral("name"))).trimmed()});
    } catch (const std::exception &) {
        // without the list nothing is left out as already open
    }
    // The state before the loop, which tells a clash with an open quest from a repetition within
    // the answer.
    const QSet<QPair<QString, QString>> open_before = taken;
    int already_open = 0, repeated = 0, bad_fee = 0;

    // Without the blocker, setting up rows would fire itemChanged and run update_summary() on a
    // half-built tree. It lasts to the end of the method, which is why update_summary() is called
    // directly after the loop.
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    QMap<QString, QTreeWidgetItem *> group_rows;
    for (const ai_ops::PlannedQuest &pq : plan.quests) {
        // Trimmed in the same way as the names in taken, or stray spaces would hide a match.
        const QString name = pq.name.trimmed();
        if (name.isEmpty()) continue;
        const QString group = pq.group.trimmed();
        // If a quest is already open and the answer names it twice, both count as already open. If
        // it is not open, the first gets a row and the second counts as repeated.
        if (taken.contains({group, name})) {
            ++(open_before.contains({group, name}) ? already_open : repeated);
            continue;
        }
        taken.insert({group, name});
        if (pq.fee_unusable) ++bad_fee;
        // Ids and names are collected together, and an id without a known skill is left out of
        // both.
        QVariantList skill_ids;
        QStringList skills;
        for (qint64 id : pq.skill_ids)
            if (skill_names.contains(id)) {
                skill_ids << id;
                skills << skill_names.value(id);
            }
        // A negative fee becomes 0, which the summary and the tooltip treat as no fee.
        const qint64 fee = std::max<qint64>(0, pq.fee);
        QVariantList objectives;
        QStringList objective_lines;
        // Objectives without text are left out of both lists. The tooltip line is escaped here
        // because it is joined into rich text later, and it shows a goal of at least 1.
        for (const ai_ops::Objective &o : pq.objectives) {
            if (o.text.trimmed().isEmpty()) continue;
            objectives << QVariantMap{{QStringLiteral("text"), o.text}, {QStringLiteral("goal"), o.goal}};
            objective_lines << QStringLiteral("· ") + o.text.toHtmlEscaped() + QStringLiteral(" (×")
                                   + QString::number(std::max<qint64>(1, o.goal)) + QLatin1Char(')');
        }
        const QVariantMap cleaned{{QStringLiteral("group"), group},
                                  {QStringLiteral("name"), name},
                                  {QStringLiteral("purpose"), pq.purpose},
                                  {QStringLiteral("description"), pq.description},
                                  {QStringLiteral("objectives"), objectives},
                                  {QStringLiteral("skill_ids"), skill_ids},
                                  {QStringLiteral("fee"), fee}};

        // g refers to the map's own slot, which is null for a new group, so assigning it below
        // also records the row. Quests of one group thus share a parent even if the answer
        // scatters them.
        QTreeWidgetItem *&g = group_rows[group];
        if (!g) {
            g = new QTreeWidgetItem(m_tree, {group.isEmpty() ? OTHER_GROUP : group});
            QFont f = g->font(0);
            f.setBold(true);
            g->setFont(0, f);
            // With the automatic tristate a group's box follows its quests, and a click on it
            // passes on to them.
            g->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate | Qt::ItemIsEditable);
            g->setCheckState(0, Qt::Checked);
            g->setToolTip(0, QStringLiteral("그룹(프로젝트) 이름 — 더블클릭으로 고칠 수 있습니다"));
        }
        QStringList summary;
        if (!objectives.isEmpty()) summary << QStringLiteral("목표 ") + QString::number(objectives.size());
        if (!skill_ids.isEmpty()) summary << QStringLiteral("📘 ") + QString::number(skill_ids.size());
        if (fee != 0) summary << QStringLiteral("💼 ") + won_text(fee, WonGap::None);
        if (pq.fee_unusable) summary << QStringLiteral("⚠ 대금 뺌");
        auto *row = new QTreeWidgetItem(g, {name, summary.join(QStringLiteral(" · "))});
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsEditable | Qt::ItemIsSelectable);
        // A quest whose fee could not be taken waits for the user's tick.
        row->setCheckState(0, pq.fee_unusable ? Qt::Unchecked : Qt::Checked);
        // The columns show only part of a quest, so the whole of it is kept on the row.
        // kept_quests() later overrides its name and group with the text in the tree.
        row->setData(0, QUEST_ROLE, cleaned);

        // The tags make Qt show this as rich text, so text from the answer or the database has to
        // be escaped before it is added.
        QStringList tip{QStringLiteral("<b>") + name.toHtmlEscaped() + QStringLiteral("</b>")};
        if (!pq.purpose.isEmpty()) tip << QStringLiteral("목적: ") + pq.purpose.toHtmlEscaped();
        tip << objective_lines;
        if (!skills.isEmpty()) tip << QStringLiteral("스킬: ") + skills.join(QStringLiteral(", ")).toHtmlEscaped();
        if (fee != 0)
            tip << QStringLiteral("납품 대금 ") + won_text(fee, WonGap::None)
                       + QStringLiteral(" — 완료 후 실제로 받았을 때만 재무에 기록됩니다");
        if (pq.fee_unusable) tip << FEE_LEFT_OUT.toHtmlEscaped();
        if (!pq.description.isEmpty()) tip << pq.description.toHtmlEscaped();
        const QString tip_text = tip.join(QStringLiteral("<br>"));
        row->setToolTip(0, tip_text);
        row->setToolTip(1, tip_text);
    }
    m_tree->expandAll();
    update_summary();
    QStringList told;
    if (already_open > 0)
        told << QStringLiteral("이미 진행 중인 같은 이름의 퀘스트 %1개는 뺐습니다.").arg(already_open);
    if (repeated > 0) told << QStringLiteral("같은 이름으로 겹친 제안 %1개는 하나로 합쳤습니다.").arg(repeated);
    if (bad_fee > 0)
        told << QStringLiteral("대금이 잘못된 제안 %1개는 대금을 빼고 체크를 풀어 두었습니다.").arg(bad_fee);
    if (!told.isEmpty()) set_status(told.join(QLatin1Char(' ')));
}

// Reads the tree and not the plan, so the user's edits count. A quest is kept if its own box is
// ticked and its name is not blank; the box of the group row is not consulted.
QVariantList QuestAIDialog::kept_quests() const
{
    QVariantList out;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *g = m_tree->topLevelItem(i);
        QString group = g->text(0).trimmed();
        // Keeps the placeholder from being handed on as a real group name.
        if (group == OTHER_GROUP) group.clear();
        for (int j = 0; j < g->childCount(); ++j) {
            const QTreeWidgetItem *row = g->child(j);
            const QString name = row->text(0).trimmed();
            if (row->checkState(0) != Qt::Checked || name.isEmpty()) continue;
            QVariantMap q = row->data(0, QUEST_ROLE).toMap();
            q.insert(QStringLiteral("name"), name);
            q.insert(QStringLiteral("group"), group);
            out << q;
        }
    }
    return out;
}

void QuestAIDialog::update_summary()
{
    const qsizetype kept = kept_quests().size();
    // An empty tree shows no text at all, while a tree with nothing ticked shows a count of 0.
    m_summary->setText(m_tree->topLevelItemCount() > 0 ? QString::number(kept) + QStringLiteral("개 선택") : QString());
    m_takeBtn->setEnabled(kept > 0);
}

void QuestAIDialog::take()
{
    const QVariantList kept = kept_quests();
    // Covers a call made while nothing is ticked; the dialog then stays open.
    if (kept.isEmpty()) return;
    // Stored before accept(), which ends the dialog and lets its caller go on.
    m_quests = kept;
    accept();
}
