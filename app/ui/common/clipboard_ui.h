#pragma once
// One-click copy: the copy button, the clipboard helper and the copied notice.
#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>

namespace clipboard_ui {

inline const QString COPIED_MSG = QStringLiteral("✓ 클립보드에 복사되었습니다");
inline constexpr int COPIED_MS = 2500;

QIcon copy_icon(const QColor &color, int size = 16);
// In a main window: the status bar shows COPIED_MSG for 2500 ms, bold in the
// success colour; elsewhere a tool tip just below the widget; nothing without one.
void notify_copied(QWidget *widget);
// Puts text on the clipboard as plain text (a null text counts as empty), then notifies.
void copy_text(const QString &text, QWidget *widget);

class CopyButton : public QPushButton {
    Q_OBJECT
public:
    // get_text gives the text to copy, or nothing to make the click do nothing.
    using Getter = std::function<std::optional<QString>()>;
    explicit CopyButton(Getter get_text, const QString &tip = QStringLiteral("복사"), QWidget *parent = nullptr,
                        const QString &label = {});

private:
    void onClicked();
    void redrawIcon();
    Getter m_get;
};

}  // namespace clipboard_ui
