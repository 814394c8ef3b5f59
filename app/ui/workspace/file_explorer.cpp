/*
 * Shows a folder tree over QFileSystemModel and carries out creating, renaming, moving and
 * trashing in it, reporting results by signals such as pathRenamed and pathRemoved. Beside the
 * model's own updates runs a poll: a timer hands the root and expanded folders to a pool thread,
 * which compares their names with the last listing. A folder that changed and then settled is
 * checked against the model's rows in short slices on the GUI thread, and a mismatch makes
 * refresh() build a new model. The worker sees only copies in a PollJob, so the pane's own
 * listings, stamps and pending checks stay with the GUI thread.
 */
#include "ui/workspace/file_explorer.h"
#include "ui/common/link_open.h"
#include "ui/common/plain_label.h"
#include "base/world/entity_payload.h"
#include "base/platform/show_in_folder.h"
#include "ui/common/prompts.h"
#include "ui/common/ui_text.h"
#include "base/workspace/file_ops.h"
#include "ui/common/editor_tab_base.h"
#include "ui/workspace/pane_header.h"
#include "ui/common/risky_open.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QAbstractFileIconProvider>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QThreadPool>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

// What the model and the poll both list, so their name sets compare.
constexpr QDir::Filters kListed = QDir::AllEntries | QDir::AllDirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
// Limits the expanded folders taken per poll; the root comes on top, so one poll looks at 41
// folders at the most.
constexpr int kPolledExpanded = 40;
// A changed folder must stay unchanged this long before the tree is checked against it, so a
// running copy does not cause one rebuild after another.
constexpr double kSettleSeconds = 1.5;
// The coarsest clock a folder's times are kept in (FAT: 2 s). A stamp seen unchanged
// this long after it first appeared changes with any later change of the folder.
constexpr double kStampGranule = 2.0;

const QString kTaken = QStringLiteral("같은 이름의 파일이나 폴더가 이미 있습니다.");

// The model speaks in forward slashes on every platform.
QString model_path(const QString &path) { return QDir::fromNativeSeparators(path); }

// Counts from its first call and never jumps with the wall clock, which the differences taken in
// the poll rely on. It is the initial value of the pane's `monotonic`.
double steady_seconds()
{
    static QElapsedTimer timer;
    if (!timer.isValid()) timer.start();
    return double(timer.nsecsElapsed()) / 1e9;
}

// The folder's own times, in one system call; false when it is no folder.
bool folder_stamp(const QString &folder, ExplorerPane::Stamp &out)
{
#ifdef Q_OS_WIN
    // Milliseconds here and nanoseconds in the other branch: the units never meet, since a stamp
    // is compared with stamps taken by the same branch.
    const QFileInfo info(folder);
    if (!info.isDir()) return false;
    out.modified = info.lastModified().toMSecsSinceEpoch();
    out.changed = info.metadataChangeTime().toMSecsSinceEpoch();
    out.node = 0;
#else
    struct stat st {};
    // stat follows links, so a link to a folder passes as a folder and carries the times of its
    // target.
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    out.node = qint64(st.st_ino);
#endif
    return true;
}

// The folder's entry names, unsorted and without a stat per entry.
QSet<QString> entry_names(const QString &folder)
{
    // A folder that cannot be read gives an empty set, just like an empty folder; PollJob::run()
    // therefore asks for readability before it calls this.
    QSet<QString> names;
    QDirIterator it(folder, kListed);
    while (it.hasNext()) {
        it.next();
        names.insert(it.fileName());
    }
    return names;
}

// Qt's own icon provider looks each file up in the MIME database twice (for its icon
// and its type), a stat and a name match each time: most of what a rebuild costs. An
// entry of the same path, kind and size gets the same answers (the name decides them,
// or for a name the database does not know, the content), so they are kept from one
// model to the next and only what is new is asked of Qt's provider. The change time
// is left out of the check: turning it into a number costs as much as the lookup.
class KeptIcons : public QAbstractFileIconProvider {
public:
    using QAbstractFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override { return answer(info).icon; }
    QString type(const QFileInfo &info) const override { return answer(info).type; }

    // Forgets what no model asked about since the call before.
    void sweep()
    {
        // Two generations: an answer used since the last sweep moves to m_before, and what still
        // lay there is dropped. An entry the next model asks about returns to m_now through
        // answer(); one it does not ask about is gone at the following sweep.
        QMutexLocker lock(&m_mutex);
        m_before = std::move(m_now);
        m_now.clear();
    }

private:
    struct Answer {
        qint64 size = 0;
        bool dir = false;
        QIcon icon;
        QString type;
    };

