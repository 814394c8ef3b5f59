#pragma once
// The one stand-in for every dialog in tests: it records what was asked and answers
// from a script. Constructing it installs it; destroying it puts back what was
// installed before (an outer fake, or Qt's dialogs).
#include "ui/common/prompts.h"
#include <QList>
#include <QPointer>
#include <QUrl>
#include <functional>

class FakePrompts : public Prompts {
public:
    struct Asked {
        QString kind;  // "ask", "choose", "text", "color", "save", "open", "folder", "exec"
        QPointer<QWidget> parent;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title, text;  // for files: title and the suggested name or folder
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton def = QMessageBox::NoButton;
        QStringList choices;  // choose: the button words; open, save: the filter
        bool many = false;
    };
    QList<Asked> asked;

    // Answers to `ask`, taken in order before `on_ask`.
    QList<QMessageBox::StandardButton> answers;
    // Without a handler: `ask` gives the default button, else Ok, Cancel or No when
    // offered; `choose` gives -1; text, colour, files and folder are cancelled; `exec`
    // rejects.
    std::function<QMessageBox::StandardButton(const Asked &)> on_ask;
    std::function<int(const Asked &)> on_choose;
    std::function<std::optional<QString>(const Asked &)> on_text;
    std::function<QColor(const Asked &)> on_color;
    std::function<QString(const Asked &)> on_save;
    std::function<QStringList(const Asked &)> on_open;
    std::function<QString(const Asked &)> on_folder;
    std::function<int(QDialog &)> on_exec;
    // What was handed to the desktop, in order (nothing is really opened), and what
    // the desktop answers.
    QList<QUrl> opened;
    bool open_result = true;

    FakePrompts();
    ~FakePrompts() override;
    FakePrompts(const FakePrompts &) = delete;
    FakePrompts &operator=(const FakePrompts &) = delete;

    // The titles of everything asked so far, in order.
    QStringList titles() const;
    // The message boxes asked so far, in order.
    QList<Asked> boxes() const;
    // The last thing asked, or an empty entry.
    Asked last() const { return asked.isEmpty() ? Asked{} : asked.last(); }
    void clear() { asked.clear(); }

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

private:
    Prompts *m_before = nullptr;
};
