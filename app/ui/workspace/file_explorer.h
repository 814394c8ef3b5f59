#pragma once
#include <memory>
// The left pane of the work tab: a tree of the PC's drives or of one work folder,
// in which files are opened, made, renamed, sent to the trash, and copied or moved
// by dragging. Nothing is ever overwritten. Besides the model's own updates the
// shown folders are listed every two seconds, so changes the view missed come in.
#include <QFrame>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <functional>

class ExplorerPane;
namespace file_ops {
class FileSystem;
}
class PaneHeader;
class QFileSystemModel;
class QLabel;
class QMenu;
class QPushButton;

class FileTree : public QTreeView {
    Q_OBJECT
public:
    explicit FileTree(ExplorerPane *pane);

    // The folder a drop at `pos` (viewport coordinates) lands in; empty for none.
    QString drop_folder(const QPoint &pos) const;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    bool acceptDrag(QDropEvent *e);
    ExplorerPane *m_pane = nullptr;
};

class ExplorerPane : public QFrame {
    Q_OBJECT
public:
    explicit ExplorerPane(const QString &root = {}, QWidget *parent = nullptr);

    // The normalised work folder the tree shows; empty while it shows all drives.
    QString root() const { return m_root; }
    void set_root(const QString &path, bool emit_signal = true);
    void refresh();
    // Copies, or with `move` moves, the paths into `dest` on a Worker behind a progress
    // dialog; the names the entries got.
    QStringList transfer(const QStringList &paths, const QString &dest, bool move);

    void choose_root();
    void go_up();
    void show_all_drives();
    void new_file();
    void new_folder();
    void rename_path(const QString &path);
    void trash_path(const QString &path);
    void reveal(const QString &path);
    void open_default(const QString &path);

    // The normalised path of the selected entry; empty when none.
    QString selected_path() const;
    // Where a new entry goes: the selected folder, the selected file's folder, else the root.
    QString target_folder() const;
    // The menu of a right click on `path` (empty: on no entry); the caller owns it.
    QMenu *context_menu(const QString &path);

    // Starts a poll of the root and the open folders on a worker (none while one runs);
    // its result is applied on this thread.
    void _poll_dirs();
    // Waits for the poll under way and applies it without running the event loop (tests).
    void _poll_wait();
    bool polling() const { return m_pollJob != nullptr; }
    // The 2-second poll's timer runs (only while the pane is shown).
    bool poll_timer_running() const;

    PaneHeader *header = nullptr;
    QPushButton *btn_drives = nullptr;
    QPushButton *btn_open = nullptr;
    QPushButton *btn_up = nullptr;
    QPushButton *btn_new_file = nullptr;
    QPushButton *btn_new_folder = nullptr;
    QPushButton *btn_refresh = nullptr;
    QLabel *root_label = nullptr;
    FileTree *tree = nullptr;
    QFileSystemModel *model = nullptr;
    QTimer *_poll = nullptr;
    QSet<QString> _expanded;
    QHash<QString, QSet<QString>> _listing;
    QHash<QString, double> _pending;
    // A settled folder's view is compared with its listing a slice of rows per turn of
    // the event loop; tests set 0 for a slice of 1,024 rows.
    int check_slice_ms = 8;
    int view_check_turns = 0;  // turns of the event loop the comparisons took
    // A folder's own change stamp at its last poll. A poll lists a folder only when
    // its stamp moved or is not yet trusted: a change in the same tick of the file
    // system's clock as the listing before it leaves the stamp as it was.
    struct Stamp {
        qint64 modified = 0, changed = 0, node = 0;
        double seen = 0;       // monotonic seconds at which this stamp was first seen
        bool trusted = false;  // listed again at least one clock granule after `seen`
        bool same(const Stamp &o) const { return modified == o.modified && changed == o.changed && node == o.node; }
    };
    QHash<QString, Stamp> _stamps;
    struct PollJob;
    std::shared_ptr<PollJob> m_pollJob;  // the poll on a worker, until it is applied
    void _poll_apply(PollJob &job);
    // Monotonic seconds; tests set their own.
    std::function<double()> monotonic;
    // The disk steps of copies and moves; null for the real ones. Tests hand in their own.
    file_ops::FileSystem *file_system = nullptr;

signals:
    void fileActivated(const QString &path);
    void rootChanged(const QString &root);
    void pathRenamed(const QString &old_path, const QString &new_path);
    void pathRemoved(const QString &path);

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    QFileSystemModel *makeModel();
    void setModel(QFileSystemModel *m);
    void updateRootLabel();
    void createEntry(bool folder);
    void onActivated(const QModelIndex &index);
    void showStatus(const QString &text, int ms);
    // Compares what the view shows of the settled folders with their listings, a slice
    // of rows per turn of the event loop (a folder of 200,000 entries takes a third of a
    // second to read out of the model); `budget_ms` < 0 runs them to the end. Rebuilds
    // the model at the first that differs.
    void checkViews(int budget_ms);
    void clearViewCheck();
    QStringList m_checks;   // settled folders whose view is still to be compared
    QSet<QString> m_shown;  // the names read so far of the first of them
    int m_checkRow = -1;    // the next row to read; -1 before the first
    quint64 m_modelMoves = 0, m_checkMoves = 0;  // the model's row changes, and at the check's start
    QTimer m_checkTimer;

    QString m_root;
};
