/*
 * Turns Return and keypad Enter into a click, through an event filter that is a child of the
 * button. The filter's object name is also the mark that it is installed, so a second call adds
 * nothing.
 */
#include "ui/common/enter_key.h"
#include <QAbstractButton>
#include <QKeyEvent>

namespace {

class EnterPresses : public QObject {
public:
    explicit EnterPresses(QAbstractButton *b) : QObject(b) { setObjectName(QStringLiteral("enter_presses")); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress) return false;
        const auto *ke = static_cast<QKeyEvent *>(e);
        // Keypad Enter carries KeypadModifier, so that one is let pass; with Ctrl, Shift or Alt
        // the key is not taken.
        if ((ke->key() != Qt::Key_Return && ke->key() != Qt::Key_Enter) || ke->modifiers() & ~Qt::KeypadModifier)
            return false;
        auto *b = static_cast<QAbstractButton *>(o);
        if (b->isEnabled()) b->click();
        return true;
    }
};

}  // namespace

void enter_presses(QAbstractButton *button)
{
    if (presses_on_enter(button)) return;
    button->installEventFilter(new EnterPresses(button));
}

bool presses_on_enter(const QAbstractButton *button)
{
    return button->findChild<QObject *>(QStringLiteral("enter_presses"), Qt::FindDirectChildrenOnly) != nullptr;
}
