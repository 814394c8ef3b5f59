#pragma once
// The middle pane of the work tab: one tab per open document, of the kind the
// file's extension selects, watched on disk so outside changes come back in.
#include <QFrame>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class EditorTabBase;
class PaneHeader;
class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
namespace clipboard_ui {
class CopyButton;
}

// The largest file that opens in a text tab.
inline constexpr qint64 TEXT_LIMIT = 5242880;
const QStringList &IMAGE_EXT();

enum class TabKind { Text, Image, Csv, Xlsx, Docx };
// The extensions with a document tab of their own (images aside).
const QHash<QString, TabKind> &SPECIAL_TABS();
// The tab kind of a file by its extension.
TabKind tab_kind_for(const QString &path);

class EditorPane : public QFrame {
    Q_OBJECT
public:
    explicit EditorPane(QWidget *parent = nullptr);

    // The file's tab, made current; none when the file could not be opened here.
    EditorTabBase *open_file(const QString &path);
    void open_dialog();
    void new_file();
    bool save_tab(EditorTabBase *tab, bool as_new = false);
    void save_current(bool as_new = false);
    bool close_tab(int index);
    bool maybe_close_all();
    void path_renamed(const QString &old_path, const QString &new_path);
    void path_removed(const QString &path);

    EditorTabBase *current() const;
    // The current tab's path (empty when untitled); none without tabs.
    std::optional<QString> current_path() const;
    QString selected_text() const;
    void apply_theme();

    // Shows a constructed tab as the current one and watches its file.
    void add_tab(EditorTabBase *tab);
    QList<EditorTabBase *> tab_list() const;
    // Outside changes seen but not looked at yet (each is looked at a moment later).
    int disk_checks_pending() const { return m_diskChecks; }

    PaneHeader *header = nullptr;
    QPushButton *btn_tree = nullptr;
    QLabel *path_label = nullptr;
    QPushButton *btn_preview = nullptr;
    clipboard_ui::CopyButton *btn_copy = nullptr;
    QStackedWidget *stack = nullptr;
    QTabWidget *tabs = nullptr;
    QFileSystemWatcher *watcher = nullptr;

signals:
    void currentPathChanged(const QString &path);

private:
    void _on_disk_change(const QString &path);
    void handleDiskChange(const QString &path);
    void refreshHeader();
    void refreshLabel(EditorTabBase *tab);
    void watch(const QString &path);
    void unwatch(const QString &path);
    // The folders of the open files, so that a file deleted and written anew by
    // another program is watched again.
    void watchFolders();
    void _on_folder_change(const QString &folder);
    bool changedOnDisk(const EditorTabBase *tab) const;
    bool confirmOverwriteChanged(const QString &target);
    void dropTab(EditorTabBase *tab);
    void offerDefaultProgram(const QString &text, const QString &path);
    void reportSaveDenied(const QString &target);
    std::optional<QString> copyWhole();
    EditorTabBase *tabFor(const QString &path) const;

    // Files whose reload question is open, so a second notice does not ask again.
    QSet<QString> m_asking;
    int m_diskChecks = 0;
    // Files a tab is writing right now: their folder's notices are our own.
    QSet<QString> m_saving;
};
