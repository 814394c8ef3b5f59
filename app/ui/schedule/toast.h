#pragma once
// The schedule tab's one message bar: a line of text and, for a change that can be
// taken back, "되돌리기". It floats above the page's content.
#include <QFrame>
#include <QTimer>
#include <functional>

class QLabel;
class QPushButton;

class Toast : public QFrame {
    Q_OBJECT
public:
    static constexpr int SHOW_MS = 4500;
    static constexpr int LINGER_MS = 2500;

    explicit Toast(QWidget *parent);
    void show_msg(const QString &message, std::function<void()> on_undo = {});
    void reposition();

    QString text() const;
    bool has_undo() const { return bool(on_undo); }
    QPushButton *undo_button() const { return m_undo; }
    const QTimer &countdown() const { return m_timer; }
    void undo();

    std::function<void()> on_undo;

protected:
    void enterEvent(QEnterEvent *ev) override;
    void leaveEvent(QEvent *ev) override;

private:
    QLabel *m_text = nullptr;
    QPushButton *m_undo = nullptr;
    QTimer m_timer;
};
