/*
 * Shows one quest and lets the user change it in place: objectives, purpose, description, status
 * and payment. The panel owns the id of the current quest; _show() sets it through the panel link,
 * reads the quest and rebuilds the objective rows. Edits read the quest from the store again,
 * write the changed part and, for objectives and status, ask the panel to reread, which brings the
 * new state back to the pane. Completing a quest goes from _act() over the store's quest step to
 * after_step() and announce_completion(), where an open fee can be recorded as income.
 */
#include "ui/world/quest_details.h"
#include "ui/common/plain_label.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/core/defaults.h"
#include "base/world/entity_payload.h"
#include "base/core/finance.h"
#include "ui/common/hub.h"
#include "ui/common/line_fill.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "ui/world/cash_bar.h"
#include "ui/world/drag.h"
#include "ui/world/item_window.h"
#include "ui/world/panel_kit.h"
#include "ui/world/game_window.h"
#include "base/world/world_tables.h"
#include "ui/common/deferred_delete.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QModelIndex>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString QUESTS = QStringLiteral("wm_quests");
const QString TITLE = QStringLiteral("퀘스트");

qint64 num(const QVariantMap &m, const char *key, qint64 fallback)
{
    return quest_details::row_number(m, key, fallback);
}

// A key that is not in QUEST_STATUSES is shown as it stands.
QString status_label(const QString &key)
{
    for (const auto &s : QUEST_STATUSES)
        if (s.first == key) return s.second;
    return key;
}

QVariantList objectives_of(const QVariantMap &q) { return q.value(QStringLiteral("objectives")).toList(); }

// True for an empty list as well, so a caller to whom "no objectives" matters has to test that
// itself, as status_button_text() does.
bool all_reached(const QVariantList &objs)
{
    return std::all_of(objs.begin(), objs.end(), [](const QVariant &o) { return quest_details::reached(o.toMap()); });
}

}  // namespace

// ---------------------------------------------------------------- InlineText

InlineText::InlineText(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);  // Tab goes on to the next control, as everywhere
}

// m_last is set along with the text, so a later flush() finds no difference and text loaded from
// the store is not written back. Typed text that was not flushed before is replaced.
void InlineText::set_text(const QString &text)
{
    m_last = text;
    setPlainText(text);
}

// Emits once for each changed text. m_last moves on before the signal, so a second flush() while
// the slot still runs, such as a focus loss caused by a message box, emits nothing.
void InlineText::flush()
{
    const QString now = toPlainText();
    if (now == m_last) return;
    m_last = now;
    emit committed(now);
}

void InlineText::focusOutEvent(QFocusEvent *e)
{
    flush();
    QPlainTextEdit::focusOutEvent(e);
}

// ---------------------------------------------------------------- texts

