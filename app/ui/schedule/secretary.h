#pragma once
// The AI secretary, third tab of the schedule tab's side panel: a chat whose
// answers are proposals (event additions, changes, deletions and new quests)
// shown as cards and as ghosts in the calendar. The operations themselves are
// ScheduleView's (secretary.cpp); this header holds the card and the tab's state.
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QHBoxLayout;
class QLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ScheduleView;
class Worker;

// The card of one AI proposal.
class OpCard : public QFrame {
    Q_OBJECT
public:
    OpCard(ScheduleView &sv, const QVariantMap &op, QWidget *parent = nullptr);
    QString oid() const { return m_oid; }
    bool pending() const { return m_pending; }
    // Re-polishes only when the highlight changes.
    void set_hot(bool hot);
    QLabel *title_label() const { return m_title; }
    QLabel *line_label() const { return m_line; }
    QPushButton *apply_button() const { return m_apply; }
    QPushButton *reject_button() const { return m_reject; }
    QLabel *status_label() const { return m_status; }

protected:
    void enterEvent(QEnterEvent *ev) override;
    void leaveEvent(QEvent *ev) override;

private:
    ScheduleView &m_sv;
    QString m_oid;
    bool m_pending = false;
    QLabel *m_title = nullptr;
    QLabel *m_line = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_reject = nullptr;
};

// What the secretary keeps besides the chat (the chat itself is the view
// model's `msgs`). Nothing of it is saved.
struct Secretary {
    QString ai_mode = QStringLiteral("suggest");  // "suggest" or "auto"
    bool busy = false;
    QList<QVariantMap> files;  // attachments waiting for the next request
    int counter = 0;           // proposal ids, never reset
    QPointer<Worker> worker;   // the last model request

    QScrollArea *scroll = nullptr;
    QVBoxLayout *messages = nullptr;
    QLineEdit *input = nullptr;
    QPushButton *send = nullptr;
    QPushButton *attach = nullptr;
    QPushButton *suggest_mode = nullptr;
    QPushButton *auto_mode = nullptr;
    QLayout *file_row = nullptr;  // wraps within the panel
    QLabel *note = nullptr;
    // The greeting's label and text; its sentence on the shown week's overlaps is
    // counted only while the tab is on screen (intro_stale: not counted since).
    QPointer<QLabel> intro;
    QString intro_text;
    bool intro_stale = false;
    QList<QPushButton *> chips;
    QList<QPushButton *> file_chips;
    QList<OpCard *> cards;
    QList<QPushButton *> all_rows;  // "모두 적용" then "모두 거절", per message that has them
};
