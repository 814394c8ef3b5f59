/*
 * Turns a dialog request into an Asked entry, appends it to the shared list, and only then looks
 * for an answer: a queued one, a handler, or a fixed fallback. A handler that reads the list
 * therefore finds its own request already there. Which object answers depends on the list of
 * living fakes: construction appends to it, and destruction reinstalls the newest one left, or
 * whatever stood before the first.
 */
#include "fake_prompts.h"
#include <QDialog>

namespace {
// Every fake alive, oldest first: the newest one answers. A fake replaced out of
// order (a member assigned a new fake destroys the old one after the new one is
// made) must not take the newer one down with it.
QList<FakePrompts *> &alive()
{
    static QList<FakePrompts *> list;
    return list;
}
}  // namespace

FakePrompts::FakePrompts() : m_before(set_prompts(this))
{
    // The oldest fake alone saw what was installed before the fakes, so later ones copy its value.
    // With A made first and B second, set_prompts() gave B a pointer to A; if A dies first, B must
    // not put that dead pointer back.
    if (!alive().isEmpty()) m_before = alive().first()->m_before;
    alive() << this;
}
FakePrompts::~FakePrompts()
{
    alive().removeOne(this);
    // Runs after the removal, so last() cannot be this object. When an older fake dies, the newest
    // is simply installed again.
    set_prompts(alive().isEmpty() ? m_before : alive().last());
}

namespace {
FakePrompts::Asked entry(const char *kind, QWidget *parent, QMessageBox::Icon icon, const QString &title,
                         const QString &text = QString())
{
    FakePrompts::Asked a;
    a.kind = QString::fromLatin1(kind);
    a.parent = parent;
    a.icon = icon;
    a.title = title;
    a.text = text;
    return a;
}
}  // namespace

QStringList FakePrompts::titles() const
{
    QStringList out;
    for (const Asked &a : asked) out << a.title;
    return out;
}

QList<FakePrompts::Asked> FakePrompts::boxes() const
{
    // Entries of kind "choose" are left out, although they carry an icon too.
    QList<Asked> out;
    for (const Asked &a : asked)
        if (a.kind == QLatin1String("ask")) out << a;
    return out;
}

QMessageBox::StandardButton FakePrompts::ask(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                             const QString &text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton def)
{
    Asked a = entry("ask", parent, icon, title, text);
    a.buttons = buttons;
    a.def = def;
    asked << a;
    // A queued answer is returned as it stands, without a check that the box offered that button.
    if (!answers.isEmpty()) return answers.takeFirst();
    if (on_ask) return on_ask(a);
    if (def != QMessageBox::NoButton) return def;
    // With Yes and No offered and no default, this gives No; with Yes alone it falls through to
    // NoButton.
    for (auto b : {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::No})
        if (buttons.testFlag(b)) return b;
    return QMessageBox::NoButton;
}

int FakePrompts::choose(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                        const QStringList &buttons, int def)
{
    Asked a = entry("choose", parent, icon, title, text);
    a.choices = buttons;
    // The default index is not recorded: the entry's `def` is a StandardButton and stays NoButton.
    Q_UNUSED(def);
    asked << a;
    return on_choose ? on_choose(a) : -1;
}

std::optional<QString> FakePrompts::text_input(QWidget *parent, const QString &title, const QString &label,
                                               const QString &initial)
{
    Asked a = entry("text", parent, QMessageBox::NoIcon, title, label);
    // The label went into `text`, so the initial text is kept as the single choice.
    a.choices = QStringList{initial};
    asked << a;
    return on_text ? on_text(a) : std::nullopt;
}

QColor FakePrompts::pick_color(QWidget *parent, const QColor &initial, const QString &title)
{
    Asked a = entry("color", parent, QMessageBox::NoIcon, title, initial.name());
    asked << a;
    return on_color ? on_color(a) : QColor();
}

QString FakePrompts::save_file(QWidget *parent, const QString &title, const QString &suggested, const QString &filter)
{
    Asked a = entry("save", parent, QMessageBox::NoIcon, title, suggested);
    a.choices = QStringList{filter};
    asked << a;
    return on_save ? on_save(a) : QString();
}

QStringList FakePrompts::open_files(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                                    bool many)
{
    Asked a = entry("open", parent, QMessageBox::NoIcon, title, dir);
    a.choices = QStringList{filter};
    a.many = many;
    asked << a;
    return on_open ? on_open(a) : QStringList();
}

QString FakePrompts::pick_folder(QWidget *parent, const QString &title, const QString &dir)
{
    Asked a = entry("folder", parent, QMessageBox::NoIcon, title, dir);
    asked << a;
    return on_folder ? on_folder(a) : QString();
}

int FakePrompts::exec(QDialog &dialog)
{
    Asked a = entry("exec", dialog.parentWidget(), QMessageBox::NoIcon, dialog.windowTitle());
    asked << a;
    return on_exec ? on_exec(dialog) : int(QDialog::Rejected);
}

bool FakePrompts::open_url(const QUrl &url)
{
    // Links go into their own list, so titles() and last() do not show them.
    opened << url;
    return open_result;
}
