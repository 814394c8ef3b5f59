/*
 * Builds the form for adding or editing a quest, and runs the two panel flows that open it. The
 * dialog works on its own copy of the quest, `q`: the constructor fills the fields from it, and
 * `_ok` checks the fields and writes them back before accepting. `add_quest` and `edit_quest` then
 * hand `dlg.q` to `Database::quest_step`, which saves the status and its reward as one step. The
 * resulting `QuestStep` goes to the detail pane's `after_step`, which moves the tab, announces a
 * completion and refreshes. A cancelled dialog or a failed save ends the flow before the panel's
 * current quest changes.
 */
#include "ui/world/quest_dialog.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/core/defaults.h"
#include "base/world/entity_payload.h"
#include "base/core/finance.h"
#include "base/store/world_words.h"
#include "ui/common/line_fill.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "ui/common/ui_text.h"
#include "ui/world/panel_kit.h"
#include "ui/world/quest_details.h"
#include "ui/world/quest_window.h"
#include "base/world/world_tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <algorithm>
#include <functional>

namespace {

// The table key that both flows pass for group names, and that editing also uses to read the
// stored quest again.
const QString QUESTS = QStringLiteral("wm_quests");

// The button is also the context of its connection, so the captured action goes away with it. The
// inner lambda drops the `checked` argument of `clicked`.
QPushButton *_small_btn(const QString &text, std::function<void()> action, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    QObject::connect(b, &QPushButton::clicked, b, [action] { action(); });
    return b;
}

// Reads numbers by the same rule as the detail pane, so a column without a value gets the same
// treatment in both places.
qint64 num(const QVariantMap &m, const char *key, qint64 fallback)
{
    return quest_details::row_number(m, key, fallback);
}

}  // namespace

