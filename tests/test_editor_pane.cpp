// The editor pane as a user meets it: tabs per file, the roads of files it cannot
// edit, save failures, outside changes, renames and removals, and the questions
// before unsaved changes are lost.
#include <QtTest>
#include <QApplication>
#include <QClipboard>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include "ui/common/clipboard_ui.h"
#include "base/core/errors.h"
#include "ui/common/ui_text.h"
#include "ui/theme/theme.h"
#include "ui/common/code_editor.h"
#include "ui/workspace/editor_pane.h"
#include "ui/workspace/editor_tab.h"
#include "ui/workspace/pane_header.h"
#include "fake_prompts.h"
#include "testutil.h"
#include "plain_user_testutil.h"
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// A document tab whose save does what the test says.
class FakeTab : public EditorTabBase {
public:
    explicit FakeTab(const QString &path) { set_path(path); }
    bool dirty() const override { return m_dirty; }
    void load() override {}
    void save(const QString &path) override
    {
        // A throwing fail leaves the method here, before the path and the dirty flag are touched,
        // so a failed save keeps the tab dirty under its old path.
        if (fail) fail();
        // An empty path means saving where the tab already is. The parameter hides the method of
        // the same name, hence this->path().
        set_path(path.isEmpty() ? this->path() : path);
        m_dirty = false;
        emit dirtyChanged();
    }
    // Null unless a test sets grid, and then the pane sees a tab without a table.
    QAbstractItemView *table() const override { return grid; }
    void set_dirty(bool d)
    {
        m_dirty = d;
        emit dirtyChanged();
    }
    // Called at the start of save; a test makes it throw the error it wants. Left empty, the save
    // succeeds without writing anything to disk.
    std::function<void()> fail;
    // Borrowed, not owned: the test that sets it must keep the table alive for as long as the tab
    // can be asked for it.
    QTableWidget *grid = nullptr;

private:
    bool m_dirty = false;
};

// Titles of the questions in the order they were asked. Prompts of another kind, such as the file
// dialog with kind "save", are left out, so a test that cares about those looks at asked or last()
// itself.
QStringList ask_titles(const FakePrompts &f)
{
    QStringList out;
    for (const FakePrompts::Asked &a : f.asked)
        if (a.kind == QLatin1String("ask")) out << a.title;
    return out;
}

// A later time stamp, so an outside write never looks like the tab's own.
void touch_later(const QString &path, int seconds = 5)
{
    QFile f(path);
    // ReadWrite keeps the content that was just written, where plain WriteOnly would truncate it.
    // The file has to be open for setFileTime to work.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime));
}

// Plays the other program. The stamp is set after the write, because writing would move it back to
// the present. A test that writes twice passes a larger offset the second time, for instance 5 and
// then 10, so the two versions also differ in time.
void outside_write(const QString &path, const QByteArray &bytes, int seconds = 5)
{
    write_all(path, bytes);
    touch_later(path, seconds);
}

}  // namespace

// Each test function, and each data row of one, runs against its own folder, its own prompts and
// its own pane, which init builds and cleanup takes down. Prompt answers are queued or hooked up
// in m_fake before the call that asks, and what was asked is read from it afterwards. Disk changes
// reach the pane through the event loop, so tests wait for them with QTRY macros or
// watcher_caught_up.
class TestEditorPane : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Stands in for the user at the pane's prompts. It is created before the pane and goes after
    // it, so a prompt always has something to answer it while the pane lives.
    std::unique_ptr<FakePrompts> m_fake;
    std::unique_ptr<EditorPane> m_pane;

    // Writes a file into the test's folder and returns its full path. Tests that name a subfolder
    // create it first with mkpath.
    QString file(const QString &name, const QByteArray &bytes = "text\n")
    {
        const QString p = m_dir->filePath(name);
        write_all(p, bytes);
        return p;
    }
    // Null when the widget at i is another kind of tab, such as FakeTab, so use it only for
    // indexes known to hold a text editor.
    EditorTab *text_tab(int i) { return qobject_cast<EditorTab *>(m_pane->tabs->widget(i)); }
    // Everything the pane's watcher saw in the folder of `path` so far has been looked
    // at: a marker file made there comes through the same watch, behind it.
    bool watcher_caught_up(const QString &path)
    {
        const QString dir = QFileInfo(path).absolutePath();
        // Without a watch on the folder the marker would cause no notice and the wait below would
        // run its full 30 seconds, so this answers at once.
        if (!m_pane->watcher->directories().contains(dir)) return false;
        // Has to exist before the marker is written, or the notice could be counted as missed.
        QSignalSpy seen(m_pane->watcher, &QFileSystemWatcher::directoryChanged);
        // A new number gives a new name each time. Writing an existing marker again would not
        // change the folder's list of entries, which is what directoryChanged reports.
        write_all(dir + QStringLiteral("/.marker-%1").arg(++m_markers), "");
        if (!seen.wait(30000)) return false;
        // The notice alone is not enough: the checks it leads to may still be waiting, so this
        // runs the event loop until none is pending. Only then does "nothing was asked" mean
        // something.
        return QTest::qWaitFor([this] { return m_pane->disk_checks_pending() == 0; }, 30000);
    }
    // Goes on counting across tests, since one test object serves them all; only the names within
    // one folder have to differ.
    int m_markers = 0;

