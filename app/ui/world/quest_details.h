#pragma once
// The quest panel's detail pane (`QuestDetails`): the shown quest's objectives counted and
// edited in place, its purpose and description saved without a button, the status button
// with the completion's rewards, and the delivery fee booked as income. Also the
// description editor that saves on leaving it, and the texts the pane derives from a quest.
#include <QFrame>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QVariantMap>
#include <optional>

class Database;
class Hub;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QModelIndex;
class QVBoxLayout;
struct QuestStep;

// A plain-text editor that reports its text once it has changed and the editor is left.
class InlineText : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit InlineText(QWidget *parent = nullptr);
    // Shows `text` and takes it as already committed, without signalling.
    void set_text(const QString &text);
    // Signals the shown text when it differs from the last committed one.
    void flush();

signals:
    void committed(const QString &text);

protected:
    void focusOutEvent(QFocusEvent *e) override;

private:
    QString m_last;
};

// What the detail pane needs of the panel it sits in.
class QuestPanelLink {
public:
    // The panel's current quest: the pane shows it and sets it.
    virtual std::optional<qint64> &current_quest() = 0;
    // Reads the panel's list again, and with it this pane.
    virtual void reread() = 0;
    // Moves the panel to the tab of `status` without rebuilding.
    virtual void select_status(const QString &status) = 0;
    // The panel's flows behind the action row's "수정" and "삭제".
    virtual void edit_quest(const QVariantMap &quest) = 0;
    virtual void delete_quest(const QVariantMap &quest) = 0;

protected:
    ~QuestPanelLink() = default;
};

class QuestDetails : public QFrame {
    Q_OBJECT
public:
    QuestDetails(Database &db, Hub &hub, QuestPanelLink &panel, QWidget *parent);

    // Follows the tree's current row; a row being typed into keeps the pane as it is.
    void _on_current(const QModelIndex &row, const QModelIndex &previous);
    // Shows the quest of `id`, or the empty state when there is none; sets the panel's
    // current quest to what it shows.
    void _show(std::optional<qint64> id);
    void _act(const QString &action);
    bool _confirm_complete(const QVariantMap &quest);
    void _after_status(const QVariantMap &old, const QString &status);
    void _give_rewards(const QVariantMap &quest);
    bool _record_payment(const QVariantMap &quest, bool ask = true);
    // After a status saved with its reward as one step (Database::quest_step): the panel
    // moves to the status's tab and, for a completion, announces it; then it refreshes.
    void after_step(const QuestStep &step, const QString &status);
    // A completion's lines of experience, the delivery fee's question and the banner.
    void announce_completion(const QVariantMap &quest, const QuestStep &step);
    void _bump(const QVariantMap &quest, int i, int step);
    void _edit_objective(qint64 id, int i, const QString &text);
    void _add_objective();
    void _save_field(const QString &key, const QString &value);

    QLabel *title_label() const { return m_title; }
    QLabel *meta_label() const { return m_meta; }
    QLabel *reward_label() const { return m_reward; }
    QPushButton *paid_button() const { return m_paid; }
    QPushButton *status_button() const { return m_statusBtn; }
    QLineEdit *objective_field() const { return m_objAdd; }
    QLineEdit *purpose_field() const { return m_purpose; }
    InlineText *description() const { return m_desc; }
    QWidget *objective_rows() const { return m_objBox; }
    QScrollArea *detail_scroll() const { return m_detailScroll; }
    QList<QPushButton *> action_buttons() const { return m_actions; }

private:
    // Reads the panel again on the next event-loop turn, once the control that asked has
    // finished its own handling.
    void reread_later();

    Database &db;
    Hub &hub;
    QuestPanelLink &panel;
    bool _focus_obj_add = false;  // the objective field takes the focus at the next showing

    QLabel *m_title = nullptr;
    QLabel *m_meta = nullptr;
    QLabel *m_section = nullptr;
    QScrollArea *m_detailScroll = nullptr;
    QWidget *m_objBox = nullptr;
    QVBoxLayout *m_objLayout = nullptr;
    QLineEdit *m_objAdd = nullptr;
    QLineEdit *m_purpose = nullptr;
    QLabel *m_reward = nullptr;
    QPushButton *m_paid = nullptr;
    InlineText *m_desc = nullptr;
    QPushButton *m_statusBtn = nullptr;
    QList<QPushButton *> m_actions;
};

namespace quest_details {
// A whole-number column of a row; `fallback` when it holds no value.
qint64 row_number(const QVariantMap &row, const char *key, qint64 fallback);
// The status the status button moves a quest to: 대기 → 진행중 → 완료 → 진행중.
QString next_status(const QString &status);
// The status button's text and tool tip for a quest.
QString status_button_text(const QVariantMap &quest);
QString status_button_tip(const QVariantMap &quest);
// True when the objective's current count has reached its goal.
bool reached(const QVariantMap &objective);
// The reward box: linked skills that still exist and the delivery fee; empty when none.
QString reward_text(const QVariantMap &quest, const Database &db);
}  // namespace quest_details
