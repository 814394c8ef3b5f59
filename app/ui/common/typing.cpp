/*
 * Tells from the widget in focus whether a key press would go into text: no focus, read-only
 * editors and fixed combo boxes count as no, spin boxes always as yes.
 */
#include "ui/common/typing.h"
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

bool user_typing()
{
    QWidget *f = QApplication::focusWidget();
    if (!f) return false;
    if (auto *le = qobject_cast<QLineEdit *>(f)) return !le->isReadOnly();
    if (auto *te = qobject_cast<QTextEdit *>(f)) return !te->isReadOnly();
    if (auto *pe = qobject_cast<QPlainTextEdit *>(f)) return !pe->isReadOnly();
    if (qobject_cast<QAbstractSpinBox *>(f)) return true;
    if (auto *cb = qobject_cast<QComboBox *>(f)) return cb->isEditable();
    return false;
}
