/*
 * Routes the program's dialogs and desktop calls through one replaceable Prompts object. prompts()
 * gives the installed one, or a shared QtPrompts when none is set, and QtPrompts answers with Qt's
 * own dialogs. Most calls block until the user answers, and a cancelled one comes back as an empty
 * value. Dialogs run through exec() are first fitted to the screen.
 */
#include "ui/common/prompts.h"
#include <QColorDialog>
#include <QDesktopServices>
#include <QUrl>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

namespace {
Prompts *g_installed = nullptr;
}

Prompts &prompts()
{
    static QtPrompts qt;
    return g_installed ? *g_installed : qt;
}

// Returns the one installed before, so a caller can put it back; null returns to the Qt dialogs.
// Ownership is not taken, so `p` must outlive its use here.
Prompts *set_prompts(Prompts *p)
{
    Prompts *before = g_installed;
    g_installed = p;
    return before;
}

QMessageBox::StandardButton QtPrompts::ask(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton def)
{
    QMessageBox box(icon, title, text, buttons, parent);
    // Message text may carry outside content; as plain text, its markup is shown and not
    // interpreted.
    box.setTextFormat(Qt::PlainText);
    // A question that explains "[예] …" and "[아니요] …" gets buttons of those names;
    // the others keep Qt's own captions.
    for (const auto &[which, word] : {std::pair{QMessageBox::Yes, QStringLiteral("예")},
                                      std::pair{QMessageBox::No, QStringLiteral("아니요")}})
        if (QAbstractButton *b = box.button(which); b && text.contains(QLatin1Char('[') + word + QLatin1Char(']')))
            b->setText(word);
    if (def != QMessageBox::NoButton) box.setDefaultButton(def);
    return QMessageBox::StandardButton(box.exec());
}

int QtPrompts::choose(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                      const QStringList &buttons, int def)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton *> made;
    for (int i = 0; i < buttons.size(); ++i)
        made << box.addButton(buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    // A `def` outside the list, such as -1, leaves the default button to Qt.
    if (def >= 0 && def < made.size()) box.setDefaultButton(made.at(def));
    box.exec();
    // The result is the index in `buttons`, or -1 when no button of the list was clicked.
    return int(made.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
}

std::optional<QString> QtPrompts::text_input(QWidget *parent, const QString &title, const QString &label,
                                             const QString &initial)
{
    bool ok = false;
    const QString out = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    // Cancel gives nullopt, while OK on an empty field gives an empty string; callers can tell the
    // two apart.
    if (!ok) return std::nullopt;
    return out;
}

QColor QtPrompts::pick_color(QWidget *parent, const QColor &initial, const QString &title)
{
    return QColorDialog::getColor(initial, parent, title);
}

QString QtPrompts::save_file(QWidget *parent, const QString &title, const QString &suggested, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

QStringList QtPrompts::open_files(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                                  bool many)
{
    if (many) return QFileDialog::getOpenFileNames(parent, title, dir, filter);
    const QString one = QFileDialog::getOpenFileName(parent, title, dir, filter);
    // A cancelled dialog gives an empty name, which must become an empty list and not a list
    // holding one empty name.
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QString QtPrompts::pick_folder(QWidget *parent, const QString &title, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, title, dir);
}

void fit_to_screen(QDialog &dialog)
{
    QWidget *parent = dialog.parentWidget();
    QScreen *screen = parent ? parent->screen() : dialog.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    dialog.ensurePolished();
    // Style and layout have to be settled first, or the size hint read below could be out of date.
    if (dialog.layout()) dialog.layout()->activate();
    const QSize room(area.width() - DIALOG_FRAME / 2, area.height() - DIALOG_FRAME);
    // A dialog never resized shows at its size hint.
    const QSize own = dialog.testAttribute(Qt::WA_Resized) ? dialog.size() : dialog.sizeHint();
    if (own.width() <= room.width() && own.height() <= room.height()) return;
    // The minimum wins over the screen: a dialog of 800x1200 in a room of 1000x900 becomes
    // 800x900, but 800x950 if its minimum height is 950.
    dialog.resize(own.boundedTo(room).expandedTo(dialog.minimumSizeHint().expandedTo(dialog.minimumSize())));
}

int QtPrompts::exec(QDialog &dialog)
{
    fit_to_screen(dialog);
    return dialog.exec();
}

bool QtPrompts::open_url(const QUrl &url) { return QDesktopServices::openUrl(url); }