    Answer ask(const QFileInfo &info) const
    {
        // The base class is named explicitly: a plain icon(info) would be the override above,
        // which calls answer() and so comes back here without end.
        return {info.size(), info.isDir(), QAbstractFileIconProvider::icon(info),
                QAbstractFileIconProvider::type(info)};
    }

    Answer answer(const QFileInfo &info) const
    {
        // A link's answers follow its target, and drives are few: asked each time.
        if (info.isSymLink() || info.isRoot()) return ask(info);
        const QString path = info.absoluteFilePath();
        const qint64 size = info.size();
        const bool dir = info.isDir();
        auto same = [&](const Answer &a) { return a.size == size && a.dir == dir; };
        QMutexLocker lock(&m_mutex);
        auto now = m_now.constFind(path);
        if (now != m_now.cend() && same(*now)) return *now;
        auto before = m_before.find(path);
        if (before != m_before.end() && same(*before)) {
            // Copied before the erase, which would leave the iterator's value dangling.
            const Answer kept = *before;
            m_before.erase(before);
            m_now.insert(path, kept);
            return kept;
        }
        // The slow lookup runs without the lock, so other threads can get kept answers meanwhile.
        // Two threads may then look up the same new entry; the later insert just replaces the
        // earlier one.
        lock.unlock();
        const Answer fresh = ask(info);
        lock.relock();
        m_now.insert(path, fresh);
        return fresh;
    }

    // QFileSystemModel gathers file information, icons included, on a thread of its own, and an
    // old and a new model can overlap during a refresh, so both maps are touched only under this
    // lock.
    mutable QMutex m_mutex;
    mutable QHash<QString, Answer> m_now, m_before;
};

// One for the process, never freed: models deleted later may still hold it.
KeptIcons &kept_icons()
{
    static KeptIcons *icons = new KeptIcons;
    return *icons;
}

void bad_name(QWidget *parent, const QString &title)
{
    prompts().notice(parent, QMessageBox::Warning, title, file_ops::bad_name_text());
}

}  // namespace

