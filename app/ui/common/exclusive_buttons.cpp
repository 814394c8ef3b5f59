/*
 * Listens to the toggled signal of the added buttons: checking one unchecks the others, and
 * unchecking the last checked one checks it again.
 */
#include "ui/common/exclusive_buttons.h"

#include <QAbstractButton>

void ExclusiveButtons::add(QAbstractButton *b)
{
    m_buttons << b;
    connect(b, &QAbstractButton::toggled, this, [this, b](bool on) { toggled(b, on); });
}

void ExclusiveButtons::remove(QAbstractButton *b)
{
    m_buttons.removeAll(b);
    b->disconnect(this);
}

void ExclusiveButtons::toggled(QAbstractButton *b, bool on)
{
    if (m_busy) return;
    // setChecked below emits toggled and so enters this method again; the flag makes those nested
    // calls return at once.
    m_busy = true;
    if (on) {
        for (const QPointer<QAbstractButton> &other : std::as_const(m_buttons))
            if (other && other != b) other->setChecked(false);
    } else {
        // A click on the checked button leaves it checked.
        const bool any = std::any_of(m_buttons.cbegin(), m_buttons.cend(),
                                     [](const QPointer<QAbstractButton> &o) { return o && o->isChecked(); });
        if (!any) b->setChecked(true);
    }
    m_busy = false;
}
