#pragma once
// Every question, notice, text input, colour pick, file or folder dialog and modal
// `exec` of the program goes through one object: the Qt dialogs in the program,
// a scripted fake in tests. Message texts are always shown as plain text.
#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QUrl;
class QWidget;

class Prompts {
public:
    virtual ~Prompts() = default;

    // A box with standard buttons → the button pressed (Escape gives the escape button).
    virtual QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                            const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton def = QMessageBox::NoButton) = 0;
    // A box with buttons of its own words → the index of the one pressed, -1 when closed.
    virtual int choose(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                       const QStringList &buttons, int def = 0) = 0;
    // One line of text; none when cancelled.
    virtual std::optional<QString> text_input(QWidget *parent, const QString &title, const QString &label,
                                              const QString &initial = QString()) = 0;
    // An invalid colour when cancelled.
    virtual QColor pick_color(QWidget *parent, const QColor &initial, const QString &title) = 0;
    // Paths; empty when cancelled.
    virtual QString save_file(QWidget *parent, const QString &title, const QString &suggested,
                              const QString &filter) = 0;
    virtual QStringList open_files(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                                   bool many) = 0;
    virtual QString pick_folder(QWidget *parent, const QString &title, const QString &dir) = 0;
    // A dialog run modally → its result code.
    virtual int exec(QDialog &dialog) = 0;
    // Hands an address (a web page, a mail address, a local folder or file) to the
    // desktop's program for it → whether the desktop took it. Only `open_link` and
    // `open_local` call it, after their rules.
    virtual bool open_url(const QUrl &url) = 0;

    // Shorthands over `ask`.
    void notice(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
    {
        ask(parent, icon, title, text, QMessageBox::Ok);
    }
    // Yes/No → true for Yes.
    bool confirm(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                 QMessageBox::StandardButton def = QMessageBox::NoButton)
    {
        return ask(parent, icon, title, text, QMessageBox::Yes | QMessageBox::No, def) == QMessageBox::Yes;
    }
};

// The dialogs of the desktop.
class QtPrompts : public Prompts {
public:
    QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def) override;
    int choose(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
               const QStringList &buttons, int def) override;
    std::optional<QString> text_input(QWidget *parent, const QString &title, const QString &label,
                                      const QString &initial) override;
    QColor pick_color(QWidget *parent, const QColor &initial, const QString &title) override;
    QString save_file(QWidget *parent, const QString &title, const QString &suggested, const QString &filter) override;
    QStringList open_files(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                           bool many) override;
    QString pick_folder(QWidget *parent, const QString &title, const QString &dir) override;
    int exec(QDialog &dialog) override;
    bool open_url(const QUrl &url) override;
};

// Room a window frame takes around a dialog's content (title bar and borders).
inline constexpr int DIALOG_FRAME = 40;
// Shrinks a dialog larger than the work area of the screen it opens on to that area
// (never below its least size); its content scrolls where it must.
void fit_to_screen(QDialog &dialog);

// The prompts in use: the one installed, else the Qt dialogs.
Prompts &prompts();
// Installs `p` for the whole program; nullptr goes back to the Qt dialogs. The
// caller keeps `p` alive while it is installed. Returns the one installed before.
Prompts *set_prompts(Prompts *p);