FileTree::FileTree(ExplorerPane *pane) : QTreeView(pane), m_pane(pane)
{
    setObjectName(QStringLiteral("FileTree"));
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setAutoExpandDelay(700);
    setHeaderHidden(true);
    setAnimated(true);
    // The model is writable, so an inline editor would rename on disk by itself; renames go
    // through rename_path() instead, which checks the name and emits pathRenamed.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Over a folder this is the folder itself, over a file the one that holds it, and over blank space
// the root. With all drives shown the root is empty, which acceptDrag() takes as a refusal.
QString FileTree::drop_folder(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return m_pane->root();
    const QString path = file_ops::normal(m_pane->model->filePath(index));
    return m_pane->model->isDir(index) ? path : file_ops::normal(QFileInfo(path).absolutePath());
}

// Shared by the enter, move and drop handlers, whose events all derive from QDropEvent. The first
// two run the base handler before it, so that this decision is the one that stands.
bool FileTree::acceptDrag(QDropEvent *e)
{
    if (drop_paths(e->mimeData()).isEmpty() || drop_folder(e->position().toPoint()).isEmpty()) {
        e->ignore();
        return false;
    }
    // The origin alone decides: a drag from this tree moves, one from anywhere else copies,
    // whatever action was proposed.
    e->setDropAction(e->source() == this ? Qt::MoveAction : Qt::CopyAction);
    e->accept();
    return true;
}

void FileTree::dragEnterEvent(QDragEnterEvent *e)
{
    QTreeView::dragEnterEvent(e);  // the drag state, for scrolling and opening folders
    acceptDrag(e);
}

void FileTree::dragMoveEvent(QDragMoveEvent *e)
{
    QTreeView::dragMoveEvent(e);
    const QModelIndex index = indexAt(e->position().toPoint());
    // Makes the row under the pointer the current one, so the user sees which entry decides the
    // destination.
    if (index.isValid()) setCurrentIndex(index);
    acceptDrag(e);
}

void FileTree::dropEvent(QDropEvent *e)
{
    // The base dropEvent() is not called, as it would hand the drop to the model. Its tidying is
    // done here instead: scrolling stopped, drag state reset, drop indicator painted away.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (!acceptDrag(e)) return;
    // Read out now, because the event and its data no longer exist when the timer fires.
    const QStringList paths = drop_paths(e->mimeData());
    const QString dest = drop_folder(e->position().toPoint());
    const bool move = e->source() == this;
    // After the drag has ended: the work may ask questions, which must not run
    // inside the platform's drag loop.
    QPointer<ExplorerPane> pane = m_pane;
    QTimer::singleShot(0, m_pane, [pane, paths, dest, move] {
        if (pane) pane->transfer(paths, dest, move);
    });
}

ExplorerPane::ExplorerPane(const QString &root, QWidget *parent) : QFrame(parent), monotonic(steady_seconds)
{
    setObjectName(QStringLiteral("WorkPane"));
    // The next slice of a view's check, on the next turn of the event loop.
    m_checkTimer.setSingleShot(true);
    m_checkTimer.setInterval(0);
    connect(&m_checkTimer, &QTimer::timeout, this, [this] { checkViews(check_slice_ms); });
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto head = workspace::_pane_header(QStringLiteral("탐색기"), QStringLiteral("explorer"));
    header = head.frame;
    header->setParent(this);
    btn_drives = workspace::_tool_btn(QStringLiteral("🖥"), QStringLiteral("내 PC (전체 드라이브)"),
                                      [this] { show_all_drives(); });
    btn_open = workspace::_tool_btn(QStringLiteral("📂"), QStringLiteral("작업 폴더 열기"), [this] { choose_root(); });
    btn_up = workspace::_tool_btn(QStringLiteral("⬆"), QStringLiteral("상위 폴더"), [this] { go_up(); });
    btn_new_file = workspace::_tool_btn(QStringLiteral("＋📄"), QStringLiteral("새 파일"), [this] { new_file(); });
    btn_new_folder = workspace::_tool_btn(QStringLiteral("＋📁"), QStringLiteral("새 폴더"), [this] { new_folder(); });
    btn_refresh = workspace::_tool_btn(QStringLiteral("⟳"), QStringLiteral("새로고침 (F5)"), [this] { refresh(); });
    for (QPushButton *b : {btn_drives, btn_open, btn_up, btn_new_file, btn_new_folder, btn_refresh})
        head.row->addWidget(b);
    lay->addWidget(header);

    root_label = plain_label({}, QStringLiteral("RootLabel"), this);
    root_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lay->addWidget(root_label);

    tree = new FileTree(this);
    model = nullptr;
    setModel(makeModel());
    lay->addWidget(tree, 1);

    // Both handlers read the member `model` when they run, so they still work after refresh() has
    // swapped it. The set they keep is what the poll follows and what refresh() opens again.
    connect(tree, &QTreeView::expanded, this,
            [this](const QModelIndex &i) { _expanded.insert(file_ops::normal(model->filePath(i))); });
    connect(tree, &QTreeView::collapsed, this,
            [this](const QModelIndex &i) { _expanded.remove(file_ops::normal(model->filePath(i))); });
    connect(tree, &QTreeView::doubleClicked, this, &ExplorerPane::onActivated);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = tree->indexAt(pos);
        QString path;
        if (index.isValid()) {
            tree->setCurrentIndex(index);
            path = file_ops::normal(model->filePath(index));
        }
        // exec() runs an event loop in which the pane, and the menu as its child, can be deleted.
        // The QPointer is then null and the delete below does nothing.
        QPointer<QMenu> menu = context_menu(path);
        menu->exec(tree->viewport()->mapToGlobal(pos));
        delete menu.data();
    });

    // F2 and Delete act only while the tree itself has the focus, so they do not reach for files
    // from elsewhere; F5 works from any child of the pane.
    auto *rename = new QShortcut(QKeySequence(Qt::Key_F2), tree);
    rename->setContext(Qt::WidgetShortcut);
    connect(rename, &QShortcut::activated, this, [this] { rename_path(selected_path()); });
    auto *trash = new QShortcut(QKeySequence::Delete, tree);
    trash->setContext(Qt::WidgetShortcut);
    connect(trash, &QShortcut::activated, this, [this] { trash_path(selected_path()); });
    auto *reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    reload->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reload, &QShortcut::activated, this, &ExplorerPane::refresh);

    // A start path that is no folder falls back to the view of all drives. No signal goes out, as
    // nobody can be connected during construction.
    set_root(QFileInfo(root).isDir() ? root : QString(), false);

    // The poll runs while the pane is shown (showEvent): a hidden tree has nothing to follow.
    _poll = new QTimer(this);
    _poll->setInterval(2000);
    connect(_poll, &QTimer::timeout, this, &ExplorerPane::_poll_dirs);
}