// An `id` that is missing or 0 makes this the form for a new quest. The fields are created with
// the dialog as parent, and adding them to the form moves them under the scrolled `content`.
QuestDialog::QuestDialog(const QVariantMap &q_, const QStringList &groups, const QList<QVariantMap> &skills,
                         QWidget *parent)
    : QDialog(parent), q(q_)
{
    setWindowTitle(num(q, "id", 0) != 0 ? QStringLiteral("퀘스트 수정") : QStringLiteral("퀘스트 추가"));
    resize(560, 700);
    // The fields scroll on a screen too small for them; the buttons stay under them.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 18);
    outer->setSpacing(8);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("QuestDialogScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the fields, the view follows
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("QuestDialogBody"));
    auto *form = new QFormLayout(content);
    form->setContentsMargins(18, 18, 18, 0);
    form->setVerticalSpacing(8);

    m_group = _group_box(groups, row_text(q, "group_name"),
                         QStringLiteral("그룹 (선택, 예: 이사 준비 / 논문 / 신규 프로젝트)"), this);
    form->addRow(QStringLiteral("그룹"), m_group);

    m_name = line_fill::make(row_text(q, "name"), this);
    m_name->setPlaceholderText(QStringLiteral("할 일 (동사형) — 예) 계약서 검토하기, 데이터셋 정제하기"));
    form->addRow(QStringLiteral("퀘스트"), m_name);

    m_status = new QComboBox(this);
    for (const auto &s : QUEST_STATUSES) m_status->addItem(s.second, s.first);
    const QString st = row_text(q, "status").isEmpty() ? QUEST_WAITING : row_text(q, "status");
    // `findData` gives -1 for a status the list doesn't hold; the `max` turns that into row 0, so
    // the box shows its first status instead of a blank.
    m_status->setCurrentIndex(std::max(0, m_status->findData(st)));
    form->addRow(QStringLiteral("상태"), m_status);

    m_purpose = line_fill::make(row_text(q, "purpose"), this);
    m_purpose->setPlaceholderText(QStringLiteral("목적 (왜) — 표에 넣을 때 '왜' 칸이 비어 있으면 함께 채워짐"));
    form->addRow(QStringLiteral("목적"), m_purpose);

    m_desc = new QPlainTextEdit(this);
    m_desc->setPlainText(row_text(q, "description"));
    // 80 px at least; a dialog made taller gives the description the room.
    m_desc->setMinimumHeight(80);
    m_desc->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_desc->setTabChangesFocus(true);  // Tab goes on to the buttons, as in every dialog
    form->addRow(QStringLiteral("설명"), m_desc);

    m_objs = new QTableWidget(0, 3, this);
    m_objs->setTabKeyNavigation(false);  // Tab goes on to the buttons; the arrows move between cells
    m_objs->setHorizontalHeaderLabels({QStringLiteral("목표"), QStringLiteral("현재"), QStringLiteral("목표치")});
    m_objs->verticalHeader()->setVisible(false);
    m_objs->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_objs->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_objs->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    for (const QVariant &v : q.value(QStringLiteral("objectives")).toList()) {
        const QVariantMap o = v.toMap();
        // An objective stored without counts starts as 0 of 1.
        add_row(row_text(o, "text"), num(o, "cur", 0), num(o, "goal", 1));
    }
    form->addRow(QStringLiteral("목표"), m_objs);

    auto *objButtons = new QHBoxLayout;
    objButtons->addWidget(_small_btn(
        QStringLiteral("목표 추가"), [this] { add_objective_row(); }, this));
    objButtons->addWidget(_small_btn(
        QStringLiteral("선택 삭제"), [this] { remove_current_row(); }, this));
    objButtons->addStretch(1);
    // Under the table they act on, not under the labels.
    form->setLayout(form->rowCount(), QFormLayout::FieldRole, objButtons);

    m_skills = new QListWidget(this);
    // A long skill name is elided (whole in its tool tip) rather than scrolled to.
    m_skills->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_skills->setTextElideMode(Qt::ElideRight);
    // Gathered once as a set, so that each skill row below needs just one lookup to decide its
    // tick.
    QSet<qint64> linked;
    for (const QVariant &v : q.value(QStringLiteral("skill_ids")).toList()) linked.insert(v.toLongLong());
    for (const QVariantMap &s : skills) {
        const QString icon = row_text(s, "icon").isEmpty() ? SKILL_ICON : row_text(s, "icon");
        auto *it = new QListWidgetItem(
            QStringLiteral("%1  %2  (Lv.%3)").arg(icon, row_text(s, "name")).arg(num(s, "level", defaults::SKILL_START_LEVEL)), m_skills);
        const qint64 sid = num(s, "id", 0);
        // The row carries the skill's id, since the text is for reading; `_ok` collects the ids
        // from here.
        it->setData(Qt::UserRole, sid);
        it->setToolTip(ui_text::plain_tip(it->text()));
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        it->setCheckState(linked.contains(sid) ? Qt::Checked : Qt::Unchecked);
    }
    if (skills.isEmpty()) {
        auto *it = new QListWidgetItem(QStringLiteral("등록된 스킬이 없습니다 (K 스킬창에서 추가)"), m_skills);
        // Without flags the row can be neither selected nor ticked. `_ok` tells it from a skill by
        // the missing checkable flag.
        it->setFlags(Qt::NoItemFlags);
    }
    form->addRow(QStringLiteral("사용 스킬"), m_skills);

    // The same constant is passed to `quest_step`, so the amount promised here matches the one
    // handed over on saving.
    QString reward = QStringLiteral("완료하면 체크한 스킬마다 +%1 EXP").arg(defaults::XP_QUEST);
    if (!row_text(q, "rewarded_at").isEmpty())
        reward +=
            QStringLiteral("  (지급됨 %1 — 다시 완료해도 또 지급되지 않음)").arg(row_text(q, "rewarded_at").left(16));
    m_rewardHint = _hint_label(reward);
    form->addRow(m_rewardHint);

    // The fee doubles as the delivery mark: 0 means the quest is no delivery, so the box starts
    // unticked and the field empty.
    const qint64 fee = num(q, "fee", 0);
    m_delivery = new QCheckBox(QStringLiteral("의뢰 납품 (실제 수입이 생기는 일)"), this);
    m_delivery->setChecked(fee != 0);
    form->addRow(QStringLiteral("납품"), m_delivery);
    m_fee = new QLineEdit(fee != 0 ? group_thousands(fee) : QString(), this);
    m_fee->setPlaceholderText(QStringLiteral("계약 대금  예) 500000 / 50만"));
    // Set by hand because the box got its state before `toggled` was connected. Unticking later
    // disables the field but keeps its text, so ticking again brings the amount back.
    m_fee->setEnabled(m_delivery->isChecked());
    connect(m_delivery, &QCheckBox::toggled, m_fee, &QLineEdit::setEnabled);
    form->addRow(QStringLiteral("납품 대금"), m_fee);
    const QString paid = row_text(q, "paid_at");
    m_paidHint =
        _hint_label(paid.isEmpty() ? QStringLiteral(
                        "완료할 때 대금을 실제로 받았는지 묻고, 받았을 때만 재무에 '납품 대금' 수입으로 기록합니다")
                                   : QStringLiteral("수령 기록됨 (%1)").arg(paid.left(16)));
    form->addRow(m_paidHint);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("취소"), this);
    m_save = new QPushButton(QStringLiteral("저장"), this);
    m_save->setObjectName(QStringLiteral("Primary"));
    m_save->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(m_save);
    row->setContentsMargins(18, 0, 18, 0);
    scroll->setWidget(content);
    // Applies the style sheet first, so that the minimum sizes read below include its paddings.
    content->ensurePolished();
    // The horizontal scroll bar is off, so anything wider than the view would be cut off. The
    // width therefore covers the form's minimum plus the vertical scroll bar, which takes its room
    // from the same view.
    scroll->setMinimumWidth(content->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    // A few rows at the least, so that the dialog never shrinks to a slit.
    scroll->setMinimumHeight(std::min(content->minimumSizeHint().height(), 360));
    outer->addWidget(scroll, 1);
    outer->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &QuestDialog::_ok);
    _fit_lists();
}

