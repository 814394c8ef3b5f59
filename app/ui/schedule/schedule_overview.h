#pragma once
// The overview tab of the schedule's side panel: the next or running event of today
// with a countdown, today's list and the open to-dos with a quick add line.
#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <QVariantMap>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class ScheduleView;

// A frame that acts on a left-button release inside it.
class ClickFrame : public QFrame {
    Q_OBJECT
public:
    explicit ClickFrame(std::function<void()> on_click, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *ev) override;

private:
    std::function<void()> m_onClick;
};

namespace schedule {

struct CardText {
    QString kicker, title, meta;
};
// The card's texts for the next event (none: the empty card) at `now_h` hours.
CardText card_text(const std::optional<QVariantMap> &next, double now_h);
// The first timed entry of `today` whose end is later than `now_h`.
std::optional<QVariantMap> next_of(const QList<QVariantMap> &today, double now_h);

} // namespace schedule

class ScheduleOverview : public QScrollArea {
    Q_OBJECT
public:
    explicit ScheduleOverview(ScheduleView &sv, QWidget *parent = nullptr);

    // Rebuilds the whole page from the page's view model and to-dos.
    void render();
    // The tick: the card's texts only.
    void update_card();
    // After a to-do change: re-read the to-dos, render on the next turn, relabel the tab.
    void todo_update();

    QLineEdit *todo_input() const { return m_input; }
    QWidget *body() const { return m_body; }
    const std::optional<QVariantMap> &next_event() const { return m_next; }
    QFrame *card() const { return m_card; }
    QLabel *kicker() const { return m_kicker; }
    QLabel *card_title() const { return m_cardTitle; }
    QLabel *card_meta() const { return m_cardMeta; }

private:
    void _clear(QLayout *lay);
    void _add_todo();
    void _open(const QVariantMap &entry);
    QList<QVariantMap> _today() const;

    ScheduleView &m_sv;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_lay = nullptr;
    QLineEdit *m_input = nullptr;
    bool m_renderQueued = false;
    std::optional<QVariantMap> m_next;
    QPointer<QFrame> m_card;
    QPointer<QLabel> m_kicker, m_cardTitle, m_cardMeta;
};