void ExplorerPane::showEvent(QShowEvent *e)
{
    QFrame::showEvent(e);
    // The first poll comes a full interval after showing, not at once.
    _poll->start();
}

void ExplorerPane::hideEvent(QHideEvent *e)
{
    // This stops new polls only; a job already with the worker still finishes and is applied.
    _poll->stop();
    QFrame::hideEvent(e);
}

bool ExplorerPane::poll_timer_running() const { return _poll->isActive(); }

QFileSystemModel *ExplorerPane::makeModel()
{
    auto *m = new QFileSystemModel(this);
    m->setIconProvider(&kept_icons());
    m->setReadOnly(false);
    m->setFilter(kListed);
    // QFileSystemModel reads nothing until a root path is set. The empty path covers all drives,
    // so set_root() can go anywhere by moving just the view's root index.
    m->setRootPath(QString());
    return m;
}

void ExplorerPane::setModel(QFileSystemModel *m)
{
    model = m;
    // A half-done check holds row numbers and names of the previous model, which mean nothing in
    // this one.
    clearViewCheck();
    // Counts row changes of any kind; checkViews() compares the count to learn whether names it
    // read in an earlier slice still hold.
    const auto moved = [this] { ++m_modelMoves; };
    connect(m, &QAbstractItemModel::rowsInserted, this, moved);
    connect(m, &QAbstractItemModel::rowsRemoved, this, moved);
    connect(m, &QAbstractItemModel::layoutChanged, this, moved);
    connect(m, &QAbstractItemModel::modelReset, this, moved);
    tree->setModel(m);
    for (int c = 1; c < m->columnCount(); ++c) tree->hideColumn(c);
    tree->sortByColumn(0, Qt::AscendingOrder);
}

void ExplorerPane::set_root(const QString &path, bool emit_signal)
{
    m_root = path.isEmpty() ? QString() : file_ops::normal(path);
    // The invalid index stands for the model's top level, where the drives are listed.
    tree->setRootIndex(m_root.isEmpty() ? QModelIndex() : model->index(model_path(m_root)));
    updateRootLabel();
    if (emit_signal) emit rootChanged(m_root);
}

void ExplorerPane::updateRootLabel()
{
    const QString text = m_root.isEmpty() ? QStringLiteral("🖥 내 PC") : QStringLiteral("📁 ") + m_root;
    // Cut in the middle to 250 pixels, so the start of the path and the last folder both stay
    // readable; the tooltip has the whole.
    root_label->setText(root_label->fontMetrics().elidedText(text, Qt::ElideMiddle, 250));
    root_label->setToolTip(ui_text::plain_tip(text));
}

void ExplorerPane::refresh()
{
    // Selection, scroll position and open folders are noted first, since swapping the model loses
    // them.
    const QString selected = selected_path();
    const int scroll = tree->verticalScrollBar()->value();
    QStringList open(_expanded.begin(), _expanded.end());
    // Shorter paths come first, so a parent is expanded before what lies in it: "/a" with 2
    // characters goes before "/a/b" with 4.
    std::sort(open.begin(), open.end(),
              [](const QString &a, const QString &b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });

    QFileSystemModel *old = model;
    // Swept before the new model exists, so that the answers it asks for count as the current
    // generation and outlive the next sweep.
    kept_icons().sweep();
    setModel(makeModel());
    set_root(m_root, false);
    // Emptied and then filled again by the tree's expanded signal, which leaves out folders that
    // have gone in the meantime.
    _expanded.clear();
    for (const QString &p : open)
        if (QFileInfo(p).isDir()) tree->expand(model->index(model_path(p)));
    if (!selected.isEmpty() && file_ops::entry_exists(selected))
        tree->setCurrentIndex(model->index(model_path(selected)));
    // The new model fills in the meantime.
    QPointer<QScrollBar> bar = tree->verticalScrollBar();
    // Set at once, the value would be cut to the range of a tree that is still nearly empty.
    QTimer::singleShot(250, this, [bar, scroll] {
        if (bar) bar->setValue(scroll);
    });
    // The new model reads the disk afresh, so changes still waiting to settle need no check
    // against it.
    _pending.clear();
    old->deleteLater();  // the view deletes its selection model with it
}