private slots:
    // The theme belongs to the application and not to a pane, so it is set once here. A test that
    // switches to dark has to switch back to light at its end.
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_fake = std::make_unique<FakePrompts>();
        m_pane = std::make_unique<EditorPane>();
        m_pane->resize(900, 600);
    }
    void cleanup()
    {
        // The pane goes first: it uses the prompts, and its watcher looks into the folder, so
        // deleting the folder earlier would send notices to a live pane.
        m_pane.reset();
        m_fake.reset();
        m_dir.reset();
    }

    void paneHeaderRow()
    {
        PaneHeader plain(QStringLiteral("제목"));
        QCOMPARE(plain.row()->itemAt(0)->widget(), plain.title_label());
        // after_title is the row index just behind the title. The plain header has its title at 0,
        // which gives 1.
        QCOMPARE(plain.after_title(), 1);
        PaneHeader tiled(QStringLiteral("제목"), QStringLiteral("editor"));
        QCOMPARE(tiled.row()->indexOf(tiled.title_label()), 2);  // tile, 4 px, title
        QCOMPARE(tiled.after_title(), 3);
        tiled.row()->insertWidget(0, new QLabel("x"));
        // The label inserted at the front pushes the title from 2 to 3, and after_title follows to
        // 4. It therefore has to be asked again after each insertion before it, not kept.
        QCOMPARE(tiled.after_title(), 4);
        QPushButton *a = workspace::_tool_btn("a", "tip", {});
        QPushButton *b = workspace::_tool_btn("b", "tip", {});
        tiled.row()->addWidget(a);
        tiled.row()->addWidget(b);
        // With the row now holding the label, tile, gap and title at 0 to 3, the stretch sits at 4
        // and the two buttons at 5 and 6. Widgets added at the end thus land to the right of the
        // stretch, in the order they were added.
        const int stretch = tiled.after_title();
        QVERIFY(tiled.row()->itemAt(stretch)->spacerItem());
        QCOMPARE(tiled.row()->indexOf(a), stretch + 1);
        QCOMPARE(tiled.row()->indexOf(b), stretch + 2);
        QCOMPARE(a->objectName(), QString("ToolBtn"));
        QCOMPARE(a->cursor().shape(), Qt::PointingHandCursor);

        // The pane's own row: explorer toggle first, the path label right after the title.
        QHBoxLayout *row = m_pane->header->row();
        QCOMPARE(row->indexOf(m_pane->btn_tree), 0);
        QVERIFY(m_pane->btn_tree->isChecked());
        QCOMPARE(row->indexOf(m_pane->path_label), m_pane->header->after_title());
        // Page 0 of the stack is what shows while no tab is open; opening a file switches to page
        // 1, and closing the last tab brings page 0 back.
        QCOMPARE(m_pane->stack->currentIndex(), 0);
    }

    void oneTabPerFile()
    {
        QDir().mkpath(m_dir->filePath("sub"));
        const QString p = file("sub/a.txt");
        QSignalSpy spy(m_pane.get(), &EditorPane::currentPathChanged);
        EditorTabBase *first = m_pane->open_file(p);
        QVERIFY(first);
        QCOMPARE(m_pane->stack->currentIndex(), 1);
        QCOMPARE(spy.last().first().toString(), p);
        QCOMPARE(m_pane->path_label->toolTip(), ui_text::plain_tip(p));
        QCOMPARE(m_pane->tabs->tabToolTip(0), ui_text::plain_tip(p));
        // Puts an untitled tab in front, so the next open has to switch back to the first tab as
        // well as find it.
        m_pane->new_file();
        // The same file spelled with ".." and "." has to be recognised by its cleaned path. The
        // count stays at 2, the file and the untitled tab, instead of growing to 3.
        QCOMPARE(m_pane->open_file(m_dir->filePath("sub/../sub/./a.txt")), first);
        QCOMPARE(m_pane->tabs->count(), 2);
        QCOMPARE(m_pane->current(), first);
        QCOMPARE(m_pane->current_path(), std::optional<QString>(p));
        QVERIFY(m_fake->asked.isEmpty());
    }

    void filesTheEditorCannotTake_data()
    {
        QTest::addColumn<QString>("name");
        // A size of 0 or more makes a text file of that many bytes; -1 makes a small binary file
        // and -2 a folder under the given name.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("says");
        // The limit itself is still accepted and one byte more is refused, so these two rows pin
        // down the exact edge.
        QTest::newRow("text at the limit") << "big.log" << TEXT_LIMIT << true << "";
        QTest::newRow("text over the limit") << "big.log" << TEXT_LIMIT + 1 << false << "바이너리 또는 5MB 초과";
        QTest::newRow("binary") << "tool.bin" << qint64(-1) << false << "바이너리 또는 5MB 초과";
        QTest::newRow("csv") << "t.csv" << qint64(10) << true << "";
        // Ten plain letters under a name that promises a workbook: the ending picks the reader,
        // which then fails on the content. The capital letters check that the ending is matched
        // regardless of case.
        QTest::newRow("xlsm that is no workbook")
            << "t.XLSM" << qint64(10) << false << "편집기에서 열지 못했습니다.\n파일 오류: Excel 파일을 열 수 없습니다";
        QTest::newRow("docx that is no document")
            << "t.docx" << qint64(10) << false << "편집기에서 열지 못했습니다.\n파일 오류: Word 파일을 열 수 없습니다";
        QTest::newRow("image that is no picture")
            << "p.jfif" << qint64(10) << false << "편집기에서 열지 못했습니다.\n파일 오류: 이미지를 읽을 수 없습니다";
        // Only the fixed beginning of the message is compared here; what follows it is not
        // checked.
        QTest::newRow("folder") << "folder.txt" << qint64(-2) << false << "편집기에서 열지 못했습니다.\n파일 오류: ";
    }
    void filesTheEditorCannotTake()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, opens);
        QFETCH(QString, says);
        QString p = m_dir->filePath(name);
        // The length is given because the literal contains zero bytes; without it QByteArray would
        // stop at the first one and hold 2 bytes instead of 4.
        if (size == -1) file(name, QByteArray("MZ\0\0", 4));
        else if (size == -2) QDir().mkpath(p);
        else {
            QByteArray text(size, 'a');
            // Breaks the text into lines of 80 bytes, with line ends at 79, 159 and so on, so a
            // file at the limit is not one gigantic line. For a size of 10 the loop does nothing.
            for (qint64 i = 79; i < size; i += 80) text[i] = '\n';
            file(name, text);
        }
        // Declines the offer that comes with a refused file, so open_file returns null. In the
        // rows that open, the answer stays unused, and the empty asked list proves that.
        m_fake->answers << QMessageBox::No;
        EditorTabBase *tab = m_pane->open_file(p);
        QCOMPARE(bool(tab), opens);
        QCOMPARE(m_pane->tabs->count(), opens ? 1 : 0);
        if (opens) {
            QVERIFY(m_fake->asked.isEmpty());
            return;
        }
        QCOMPARE(m_fake->asked.size(), 1);
        QCOMPARE(m_fake->last().title, QString("열기"));
        QVERIFY2(m_fake->last().text.contains(says), qPrintable(m_fake->last().text));
        // No type name, neither before the text nor in parentheses after it.
        QVERIFY2(!m_fake->last().text.contains(QRegularExpression("Error|\\([A-Za-z]+\\)")),
                 qPrintable(m_fake->last().text));
        QCOMPARE(m_fake->last().buttons, QMessageBox::Yes | QMessageBox::No);
    }

    // Yes to the binary question still passes the executable warning, default No.
    void binaryExecutableAsksTwice()
    {
        const QString p = file("Setup.EXE", QByteArray("MZ\0\0", 4));
        // Answers are used up in order: Yes goes to the first question and No to the executable
        // warning, which is why no tab opens.
        m_fake->answers << QMessageBox::Yes << QMessageBox::No;
        QVERIFY(!m_pane->open_file(p));
        QCOMPARE(ask_titles(*m_fake), QStringList({"열기", "실행 파일 열기"}));
        QCOMPARE(m_fake->last().def, QMessageBox::No);
    }

    void saveFailuresEachTheirAnswer_data()
    {
        // Names the obstacle the test sets up. For "locked" nothing on disk is changed: the save
        // is denied although both file and folder are writable, which leaves another program as
        // the explanation.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("says");
        QTest::newRow("held by a program") << "locked"
                                           << "다른 프로그램(Excel·Word 등)에서 열려 있어 저장할 수 없습니다";
        QTest::newRow("read-only file") << "readonly"
                                        << "읽기 전용 파일이라 저장할 수 없습니다";
        QTest::newRow("folder without access") << "folder"
                                               << "이 폴더에 쓸 권한이 없어 저장할 수 없습니다";
        QTest::newRow("other failure") << "other"
                                       << "저장하지 못했습니다.\n디스크가 가득 찼습니다";
    }
    void saveFailuresEachTheirAnswer()
    {
        QFETCH(QString, how);
        QFETCH(QString, says);
        QDir().mkpath(m_dir->filePath("d"));
        const QString p = file("d/a.bin", "old");
        auto *tab = new FakeTab(p);
        // Three of the four rows throw the very same error, so the pane cannot tell them apart by
        // it and has to look at the file and its folder. Only "other" carries a message of its
        // own, which is passed on to the user.
        tab->fail = [how] {
            if (how == "other") throw FileError(QStringLiteral("디스크가 가득 찼습니다"));
            throw AccessDeniedError(QStringLiteral("denied"));
        };
        m_pane->add_tab(tab);
        tab->set_dirty(true);
        if (how == "readonly") QFile::setPermissions(p, QFile::ReadOwner);
        // Read and execute are left on, so the folder can still be entered and the file seen; only
        // creating or replacing entries in it is denied.
        if (how == "folder") QFile::setPermissions(m_dir->filePath("d"), QFile::ReadOwner | QFile::ExeOwner);
        bool saved = false;
        // Carries the reason out of the block below, so that a skip happens only after the user
        // object is gone and the permissions are restored.
        QString why;
        {
            // Root may write either; what an ordinary user is told is the case.
            std::optional<PlainUser> user;
            // Only the two permission rows need an ordinary user; the others run as whoever
            // started the test. The object lives until the end of the block, so the save is made
            // while it is in force.
            if (how == "readonly" || how == "folder") user.emplace(QStringList{m_dir->path()});
            if (user) why = user->why_not();
            if (why.isEmpty()) saved = m_pane->save_tab(tab);
        }
        // Restored before any check can leave the function, so the temporary folder can be read
        // and removed in each outcome.
        QFile::setPermissions(m_dir->filePath("d"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
        if (!why.isEmpty()) QSKIP(qPrintable(why));
        QVERIFY(!saved);
        QCOMPARE(ask_titles(*m_fake), QStringList({"저장"}));
        QVERIFY2(m_fake->last().text.contains(says), qPrintable(m_fake->last().text));
        QVERIFY(tab->dirty());
        QCOMPARE(read_all(p), QByteArray("old"));
        // Watched again after the failed save.
        QVERIFY(m_pane->watcher->files().contains(p));
    }

    // The real write to a read-only file, as an ordinary user meets it.
    void readOnlyFileEndToEnd()
    {
        const QString p = file("ro.txt", "old\n");
        EditorTabBase *tab = m_pane->open_file(p);
        // Makes the tab dirty. appendPlainText starts a new paragraph, so after "old\n" the text
        // is "old\n\nnew" with an empty line between.
        text_tab(0)->editor->appendPlainText("new");
        QFile::setPermissions(p, QFile::ReadOwner);
        {
            const PlainUser user({m_dir->path()});
            if (!user.why_not().isEmpty()) QSKIP(qPrintable(user.why_not()));
            QVERIFY(!m_pane->save_tab(tab));
        }
        QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(m_fake->last().text.contains(QString::fromUtf8("읽기 전용")));
        QCOMPARE(read_all(p), QByteArray("old\n"));
        QVERIFY(tab->dirty());
    }

    // A new file saved into another user's folder, whose owner may write it:
    // the folder's own answer, not a program holding the file.
    void otherUsersFolder()
    {
        const QString p = file("mine.txt", "old\n");
        EditorTabBase *tab = m_pane->open_file(p);
        text_tab(0)->editor->appendPlainText("new");
        QTemporaryDir other;
        // The owner may write, everyone else may only list and enter. The folder is created before
        // the switch to the ordinary user, so for that user it is someone else's.
        QFile::setPermissions(other.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        const QString target = other.filePath("new.txt");
        m_fake->on_save = [target](const FakePrompts::Asked &) { return target; };
        {
            const PlainUser user({m_dir->path()});
            if (!user.why_not().isEmpty()) QSKIP(qPrintable(user.why_not()));
            // The second argument asks for a new name even though the tab has one; on_save answers
            // the dialog with the target in the other folder.
            QVERIFY(!m_pane->save_tab(tab, true));
        }
        QVERIFY2(m_fake->last().text.contains(QStringLiteral("이 폴더에 쓸 권한이 없어 저장할 수 없습니다")),
                 qPrintable(m_fake->last().text));
        QVERIFY(!QFile::exists(target));
        QVERIFY(tab->dirty());
    }

    // Another program writes the file while a save's own question is open: the
    // save looks again once it is answered and asks before it overwrites.
    void writeDuringTheSavesQuestion_data()
    {
        QTest::addColumn<QString>("name");
        // The answer to the second question, the one about the outside change; the first is always
        // answered Yes by the hook below.
        QTest::addColumn<int>("answer");
        QTest::newRow("csv, kept") << "a.csv" << int(QMessageBox::No);
        QTest::newRow("csv, overwritten") << "a.csv" << int(QMessageBox::Yes);
        QTest::newRow("text, kept") << "a.txt" << int(QMessageBox::No);
    }
    void writeDuringTheSavesQuestion()
    {
        QFETCH(QString, name);
        QFETCH(int, answer);
        // Bytes that decode in no encoding the reader tries: the save asks first.
        const QString p = file(name, "name,city\nJos\xE9,Z\xFCrich\n");
        EditorTabBase *tab = m_pane->open_file(p);
        QVERIFY(tab);
        // A spreadsheet tab has a table and is edited through its model; a text tab returns null
        // there and is edited through its editor.
        if (QAbstractItemView *grid = tab->table()) grid->model()->setData(grid->model()->index(0, 0), "이름");
        else text_tab(0)->editor->appendPlainText("more");
        QVERIFY(tab->dirty());
        QStringList order;
        // The outside write happens inside the first question, after the save has begun and before
        // it has written. A check made only at the start of the save would miss it.
        m_fake->on_ask = [&](const FakePrompts::Asked &a) {
            order << a.title;
            if (a.title == u"저장") {
                outside_write(p, "outside\n");
                return QMessageBox::Yes;
            }
            return QMessageBox::StandardButton(answer);
        };
        const bool saved = m_pane->save_tab(tab);
        QCOMPARE(order, QStringList({"저장", "파일 변경됨"}));
        QVERIFY2(m_fake->last().text.contains(QStringLiteral("외부에서 변경되었습니다")),
                 qPrintable(m_fake->last().text));
        QCOMPARE(saved, answer == QMessageBox::Yes);
        // With No the file still holds the other program's text and the tab stays dirty; with Yes
        // the tab's own text has replaced it and the tab is clean. The comparison is turned round
        // because the row's answer decides which of the two is right.
        QCOMPARE(read_all(p) == "outside\n", answer != QMessageBox::Yes);
        QCOMPARE(tab->dirty(), answer != QMessageBox::Yes);
    }

    void cancelledSaveDialog()
    {
        m_pane->new_file();
        text_tab(0)->editor->insertPlainText("x");
        // An empty name is how the dialog reports that it was cancelled. The save has to end
        // there: no error message follows, the tab stays dirty and no file appears.
        m_fake->on_save = [](const FakePrompts::Asked &) { return QString(); };
        QVERIFY(!m_pane->save_tab(m_pane->current()));
        QCOMPARE(m_fake->asked.size(), 1);
        QCOMPARE(m_fake->last().kind, QString("save"));
        QCOMPARE(m_fake->last().title, QString("다른 이름으로 저장"));
        QCOMPARE(m_fake->last().choices, QStringList({"모든 파일 (*)"}));
        QVERIFY(m_pane->current()->dirty());
        QVERIFY(QDir(m_dir->path()).isEmpty());
    }

    void saveAsRepointsTabAndWatch()
    {
        const QString p = file("a.txt", "a\n");
        m_pane->open_file(p);
        const QString q = m_dir->filePath("b.md");
        m_fake->on_save = [q](const FakePrompts::Asked &) { return q; };
        QSignalSpy spy(m_pane.get(), &EditorPane::currentPathChanged);
        // The tab already has a path; true brings up the dialog all the same, and the hook answers
        // it with b.md.
        m_pane->save_current(true);
        QCOMPARE(read_all(q), QByteArray("a\n"));
        QCOMPARE(m_pane->current_path(), std::optional<QString>(q));
        QCOMPARE(m_pane->tabs->tabText(0), QString("b.md"));
        QCOMPARE(spy.last().first().toString(), q);
        QVERIFY(m_pane->watcher->files().contains(q));
        // The old file is no longer shown by a tab, so its watch has to go; otherwise later
        // changes to a.txt would be taken for changes to this tab.
        QVERIFY(!m_pane->watcher->files().contains(p));
        // The new ending makes it a Markdown file, which has a preview. isHidden is asked because
        // the pane is not shown in this test, and isVisible would be false for any button in it.
        QVERIFY(!m_pane->btn_preview->isHidden());
    }

    void ownSaveIsNoOutsideChange()
    {
        const QString p = file("a.txt", "a\n");
        m_pane->open_file(p);
        text_tab(0)->editor->appendPlainText("b");
        QVERIFY(m_pane->save_tab(m_pane->current()));
        // The notice about the pane's own write arrives only when the event loop runs. Without
        // this wait the empty list below would prove nothing.
        QVERIFY(watcher_caught_up(p));
        QVERIFY(m_fake->asked.isEmpty());
        QCOMPARE(text_tab(0)->text(), QString("a\n\nb"));
        QCOMPARE(read_all(p), QByteArray("a\n\nb"));
    }

    // Ctrl+S on a tab the user did not edit writes back the very bytes it read.
    void uneditedSaveWritesWhatWasRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("mixed line ends") << "mixed.txt" << QByteArray("a\r\nb\nc\r\n\nd");
        // The length of 12 counts the two leading mark bytes and five characters of two bytes
        // each; the zero bytes in the literal would otherwise cut it short.
        QTest::newRow("utf-16 text") << "u16.txt" << QByteArray("\xFF\xFEh\0\r\0\n\0i\0\n\0", 12);
        QTest::newRow("undecodable bytes") << "bad.txt" << QByteArray("ok\xFF\r\nx\n");
        // The literal is split after \xFE because the following letter a is a hex digit and would
        // be read as part of the escape.
        QTest::newRow("utf-16 spreadsheet text") << "sheet.csv"
                                                 << QByteArray("\xFF\xFE"
                                                               "a\0\t\0b\0\r\0\n\0",
                                                               12);
    }
    void uneditedSaveWritesWhatWasRead()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString p = file(name, bytes);
        QVERIFY(m_pane->open_file(p));
        // Nothing was edited, so encoding, line ends and undecodable bytes all have to come back
        // as they were, and without a question.
        m_pane->save_current();
        QCOMPARE(read_all(p), bytes);
        QVERIFY(m_fake->asked.isEmpty());
    }

    void cleanTabReloadsKeepingCursor()
    {
        const QString p = file("a.txt", "0123456789\n");
        m_pane->open_file(p);
        EditorTab *tab = text_tab(0);
        QTextCursor c = tab->editor->textCursor();
        c.setPosition(5);
        tab->editor->setTextCursor(c);
        // The new text is longer than 5 characters, so the old cursor position still exists in it
        // and can be kept.
        outside_write(p, "abcdefghij\nmore\n");
        QTRY_COMPARE_WITH_TIMEOUT(tab->text(), QString("abcdefghij\nmore\n"), 5000);
        QCOMPARE(tab->editor->textCursor().position(), 5);
        QVERIFY(!tab->dirty());
        QVERIFY(m_fake->asked.isEmpty());
    }

    // Another program saving by rename drops the watch; it is added again, so a
    // later change is seen too.
    void survivesRenameReplace()
    {
        const QString p = file("a.txt", "one\n");
        m_pane->open_file(p);
        EditorTab *tab = text_tab(0);
        // The second round is the real test: it is seen only if the watch was set again after the
        // first replacement.
        for (const QByteArray &next : {QByteArray("two\n"), QByteArray("three\n")}) {
            const QString tmp = m_dir->filePath("a.txt.tmp");
            write_all(tmp, next);
            // The length serves as the offset, 4 seconds for "two\n" and 6 for "three\n", so the
            // two replacements carry different stamps.
            touch_later(tmp, next.size());
            // The system call replaces an existing target in one step, as programs that save this
            // way do; QFile::rename refuses when the target exists.
            QVERIFY(::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(p).constData()) == 0);
            QTRY_COMPARE_WITH_TIMEOUT(tab->text(), QString::fromLatin1(next), 5000);
            // The text may be reloaded before the watch is back, so the next replacement waits for
            // it.
            QTRY_VERIFY_WITH_TIMEOUT(m_pane->watcher->files().contains(p), 2000);
        }
    }

    void dirtyTabAsksBeforeReload()
    {
        const QString p = file("a.txt", "disk\n");
        m_pane->open_file(p);
        EditorTab *tab = text_tab(0);
        tab->editor->appendPlainText("mine");
        // Has to be queued before the write, since the question comes up while the event loop runs
        // in the wait below.
        m_fake->answers << QMessageBox::No;
        outside_write(p, "other\n", 5);
        QTRY_COMPARE_WITH_TIMEOUT(m_fake->asked.size(), 1, 5000);
        QCOMPARE(m_fake->last().title, QString("파일 변경됨"));
        QVERIFY(m_fake->last().text.contains("'a.txt'"));
        QVERIFY(watcher_caught_up(p));  // the write's later notices asked nothing more
        QCOMPARE(m_fake->asked.size(), 1);
        QCOMPARE(tab->text(), QString("disk\n\nmine"));
        QVERIFY(tab->dirty());
        // The next change asks again; Yes loads it.
        m_fake->answers << QMessageBox::Yes;
        // The later stamp of 10 seconds sets this change apart from the one the user has already
        // declined, so it is asked about anew.
        outside_write(p, "third\n", 10);
        QTRY_COMPARE_WITH_TIMEOUT(tab->text(), QString("third\n"), 5000);
        QCOMPARE(m_fake->asked.size(), 2);
        QVERIFY(!tab->dirty());
    }

    void deletedOutsideTabStays()
    {
        const QString p = file("a.txt", "keep\n");
        m_pane->open_file(p);
        EditorTab *tab = text_tab(0);
        QVERIFY(QFile::remove(p));
        QVERIFY(watcher_caught_up(p));
        QCOMPARE(m_pane->tabs->count(), 1);
        // The text now exists only in the tab, so the tab is neither closed nor emptied, and the
        // save below creates the file again from it.
        QCOMPARE(tab->text(), QString("keep\n"));
        QVERIFY(m_fake->asked.isEmpty());
        QVERIFY(m_pane->save_tab(tab));
        QCOMPARE(read_all(p), QByteArray("keep\n"));
        QVERIFY(m_pane->watcher->files().contains(p));
    }

    // Deleted and written anew later by another program: watched again, and a
    // clean tab shows the new file.
    void deletedThenWrittenAnewIsWatchedAgain()
    {
        const QString p = file("a.txt", "old\n");
        m_pane->open_file(p);
        EditorTab *tab = text_tab(0);
        QVERIFY(QFile::remove(p));
        // Lets the pane notice the deletion first. From here the file itself is no longer watched,
        // so its return can only be learned from the watch on the folder.
        QVERIFY(watcher_caught_up(p));
        QVERIFY(!m_pane->watcher->files().contains(p));
        outside_write(p, "newer\n");
        QTRY_COMPARE_WITH_TIMEOUT(tab->text(), QString("newer\n"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_pane->watcher->files().contains(p), 2000);
        QVERIFY(m_fake->asked.isEmpty());
        // And its later changes still come in.
        outside_write(p, "newest\n", 10);
        QTRY_COMPARE_WITH_TIMEOUT(tab->text(), QString("newest\n"), 5000);
    }

    // A save never replaces what changed on disk since the tab read or wrote it
    // without asking, even before the watcher's notice arrived.
    void saveOverAnOutsideChangeAsks_data()
    {
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<int>("answer");
        QTest::newRow("clean, No") << false << int(QMessageBox::No);
        QTest::newRow("dirty, No") << true << int(QMessageBox::No);
        QTest::newRow("dirty, Yes") << true << int(QMessageBox::Yes);
    }
    void saveOverAnOutsideChangeAsks()
    {
        QFETCH(bool, dirty);
        QFETCH(int, answer);
        const QString p = file("a.txt", "old\n");
        m_pane->open_file(p);
        EditorTab *tab = text_tab(0);
        if (dirty) tab->editor->appendPlainText("mine");
        // Deleted and written anew with no turn of the event loop in between.
        QVERIFY(QFile::remove(p));
        outside_write(p, "newer\n");
        m_fake->answers << QMessageBox::StandardButton(answer);
        // No notice has been delivered yet, so the save itself has to compare the file on disk
        // with what the tab last read. No returns false even for a clean tab and leaves "newer" in
        // place.
        const bool saved = m_pane->save_tab(tab);
        QCOMPARE(saved, answer == QMessageBox::Yes);
        QCOMPARE(ask_titles(*m_fake), QStringList{"파일 변경됨"});
        QVERIFY(m_fake->last().text.contains("'a.txt'"));
        QCOMPARE(read_all(p), answer == QMessageBox::Yes ? QByteArray("old\n\nmine") : QByteArray("newer\n"));
        // Its own save is no outside change afterwards.
        m_fake->clear();
        // Only after a Yes does the tab match the disk again. A second save then has to pass
        // silently, which shows that the pane took note of the state it wrote.
        if (saved) {
            QVERIFY(watcher_caught_up(p));
            QVERIFY(m_pane->save_tab(tab));
            QVERIFY(m_fake->asked.isEmpty());
        }
    }

    void ampersandInTabTitleIsShown()
    {
        const QString p = file("R&D.txt");
        m_pane->open_file(p);
        // Tab titles treat a single & as the mark of a shortcut key and do not draw it, so the
        // pane doubles it; the user sees R&D.txt.
        QCOMPARE(m_pane->tabs->tabText(0), QString("R&&D.txt"));
        text_tab(0)->editor->appendPlainText("x");
        QCOMPARE(m_pane->tabs->tabText(0), QString("● R&&D.txt"));
    }

    void renamedFolderRepointsTabs()
    {
        QDir().mkpath(m_dir->filePath("old/deep"));
        const QString a = file("old/a.txt", "a\n");
        const QString b = file("old/deep/b.txt", "b\n");
        // Starts with the same letters as the renamed folder "old" but does not lie in it. It
        // would be moved by mistake if paths were compared without the separator behind the
        // folder's name.
        const QString other = file("older.txt", "o\n");
        m_pane->open_file(a);
        m_pane->open_file(b);
        m_pane->open_file(other);
        // The files are moved on disk first and the pane is told afterwards, so the new paths
        // exist when it sets its watches on them.
        QVERIFY(QDir(m_dir->path()).rename("old", "new"));
        m_pane->path_renamed(m_dir->filePath("old"), m_dir->filePath("new"));
        QCOMPARE(m_pane->tab_list()[0]->path(), m_dir->filePath("new/a.txt"));
        QCOMPARE(m_pane->tab_list()[1]->path(), m_dir->filePath("new/deep/b.txt"));
        QCOMPARE(m_pane->tab_list()[2]->path(), other);
        QCOMPARE(m_pane->tabs->tabToolTip(1), ui_text::plain_tip(m_dir->filePath("new/deep/b.txt")));
        QVERIFY(m_pane->watcher->files().contains(m_dir->filePath("new/a.txt")));
        // A renamed file alone.
        QVERIFY(QFile::rename(other, m_dir->filePath("renamed.txt")));
        m_pane->path_renamed(other, m_dir->filePath("renamed.txt"));
        QCOMPARE(m_pane->tabs->tabText(2), QString("renamed.txt"));
        QCOMPARE(m_pane->path_label->toolTip(), ui_text::plain_tip(m_dir->filePath("renamed.txt")));
        // Its outside changes still reach the tab.
        outside_write(m_dir->filePath("new/a.txt"), "A\n");
        QTRY_COMPARE_WITH_TIMEOUT(text_tab(0)->text(), QString("A\n"), 5000);
    }

    void removedToTrash()
    {
        QDir().mkpath(m_dir->filePath("f"));
        const QString clean = file("f/clean.txt", "c\n");
        const QString dirty = file("f/dirty.txt", "d\n");
        m_pane->open_file(clean);
        m_pane->open_file(dirty);
        text_tab(1)->editor->appendPlainText("edit");
        QVERIFY(QDir(m_dir->filePath("f")).removeRecursively());
        m_fake->answers << QMessageBox::Yes;
        // One call for the folder covers both tabs below it. The clean one closes without a word
        // and the dirty one asks; Yes keeps it open as the only copy of its text.
        m_pane->path_removed(m_dir->filePath("f"));
        QCOMPARE(ask_titles(*m_fake), QStringList({"파일 삭제됨"}));
        QVERIFY(m_fake->last().text.startsWith("'dirty.txt'을(를) 휴지통으로 옮겼습니다."));
        QCOMPARE(m_pane->tabs->count(), 1);
        EditorTabBase *kept = m_pane->current();
        QCOMPARE(kept->path(), dirty);
        // The folder went with its files, so it is made again before the kept tab can be saved to
        // its old path.
        QDir().mkpath(m_dir->filePath("f"));
        QVERIFY(m_pane->save_tab(kept));
        QCOMPARE(read_all(dirty), QByteArray("d\n\nedit"));
        // No closes a dirty tab.
        text_tab(0)->editor->appendPlainText("again");
        m_fake->answers << QMessageBox::No;
        // The file was just saved and is still on disk; the pane goes by the path it is told and
        // closes the tab after the No.
        m_pane->path_removed(dirty);
        QCOMPARE(m_pane->tabs->count(), 0);
        QCOMPARE(m_pane->stack->currentIndex(), 0);
    }

    void closeTabQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveFails");
        // What close_tab returns, which also says whether the tab is gone. A failed save counts
        // like a cancel: the tab stays open, so the edits are not lost.
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QByteArray>("onDisk");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false << QByteArray("a\n");
        QTest::newRow("discard") << int(QMessageBox::Discard) << false << true << QByteArray("a\n");
        QTest::newRow("save") << int(QMessageBox::Save) << false << true << QByteArray("a\n\nb");
        // The folder is gone, so the save fails even for root.
        QTest::newRow("save fails") << int(QMessageBox::Save) << true << false << QByteArray();
    }
    void closeTabQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, saveFails);
        QFETCH(bool, closed);
        QFETCH(QByteArray, onDisk);
        QDir().mkpath(m_dir->filePath("d"));
        const QString p = file("d/a.txt", "a\n");
        m_pane->open_file(p);
        text_tab(0)->editor->appendPlainText("b");
        QCOMPARE(m_pane->tabs->tabText(0), QString("● a.txt"));
        m_fake->answers << QMessageBox::StandardButton(answer);
        if (saveFails) QVERIFY(QDir(m_dir->filePath("d")).removeRecursively());
        QCOMPARE(m_pane->close_tab(0), closed);
        QCOMPARE(m_pane->tabs->count(), closed ? 0 : 1);
        // The first prompt and not the last, because a failing save adds a message of its own
        // behind it.
        const FakePrompts::Asked q = m_fake->asked.first();
        QCOMPARE(q.title, QString("저장하지 않은 변경"));
        QCOMPARE(q.text, QString("'a.txt'의 변경 내용을 저장할까요?"));
        QCOMPARE(q.def, QMessageBox::Save);
        QCOMPARE(read_all(p), onDisk);
        if (saveFails) {
            QCOMPARE(ask_titles(*m_fake), QStringList({"저장하지 않은 변경", "저장"}));
            QVERIFY(text_tab(0)->dirty());
        } else {
            // The watch lasts as long as the tab: kept after Cancel, dropped once the tab is
            // closed.
            QCOMPARE(m_pane->watcher->files().contains(p), !closed);
        }
    }

    // Three dirty tabs, the third untitled: Save All saves the first two and stops
    // where the name is not given.
    void quitWithUnsavedTabs()
    {
        // No line end here, so the appended paragraph follows directly and the saved text is
        // "a\n+", without an empty line.
        const QString a = file("a.txt", "a");
        const QString b = file("b.txt", "b");
        m_pane->open_file(a);
        m_pane->open_file(b);
        m_pane->new_file();
        for (int i = 0; i < 3; ++i) text_tab(i)->editor->appendPlainText("+");
        m_fake->answers << QMessageBox::SaveAll;
        QVERIFY(!m_pane->maybe_close_all());
        QCOMPARE(m_fake->asked.first().title, QString("저장하지 않은 파일"));
        QCOMPARE(m_fake->asked.first().text, QString("편집기에 저장하지 않은 파일이 3개 있습니다. 모두 저장할까요?"));
        QCOMPARE(m_fake->asked.first().def, QMessageBox::SaveAll);
        QCOMPARE(m_fake->last().kind, QString("save"));
        QCOMPARE(read_all(a), QByteArray("a\n+"));
        QCOMPARE(read_all(b), QByteArray("b\n+"));
        QVERIFY(text_tab(2)->dirty());
        QCOMPARE(m_pane->tabs->count(), 3);

        m_fake->answers << QMessageBox::Discard;
        // Discard only gives leave to quit: the call returns true, but the tabs stay open and
        // closing them is left to the caller.
        QVERIFY(m_pane->maybe_close_all());
        QCOMPARE(m_pane->tabs->count(), 3);
        m_fake->answers << QMessageBox::Cancel;
        QVERIFY(!m_pane->maybe_close_all());
    }

    void copyWholeDocument()
    {
        const QString p = file("a.txt", "x\ty\nz\n");
        m_pane->open_file(p);
        // Emptied first, so that text left from an earlier copy cannot make the check pass.
        QApplication::clipboard()->clear();
        m_pane->btn_copy->click();
        QCOMPARE(QApplication::clipboard()->text(), QString("x\ty\nz\n"));

        // A grid: the used block only, trailing empty rows and columns cut.
        QTableWidget grid(5, 4);
        auto set = [&](int r, int c, const char *t) { grid.setItem(r, c, new QTableWidgetItem(t)); };
        set(0, 0, "a");
        set(0, 2, "c");
        set(1, 1, "e");
        set(2, 0, "");
        auto *tab = new FakeTab(m_dir->filePath("t.csv"));
        tab->grid = &grid;
        m_pane->add_tab(tab);
        m_pane->btn_copy->click();
        QCOMPARE(QApplication::clipboard()->text(), QString("a\t\tc\n\te\t"));
        // The table is a local variable and dies at the end of this function, before cleanup
        // deletes the pane, so the tab pointing at it is closed first. It is tab 1, behind a.txt.
        m_pane->close_tab(1);
    }

    void selectedTextHasLineBreaks()
    {
        QCOMPARE(m_pane->selected_text(), QString());
        m_pane->open_file(file("a.txt", "one\ntwo\n"));
        QTextCursor c = text_tab(0)->editor->textCursor();
        c.setPosition(1);
        // Selects from 1 up to 6 in "one\ntwo\n", which is "ne", the line break and "tw". Qt's
        // cursor gives a break inside a selection as U+2029, so the pane has to turn it into a
        // line feed.
        c.setPosition(6, QTextCursor::KeepAnchor);
        text_tab(0)->editor->setTextCursor(c);
        QCOMPARE(m_pane->selected_text(), QString("ne\ntw"));
    }

    void themeSwitchRecolours()
    {
        m_pane->open_file(file("a.py", "def f():\n"));
        const QColor light = theme::c("code_kw");
        theme::apply(*qApp, "dark");
        QCoreApplication::processEvents();
        const QColor dark = theme::c("code_kw");
        // If both themes used the same keyword colour, the comparison below would pass without any
        // recolouring.
        QVERIFY(light != dark);
        const QTextBlock b = text_tab(0)->editor->document()->begin();
        // The line starts with the keyword def, so the first format range of the first block
        // carries the keyword colour.
        QCOMPARE(b.layout()->formats().first().format.foreground().color(), dark);
        // The theme holds for the whole application, so light is put back for the tests that
        // follow.
        theme::apply(*qApp, "light");
    }

    // With QUENLAY_SHOTS set the pane is saved there in light and dark for a look.
    void shots()
    {
        const QString dir = qEnvironmentVariable("QUENLAY_SHOTS");
        if (dir.isEmpty()) QSKIP("QUENLAY_SHOTS not set");
        m_pane->open_file(file(
            "notes.md", "# 회의 메모\n\n- **결정**: 금요일 배포\n- `make test` 통과\n\n[안내](https://example.com)\n"));
        m_pane->open_file(
            file("app.py", "@cache\ndef 합계(self, xs):\n    # 한글 주석\n    return sum(xs) + 3.5  # \"if\"\n"));
        // Leaves app.py with unsaved changes, so the pictures also show the dirty mark in its tab
        // title.
        text_tab(1)->editor->appendPlainText("x = {'키': None}");
        m_pane->show();
        // Waits until the window is really on screen, so that the first picture is not taken
        // before the layout is done.
        QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
        QDir().mkpath(dir);
        for (const char *mode : {"light", "dark"}) {
            theme::apply(*qApp, mode);
            QCoreApplication::processEvents();
            QVERIFY(m_pane->grab().save(QDir(dir).filePath(QString("editor_pane_%1.png").arg(mode))));
            m_pane->tabs->setCurrentIndex(0);
            QCoreApplication::processEvents();
            QVERIFY(m_pane->grab().save(QDir(dir).filePath(QString("editor_pane_md_%1.png").arg(mode))));
            // Back to app.py, so that the dark round starts from the same tab as the light one and
            // the file names match their content.
            m_pane->tabs->setCurrentIndex(1);
        }
        theme::apply(*qApp, "light");
    }
};

// Supplies main, creates the application object and runs the private slots in order, calling a
// slot named with _data first to fill the rows of its test. The moc file is included below because
// the class is declared in this source file and not in a header.
QTEST_MAIN(TestEditorPane)
#include "test_editor_pane.moc"
