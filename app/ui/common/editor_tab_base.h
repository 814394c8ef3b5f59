#pragma once
// What every tab of the editor pane offers, so that the pane opens, watches,
// saves, reloads and closes text and document tabs alike.
#include "base/core/errors.h"
#include <QImage>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAbstractItemView;
class QProgressDialog;
class QTextEdit;

// Files larger than this are read on a thread of their own behind a progress
// dialog, so the window keeps drawing while they are read and laid out.
inline constexpr qint64 QUIET_READ_LIMIT = 1024 * 1024;

// A tab kind whose reading library is missing from the installation.
QUENLAY_ERROR(MissingComponentError, AppError)

class EditorTabBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Empty for an untitled tab.
    const QString &path() const { return m_path; }
    virtual bool dirty() const = 0;
    // The file's modification time as read right after the last load or save.
    std::optional<double> saved_mtime() const { return m_savedMtime; }
    void set_saved_mtime(std::optional<double> t) { m_savedMtime = t; }

    // "● " and the file name while dirty.
    virtual QString title() const;
    // Reads the file again; throws before anything changes when it cannot.
    virtual void load() = 0;
    // Writes to `path`, or to the tab's own path when empty. Throws
    // AccessDeniedError, FileError or SaveCancelled and then stays as it was.
    virtual void save(const QString &path = QString()) = 0;
    // The save dialog's filter; empty means "모든 파일 (*)".
    virtual QString save_filter() const { return {}; }

    // What the pane reads of the document kinds that have them.
    virtual QAbstractItemView *table() const { return nullptr; }  // CSV, XLSX grid
    virtual QImage image() const { return {}; }                   // image tab's picture
    virtual QTextEdit *edit() const { return nullptr; }           // DOCX page
    // After a switch between light and dark.
    virtual void apply_theme() {}

    // Re-points the tab; the pane uses it when the file was renamed or moved.
    void set_path(const QString &path) { m_path = path; }

    // Set by the pane for the length of one save: run after a save's own
    // question was answered Yes, right before the write, since another program
    // may have written the target while the question was open. False cancels.
    void set_write_check(std::function<bool()> check) { m_writeCheck = std::move(check); }

protected:
    // Before a save that would lose something: asks `question` under "저장", No being
    // the default, and throws SaveCancelled unless the answer is Yes.
    void confirm_save(const QString &question);
    // The question before a save over `target`, whose text was read with `bad` of its
    // `total` bytes not decoded; it says how much of the file they are.
    void confirm_lossy_save(const QString &target, qsizetype bad, qsizetype total);

signals:
    void dirtyChanged();

private:
    QString m_path;
    std::optional<double> m_savedMtime;
    std::function<bool()> m_writeCheck;
};

// A path in the platform's normal form for comparing: absolute and clean, and on
// Windows with one slash direction and one letter case.
QString tab_path_key(const QString &path);

// Seconds since the epoch with the file system's own precision; none when the
// file is missing.
std::optional<double> file_mtime(const QString &path);

// The long read or display of one file, behind a progress dialog that shows
// after a moment. The windows keep drawing; input waits until the work is over,
// so nothing can close or reload the tab halfway.
class LongRead {
public:
    // "'{name}' 읽는 중…", or "'{name}' 표시하는 중…" for work on what was read.
    explicit LongRead(const QString &path, bool showing = false);
    // Any other work, titled `title` and saying `label`.
    LongRead(const QString &title, const QString &label);
    ~LongRead();
    void set(int pct);
    // The next step of work on the interface thread: the progress, then what
    // the windows have to draw.
    void step(int pct);
    // The read is over; what follows lays it out.
    void now_showing();
    // Does `job` on a Worker and waits with the event loop running; rethrows
    // what the job threw.
    void run(const std::function<void(std::atomic<int> &pct)> &job);

private:
    QString m_name;
    std::unique_ptr<QProgressDialog> m_dlg;
};