QStringList ExplorerPane::transfer(const QStringList &paths, const QString &dest, bool move)
{
    // A folder's copy can take minutes: it runs on a Worker while the windows draw.
    file_ops::TransferResult r;
    file_ops::FileSystem &fs = file_system ? *file_system : file_ops::real_fs();
    // The windows go on handling events during the copy, so the pane may be deleted before run()
    // returns; after it, `self` is asked before any member is used.
    const QPointer<ExplorerPane> self(this);
    LongRead work(file_ops::transfer_failure_title(move),
                  move ? QStringLiteral("옮기는 중…") : QStringLiteral("복사하는 중…"));
    work.run([&](std::atomic<int> &pct) {
        // One path at a time, for the progress; each path is independent of the others.
        for (qsizetype i = 0; i < paths.size(); ++i) {
            file_ops::TransferResult one = file_ops::transfer({paths.at(i)}, dest, move, fs);
            r.done += one.done;
            r.failures += one.failures;
            r.moved += one.moved;
            // With three paths this shows 33, 66 and 100. An empty list never gets here, so there
            // is no division by zero.
            pct = int((i + 1) * 100 / paths.size());
        }
    });
    if (!self) return r.done;
    // Sent before the failure notice, so that listeners know the new paths before the user is
    // asked to read anything.
    for (const auto &m : r.moved) emit pathRenamed(m.first, m.second);
    if (!r.done.isEmpty()) showStatus(file_ops::transfer_message(r.done, dest, move), 5000);
    if (!r.failures.isEmpty())
        prompts().notice(this, QMessageBox::Warning, file_ops::transfer_failure_title(move),
                         file_ops::transfer_failure_text(r.failures));
    return r.done;
}

void ExplorerPane::showStatus(const QString &text, int ms)
{
    // Outside a QMainWindow there is no status bar, and the message is dropped.
    if (auto *mw = qobject_cast<QMainWindow *>(window())) mw->statusBar()->showMessage(text, ms);
}

void ExplorerPane::choose_root()
{
    const QString start = m_root.isEmpty() ? QDir::homePath() : m_root;
    const QString chosen = prompts().pick_folder(this, QStringLiteral("작업 폴더 선택"), start);
    if (!chosen.isEmpty()) set_root(chosen);
}

void ExplorerPane::go_up()
{
    if (m_root.isEmpty()) return;
    QDir dir(m_root);
    // The top of a drive is its own parent: from there the pane shows all drives.
    set_root(dir.cdUp() ? dir.absolutePath() : QString());
}

void ExplorerPane::show_all_drives() { set_root(QString()); }

QString ExplorerPane::selected_path() const
{
    const QModelIndex index = tree->currentIndex();
    // The current index can outlive its selection, so an entry counts only while it is selected.
    // Otherwise F2 or Delete could act on something not highlighted.
    if (!index.isValid() || !tree->selectionModel()->isSelected(index)) return {};
    return file_ops::normal(model->filePath(index));
}

QString ExplorerPane::target_folder() const
{
    // New entries go into the selected folder, beside a selected file, or into the root when
    // nothing is selected. The result is empty only with all drives shown and no selection.
    const QString selected = selected_path();
    if (selected.isEmpty()) return m_root;
    return QFileInfo(selected).isDir() ? selected : file_ops::normal(QFileInfo(selected).absolutePath());
}

void ExplorerPane::new_file() { createEntry(false); }

void ExplorerPane::new_folder() { createEntry(true); }

void ExplorerPane::createEntry(bool folder)
{
    const QString title = folder ? QStringLiteral("새 폴더") : QStringLiteral("새 파일");
    const QString where = target_folder();
    if (where.isEmpty()) {
        prompts().notice(this, QMessageBox::Information, title,
                         QStringLiteral("먼저 작업 폴더를 열거나 폴더를 선택하세요."));
        return;
    }
    const QString label = (folder ? QStringLiteral("폴더 이름\n(%1)") : QStringLiteral("파일 이름\n(%1)")).arg(where);
    const auto answer =
        prompts().text_input(this, title, label, folder ? QStringLiteral("새 폴더") : QStringLiteral("새 문서.md"));
    // A cancelled dialog and a name of blanks both end as an empty string, and nothing is created.
    const QString name = answer ? answer->trimmed() : QString();
    if (name.isEmpty()) return;
    if (file_ops::has_bad_chars(name)) return bad_name(this, title);
    const QString path = file_ops::normal(where + QDir::separator() + name);
    if (file_ops::entry_exists(path)) {
        prompts().notice(this, QMessageBox::Warning, title, kTaken);
        return;
    }
    // An empty reason means success. The earlier check gives the clearer message, but another
    // program can still take the name in between, and that failure is reported here.
    const QString reason = folder ? file_ops::create_folder(path) : file_ops::create_file(path);
    if (!reason.isEmpty()) {
        const QString what =
            folder ? QStringLiteral("폴더를 만들지 못했습니다.\n") : QStringLiteral("파일을 만들지 못했습니다.\n");
        prompts().notice(this, QMessageBox::Warning, title, what + reason);
        return;
    }
    // A new file is announced for opening; a new folder is not.
    if (!folder) emit fileActivated(path);
}

