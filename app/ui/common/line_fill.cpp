/*
 * Keeps the beginning of a field's text in view by moving the cursor to position 0 after the text
 * is set. An event filter does the same for keyboard focus, where it reverses the select-all once
 * the field has made it. The setters for fields and combo boxes both install that filter through
 * keep_start().
 */
#include "ui/common/line_fill.h"
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace line_fill {

namespace {

class StartKeeper : public QObject {
public:
    explicit StartKeeper(QLineEdit *edit) : QObject(edit) { edit->installEventFilter(this); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::FocusIn) return false;
        const Qt::FocusReason why = static_cast<QFocusEvent *>(e)->reason();
        // A mouse click is left alone, so the cursor stays where the user put it.
        if (why != Qt::TabFocusReason && why != Qt::BacktabFocusReason && why != Qt::ShortcutFocusReason) return false;
        // The field selects all once the focus is in; turn the selection round after it.
        QPointer<QLineEdit> edit = static_cast<QLineEdit *>(o);
        QTimer::singleShot(0, edit.data(), [edit] {
            if (!edit) return;
            const qsizetype n = edit->text().size();
            // Only an untouched select-all is reversed. For five characters, setSelection(5, -5)
            // selects backwards from the end and leaves the cursor at 0.
            if (n > 0 && edit->selectedText() == edit->text() && edit->cursorPosition() == n)
                edit->setSelection(int(n), -int(n));
        });
        return false;
    }
};

}  // namespace

void keep_start(QLineEdit *edit)
{
    // The property keeps a second call from installing another filter; the edit owns the one it
    // has.
    if (!edit || edit->property("keeps_start").toBool()) return;
    edit->setProperty("keeps_start", true);
    new StartKeeper(edit);
}

void set(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    edit->setCursorPosition(0);
    keep_start(edit);
}

QLineEdit *make(const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    set(edit, text);
    return edit;
}

void set(QComboBox *box, const QString &text)
{
    box->setCurrentText(text);
    if (QLineEdit *edit = box->lineEdit()) {
        edit->setCursorPosition(0);
        keep_start(edit);
    }
}

}  // namespace line_fill
