#pragma once
// The notice strip under the header: an icon, a wrapped line, action buttons and ✕.
#include <QFrame>
#include <QList>
#include <QString>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;

class NoticeBar : public QFrame {
    Q_OBJECT
public:
    struct Action {
        QString label;
        std::function<void()> run;
        bool primary = false;
    };

    explicit NoticeBar(QWidget *parent = nullptr);

    // Server texts reach `text`, so it is always shown as plain text.
    void show_notice(const QString &text, const QString &kind = QStringLiteral("info"),
                     const QList<Action> &actions = {}, bool closable = true);

    QPushButton *close_btn = nullptr;
    QLabel *icon_label() const { return m_icon; }
    QLabel *text_label() const { return m_text; }
    // The action buttons of the notice shown now, in order.
    QList<QPushButton *> action_buttons() const { return m_buttons; }

private:
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QHBoxLayout *m_actions = nullptr;
    QList<QPushButton *> m_buttons;
};