void ExplorerPane::rename_path(const QString &path_arg)
{
    const QString title = QStringLiteral("이름 바꾸기");
    if (path_arg.isEmpty() || !file_ops::entry_exists(path_arg)) return;
    const QString path = file_ops::normal(path_arg);
    // Both sides are in normal form, so plain comparison works. The root is refused because m_root
    // and the tree's root index would go on naming the old path.
    if (path == m_root) return;
    const QFileInfo info(path);
    const QString parent = file_ops::normal(info.absolutePath());
    const auto answer = prompts().text_input(this, title, QStringLiteral("새 이름\n(%1)").arg(parent), info.fileName());
    const QString name = answer ? answer->trimmed() : QString();
    if (name.isEmpty() || name == info.fileName()) return;
    if (file_ops::has_bad_chars(name)) return bad_name(this, title);
    const QString target = file_ops::normal(parent + QDir::separator() + name);
    if (file_ops::name_taken(path, target)) {
        prompts().notice(this, QMessageBox::Warning, title, kTaken);
        return;
    }
    const QString reason = file_ops::rename_entry(path, target);
    if (!reason.isEmpty()) {
        prompts().notice(this, QMessageBox::Warning, title, QStringLiteral("이름을 바꾸지 못했습니다.\n") + reason);
        return;
    }
    // Reached only after the rename succeeded, so listeners never follow a path that did not
    // change.
    emit pathRenamed(path, target);
}

void ExplorerPane::trash_path(const QString &path_arg)
{
    const QString title = QStringLiteral("휴지통으로 이동");
    // The Delete shortcut passes selected_path(), which is empty without a selection; that ends
    // here without a question.
    if (path_arg.isEmpty() || !file_ops::entry_exists(path_arg)) return;
    const QString path = file_ops::normal(path_arg);
    if (!prompts().confirm(this, QMessageBox::Question, title, QStringLiteral("휴지통으로 옮길까요?\n") + path,
                           QMessageBox::No))
        return;
    if (!file_ops::move_to_trash(path)) {
        prompts().notice(this, QMessageBox::Warning, title,
                         QStringLiteral("옮기지 못했습니다.\n권한이 없거나 다른 프로그램이 사용 중일 수 있습니다."));
        return;
    }
    emit pathRemoved(path);
}

void ExplorerPane::reveal(const QString &path) { platform::show_in_folder(file_ops::normal(path)); }

void ExplorerPane::open_default(const QString &path)
{
    if (confirm_risky_open(this, path)) open_local(path);
}

void ExplorerPane::onActivated(const QModelIndex &index)
{
    // Folders are left to the tree, which opens and closes them on a double click by itself.
    if (index.isValid() && !model->isDir(index)) emit fileActivated(file_ops::normal(model->filePath(index)));
}

// Builds the menu without showing it; the caller runs and deletes it. Without an entry at `path`
// only the two creating actions appear.
QMenu *ExplorerPane::context_menu(const QString &path)
{
    auto *menu = new QMenu(this);
    const bool entry = !path.isEmpty() && file_ops::entry_exists(path);
    const bool folder = entry && QFileInfo(path).isDir();
    if (entry && !folder) {
        menu->addAction(QStringLiteral("편집기에서 열기"), this, [this, path] { emit fileActivated(path); });
        menu->addAction(QStringLiteral("기본 프로그램으로 열기"), this, [this, path] { open_default(path); });
    }
    if (folder) menu->addAction(QStringLiteral("작업 폴더로 지정"), this, [this, path] { set_root(path); });
    // These two take their folder from the selection, not from `path`, which is why the context
    // menu handler first makes the clicked row current.
    menu->addAction(QStringLiteral("새 파일…"), this, &ExplorerPane::new_file);
    menu->addAction(QStringLiteral("새 폴더…"), this, &ExplorerPane::new_folder);
    if (entry) {
        menu->addSeparator();
        // The text after the tab is just shown as a key hint; the keys themselves are bound by the
        // shortcuts made in the constructor.
        menu->addAction(QStringLiteral("이름 바꾸기\tF2"), this, [this, path] { rename_path(path); });
        menu->addAction(QStringLiteral("경로 복사"), this,
                        [path] { QGuiApplication::clipboard()->setText(file_ops::normal(path)); });
        menu->addAction(QStringLiteral("Windows 탐색기에서 보기"), this, [this, path] { reveal(path); });
        menu->addSeparator();
        menu->addAction(QStringLiteral("휴지통으로 이동\tDel"), this, [this, path] { trash_path(path); });
    }
    return menu;
}

