#pragma once
// Enter on the focused button presses it, also where the dialog has no default button
// (a button that is not auto-default otherwise passes Enter on to the dialog).
class QAbstractButton;

void enter_presses(QAbstractButton *button);
// Whether `enter_presses` was called on the button.
bool presses_on_enter(const QAbstractButton *button);
