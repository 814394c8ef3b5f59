/*
 * Puts a question or notice to the user in a modal box, or, when a hook is set, passes it every
 * argument and returns its answer unchanged.
 */
#include "app/message_box.h"

QMessageBox::StandardButton ask_box(const MessageHook &hook, QWidget *parent, QMessageBox::Icon icon,
                                    const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def)
{
    if (hook) return hook(parent, icon, title, text, buttons, def);
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (def != QMessageBox::NoButton) box.setDefaultButton(def);
    return QMessageBox::StandardButton(box.exec());
}