void ExplorerPane::clearViewCheck()
{
    m_checks.clear();
    m_shown.clear();
    // -1 says that no folder is partly read; _poll_apply() and checkViews() both go by it.
    m_checkRow = -1;
}

// Compares the model's rows with the latest listing for each queued folder and rebuilds the tree
// at the first mismatch. A negative budget runs to the end in one call; otherwise the work stops
// when the time is used up and the timer carries on from m_checkRow.
void ExplorerPane::checkViews(int budget_ms)
{
    QElapsedTimer clock;
    clock.start();
    if (!m_checks.isEmpty()) ++view_check_turns;
    while (!m_checks.isEmpty()) {
        const QString folder = m_checks.first();
        const QModelIndex index = model->index(model_path(folder));
        const QSet<QString> listed = _listing.value(folder);
        // Not read into the model yet, or its rows differ in number: nothing to read out.
        bool matches = !index.isValid() || model->canFetchMore(index);
        if (!matches && model->rowCount(index) == listed.size()) {
            // The model moved rows since the check began: what was read may be stale.
            if (m_checkRow < 0 || m_checkMoves != m_modelMoves) {
                m_shown.clear();
                m_checkRow = 0;
                m_checkMoves = m_modelMoves;
            }
            const int n = model->rowCount(index);
            while (m_checkRow < n) {
                m_shown.insert(model->fileName(model->index(m_checkRow++, 0, index)));
                // The clock is read once per 1024 rows to keep the loop cheap: with 5000 rows,
                // after 1024, 2048, 3072 and 4096. The folder stays first in m_checks, so the next
                // slice finds it again.
                if (budget_ms >= 0 && (m_checkRow & 1023) == 0 && clock.elapsed() >= budget_ms) {
                    if (!m_checkTimer.isActive()) m_checkTimer.start();
                    return;
                }
            }
            // Equal counts are not enough: a renamed entry leaves the number as it was, so the
            // names are compared too.
            matches = m_shown == listed;
        }
        m_checks.removeFirst();
        m_shown.clear();
        m_checkRow = -1;
        if (!matches) {
            // refresh() empties m_checks through setModel(), and the new model reads every folder
            // anew, so the remaining checks are moot and the loop must not go on.
            refresh();
            return;
        }
    }
}

// A poll's folders with what was known of them, and what the worker found: only the
// stamps that moved and the listings that changed come back.
struct ExplorerPane::PollJob {
    QStringList folders;
    QHash<QString, Stamp> stamps;
    QHash<QString, QSet<QString>> listing;
    double now = 0;
    // The fields the worker writes. The GUI thread reads them only once run() has ended, which it
    // learns from the queued call or from `done`.
    QHash<QString, Stamp> stampsOut;
    QStringList gone;  // no folder any more
    QHash<QString, QSet<QString>> listed;
    QStringList changed;  // listed before, and differently now
    QSemaphore done;
    bool applied = false;