// Runs twice: at the end of the constructor with an estimated frame, and on showing with the
// measured one.
void QuestDialog::_fit_lists()
{
    // Measured with the style sheet's paddings.
    ensurePolished();
    // Whole rows only: four objectives (more scroll), three skills. Once laid out, a view's
    // frame, header and margins are what its viewport leaves of its height.
    auto chrome = [](QAbstractScrollArea *v, int guess) {
        // A view 150 px high with a 120 px viewport has 30 px of frame, header and margins. Before
        // the layout has sized the view those heights mean nothing, so the caller's estimate
        // stands in.
        return v->testAttribute(Qt::WA_Resized) && v->viewport()->height() > 0 ? v->height() - v->viewport()->height()
                                                                               : guess;
    };
    const int head = m_objs->horizontalHeader()->sizeHint().height();
    // With 28 px around the viewport and four rows of 30 px, the table is fixed at 148 px.
    m_objs->setFixedHeight(chrome(m_objs, 2 * m_objs->frameWidth() + head)
                           + OBJECTIVE_ROWS * m_objs->verticalHeader()->defaultSectionSize());
    const int row = m_skills->count() ? m_skills->sizeHintForRow(0) : m_skills->fontMetrics().height() + 16;
    m_skills->setFixedHeight(chrome(m_skills, 2 * m_skills->frameWidth()) + SKILL_ROWS * row + 2 * m_skills->spacing());
}

void QuestDialog::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    _fit_lists();  // again with the views laid out
}

// Counts go in as plain text and can be edited to anything; they are checked when `_ok` reads
// them.
void QuestDialog::add_row(const QString &text, qint64 cur, qint64 goal)
{
    const int r = m_objs->rowCount();
    m_objs->insertRow(r);
    m_objs->setItem(r, 0, new QTableWidgetItem(text));
    m_objs->setItem(r, 1, new QTableWidgetItem(QString::number(cur)));
    m_objs->setItem(r, 2, new QTableWidgetItem(QString::number(goal)));
}

// A row left without text is dropped on saving, so an unused one does no harm.
void QuestDialog::add_objective_row() { add_row(QString(), 0, 1); }

void QuestDialog::remove_current_row()
{
    // -1 when no cell is current; the button then does nothing.
    const int r = m_objs->currentRow();
    if (r >= 0) m_objs->removeRow(r);
}

// Reads a cell as a decimal number, ignoring spaces around it: " 12 " gives 12, while "3a", an
// empty cell or a missing one gives `fallback`. Ranges are left to the caller.
qint64 QuestDialog::_int(const QTableWidgetItem *cell, qint64 fallback)
{
    if (!cell) return fallback;
    bool ok = false;
    const qint64 v = cell->text().trimmed().toLongLong(&ok, 10);
    return ok ? v : fallback;
}

