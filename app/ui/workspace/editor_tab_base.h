#pragma once
// What every tab of the editor pane offers, so that the pane opens, watches,
// saves, reloads and closes text and document tabs alike.
#include "base/core/errors.h"
#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

class QAbstractItemView;
class QTextEdit;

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
    virtual QImage image() const { return {}; }                    // image tab's picture
    virtual QTextEdit *edit() const { return nullptr; }            // DOCX page
    // After a switch between light and dark.
    virtual void apply_theme() {}

    // Re-points the tab; the pane uses it when the file was renamed or moved.
    void set_path(const QString &path) { m_path = path; }

protected:
    // Before a save that would lose something: asks `question` under "저장", No being
    // the default, and throws SaveCancelled unless the answer is Yes.
    void confirm_save(const QString &question);
    // The question before a save over `target`, whose text was read with bytes that did
    // not decode.
    void confirm_lossy_save(const QString &target);

signals:
    void dirtyChanged();

private:
    QString m_path;
    std::optional<double> m_savedMtime;
};

// A path in the platform's normal form for comparing: absolute and clean, and on
// Windows with one slash direction and one letter case.
QString tab_path_key(const QString &path);

// Seconds since the epoch with the file system's own precision; none when the
// file is missing.
std::optional<double> file_mtime(const QString &path);
