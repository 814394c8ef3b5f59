#pragma once
// The quest panel's detail pane: the description editor that saves on leaving it, and
// the texts the pane derives from a quest.
#include <QPlainTextEdit>
#include <QString>
#include <QVariantMap>

class Database;
class QuestWindow;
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
// After a status saved with its reward as one step (Database::quest_step): the panel
// moves to the status's tab and, for a completion, announces it; then it refreshes.
void after_step(QuestWindow &w, const QuestStep &step, const QString &status);
// A completion's lines of experience, the delivery fee's question and the banner.
void announce_completion(QuestWindow &w, const QVariantMap &quest, const QuestStep &step);
}  // namespace quest_details