// Checks come first and `q` is written last, so a refused save leaves `q` as it was and the dialog
// open, with the focus on the field to correct.
void QuestDialog::_ok()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_name->setFocus();
        return;
    }
    QVariantList objectives;
    for (int r = 0; r < m_objs->rowCount(); ++r) {
        const QTableWidgetItem *cell = m_objs->item(r, 0);
        const QString text = cell ? cell->text().trimmed() : QString();
        if (text.isEmpty()) continue;
        // The goal is at least 1: a typed "0" is raised to 1, and an unreadable goal falls back to
        // 1. The current count is taken as typed and may exceed the goal.
        objectives << QVariantMap{{"text", text},
                                  {"cur", _int(m_objs->item(r, 1), 0)},
                                  {"goal", std::max<qint64>(1, _int(m_objs->item(r, 2), 1))}};
    }
    // Stays 0 when the box is unticked, which clears the fee of a quest that used to be a
    // delivery.
    qint64 fee = 0;
    if (m_delivery->isChecked()) {
        const std::optional<qint64> v = parse_won(m_fee->text());
        // An amount over the limit gets a message, as the number looks valid to the user. An
        // empty, unreadable or non-positive one just returns the focus to the field.
        if (v && over_won_limit(*v)) {
            prompts().notice(this, QMessageBox::Warning, QStringLiteral("납품 대금"), won_limit_text());
            m_fee->setFocus();
            return;
        }
        if (!v || *v <= 0) {
            m_fee->setFocus();
            return;
        }
        fee = *v;
    }
    QVariantList skill_ids;
    for (int i = 0; i < m_skills->count(); ++i) {
        const QListWidgetItem *it = m_skills->item(i);
        if ((it->flags() & Qt::ItemIsUserCheckable) && it->checkState() == Qt::Checked)
            skill_ids << it->data(Qt::UserRole).toLongLong();
    }
    // Replaces the edited keys alone. Others that came with the quest, such as `id`, stay in `q`,
    // and so reach `quest_step` with it.
    q.insert(QStringLiteral("group_name"), m_group->currentText().trimmed());
    q.insert(QStringLiteral("name"), name);
    // Stores the status key kept as item data, not the label shown in the box.
    q.insert(QStringLiteral("status"), m_status->currentData().toString());
    q.insert(QStringLiteral("purpose"), m_purpose->text().trimmed());
    q.insert(QStringLiteral("description"), m_desc->toPlainText().trimmed());
    q.insert(QStringLiteral("objectives"), objectives);
    q.insert(QStringLiteral("skill_ids"), skill_ids);
    q.insert(QStringLiteral("fee"), fee);
    accept();
}

// ---------------------------------------------------------------- the panel's two flows

void QuestWindow::add_quest()
{
    // `exec` runs an event loop in which the window may be deleted; the pointer turns null then,
    // and the flow stops before using its members.
    QPointer<QuestWindow> self = this;
    // The new quest starts with the status of the panel's open tab. There is no `id` in the map,
    // which gives the dialog its title for adding.
    QuestDialog dlg({{"status", status()}, {"objectives", QVariantList()}}, db.wm_groups(QUESTS),
                    db.wm_list(QStringLiteral("wm_skills")), this);
    if (prompts().exec(dlg) != QDialog::Accepted || !self) return;
    QuestStep step;
    if (!run_or_tell(this, QStringLiteral("퀘스트"), QStringLiteral("퀘스트를 저장하지 못했습니다."),
                     [&] { step = db.quest_step(dlg.q, defaults::XP_QUEST, clock_::stamp()); }))
        return;
    // A new quest's id is known from the step alone. It has to be set before `after_step`, whose
    // refresh shows the panel's current quest.
    current_id = step.id;
    m_details->after_step(step, row_text(dlg.q, "status"));
}

void QuestWindow::edit_quest(const QVariantMap &quest)
{
    QPointer<QuestWindow> self = this;
    QuestDialog dlg(quest, db.wm_groups(QUESTS), db.wm_list(QStringLiteral("wm_skills")), this);
    if (prompts().exec(dlg) != QDialog::Accepted || !self) return;
    const QString chosen = row_text(dlg.q, "status");
    // Read again after the dialog closes, because `quest` dates from before it opened and the row
    // may have changed or gone since.
    const QVariantMap stored = db.wm_get(QUESTS, quest.value(QStringLiteral("id")).toLongLong());
    if (stored.isEmpty()) return;  // deleted meanwhile: nothing to save onto
    // Asks when the save would newly complete the quest: stored as 진행중 and chosen as 완료 asks,
    // stored as 완료 already doesn't. The question gets the edited values, not the stored ones, and
    // declining it saves nothing. `self` is tested again because the window may go while the
    // question is open.
    if (chosen == QUEST_DONE && row_text(stored, "status") != QUEST_DONE && (!_confirm_complete(dlg.q) || !self))
        return;
    QuestStep step;
    if (!run_or_tell(this, QStringLiteral("퀘스트"), QStringLiteral("퀘스트를 저장하지 못했습니다."),
                     [&] { step = db.quest_step(dlg.q, defaults::XP_QUEST, clock_::stamp()); }))
        return;
    current_id = step.id;
    m_details->after_step(step, chosen);
}
