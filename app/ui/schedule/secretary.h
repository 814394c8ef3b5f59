#pragma once
// The AI secretary, third tab of the schedule tab's side panel: a chat whose
// answers are proposals (event additions, changes, deletions and new quests)
// shown as cards and as ghosts in the calendar. SecretaryPanel owns the tab's
// widgets and what it keeps besides the chat; the chat itself is the view model's
// `msgs`, which the calendar's ghosts and the page's undo read too. Nothing of it
// is saved.
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

class QLayout;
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

// The secretary's tab. It reaches the page through the schedule tab's public
// operations (model, store, refresh, toast and undo, the repeat-scope question);
// the page offers the secretary's operations under their own names and passes
// them on.
class SecretaryPanel : public QWidget {
    Q_OBJECT
public:
    SecretaryPanel(ScheduleView &sv, QWidget *parent = nullptr);

    // Sends the given text (else the input's) with the waiting files; a planner
    // key of CHIPS answers on the PC when no file waits.
    void send(const std::optional<QString> &text = std::nullopt, const QString &local = {});
    void apply_ops(const QStringList &oids);
    void reject_ops(const QStringList &oids);
    // A ghost was clicked: the AI tab shows its proposal highlighted.
    void focus_op(const QString &oid);
    void set_hover_op(const QString &oid, bool reveal = false);
    std::optional<QString> chat_text() const;
    void add_files(const QStringList &paths);
    bool maybe_close();
    void _render_ai();
    // The greeting's overlap sentence, brought up to date once the secretary is on screen.
    void _update_intro();
    // The sentence was not counted since the tab was last off screen.
    bool intro_stale() const { return m_introStale; }
    void _render_note();  // what the secretary reads: events, to-dos, open quests
    void _ai_done(const QVariantMap &plan);

    // What the tab holds, for the page and the tests.
    QString ai_mode() const { return m_aiMode; }
    bool busy() const { return m_busy; }
    const QList<QVariantMap> &files() const { return m_files; }
    Worker *worker() const;  // the last model request, while it lives
    QScrollArea *scroll() const { return m_scroll; }
    QLineEdit *input() const { return m_input; }
    QPushButton *send_button() const { return m_send; }
    QPushButton *attach_button() const { return m_attach; }
    QPushButton *suggest_button() const { return m_suggestMode; }
    QPushButton *auto_button() const { return m_autoMode; }
    QLabel *note() const { return m_note; }
    QLabel *intro() const { return m_intro; }
    const QList<QPushButton *> &chips() const { return m_chips; }
    const QList<QPushButton *> &file_chips() const { return m_fileChips; }
    const QList<OpCard *> &cards() const { return m_cards; }
    // "모두 적용" then "모두 거절", per message that has them.
    const QList<QPushButton *> &all_rows() const { return m_allRows; }

private:
    void _build_ai();
    bool _secretary_shown() const;
    qint64 _event_count() const;
    qint64 _open_quest_count() const;
    void _render_files();
    void _ai_drop(const QStringList &paths, const std::optional<QVariantMap> &payload);
    void _ask_model(const QString &text, const QList<QVariantMap> &files);
    void _update_ops(const std::function<void(QVariantMap &op)> &change);

    ScheduleView &m_sv;
    QString m_aiMode = QStringLiteral("suggest");  // "suggest" or "auto"
    bool m_busy = false;
    QList<QVariantMap> m_files;  // attachments waiting for the next request
    int m_counter = 0;           // proposal ids, never reset
    QPointer<Worker> m_worker;   // the last model request
    // The note's counts, as of the store's event version and change count.
    mutable quint64 m_countVersion = ~quint64(0);
    mutable qint64 m_eventCount = 0;
    mutable quint64 m_questCountChanges = ~quint64(0);
    mutable qint64 m_questCount = 0;

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_messages = nullptr;
    QLineEdit *m_input = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_attach = nullptr;
    QPushButton *m_suggestMode = nullptr;
    QPushButton *m_autoMode = nullptr;
    QLayout *m_fileRow = nullptr;  // wraps within the panel
    QLabel *m_note = nullptr;
    // The greeting's label and text; its sentence on the shown week's overlaps is
    // counted only while the tab is on screen.
    QPointer<QLabel> m_intro;
    QString m_introText;
    bool m_introStale = false;
    QList<QPushButton *> m_chips;
    QList<QPushButton *> m_fileChips;
    QList<OpCard *> m_cards;
    QList<QPushButton *> m_allRows;
};