namespace quest_details {

// The fallback stands in for a missing or null value, not for a stored 0: a goal of 0 stays 0, a
// missing goal becomes the fallback.
qint64 row_number(const QVariantMap &m, const char *key, qint64 fallback)
{
    const QVariant v = m.value(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? v.toLongLong() : fallback;
}

// Done goes back to active, active goes on to done, and any other status starts as active.
QString next_status(const QString &status)
{
    if (status == QUEST_ACTIVE) return QUEST_DONE;
    return QUEST_ACTIVE;
}

// An objective without numbers counts as 0 of 1 and is open; one with a goal of 0 is reached from
// the start.
bool reached(const QVariantMap &o) { return num(o, "cur", 0) >= num(o, "goal", 1); }

QString status_button_text(const QVariantMap &q)
{
    const QString st = row_text(q, "status");
    if (st == QUEST_DONE) return QStringLiteral("다시 진행");
    if (st == QUEST_ACTIVE) {
        // Without the isEmpty() test a quest with no objectives would count as fully reached and
        // get the trophy text.
        const QVariantList objs = objectives_of(q);
        return !objs.isEmpty() && all_reached(objs) ? QStringLiteral("🏆 완료하고 보상 받기")
                                                    : QStringLiteral("완료하기");
    }
    return QStringLiteral("시작하기");
}

QString status_button_tip(const QVariantMap &q)
{
    return row_text(q, "status") == QUEST_DONE ? QStringLiteral("보상은 한 번만 지급됩니다") : QString();
}

// Builds up to two lines, one for the skill rewards and one for the fee; a quest with neither
// gives an empty text.
QString reward_text(const QVariantMap &q, const Database &db)
{
    QStringList lines;
    QStringList parts;
    for (const QVariant &sid : q.value(QStringLiteral("skill_ids")).toList()) {
        const QVariantMap s = db.wm_get(QStringLiteral("wm_skills"), sid.toLongLong());
        // A skill that the store no longer finds is passed over, and with no skill left the whole
        // reward line is dropped.
        if (!s.isEmpty()) parts << QStringLiteral("📘 %1 +%2 EXP").arg(row_text(s, "name")).arg(defaults::XP_QUEST);
    }
    if (!parts.isEmpty()) {
        const QString head =
            row_text(q, "rewarded_at").isEmpty() ? QStringLiteral("🎁 완료 보상") : QStringLiteral("🎁 받은 보상");
        lines << head + QStringLiteral("  ·  ") + parts.join(QStringLiteral("  ·  "));
    }
    const qint64 fee = num(q, "fee", 0);
    if (fee != 0) {
        const QString paid = row_text(q, "paid_at");
        // An empty paid_at means the fee is still open. Otherwise the first ten characters are
        // shown, the length of a yyyy-MM-dd date.
        const QString state = paid.isEmpty() ? QStringLiteral("미수령") : QStringLiteral("수령 ") + paid.left(10);
        lines << QStringLiteral("💼 납품 대금  %1  ·  %2").arg(won_text(fee), state);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace quest_details

using namespace quest_details;

// ---------------------------------------------------------------- layout

QuestDetails::QuestDetails(Database &db_, Hub &hub_, QuestPanelLink &panel_, QWidget *parent)
    : QFrame(parent), db(db_), hub(hub_), panel(panel_)
{
    setObjectName(QStringLiteral("QuestPane"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->setSpacing(6);

    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("QuestHeader"));
    auto *hl = new QHBoxLayout(header);
    hl->setContentsMargins(12, 10, 12, 10);
    auto *texts = new QVBoxLayout;
    m_title = plain_label({}, QStringLiteral("QuestTitle"), header);
    m_title->setWordWrap(true);
    m_meta = plain_label({}, QStringLiteral("QuestMeta"), header);
    m_meta->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_meta);
    hl->addLayout(texts, 1);
    auto *icon = new QLabel(QUEST_ICON, header);
    icon->setStyleSheet(QStringLiteral("font-size: 30pt; background: transparent;"));
    hl->addWidget(icon);
    lay->addWidget(header);

    // Between the header and the action row the pane scrolls vertically: with many
    // objectives the rows keep their height and the description its few lines.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("QuestDetailScroll"));
    scroll->setFocusPolicy(Qt::ClickFocus);  // Tab goes to the fields, the view follows
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("#QuestDetailScroll, #QuestDetailBody { background: transparent; }"));
    auto *inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("QuestDetailBody"));
    auto *il = new QVBoxLayout(inner);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(6);
    scroll->setWidget(inner);
    m_detailScroll = scroll;

    m_section = new QLabel(QStringLiteral("목표"), inner);
    m_section->setObjectName(QStringLiteral("QuestSection"));
    il->addWidget(m_section, 0, Qt::AlignLeft);

    m_objBox = new QWidget(inner);
    // Fixed in height, so the rows keep their size and spare room goes to the description, which
    // has the stretch.
    m_objBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_objLayout = new QVBoxLayout(m_objBox);
    m_objLayout->setContentsMargins(0, 0, 0, 0);
    m_objLayout->setSpacing(3);
    il->addWidget(m_objBox);

    m_objAdd = new QLineEdit(inner);
    m_objAdd->setObjectName(QStringLiteral("QuestAddObj"));
    m_objAdd->setPlaceholderText(QStringLiteral("＋ 목표 추가  (입력 후 Enter)"));
    connect(m_objAdd, &QLineEdit::returnPressed, this, &QuestDetails::_add_objective);
    il->addWidget(m_objAdd);

    m_purpose = new QLineEdit(inner);
    m_purpose->setObjectName(QStringLiteral("QuestPurpose"));
    m_purpose->setPlaceholderText(QStringLiteral("목적(왜) — 바로 입력"));
    m_purpose->setToolTip(QStringLiteral("목적(왜) — 표에 넣을 때 '왜' 칸이 비어 있으면 함께 채워집니다"));
    // editingFinished comes on Enter and again when the focus leaves; _save_field() compares with
    // the stored value, so the second one writes nothing.
    connect(m_purpose, &QLineEdit::editingFinished, this,
            [this] { _save_field(QStringLiteral("purpose"), m_purpose->text().trimmed()); });
    il->addWidget(m_purpose);

    auto *reward = new QHBoxLayout;
    reward->setSpacing(6);
    m_reward = plain_label({}, QStringLiteral("QuestReward"), inner);
    m_reward->setWordWrap(true);
    reward->addWidget(m_reward, 1);
    m_paid = _game_button(QStringLiteral("💼 수령 기록"), [this] { _act(QStringLiteral("paid")); });
    m_paid->setToolTip(QStringLiteral("납품 대금을 실제로 받았을 때 눌러 재무에 수입으로 기록합니다"));
    reward->addWidget(m_paid, 0, Qt::AlignVCenter);
    il->addLayout(reward);

    m_desc = new InlineText(inner);
    m_desc->setObjectName(QStringLiteral("QuestDesc"));
    m_desc->setPlaceholderText(QStringLiteral("설명 — 클릭해서 바로 입력 (다른 곳을 누르면 저장)"));
    // Three lines at least; the spare height of the pane goes to it.
    m_desc->setMinimumHeight(m_desc->fontMetrics().lineSpacing() * 3 + 24);
    m_desc->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The text arrives here through flush(), on a loss of focus or when _on_current() moves to
    // another row.
    connect(m_desc, &InlineText::committed, this,
            [this](const QString &t) { _save_field(QStringLiteral("description"), t.trimmed()); });
    il->addWidget(m_desc, 1);
    lay->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    for (const auto &[text, action] : {std::pair{QStringLiteral("표에 넣기"), QStringLiteral("insert")},
                                       std::pair{QStringLiteral("수정"), QStringLiteral("edit")},
                                       std::pair{QStringLiteral("삭제"), QStringLiteral("delete")}}) {
        // The init capture gives the lambda its own copy of the action name, which has to last
        // beyond this loop.
        QPushButton *b = _game_button(text, [this, a = action] { _act(a); });
        actions->addWidget(b);
        m_actions << b;
    }
    actions->addStretch(1);
    // Created without text: _show() sets it from the quest's status. The button joins m_actions so
    // that it is hidden and shown with the others.
    m_statusBtn = _game_button(
        QString(), [this] { _act(QStringLiteral("status")); }, true);
    actions->addWidget(m_statusBtn);
    m_actions << m_statusBtn;
    lay->addLayout(actions);
}

// Puts the reread off until control is back in the event loop. The objective rows are rebuilt by
// it, and the caller may still be inside a signal of one of their controls. With this as the
// context, nothing runs once the pane is destroyed.
void QuestDetails::reread_later()
{
    QTimer::singleShot(0, this, [this] { panel.reread(); });
}

// ---------------------------------------------------------------- showing

void QuestDetails::_on_current(const QModelIndex &row, const QModelIndex &)
{
    // Flushed before anything else, while the panel still names the former quest: _save_field()
    // writes to panel.current_quest(), so after _show() the typed text would go to the newly
    // chosen quest.
    m_desc->flush();
    // A row that carries EDIT_ROLE leaves the pane on the quest it shows.
    if (row.data(EDIT_ROLE).isValid()) return;
    // Rows at the top level have no parent and give no id, so choosing one shows the empty pane; a
    // child row gives its quest's id.
    const QVariant id = row.parent().isValid() ? row.data(Qt::UserRole) : QVariant();
    _show(id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt);
}

// Fills the pane from the store, or shows the "choose a quest" state when there is no id or the
// quest is not found. The old objective rows are removed in both cases.
void QuestDetails::_show(std::optional<qint64> id)
{
    // A reference into the panel: the assignment below changes the panel's own selection.
    // sameQuest therefore has to be worked out before it.
    std::optional<qint64> &current_id = panel.current_quest();
    const QVariantMap q = id ? db.wm_get(QUESTS, *id) : QVariantMap();
    const bool sameQuest = current_id && id && *current_id == *id;
    current_id = q.isEmpty() ? std::nullopt : id;

    // The control of an objective row that holds the focus (its row and its place in the
    // row): the rebuilt row gets it back.
    std::optional<std::pair<int, int>> focusedPart;
    if (QWidget *f = focusWidget(); f && sameQuest && m_objBox->isAncestorOf(f)) {
        for (int r = 0; r < m_objLayout->count() && !focusedPart; ++r) {
            QWidget *row = m_objLayout->itemAt(r)->widget();
            if (!row || !row->isAncestorOf(f)) continue;
            // The place is the index among the row's direct children. Rows are built in the same
            // order each time, so the same index means the same control in the rebuilt row.
            const QList<QWidget *> parts = row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            focusedPart = std::pair{r, int(parts.indexOf(f))};
        }
    }

    // takeAt() hands the layout item over, so it is deleted here. Its widget is hidden at once but
    // deleted later, because _bump() rereads directly from the click of a button inside such a
    // row.
    while (QLayoutItem *it = m_objLayout->takeAt(0)) {
        if (QWidget *w = it->widget()) {
            w->hide();
            defer_delete(w);
        }
        delete it;
    }

    const bool shown = !q.isEmpty();
    for (QPushButton *b : m_actions) b->setVisible(shown);
    m_section->setVisible(shown);
    m_objBox->setVisible(shown);
    m_objAdd->setVisible(shown);
    m_purpose->setVisible(shown);
    m_desc->setVisible(shown);
    // The reward line and the paid button are not in the list above: they are hidden here, and for
    // a shown quest they get their visibility from its data at the end.
    if (!shown) {
        m_title->setText(QStringLiteral("퀘스트를 선택하세요"));
        m_meta->setText(QStringLiteral("왼쪽 아래 [＋ 하위 항목]으로 바로 추가하고, 계획표에 끌어다 쓰세요."));
        m_reward->hide();
        m_paid->hide();
        return;
    }

    m_title->setText(row_text(q, "name"));
    const QString group = row_text(q, "group_name");
    m_meta->setText(QStringLiteral("%1  ·  %2")
                        .arg(group.isEmpty() ? QStringLiteral("기타") : group, status_label(row_text(q, "status"))));

    // The row controls capture this id by value, so a late signal of a row still writes to the
    // quest the row was built for and not to the one selected by then.
    const qint64 qid = *current_id;
    const QVariantList objs = objectives_of(q);
    for (int i = 0; i < objs.size(); ++i) {
        const QVariantMap o = objs.at(i).toMap();
        auto *row = new QFrame(m_objBox);
        row->setObjectName(QStringLiteral("QuestObj"));
        row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto *rl = new QHBoxLayout(row);
        rl->setContentsMargins(8, 3, 4, 3);
        QLineEdit *text = line_fill::make(row_text(o, "text"), row);
        text->setToolTip(QStringLiteral("바로 고칠 수 있습니다 (비우면 목표 삭제)"));
        // As tall as its least size with the focus line under the text (the hint leaves
        // out the font's leading).
        text->ensurePolished();
        text->setMinimumHeight(text->minimumSizeHint().height());
        QPointer<QLineEdit> edit = text;
        // i is the objective's position when the row was built. A change of the list is followed
        // by a reread that builds the rows anew with new positions, and _edit_objective() checks
        // the range besides.
        connect(text, &QLineEdit::editingFinished, this, [this, qid, i, edit] {
            if (edit) _edit_objective(qid, i, edit->text().trimmed());
        });
        rl->addWidget(text, 1);
        auto *count = new QLabel(QStringLiteral("%1 / %2").arg(num(o, "cur", 0)).arg(num(o, "goal", 1)), row);
        count->setObjectName(QStringLiteral("QuestObjCount"));
        count->setProperty("done", reached(o));
        rl->addWidget(count);
        for (const auto &[label, step] : {std::pair{QStringLiteral("－"), -1}, std::pair{QStringLiteral("＋"), 1}}) {
            auto *b = new QPushButton(label, row);
            b->setObjectName(QStringLiteral("GameMini"));
            b->setFixedSize(22, 22);
            b->setCursor(Qt::PointingHandCursor);
            // _bump reads the quest afresh, inside its own catch.
            connect(b, &QPushButton::clicked, this, [this, qid, i, s = step] { _bump({{"id", qid}}, i, s); });
            rl->addWidget(b);
        }
        auto *del = new QPushButton(QStringLiteral("×"), row);
        del->setObjectName(QStringLiteral("QuestObjDel"));
        del->setFixedSize(20, 22);
        del->setToolTip(QStringLiteral("목표 삭제"));
        del->setCursor(Qt::PointingHandCursor);
        // An empty text is how _edit_objective() is told to remove the objective; clearing the
        // field does the same.
        connect(del, &QPushButton::clicked, this, [this, qid, i] { _edit_objective(qid, i, QString()); });
        rl->addWidget(del);
        m_objLayout->addWidget(row);
    }
    // Rows are made after the fields below them: Tab follows the screen, the rows first.
    QWidget *before = m_detailScroll;
    // Chains the controls one behind the other, starting from the scroll area: the first row's
    // text, its buttons, then the second row's text. Labels take no Tab focus and are passed over.
    for (int r = 0; r < m_objLayout->count(); ++r)
        for (QWidget *part : m_objLayout->itemAt(r)->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (part->focusPolicy() & Qt::TabFocus) {
                setTabOrder(before, part);
                before = part;
            }
    if (focusedPart && m_objLayout->count() > 0) {
        // The row number is capped at the last row. When the last of three rows (0 to 2) held the
        // focus and was deleted, min(2, 1) gives it to the new last row.
        QWidget *row = m_objLayout->itemAt(std::min(focusedPart->first, m_objLayout->count() - 1))->widget();
        const QList<QWidget *> parts = row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // value() gives null for an index out of range, also for the -1 of a control that was not
        // a direct child; the focus is then left alone.
        if (QWidget *back = parts.value(focusedPart->second)) back->setFocus(Qt::OtherFocusReason);
    }

    line_fill::set(m_purpose, row_text(q, "purpose"));
    m_desc->set_text(row_text(q, "description"));
    // Set by _add_objective() and used up here, so several objectives can be typed in a row. It
    // comes after the row focus above and wins over it.
    if (_focus_obj_add) {
        _focus_obj_add = false;
        m_objAdd->setFocus();
    }

    const qint64 fee = num(q, "fee", 0);
    m_reward->setText(reward_text(q, db));
    m_reward->setVisible(!q.value(QStringLiteral("skill_ids")).toList().isEmpty() || fee != 0);
    // The fee can be recorded by hand on a done quest whose fee has no payment stamp, which is the
    // state left behind when the question at completion was answered with no.
    m_paid->setVisible(fee != 0 && row_text(q, "paid_at").isEmpty() && row_text(q, "status") == QUEST_DONE);
    m_statusBtn->setText(status_button_text(q));
    m_statusBtn->setToolTip(status_button_tip(q));
}

// ---------------------------------------------------------------- editing in place

// Each of these answers a signal: a failed write is told here and goes no further.

void QuestDetails::_save_field(const QString &key, const QString &value)
{
    const std::optional<qint64> current_id = panel.current_quest();
    if (!current_id) return;
    try {
        const QVariantMap q = db.wm_get(QUESTS, *current_id);
        // An unchanged value ends here, so leaving a field without editing it causes no write.
        if (q.isEmpty() || row_text(q, key.toLatin1().constData()) == value) return;
        // Just the id and the one changed field are passed. No reread follows, unlike after a
        // change of the objectives.
        db.wm_save(QUESTS, {{"id", *current_id}, {key, value}});
    } catch (...) {
        tell_failure(this, TITLE, QStringLiteral("퀘스트를 저장하지 못했습니다."));
    }
}

// Appends to the list as the store has it now, with a new objective at 0 of 1. Blank input or no
// current quest does nothing.
void QuestDetails::_add_objective()
{
    const std::optional<qint64> current_id = panel.current_quest();
    const QString text = m_objAdd->text().trimmed();
    if (!current_id || text.isEmpty()) return;
    try {
        const QVariantMap q = db.wm_get(QUESTS, *current_id);
        if (q.isEmpty()) return;
        QVariantList objs = objectives_of(q);
        objs << QVariantMap{{"text", text}, {"cur", 0}, {"goal", 1}};
        db.wm_save(QUESTS, {{"id", *current_id}, {"objectives", objs}});
    } catch (...) {
        // The typed text stays in the field for another try.
        tell_failure(this, TITLE, QStringLiteral("목표를 추가하지 못했습니다."));
        return;
    }
    m_objAdd->clear();
    // Has to be set before the reread, since the _show() it leads to reads the flag.
    _focus_obj_add = true;
    reread_later();
}

// Renames objective i, or removes it when text is empty. The quest is read again by its id, so a
// quest deleted meanwhile or a position past the end changes nothing.
void QuestDetails::_edit_objective(qint64 id, int i, const QString &text)
{
    try {
        const QVariantMap q = db.wm_get(QUESTS, id);
        QVariantList objs = objectives_of(q);
        if (q.isEmpty() || i < 0 || i >= objs.size()) return;
        if (text.isEmpty()) {
            objs.removeAt(i);
        } else {
            QVariantMap o = objs.at(i).toMap();
            // Leaving a field unchanged returns before the write and the reread; otherwise each
            // Tab through the rows would rebuild them.
            if (row_text(o, "text") == text) return;
            o.insert(QStringLiteral("text"), text);
            objs[i] = o;
        }
        db.wm_save(QUESTS, {{"id", id}, {"objectives", objs}});
    } catch (...) {
        tell_failure(this, TITLE,
                     text.isEmpty() ? QStringLiteral("목표를 삭제하지 못했습니다.")
                                    : QStringLiteral("목표를 저장하지 못했습니다."));
        return;
    }
    // Called from a signal of a control in the row that the reread replaces, hence later and not
    // now.
    reread_later();
}

// Uses just the id of the map it is given and reads the rest from the store, so quick clicks build
// on the stored count and not on the one shown.
void QuestDetails::_bump(const QVariantMap &quest, int i, int step)
{
    if (quest.isEmpty()) return;
    QVariantMap q;
    QVariantList objs;
    bool before = false;
    try {
        q = db.wm_get(QUESTS, quest.value(QStringLiteral("id")).toLongLong());
        objs = objectives_of(q);
        if (q.isEmpty() || i < 0 || i >= objs.size()) return;
        // Remembered from before the step, so the message below comes when this step completes the
        // set and not at later clicks.
        before = all_reached(objs);
        QVariantMap o = objs.at(i).toMap();
        const qint64 goal = num(o, "goal", 1);
        // Stays between 0 and the goal: 3 of 3 plus 1 stays 3, and 0 minus 1 stays 0. std::clamp
        // needs an upper bound not below the lower one, so a negative goal is raised to 0.
        o.insert(QStringLiteral("cur"), std::clamp<qint64>(num(o, "cur", 0) + step, 0, std::max<qint64>(goal, 0)));
        objs[i] = o;
        db.wm_save(QUESTS, {{"id", q.value(QStringLiteral("id"))}, {"objectives", objs}});
    } catch (...) {
        tell_failure(this, TITLE, QStringLiteral("목표 진행을 저장하지 못했습니다."));
        return;
    }
    panel.reread();
    // With objectives at 1/1 and 2/3, the next plus on the second makes before false and the new
    // state true, and the message appears. Going from 3/3 down to 2/3 shows nothing.
    if (!before && all_reached(objs) && row_text(q, "status") != QUEST_DONE)
        hub.show_status(QStringLiteral("🎯 '%1' 목표를 모두 달성했습니다 — [완료하고 보상 받기]를 누르세요")
                            .arg(row_text(q, "name")),
                        5000);
}

// ---------------------------------------------------------------- status and rewards

void QuestDetails::_act(const QString &action)
{
    const std::optional<qint64> current_id = panel.current_quest();
    if (!current_id) return;
    // Several actions open dialogs, during which the pane can be destroyed; self is tested before
    // members are used again.
    QPointer<QuestDetails> self = this;
    try {
        const QVariantMap q = db.wm_get(QUESTS, *current_id);
        if (q.isEmpty()) return;
        if (action == QLatin1String("insert")) {
            hub.wm_insert(quest_payload(q));
        } else if (action == QLatin1String("edit")) {
            panel.edit_quest(q);
        } else if (action == QLatin1String("delete")) {
            panel.delete_quest(q);
        } else if (action == QLatin1String("paid")) {
            _record_payment(q);
            if (self) panel.reread();
        } else if (action == QLatin1String("status")) {
            const QString next = next_status(row_text(q, "status"));
            // Asked before anything is written, so a "no" leaves status and rewards as they were.
            // Reopening or starting a quest asks nothing.
            if (next == QUEST_DONE && !_confirm_complete(q)) return;
            if (!self) return;
            // The store makes the status change first and returns what came of it; after_step()
            // then shows that result and does not work it out again.
            const QuestStep step = db.quest_step({{"id", q.value(QStringLiteral("id"))}, {"status", next}},
                                                 defaults::XP_QUEST, clock_::stamp());
            after_step(step, next);
        }
    } catch (...) {
        // Editing and payment keep this general wording; the other actions replace it with their
        // own.
        QString what = QStringLiteral("퀘스트를 저장하지 못했습니다.");
        if (action == QLatin1String("insert")) what = QStringLiteral("표에 넣지 못했습니다.");
        else if (action == QLatin1String("delete")) what = QStringLiteral("퀘스트를 삭제하지 못했습니다.");
        else if (action == QLatin1String("status")) what = QStringLiteral("퀘스트 상태를 바꾸지 못했습니다.");
        tell_failure(self, TITLE, what);
    }
}

// True at once when no objective is open, so the question appears for unfinished quests alone.
bool QuestDetails::_confirm_complete(const QVariantMap &quest)
{
    QStringList open;
    for (const QVariant &v : objectives_of(quest)) {
        const QVariantMap o = v.toMap();
        if (!reached(o))
            open << QStringLiteral("·  %1  (%2/%3)")
                        .arg(row_text(o, "text"))
                        .arg(num(o, "cur", 0))
                        .arg(num(o, "goal", 1));
    }
    if (open.isEmpty()) return true;
    // The number counts every open objective while the list stops at six: with nine open, the text
    // says 9 and names the first 6.
    const QString text = QStringLiteral("아직 달성하지 않은 목표가 %1개 있습니다.\n\n").arg(open.size())
                         + open.mid(0, 6).join(QLatin1Char('\n')) + QStringLiteral("\n\n그래도 완료할까요?");
    return prompts().confirm(this, QMessageBox::Question, QStringLiteral("퀘스트 완료"), text);
}

void QuestDetails::_after_status(const QVariantMap &old, const QString &status)
{
    QPointer<QuestDetails> self = this;
    panel.select_status(status);
    if (status == QUEST_DONE && row_text(old, "status") != QUEST_DONE) {
        const QVariantMap q = db.wm_get(QUESTS, old.value(QStringLiteral("id")).toLongLong());
        if (!q.isEmpty()) _give_rewards(q);
    }
    if (self) panel.reread();
}

void QuestDetails::_give_rewards(const QVariantMap &quest)
{
    QuestStep step;
    step.id = quest.value(QStringLiteral("id")).toLongLong();
    step.completed = true;
    if (row_text(quest, "rewarded_at").isEmpty()) {
        try {
            step.gains = db.quest_grant_rewards(step.id, quest.value(QStringLiteral("skill_ids")).toList(),
                                                defaults::XP_QUEST, clock_::stamp());
            step.rewarded = true;
        } catch (...) {
            tell_failure(this, TITLE, QStringLiteral("완료 보상을 기록하지 못했습니다."));
            return;
        }
    }
    announce_completion(quest, step);
}

// Turns the panel to the new status first, so the quest is in view while the completion is
// announced. The announcement can wait on a question, hence the test of self before the reread.
void QuestDetails::after_step(const QuestStep &step, const QString &status)
{
    QPointer<QuestDetails> self = this;
    panel.select_status(status);
    if (step.completed) {
        // Read after the step, so the announcement works with the row as the step left it, payment
        // stamp included.
        const QVariantMap q = db.wm_get(QUESTS, step.id);
        if (!q.isEmpty()) announce_completion(q, step);
    }
    if (self) panel.reread();
}

// Collects the lines of the completion message: the gains of the step, then the payment if the
// user confirms it. The celebration comes last so that it can name both.
void QuestDetails::announce_completion(const QVariantMap &quest, const QuestStep &step)
{
    QPointer<QuestDetails> self = this;
    QStringList lines;
    for (const QVariantMap &g : step.gains) {
        QString line = QStringLiteral("📘 %1 +%2 EXP").arg(row_text(g, "name")).arg(defaults::XP_QUEST);
        // The level is added when it rose: from 2 to 3 the line ends in Lv.3, within the same
        // level it shows the EXP alone.
        if (num(g, "level", 0) > num(g, "old_level", 0)) line += QStringLiteral("  ⬆ Lv.%1").arg(num(g, "level", 0));
        lines << line;
    }
    if (step.rewarded)
        if (WindowManager *wm = hub.hub_wm())
            if (GameWindow *skills = wm->built(QStringLiteral("skill")); skills && skills->isVisible())
                skills->refresh();
    // Asked once the completion is stored: a fee left unanswered (a "no", a crash) keeps
    // the quest's paid button, which asks again.
    const qint64 fee = num(quest, "fee", 0);
    if (fee > 0 && row_text(quest, "paid_at").isEmpty()) {
        const QString text = QStringLiteral("'%1' 납품 대금 %2을 실제로 받았나요?\n\n"
                                            "[예] 오늘 날짜로 재무에 '납품 대금' 수입으로 기록합니다.\n"
                                            "[아니요] 기록하지 않습니다. 받은 뒤 퀘스트 창의 [💼 수령 기록]을 누르세요.")
                                 .arg(row_text(quest, "name"), won_text(fee));
        const bool yes = prompts().confirm(this, QMessageBox::Question, QStringLiteral("납품 대금"), text);
        if (!self) return;
        if (yes) {
            // Read again because the question may have stood open for a while; a fee that was
            // recorded meanwhile has its stamp and is refused by _record_payment().
            const QVariantMap fresh = db.wm_get(QUESTS, step.id);
            // The user has just answered this question, so it is not asked a second time.
            if (_record_payment(fresh, false))
                lines << QStringLiteral("💼 납품 대금 +%1 기록").arg(won_text(num(fresh, "fee", 0)));
        }
    }
    QString sub = row_text(quest, "name");
    if (!lines.isEmpty()) sub += QLatin1Char('\n') + lines.join(QStringLiteral("   "));
    if (QWidget *host = hub.celebration_host()) celebrate(host, QStringLiteral("🏆  퀘스트 완료!"), sub);
}

// Books the fee as income dated today and returns true when a transaction was recorded. A "no", a
// failed write and a quest with nothing to pay all return false.
bool QuestDetails::_record_payment(const QVariantMap &quest, bool ask)
{
    const qint64 fee = num(quest, "fee", 0);
    // A payment stamp ends it here, so a fee that was already recorded is not booked twice.
    if (quest.isEmpty() || fee <= 0 || !row_text(quest, "paid_at").isEmpty()) return false;
    const QString name = row_text(quest, "name");
    if (ask) {
        QPointer<QuestDetails> self = this;
        const QString text =
            QStringLiteral("'%1' 납품 대금 %2을 받았나요?\n오늘 날짜로 재무에 '납품 대금' 수입으로 기록합니다.")
                .arg(name, won_text(fee));
        if (!prompts().confirm(this, QMessageBox::Question, QStringLiteral("대금 수령 기록"), text) || !self)
            return false;
    }
    const QVariantMap tx{{"date", clock_::today().toString(QStringLiteral("yyyy-MM-dd"))},
                         {"kind", TX_INCOME},
                         {"amount", fee},
                         {"category", defaults::DELIVERY_CATEGORY},
                         {"project", row_text(quest, "group_name")},
                         {"memo", QStringLiteral("납품: ") + name}};
    qint64 tid = 0;
    try {
        // The quest id and the income go to the store in one call, with a single stamp for the
        // payment.
        tid = db.quest_record_payment(quest.value(QStringLiteral("id")).toLongLong(), tx, clock_::stamp());
    } catch (...) {
        tell_failure(this, TITLE, QStringLiteral("납품 대금을 기록하지 못했습니다."));
        return false;
    }
    // An id of 0 means that no transaction was made, so neither the finance views nor the status
    // line are told of one.
    if (!tid) return false;
    hub.on_finance_changed();
    // The item panel shows cash at its foot and is refreshed if it has been built; for a null
    // window qobject_cast gives null and the step is skipped.
    if (WindowManager *wm = hub.hub_wm())
        if (auto *items = qobject_cast<ItemWindow *>(wm->built(QStringLiteral("item")))) items->cash->refresh();
    hub.show_status(QStringLiteral("💼 납품 대금 %1을 재무에 수입으로 기록했습니다").arg(won_text(fee)), 5000);
    return true;
}
