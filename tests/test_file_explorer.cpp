// The file explorer as a user meets it: drops from outside and from the world-model
// panels, moves inside the tree, new files and folders, renames, the trash, the
// context menu, the root buttons and the folder poll.
#include <QtTest>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileSystemModel>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QStatusBar>
#include "base/world/entity_payload.h"
#include "ui/common/ui_text.h"
#include "ui/theme/theme.h"
#include "ui/workspace/file_explorer.h"
#include "base/workspace/file_ops.h"
#include "ui/workspace/pane_header.h"
#include "fake_prompts.h"
#include "testutil.h"
#include <memory>

namespace {

// Catches what would go to the desktop's URL opener.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Holds the URLs in order of arrival; an empty list means that nothing went straight to the
    // desktop.
    QList<QUrl> opened;
public slots:
    // `QDesktopServices` calls this by its name, given as a string, so it has to stay an invokable
    // slot that takes one `QUrl`.
    void open(const QUrl &url) { opened << url; }
};

// Turns separators into "--", so that the order and the grouping of a menu can be compared as one
// list of strings.
QStringList action_texts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return out;
}

// Matches the whole text, including a tab and shortcut if the entry has them, and gives null when
// nothing matches. The callers use the result unchecked, so pass a text that the menu has.
QAction *action(const QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

// Fixture for the explorer pane. `init` and `cleanup` run around each slot and each data row, so
// rows share no files. A slot usually lays out its files with `make`, then calls `build`, then
// acts on the pane. By habit `work` is the root shown in the tree, and `outside` holds files that
// come from elsewhere.
class TestFileExplorer : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // Stands in for the dialogs: it records what was asked in `asked` and answers from `answers`,
    // `on_text` or `on_folder`. A slot therefore never waits for a person.
    std::unique_ptr<FakePrompts> m_fake;
    std::unique_ptr<QMainWindow> m_win;
    // Belongs to `m_win` as its central widget, so it dangles once the window is gone and must not
    // be deleted separately.
    ExplorerPane *m_pane = nullptr;
    std::unique_ptr<ScopedHome> m_home;

    // Gives a path inside the temporary folder without checking that it exists, so it also serves
    // for targets and absent files.
    QString at(const QString &rel) const { return m_dir->filePath(rel); }
    void make(const QString &rel, const QByteArray &bytes = "x")
    {
        // The parent folders come first, because opening a file for writing does not create them.
        QDir().mkpath(QFileInfo(at(rel)).absolutePath());
        write_all(at(rel), bytes);
    }
    // Just the message boxes among the prompts. Questions for a name appear in `asked` but not
    // here, which lets a slot tell a warning from the question before it.
    QList<FakePrompts::Asked> boxes() const { return m_fake->boxes(); }
    // The pane on `root`, in a shown main window (for the status bar).
    void build(const QString &root)
    {
        // A second `build` replaces the window, and the old pane goes with it, so indexes and
        // pointers taken from the old pane are void.
        m_win = std::make_unique<QMainWindow>();
        m_pane = new ExplorerPane(root);
        m_win->setCentralWidget(m_pane);
        m_win->resize(420, 700);
        m_win->show();
        // The rows need a real layout before `visualRect` can be used for drop positions. A
        // failing check here returns from this helper alone, not from the slot that called it.
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
    }
    // The tree row of a path, once the model has loaded it, its folders opened.
    QModelIndex row_of(const QString &path)
    {
        const QString parent = QFileInfo(path).absolutePath();
        // Opens the folders from the top down through recursion. With root `work`, asking for
        // `work/sub/deep` first finds and expands `work/sub`, whose parent is the root, so the
        // recursion ends there.
        if (!m_pane->root().isEmpty() && parent != m_pane->root() && parent.startsWith(m_pane->root()))
            m_pane->tree->expand(row_of(parent));
        QModelIndex i;
        // On a timeout the macro does a bare `return;`, which a function returning an index cannot
        // contain. The void lambda takes that return; the outer function then goes on and may hand
        // back an invalid index.
        [&] {
            // The model reads folders in the background, so the index turns up some time later.
            // Its rectangle is tested too, since an index can exist before the view has laid out
            // its row.
            QTRY_VERIFY_WITH_TIMEOUT((i = m_pane->model->index(QDir::fromNativeSeparators(path))).isValid()
                                         && m_pane->tree->visualRect(i).isValid(),
                                     15000);
        }();
        return i;
    }
    // In viewport coordinates, the same that `drop` expects.
    QPoint centre(const QModelIndex &i) const { return m_pane->tree->visualRect(i).center(); }
    // A drag from elsewhere over and onto the tree at `pos`; whether it was taken.
    bool drop(QMimeData *data_arg, const QPoint &pos, Qt::DropAction *shown = nullptr)
    {
        // Takes ownership, because the drag events merely point at the data. It is freed when this
        // returns, so callers hand over a fresh object each time.
        std::unique_ptr<QMimeData> owned(data_arg);
        const QMimeData *data = owned.get();
        QWidget *vp = m_pane->tree->viewport();
        // The events go to the viewport, since that is where an item view receives its drags. They
        // follow the order of a real drag: enter, move, drop. Each offers both copy and move,
        // which leaves the choice to the pane.
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        // Read before the acceptance test, so the caller gets the action even for a refused drag.
        if (shown) *shown = move.dropAction();
        // A real drag would not be dropped where the last move was refused, so no drop event is
        // sent either.
        if (!move.isAccepted()) return false;
        QDropEvent dropEv(QPointF(pos), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &dropEv);
        return dropEv.isAccepted();
    }
    // The caller owns the result; in practice it goes straight into `drop`, which frees it.
    QMimeData *urls(const QStringList &paths)
    {
        auto *d = new QMimeData;
        QList<QUrl> list;
        for (const QString &p : paths) list << QUrl::fromLocalFile(p);
        d->setUrls(list);
        return d;
    }

    // One poll as the timer starts it, waited for without running the event loop.
    void poll()
    {
        // With no events running between the two calls, the file model cannot take in a change
        // from disk meanwhile. That lets a slot decide whether the poll or the view learns of it
        // first.
        m_pane->_poll_dirs();
        m_pane->_poll_wait();
    }

private slots:
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init()
    {
        // The folder has to be made first, as the test's home and `work` both lie inside it.
        m_dir = std::make_unique<QTemporaryDir>();
        m_fake = std::make_unique<FakePrompts>();
        m_home = std::make_unique<ScopedHome>(at("home"));  // the trash of the test's own home
        QDir().mkpath(at("work"));
    }
    void cleanup()
    {
        // Goes against the order of dependence: the window with the pane first, then the prompts
        // and the home, and last the folder on disk that held the home.
        m_win.reset();
        m_pane = nullptr;
        m_fake.reset();
        m_home.reset();
        m_dir.reset();
    }

    void startsOnAnExistingRootOnly()
    {
        build(at("work"));
        QCOMPARE(m_pane->root(), at("work"));
        QCOMPARE(m_pane->root_label->toolTip(), ui_text::plain_tip("📁 " + at("work")));
        QCOMPARE(m_pane->header->title_label()->text(), QString("탐색기"));
        m_win.reset();
        // A start folder that does not exist leaves the root empty, which the label shows as all
        // drives.
        build(at("gone"));
        QCOMPARE(m_pane->root(), QString());
        QCOMPARE(m_pane->root_label->text(), QString("🖥 내 PC"));
        // Hidden entries are listed too.
        make("work/.hidden");
        m_pane->set_root(at("work"));
        row_of(at("work/.hidden"));
        // In `QFileSystemModel` column 1 is the size and column 3 the change time.
        QVERIFY(m_pane->tree->isColumnHidden(1) && m_pane->tree->isColumnHidden(3));
    }

    void dropFromOutsideNeverOverwrites()
    {
        make("work/target/a.txt", "old");
        // With the plain name and number 2 both taken, the copy has to go on to "a (3).txt".
        make("work/target/a (2).txt", "old2");
        make("outside/a.txt", "new");
        build(at("work"));
        // Starts on a value the test does not expect, so a helper that left it alone would fail
        // the comparison.
        Qt::DropAction shown = Qt::IgnoreAction;
        QVERIFY(drop(urls({at("outside/a.txt")}), centre(row_of(at("work/target"))), &shown));
        // Move was offered as well; for a file from outside the pane settles on copy, and the
        // source is still there afterwards.
        QCOMPARE(shown, Qt::CopyAction);
        QTRY_COMPARE_WITH_TIMEOUT(read_all(at("work/target/a (3).txt")), QByteArray("new"), 15000);
        QCOMPARE(read_all(at("work/target/a.txt")), QByteArray("old"));
        QCOMPARE(read_all(at("outside/a.txt")), QByteArray("new"));
        // The status text names the file as it was stored, with its number, not as it was dragged.
        QCOMPARE(m_win->statusBar()->currentMessage(),
                 QString("'a (3).txt'을(를) %1 에 복사했습니다").arg(at("work/target")));
    }

    void dropTargets()
    {
        make("work/sub/in.txt");
        make("work/top.txt");
        make("outside/b.txt", "b");
        make("outside/c.txt", "c");
        build(at("work"));
        // Onto a file: into its folder.
        QVERIFY(drop(urls({at("outside/b.txt")}), centre(row_of(at("work/sub/in.txt")))));
        QCOMPARE(m_pane->selected_path(), at("work/sub/in.txt"));  // the entry under the drag
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(at("work/sub/b.txt")), 15000);
        // Below every entry: into the root.
        const QPoint empty(10, m_pane->tree->viewport()->height() - 5);
        // Makes sure that the point is really below the rows; over an entry, the next drop would
        // test another case.
        QVERIFY(!m_pane->tree->indexAt(empty).isValid());
        QVERIFY(drop(urls({at("outside/c.txt")}), empty));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(at("work/c.txt")), 15000);
        // Nothing that exists: refused.
        QVERIFY(!drop(urls({at("outside/none.txt")}), empty));
        // All drives, on no entry: no destination.
        m_pane->show_all_drives();
        // The same file was accepted above, so this refusal comes from the place: no entry lies
        // under the point and no root can stand in.
        QVERIFY(!drop(urls({at("outside/b.txt")}), empty));
    }

    void dropOfAWorldModelFileItem()
    {
        // The file is there just so that `dest` exists as a folder to drop on.
        make("work/dest/keep.txt");
        make("outside/report.pdf", "%PDF");
        build(at("work"));
        // The panel's payload alone, without URLs: its path is copied.
        auto *data = new QMimeData;
        QVariantMap item{{"id", 1}, {"kind", "what"}, {"name", "보고서"}, {"path", at("outside/report.pdf")}};
        data->setData(MIME_ENTITY, payload_json(item_payload(item)));
        QVERIFY(drop(data, centre(row_of(at("work/dest")))));
        // The copy takes its name from the path in the payload, not from the item's display name.
        QTRY_COMPARE_WITH_TIMEOUT(read_all(at("work/dest/report.pdf")), QByteArray("%PDF"), 15000);
    }

    void moveInsideReportsRenamesAndRefusesFolderIntoItself()
    {
        make("work/a.txt", "a");
        make("work/b.txt", "b");
        make("work/folder/sub/x.txt");
        make("work/other/a.txt", "taken");
        build(at("work"));
        QSignalSpy renamed(m_pane, &ExplorerPane::pathRenamed);
        // The folder in the middle cannot go into its own subfolder, yet the file after it is
        // still moved: one refused item does not stop the rest. The result lists the names that
        // arrived.
        const QStringList done =
            m_pane->transfer({at("work/a.txt"), at("work/folder"), at("work/b.txt")}, at("work/folder/sub"), true);
        QCOMPARE(done, (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(renamed.size(), 2);
        // The signal carries the old path first and the new path second, once per moved entry.
        QCOMPARE(renamed[0], (QVariantList{at("work/a.txt"), at("work/folder/sub/a.txt")}));
        const auto warn = boxes();
        // Failures are gathered into one box for the whole transfer instead of one per item.
        QCOMPARE(warn.size(), 1);
        QCOMPARE(warn[0].title, QString("파일 이동"));
        QCOMPARE(warn[0].text,
                 QString("다음 항목은 처리하지 못했습니다.\n\nfolder: 폴더를 자기 안으로 옮길 수 없습니다"));
        // The message names the first item and counts the others: two were moved, so it says one
        // more.
        QCOMPARE(m_win->statusBar()->currentMessage(),
                 QString("'a.txt' 외 1개을(를) %1 에 옮겼습니다").arg(at("work/folder/sub")));
        // Onto its own folder: nothing at all.
        m_fake->clear();
        renamed.clear();
        // A move to where the file already lies gives no signal and no prompt, and above all no
        // numbered duplicate.
        QVERIFY(m_pane->transfer({at("work/folder/sub/a.txt")}, at("work/folder/sub"), true).isEmpty());
        QVERIFY(renamed.isEmpty());
        QVERIFY(m_fake->asked.isEmpty());
        // A taken name gets a number.
        QCOMPARE(m_pane->transfer({at("work/folder/sub/a.txt")}, at("work/other"), true), QStringList{"a (2).txt"});
        // The file that held the name keeps its content; the newcomer is the one that gets the
        // number.
        QCOMPARE(read_all(at("work/other/a.txt")), QByteArray("taken"));
    }

    void copyOfThreeNamesTheFirstAndCountsTheRest()
    {
        for (const char *n : {"1.txt", "2.txt", "3.txt"}) make(QString("outside/") + n);
        build(at("work"));
        QCOMPARE(
            m_pane->transfer({at("outside/1.txt"), at("outside/2.txt"), at("outside/3.txt")}, at("work"), false).size(),
            3);
        // Three items copied: the first is named and the remaining two are counted.
        QCOMPARE(m_win->statusBar()->currentMessage(),
                 QString("'1.txt' 외 2개을(를) %1 에 복사했습니다").arg(at("work")));
        QVERIFY(m_fake->asked.isEmpty());
    }

    // The disk steps run on another thread, and the interface thread goes on
    // handling its events meanwhile: a step waits for one that is posted before it.
    void copiesAndMovesRunOffTheInterfaceThread_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("copy") << false;
        QTest::newRow("move") << true;
    }
    void copiesAndMovesRunOffTheInterfaceThread()
    {
        QFETCH(bool, move);
        // Notes the thread of each rename and file copy, then lets the base class do the real work
        // on disk.
        struct SeenFs : file_ops::FileSystem {
            QMutex lock;
            // Filled from whichever thread runs the steps, so additions are made under `lock`.
            QList<QThread *> threads;
            QSemaphore ticked;
            bool ticked_first = true;
            void seen()
            {
                // Waits until the interface thread has handled the timer posted before the
                // transfer. If the transfer blocked that thread, the permit would not come, the
                // wait would end after 30 seconds and `ticked_first` would turn false. The lock is
                // taken afterwards, so no thread sleeps while holding it.
                const bool t = ticked.tryAcquire(1, 30000);
                QMutexLocker hold(&lock);
                ticked_first = ticked_first && t;
                // Gives the permit back, so that the single release by the timer lets all later
                // steps through at once.
                if (t) ticked.release();
                threads << QThread::currentThread();
            }
            std::error_code rename(const QString &from, const QString &to) override
            {
                seen();
                return FileSystem::rename(from, to);
            }
            std::error_code copy_file(const QString &from, const QString &to) override
            {
                seen();
                return FileSystem::copy_file(from, to);
            }
        } fs;
        make("outside/a.txt", "a");
        make("outside/dir/b.txt", "b");
        build(at("work"));
        // The pane keeps a plain pointer to a local object, so it is set back to null before the
        // slot ends.
        m_pane->file_system = &fs;
        // Posted before the transfer but run only once events are handled, which has to happen
        // while `transfer` is still under way.
        QTimer::singleShot(0, m_pane, [&fs] { fs.ticked.release(); });
        QSignalSpy renamed(m_pane, &ExplorerPane::pathRenamed);
        QCOMPARE(m_pane->transfer({at("outside/a.txt"), at("outside/dir")}, at("work"), move),
                 (QStringList{"a.txt", "dir"}));
        QVERIFY(!fs.threads.isEmpty());
        // Read without the lock, as the transfer has returned and its steps are done.
        QVERIFY(!fs.threads.contains(QThread::currentThread()));
        QVERIFY(fs.ticked_first);
        QCOMPARE(read_all(at("work/a.txt")), QByteArray("a"));
        QCOMPARE(read_all(at("work/dir/b.txt")), QByteArray("b"));
        QCOMPARE(QFileInfo::exists(at("outside/a.txt")), !move);
        // One signal per entry that was asked for: the file inside `dir` moves along without one
        // of its own. A copy renames nothing and so sends none.
        QCOMPARE(renamed.size(), move ? 2 : 0);
        QCOMPARE(m_win->statusBar()->currentMessage(),
                 QString("'a.txt' 외 1개을(를) %1 에 %2").arg(at("work"), move ? "옮겼습니다" : "복사했습니다"));
        QVERIFY(m_fake->asked.isEmpty());
        m_pane->file_system = nullptr;
    }

    // Rows for the two "new" buttons. An empty `made` means that nothing may appear on disk, with
    // or without a warning.
    void newEntries_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("warning");  // empty: made
        QTest::addColumn<QString>("made");
        const QString bad = file_ops::bad_name_text();
        const QString taken = "같은 이름의 파일이나 폴더가 이미 있습니다.";
        // The blanks around the name are trimmed, so the file on disk has none.
        QTest::newRow("file") << false << "  메모.md  "
                              << ""
                              << "work/sel/메모.md";
        QTest::newRow("folder") << true << "자료"
                                << ""
                                << "work/sel/자료";
        QTest::newRow("file colon") << false << "a:b.md" << bad << "";
        QTest::newRow("folder bar") << true << "a|b" << bad << "";
        // Names clash across kinds: a folder blocks a file of the same name, and a file blocks a
        // folder.
        QTest::newRow("file taken by folder") << false << "inner" << taken << "";
        QTest::newRow("folder taken by file") << true << "note.txt" << taken << "";
        // A blank answer counts as giving up, so there is no warning and no new entry.
        QTest::newRow("blank") << false << "   "
                               << ""
                               << "";
    }
    void newEntries()
    {
        QFETCH(bool, folder);
        QFETCH(QString, answer);
        QFETCH(QString, warning);
        QFETCH(QString, made);
        make("work/sel/note.txt");
        QDir().mkpath(at("work/sel/inner"));
        build(at("work"));
        // A selected file: the new entry goes beside it.
        m_pane->tree->setCurrentIndex(row_of(at("work/sel/note.txt")));
        QCOMPARE(m_pane->target_folder(), at("work/sel"));
        QSignalSpy activated(m_pane, &ExplorerPane::fileActivated);
        // Hands back the answer just as typed; trimming and checking are left to the pane.
        m_fake->on_text = [&](const FakePrompts::Asked &) { return std::optional<QString>(answer); };
        (folder ? m_pane->btn_new_folder : m_pane->btn_new_file)->click();
        // The first prompt is the question for the name; a warning, if there is one, comes after
        // it.
        const FakePrompts::Asked asked = m_fake->asked.first();
        QCOMPARE(asked.title, folder ? QString("새 폴더") : QString("새 파일"));
        QCOMPARE(asked.text, (folder ? QString("폴더 이름\n(%1)") : QString("파일 이름\n(%1)")).arg(at("work/sel")));
        QCOMPARE(asked.choices, QStringList{folder ? "새 폴더" : "새 문서.md"});
        const auto warn = boxes();
        QCOMPARE(warn.isEmpty() ? QString() : warn[0].text, warning);
        // `sel` starts with two entries, `note.txt` and `inner`, so a third one shows that
        // something was made.
        QCOMPARE(QDir(at("work/sel")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
                 made.isEmpty() ? 2 : 3);
        if (!made.isEmpty()) {
            QCOMPARE(QFileInfo(at(made)).isDir(), folder);
            // A new file is activated at once, while a new folder is just created.
            QCOMPARE(activated.size(), folder ? 0 : 1);
            if (!folder) QCOMPARE(activated[0][0].toString(), at(made));
        }
    }

    void newFileWithoutAFolderSaysSo()
    {
        build(QString());
        m_pane->tree->clearSelection();
        m_pane->btn_new_file->click();
        // The notice is the sole prompt: without a destination the pane does not ask for a name
        // first.
        QCOMPARE(m_fake->asked.size(), 1);
        QCOMPARE(m_fake->asked[0].title, QString("새 파일"));
        QCOMPARE(m_fake->asked[0].text, QString("먼저 작업 폴더를 열거나 폴더를 선택하세요."));
    }

    void renames_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("renamedTo");  // empty: not renamed
        // On a file system that ignores case, the new name already leads to the file itself, and
        // that must not count as taken.
        QTest::newRow("case only") << "README.md"
                                   << ""
                                   << "README.md";
        QTest::newRow("new name trimmed") << " 안내.md "
                                          << ""
                                          << "안내.md";
        QTest::newRow("colon") << "a:b.md" << file_ops::bad_name_text() << "";
        QTest::newRow("taken") << "other.md"
                               << "같은 이름의 파일이나 폴더가 이미 있습니다."
                               << "";
        QTest::newRow("taken by an empty folder") << "empty"
                                                  << "같은 이름의 파일이나 폴더가 이미 있습니다."
                                                  << "";
        // An answer equal to the old name ends quietly, without a warning and without a rename
        // signal.
        QTest::newRow("unchanged") << "readme.md"
                                   << ""
                                   << "";
        QTest::newRow("blank") << "  "
                               << ""
                               << "";
    }
    void renames()
    {
        QFETCH(QString, answer);
        QFETCH(QString, warning);
        QFETCH(QString, renamedTo);
        make("work/readme.md", "r");
        make("work/other.md", "o");
        QDir().mkpath(at("work/empty"));
        build(at("work"));
        QSignalSpy renamed(m_pane, &ExplorerPane::pathRenamed);
        m_fake->on_text = [&](const FakePrompts::Asked &) { return std::optional<QString>(answer); };
        m_pane->rename_path(at("work/readme.md"));
        QCOMPARE(m_fake->asked[0].title, QString("이름 바꾸기"));
        QCOMPARE(m_fake->asked[0].text, QString("새 이름\n(%1)").arg(at("work")));
        QCOMPARE(m_fake->asked[0].choices, QStringList{"readme.md"});
        const auto warn = boxes();
        // Compares both ways: rows with an empty `warning` must show no box at all.
        QCOMPARE(warn.isEmpty() ? QString() : warn[0].text, warning);
        if (renamedTo.isEmpty()) {
            QVERIFY(renamed.isEmpty());
            QCOMPARE(read_all(at("work/readme.md")), QByteArray("r"));
        } else {
            QCOMPARE(renamed.size(), 1);
            QCOMPARE(renamed[0], (QVariantList{at("work/readme.md"), at("work/") + renamedTo}));
            QCOMPARE(read_all(at("work/") + renamedTo), QByteArray("r"));
        }
        // Checked for every row, since a rename over a taken name could otherwise cost the
        // neighbour its content.
        QCOMPARE(read_all(at("work/other.md")), QByteArray("o"));
        QVERIFY(QFileInfo(at("work/empty")).isDir());
        // The root itself is never renamed.
        m_fake->clear();
        m_pane->rename_path(at("work"));
        // Not even the question appears for the root.
        QVERIFY(m_fake->asked.isEmpty());
    }

    void keys()
    {
        make("work/k.txt");
        build(at("work"));
        QApplication::setActiveWindow(m_win.get());
        // Keyboard focus, and with it the shortcuts, depends on the window being active.
        QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
        m_pane->tree->setFocus();
        m_pane->tree->setCurrentIndex(row_of(at("work/k.txt")));
        QTest::keyClick(m_pane->tree, Qt::Key_F2);
        QCOMPARE(m_fake->titles(), QStringList{"이름 바꾸기"});
        QTest::keySequence(m_pane->tree, QKeySequence::Delete);
        QCOMPARE(m_fake->titles().last(), QString("휴지통으로 이동"));
        QVERIFY(QFile::exists(at("work/k.txt")));  // the fake says No
        // A refresh replaces the model object, so comparing pointers shows whether F5 reached the
        // pane from a button that had no part in it.
        QFileSystemModel *before = m_pane->model;
        QTest::keyClick(m_pane->btn_refresh, Qt::Key_F5);  // anywhere in the pane
        QVERIFY(m_pane->model != before);
        // The selection comes back once the new model has loaded the row, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->selected_path(), at("work/k.txt"), 15000);
    }

    void trashAsksFirst()
    {
        make("work/old.txt");
        make("work/olddir/in.txt");
        build(at("work"));
        QSignalSpy removed(m_pane, &ExplorerPane::pathRemoved);
        // Answers are queued in the order of the questions; this one declines, so neither the file
        // nor the signal may move.
        m_fake->answers = {QMessageBox::No};
        m_pane->trash_path(at("work/old.txt"));
        QCOMPARE(m_fake->asked[0].title, QString("휴지통으로 이동"));
        QCOMPARE(m_fake->asked[0].text, "휴지통으로 옮길까요?\n" + at("work/old.txt"));
        QVERIFY(QFile::exists(at("work/old.txt")));
        QVERIFY(removed.isEmpty());

        m_fake->answers = {QMessageBox::Yes, QMessageBox::Yes};
        m_pane->trash_path(at("work/old.txt"));
        // The slash at the end must not reach the signal, whose receivers compare paths without
        // it.
        m_pane->trash_path(at("work/olddir") + "/");
        QCOMPARE(removed.size(), 2);
        QCOMPARE(removed[0][0].toString(), at("work/old.txt"));
        QCOMPARE(removed[1][0].toString(), at("work/olddir"));
        QVERIFY(!QFile::exists(at("work/old.txt")));
        // The desktop trash keeps an entry under `files` and a record of it under `info`, and both
        // lie in the test's own home.
        QVERIFY(QFile::exists(m_home->trash() + "/info/old.txt.trashinfo"));
        QVERIFY(QFile::exists(m_home->trash() + "/files/olddir/in.txt"));
    }

    void contextMenus()
    {
        make("work/file.txt");
        QDir().mkpath(at("work/dir"));
        build(at("work"));
        // The caller owns the returned menu. It is not shown here; the entries are triggered
        // directly.
        std::unique_ptr<QMenu> onFile(m_pane->context_menu(at("work/file.txt")));
        QCOMPARE(action_texts(onFile.get()), (QStringList{"편집기에서 열기", "기본 프로그램으로 열기", "새 파일…",
                                                          "새 폴더…", "--", "이름 바꾸기\tF2", "경로 복사",
                                                          "Windows 탐색기에서 보기", "--", "휴지통으로 이동\tDel"}));
        std::unique_ptr<QMenu> onDir(m_pane->context_menu(at("work/dir")));
        // Only the entries that differ at the top are compared for a folder.
        QCOMPARE(action_texts(onDir.get()).mid(0, 3), (QStringList{"작업 폴더로 지정", "새 파일…", "새 폴더…"}));
        std::unique_ptr<QMenu> onNothing(m_pane->context_menu(QString()));
        QCOMPARE(action_texts(onNothing.get()), (QStringList{"새 파일…", "새 폴더…"}));

        QSignalSpy activated(m_pane, &ExplorerPane::fileActivated);
        action(onFile.get(), "편집기에서 열기")->trigger();
        QCOMPARE(activated.size(), 1);
        action(onFile.get(), "경로 복사")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), at("work/file.txt"));
        // Watches from here on, so the count covers the folder entry alone.
        QSignalSpy root(m_pane, &ExplorerPane::rootChanged);
        action(onDir.get(), "작업 폴더로 지정")->trigger();
        QCOMPARE(root.size(), 1);
        QCOMPARE(m_pane->root(), at("work/dir"));
    }

    void defaultProgramAsksOnlyForExecutables_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asks");
        QTest::newRow("exe") << "setup.exe" << true;
        QTest::newRow("txt") << "notes.txt" << false;
    }
    void defaultProgramAsksOnlyForExecutables()
    {
        QFETCH(QString, name);
        QFETCH(bool, asks);
        make("work/" + name);
        build(at("work"));
        UrlCatcher catcher;
        // Catches a `file` URL that would bypass the prompts, so no program starts during the
        // test. It is removed right after the click, because the catcher is a local object.
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        std::unique_ptr<QMenu> menu(m_pane->context_menu(at("work/" + name)));
        action(menu.get(), "기본 프로그램으로 열기")->trigger();  // the fake answers No
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(boxes().size(), asks ? 1 : 0);
        // The default button is No, so pressing Enter by reflex does not start an executable.
        if (asks) QCOMPARE(boxes()[0].def, QMessageBox::No);
        QVERIFY(catcher.opened.isEmpty());  // only through the prompts
        // An ordinary file is opened without a question, and an executable whose question was
        // declined is not opened.
        QCOMPARE(m_fake->opened, asks ? QList<QUrl>{} : QList<QUrl>{QUrl::fromLocalFile(at("work/" + name))});
    }

    void rootButtons()
    {
        QDir().mkpath(at("work/sub"));
        build(at("work/sub"));
        QSignalSpy root(m_pane, &ExplorerPane::rootChanged);
        m_pane->btn_up->click();
        QCOMPARE(m_pane->root(), at("work"));
        m_pane->set_root("/");
        m_pane->btn_up->click();  // the top of the drive: all drives
        QCOMPARE(m_pane->root(), QString());
        QCOMPARE(root.last()[0].toString(), QString());
        m_pane->btn_up->click();  // without a root: nothing
        // Up to `work`, the explicit `/`, and up to all drives make three signals; the last click
        // changed nothing and sent none.
        QCOMPARE(root.size(), 3);

        m_fake->on_folder = [&](const FakePrompts::Asked &) { return at("work/sub"); };
        m_pane->btn_open->click();
        QCOMPARE(m_fake->asked.last().title, QString("작업 폴더 선택"));
        // With no root to start from, the folder dialog begins in the home folder.
        QCOMPARE(m_fake->asked.last().text, QDir::homePath());
        QCOMPARE(m_pane->root(), at("work/sub"));
        m_pane->btn_drives->click();
        QCOMPARE(m_pane->root(), QString());
        // The chosen folder and the button for all drives add one signal each to the three from
        // before.
        QCOMPARE(root.size(), 5);
        // Without a signal when asked so.
        m_pane->set_root(at("work"), false);
        QCOMPARE(root.size(), 5);
    }

    void pollRebuildsWhatTheViewMissed()
    {
        make("work/a.txt");
        make("work/sub/deep/x.txt");
        build(at("work"));
        m_pane->_poll->stop();  // the test polls by hand
        double now = 100;
        // The pane reads its time from this function, so the slot moves the clock by changing
        // `now` instead of sleeping.
        m_pane->monotonic = [&now] { return now; };
        m_pane->tree->expand(row_of(at("work/sub")));
        // Waits until the contents of `sub` are loaded, so the first poll meets a view that is up
        // to date.
        row_of(at("work/sub/deep"));
        m_pane->tree->setCurrentIndex(row_of(at("work/a.txt")));
        QVERIFY(m_pane->_expanded.contains(at("work/sub")));
        poll();
        // The first poll records the names in the root and in the expanded folder; later polls
        // compare with these sets.
        QCOMPARE(m_pane->_listing.value(at("work")), (QSet<QString>{"a.txt", "sub"}));
        QVERIFY(m_pane->_listing.contains(at("work/sub")));
        QFileSystemModel *before = m_pane->model;

        // Another program writes; no events run, so the view has not seen it.
        make("work/new.txt");
        now += 2;
        poll();
        // The difference is noted with the time it was seen, 102 here, and nothing is rebuilt yet.
        QCOMPARE(m_pane->_pending.value(at("work")), now);
        QCOMPARE(m_pane->model, before);  // not settled yet
        // The clock stands at 103.4, which is 1.4 seconds after the change was noted and still too
        // early. The next step brings it to 103.6, or 1.6 seconds, and there the model is rebuilt.
        now += 1.4;
        poll();
        QCOMPARE(m_pane->model, before);
        now += 0.2;
        poll();
        QVERIFY(m_pane->model != before);
        QVERIFY(m_pane->_pending.isEmpty());
        row_of(at("work/new.txt"));
        // A rebuilt model starts with nothing loaded, so open folders and the selection have to be
        // restored as the rows arrive.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_pane->tree->isExpanded(m_pane->model->index(QDir::fromNativeSeparators(at("work/sub")))), 15000);
        QCOMPARE(m_pane->selected_path(), at("work/a.txt"));
        QVERIFY(m_pane->_expanded.contains(at("work/sub")));
        row_of(at("work/sub/deep"));
        save_shot(m_win->grab().toImage(), "explorer.png");

        // A change the view already shows leaves the model alone.
        before = m_pane->model;
        QVERIFY(QFile::remove(at("work/new.txt")));
        // Runs events until the view itself shows the two entries left, `a.txt` and `sub`, before
        // the poll gets to compare.
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->model->rowCount(m_pane->model->index(QDir::fromNativeSeparators(at("work")))),
                                  2, 15000);
        poll();
        // Two seconds is past the settling time, so this poll does compare, finds the view up to
        // date and keeps the model.
        now += 2;
        poll();
        QCOMPARE(m_pane->model, before);
    }

    // A settled folder of many entries is compared with the view a slice of rows per
    // turn of the event loop, never all at once; a difference found in a later slice
    // still rebuilds the model, and a view that shows the change is left alone.
    void largeFolderComparedInSlices_data()
    {
        QTest::addColumn<bool>("viewMissed");  // the model stops watching, so misses it
        QTest::newRow("view shows the rename") << false;
        QTest::newRow("view missed the rename") << true;
    }
    void largeFolderComparedInSlices()
    {
        QFETCH(bool, viewMissed);
        // More than two blocks of 1024 rows, so the comparison cannot finish in one or two turns.
        constexpr int kFiles = 3000;
        QDir().mkpath(at("work/big"));
        for (int i = 0; i < kFiles; ++i) write_all(at(QStringLiteral("work/big/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))), "x");
        build(at("work"));
        m_pane->_poll->stop();
        double now = 100;
        m_pane->monotonic = [&now] { return now; };
        // With no time allowance, a turn should end after one block of rows, which makes the
        // number of turns predictable.
        m_pane->check_slice_ms = 0;
        const QModelIndex big = row_of(at("work/big"));
        m_pane->tree->expand(big);
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->model->rowCount(big), kFiles, 30000);
        // Several polls with the clock moving let the first listing settle before something
        // changes.
        for (int i = 0; i < 3; ++i) {
            poll();
            now += 2;
        }
        // From here on the model does not notice changes on disk, which stands for a view that
        // missed one.
        if (viewMissed) m_pane->model->setOption(QFileSystemModel::DontWatchForChanges, true);
        QFileSystemModel *before = m_pane->model;

        // A rename keeps the count: only reading the names shows it.
        QVERIFY(QFile::rename(at("work/big/f1500.txt"), at("work/big/renamed.txt")));
        if (!viewMissed) {
            // The model takes in the new name and lets go of the old one in turns.
            QTRY_VERIFY_WITH_TIMEOUT(m_pane->model->index(QDir::fromNativeSeparators(at("work/big/renamed.txt"))).isValid()
                                         && !m_pane->model->index(QDir::fromNativeSeparators(at("work/big/f1500.txt"))).isValid()
                                         && m_pane->model->rowCount(m_pane->model->index(QDir::fromNativeSeparators(at("work/big"))))
                                                == kFiles,
                                     30000);
        }
        // Unlike `poll`, this runs the event loop until the poll has ended, as it would be with
        // the timer.
        const auto poll_by_timer = [&] {
            m_pane->_poll_dirs();
            QTRY_VERIFY_WITH_TIMEOUT(!m_pane->polling(), 30000);
        };
        poll_by_timer();
        QVERIFY(m_pane->_pending.contains(at("work/big")));
        now += 2;
        // The counter goes on rising through the pane's life, so the slot works with the
        // difference.
        const int turns = m_pane->view_check_turns;
        poll_by_timer();
        QVERIFY(m_pane->_pending.isEmpty());
        if (viewMissed) {
            // The rebuild may follow some turns after the poll, once the comparison has met the
            // changed name.
            QTRY_VERIFY_WITH_TIMEOUT(m_pane->model != before, 30000);
            row_of(at("work/big/renamed.txt"));
        } else {
            // Rounds up to whole blocks: (3000 + 1023) / 1024 gives 3 turns, the last for the 952
            // rows left over.
            QTRY_COMPARE_WITH_TIMEOUT(m_pane->view_check_turns - turns, (kFiles + 1023) / 1024, 30000);
            QCOMPARE(m_pane->model, before);
        }
        // Either way the rows were read in several turns.
        QVERIFY(m_pane->view_check_turns - turns >= 2);
    }

    // Once the folders have stood still, a poll looks at their own change times only;
    // a file another program adds then is still in the tree within two polls.
    void aChangeInAQuietFolderIsSeenWithinTwoPolls()
    {
        make("work/a.txt");
        make("work/sub/b.txt");
        build(at("work"));
        m_pane->_poll->stop();
        double now = 100;
        m_pane->monotonic = [&now] { return now; };
        m_pane->tree->expand(row_of(at("work/sub")));
        row_of(at("work/sub/b.txt"));
        // The folders' last change lies in an earlier tick of the disk's clock: a file
        // written beside the tree now gets a later time.
        const QDateTime last = QFileInfo(at("work/sub")).lastModified();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The probe lies beside `work`, not in it, so writing it leaves the change times
                // of the watched folders alone.
                write_all(at("probe"), "x");
                return QFileInfo(at("probe")).lastModified() > last;
            },
            30000));
        for (int i = 0; i < 3; ++i) {
            poll();
            now += 2;
        }
        // Confirms that the polls now go by change times; otherwise the rest would test the full
        // listing instead.
        QVERIFY(m_pane->_stamps.value(at("work")).trusted);
        QVERIFY(m_pane->_stamps.value(at("work/sub")).trusted);
        QFileSystemModel *before = m_pane->model;

        // Adding an entry changes the time of `sub` itself, and that is what the next poll has to
        // notice.
        make("work/sub/new.txt");  // no events run: the view has not seen it
        // The folders are listed on a worker: the poll is under way after the call,
        // and a second tick meanwhile starts none.
        m_pane->_poll_dirs();
        QVERIFY(m_pane->polling());
        m_pane->_poll_dirs();
        m_pane->_poll_wait();
        QVERIFY(!m_pane->polling());
        // The first poll after the change has listed the folder again and holds it as pending.
        QVERIFY(m_pane->_pending.contains(at("work/sub")));
        QVERIFY(m_pane->_listing.value(at("work/sub")).contains("new.txt"));
        now += 2;
        poll();
        // The second poll comes two seconds later, past the settling time, and replaces the model.
        QVERIFY(m_pane->model != before);
        row_of(at("work/sub/new.txt"));
        QVERIFY(m_pane->_expanded.contains(at("work/sub")));
    }

    // A hidden pane neither lists nor wakes for its poll; shown again, it polls again.
    void hiddenPaneListsNothing_data()
    {
        QTest::addColumn<bool>("windowHidden");  // else the pane alone, in a shown window
        QTest::newRow("window hidden") << true;
        QTest::newRow("pane hidden") << false;
    }
    void hiddenPaneListsNothing()
    {
        QFETCH(bool, windowHidden);
        make("work/a.txt");
        build(at("work"));
        // The interval is in milliseconds: one poll every two seconds.
        QCOMPARE(m_pane->_poll->interval(), 2000);
        QVERIFY(m_pane->poll_timer_running());
        if (windowHidden) m_win->hide();
        else m_pane->hide();
        QVERIFY(!m_pane->poll_timer_running());
        // Emptied by hand, so that even one listing made while hidden would show.
        m_pane->_listing.clear();
        // Calls the poll directly although the timer is stopped: the pane itself has to decline
        // while it is hidden.
        poll();
        QVERIFY(m_pane->_listing.isEmpty());
        if (windowHidden) m_win->show();
        else m_pane->show();
        // Showing the pane starts the timer again by itself, without a call from outside.
        QVERIFY(m_pane->poll_timer_running());
        poll();
        QTRY_VERIFY(!m_pane->_listing.isEmpty());
    }
};

// Also creates the application object, which the widgets and the `qApp` used in `initTestCase`
// need.
QTEST_MAIN(TestFileExplorer)
#include "test_file_explorer.moc"