    void run()
    {
        for (const QString &folder : std::as_const(folders)) {
            Stamp stamp;
            if (!folder_stamp(folder, stamp)) {
                // Only the stamp is forgotten later, not the listing: a folder that comes back
                // with other names then counts as changed.
                gone << folder;
                continue;
            }
            const auto known = stamps.constFind(folder);
            if (known != stamps.cend() && known->same(stamp)) {
                // Nothing changed since a listing that a later change would have moved.
                if (known->trusted && listing.contains(folder)) continue;
                Stamp kept = *known;
                // A stamp first seen at 10 s may hide a second change within the same clock step,
                // so the folder is listed again at 12 s. From then on the stamp is trusted, and
                // the poll at 14 s skips the listing.
                if (now - kept.seen >= kStampGranule) kept.trusted = true;
                stampsOut.insert(folder, kept);
            } else {
                stamp.seen = now;
                stampsOut.insert(folder, stamp);
            }
            // An unreadable folder keeps its last listing; an empty one in its place would look as
            // if everything had been deleted.
            if (!QFileInfo(folder).isReadable()) continue;
            QSet<QString> names = entry_names(folder);
            const auto before = listing.constFind(folder);
            if (before != listing.cend() && *before == names) continue;
            // A first listing has nothing to differ from, so it is stored without counting as a
            // change.
            if (before != listing.cend()) changed << folder;
            listed.insert(folder, std::move(names));
        }
    }
};

void ExplorerPane::_poll_dirs()
{
    // One job at a time: while a slow listing runs, further ticks are skipped instead of piling up
    // on the pool.
    if (!isVisible() || m_pollJob) return;
    auto job = std::make_shared<PollJob>();
    if (!m_root.isEmpty()) job->folders << m_root;
    QStringList open(_expanded.begin(), _expanded.end());
    // The set has no stable order. Sorted, the same first 40 folders are taken at each poll, so
    // their stamps and listings stay comparable.
    std::sort(open.begin(), open.end());
    int taken = 0;
    for (const QString &p : open) {
        if (taken == kPolledExpanded) break;
        if (p == m_root) continue;
        job->folders << p;
        ++taken;
    }
    // Copies share their data: the worker reads them while this thread goes on.
    job->stamps = _stamps;
    job->listing = _listing;
    // One time serves the whole poll: stamps and settling are measured from its start, however
    // long the worker takes.
    job->now = monotonic();
    m_pollJob = job;
    // Listing a folder of many thousand entries takes seconds: never on this thread.
    QPointer<ExplorerPane> self(this);
    // The lambda shares ownership of the job, so it outlives a pane closed meanwhile. `self` is
    // looked at only in the inner call, back on the GUI thread.
    QThreadPool::globalInstance()->start([job, self] {
        job->run();
        // Released before the call is queued: _poll_wait() blocks the very thread that would run
        // that call, so it can be woken only this way.
        job->done.release();
        QMetaObject::invokeMethod(
            qApp,
            [job, self] {
                // When _poll_wait() has already applied the job, m_pollJob is empty or holds a
                // later one, and this late call does nothing.
                if (self && self->m_pollJob == job) self->_poll_apply(*job);
            },
            Qt::QueuedConnection);
    });
}

void ExplorerPane::_poll_wait()
{
    if (!m_pollJob) return;
    // A reference of its own, since _poll_apply() resets m_pollJob while still using the job.
    const std::shared_ptr<PollJob> job = m_pollJob;
    job->done.acquire();
    // Gives the permit back, so that `done` goes on saying that the job has finished.
    job->done.release();
    _poll_apply(*job);
    // No time limit here: when this returns, the queued checks are finished as well.
    checkViews(-1);
}

void ExplorerPane::_poll_apply(PollJob &job)
{
    if (job.applied) return;
    job.applied = true;
    // Lets the next tick start a new job.
    m_pollJob.reset();
    // Only what moved: a quiet folder of 200,000 entries costs nothing here.
    for (const QString &folder : std::as_const(job.gone)) _stamps.remove(folder);
    for (auto it = job.stampsOut.cbegin(); it != job.stampsOut.cend(); ++it) _stamps.insert(it.key(), it.value());
    // A new change overwrites the time of the one before, so a folder that keeps changing is put
    // off until it rests.
    for (const QString &folder : std::as_const(job.changed)) _pending.insert(folder, job.now);
    for (auto it = job.listed.cbegin(); it != job.listed.cend(); ++it) _listing.insert(it.key(), it.value());

    const double now = job.now;
    const QStringList pending = _pending.keys();
    for (const QString &folder : pending) {
        // A change found at 10 s waits, as 0 is less than 1.5. At the poll of 12 s it is due,
        // unless that poll found another change and set the time to 12.
        if (now - _pending.value(folder) < kSettleSeconds) continue;
        _pending.remove(folder);
        if (!m_checks.contains(folder)) m_checks << folder;
    }
    // A check that is partly done goes on by its own timer and will reach the folders just added
    // at the end of the queue.
    if (m_checkRow < 0) checkViews(check_slice_ms);
}
