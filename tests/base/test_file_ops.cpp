// The explorer's disk work: free names, copies and moves that never overwrite, folders
// never put into themselves, symbolic links never followed, renames that replace
// nothing, the trash, and a move across file systems that fails half-way.
#include <QtTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include "base/workspace/file_ops.h"
#include "testutil.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes missing parent folders, so a test can lay out a tree by naming its files. The single
// default byte is for tests that care about the name alone.
void make_file(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    write_all(path, bytes);
}

// Lists everything a folder holds, sorted so it can be compared with a fixed list. The System flag
// is needed for broken links, which QDir otherwise leaves out. A folder that doesn't exist gives
// an empty list as well.
QStringList names_in(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A disk whose renames cross file systems and whose file copies fail from the n-th on.
class CrossDeviceFs : public file_ops::FileSystem {
public:
    // Counted from 1: with 3, two copies succeed and the third and all later ones fail.
    int fail_at = 0;  // 0: copies never fail
    // Advances just while fail_at is set, because the check below stops at a zero fail_at before
    // it increments.
    int copies = 0;
    std::error_code rename(const QString &, const QString &) override
    {
        // Refusing every rename this way pushes a move onto its other path, copying and then
        // removing the source, without a second file system on the machine.
        return std::make_error_code(std::errc::cross_device_link);
    }
    std::error_code copy_file(const QString &from, const QString &to) override
    {
        // Fails before a byte of this file is written, so what must be cleaned up afterwards is
        // the files copied earlier and the folders made for them.
        if (fail_at && ++copies >= fail_at) return std::make_error_code(std::errc::no_space_on_device);
        // Below the limit the copy is a real one, which lets the tests read the results from disk.
        return FileSystem::copy_file(from, to);
    }
};

}  // namespace

// Works on real files in a temporary folder that is made anew for each test function and each data
// row. Most tests build a small tree with make_file(), call one file_ops function and then look at
// both its result and the disk.
class TestFileOps : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // Turns a short relative name into an absolute path inside the test's folder; nothing is
    // created by it.
    QString at(const QString &rel) const { return m_dir->filePath(rel); }

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void uniqueName_data()
    {
        QTest::addColumn<QStringList>("existing");  // a trailing slash makes a folder
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << "a.txt"
                              << "a.txt";
        QTest::newRow("taken") << QStringList{"a.txt"} << "a.txt"
                               << "a (2).txt";
        QTest::newRow("next free") << QStringList{"a.txt", "a (2).txt"} << "a.txt"
                                   << "a (3).txt";
        // The search takes the lowest free number from 2 upwards instead of going one past the
        // highest: (2) is free although (3) is taken.
        QTest::newRow("gap is used") << QStringList{"a.txt", "a (3).txt"} << "a.txt"
                                     << "a (2).txt";
        QTest::newRow("folder") << QStringList{"data/"} << "data"
                                << "data (2)";
        // The number goes before the last dot, so "a.tar" counts as the name and "gz" as the
        // extension.
        QTest::newRow("last dot only") << QStringList{"a.tar.gz"} << "a.tar.gz"
                                       << "a.tar (2).gz";
        // A dot at the start opens no extension; otherwise the number would land in front of it,
        // as " (2).env".
        QTest::newRow("leading only dot") << QStringList{".env"} << ".env"
                                          << ".env (2)";
        // The first dot belongs to the name and the second starts the extension, so the number
        // goes between ".env" and ".local".
        QTest::newRow("leading and other dot") << QStringList{".env.local"} << ".env.local"
                                               << ".env (2).local";
    }
    void uniqueName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, wanted);
        QFETCH(QString, expected);
        for (const QString &e : existing) {
            // The slash in the table decides between a folder and a file, since a taken name
            // counts whichever of the two holds it.
            if (e.endsWith('/')) QVERIFY(QDir().mkpath(at(e)));
            else make_file(at(e));
        }
        QCOMPARE(file_ops::unique(at(wanted)), at(expected));
    }

    void brokenLinkCountsAsTaken()
    {
        QVERIFY(QFile::link(at("gone"), at("l.txt")));
        // QFileInfo::exists() follows the link and answers for its missing target. A check for
        // free names built on it would hand out a name that is already in the folder, hence
        // entry_exists(), which looks at the entry itself.
        QVERIFY(!QFileInfo::exists(at("l.txt")));
        QVERIFY(file_ops::entry_exists(at("l.txt")));
        QCOMPARE(file_ops::unique(at("l.txt")), at("l (2).txt"));
    }

    void copyNeverOverwrites()
    {
        make_file(at("src/a.txt"), "new");
        make_file(at("src/b.md"), "b");
        make_file(at("src/c"), "c");
        make_file(at("dst/a.txt"), "old");
        make_file(at("dst/a (2).txt"), "old2");
        const auto r = file_ops::transfer({at("src/a.txt"), at("src/b.md"), at("src/c")}, at("dst"), false);
        // The result lists the names the copies ended up with, not the source names: a.txt and a
        // (2).txt are taken, so the first copy becomes a (3).txt.
        QCOMPARE(r.done, (QStringList{"a (3).txt", "b.md", "c"}));
        QVERIFY(r.failures.isEmpty());
        // The pairs of old and new path are filled for moves alone; after a copy the old paths are
        // still valid.
        QVERIFY(r.moved.isEmpty());
        QCOMPARE(read_all(at("dst/a.txt")), QByteArray("old"));
        QCOMPARE(read_all(at("dst/a (2).txt")), QByteArray("old2"));
        QCOMPARE(read_all(at("dst/a (3).txt")), QByteArray("new"));
        QVERIFY(QFile::exists(at("src/a.txt")));
        // The message names the first entry and counts the others: three done, so 3 - 1 = 2 more.
        // With a single entry the count is left out, and with none there is no message.
        QCOMPARE(file_ops::transfer_message(r.done, at("dst"), false),
                 QString("'a (3).txt' 외 2개을(를) %1 에 복사했습니다").arg(at("dst")));
        QCOMPARE(file_ops::transfer_message({"x"}, at("dst"), true),
                 QString("'x'을(를) %1 에 옮겼습니다").arg(at("dst")));
        QVERIFY(file_ops::transfer_message({}, at("dst"), true).isEmpty());
    }

    void copyKeepsBitsAndTimes()
    {
        make_file(at("src/run.sh"), "#!/bin/sh\n");
        // Read and execute for the owner, read for the group, and no write bit. The copy must
        // receive these bits without that getting in the way of writing its content.
        QVERIFY(QFile::setPermissions(at("src/run.sh"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup));
        QDir().mkpath(at("src/folder"));
        make_file(at("src/folder/in.txt"));
        // A month back, so that a copy stamped with the current time can't pass by chance.
        const QDateTime old = QDateTime::currentDateTime().addDays(-30);
        for (const QString &p : {at("src/run.sh"), at("src/folder/in.txt")}) {
            QFile f(p);
            // The owner has no write permission on run.sh, so opening it for writing can fail for
            // a plain user. A handle opened for reading is enough for the owner to set the time.
            QVERIFY(f.open(QIODevice::ReadWrite) || f.open(QIODevice::ReadOnly));
            f.setFileTime(old, QFileDevice::FileModificationTime);
        }
        ::chmod(QFile::encodeName(at("src/run.sh")).constData(), 0540);
        QDir().mkpath(at("dst"));
        const auto r = file_ops::transfer({at("src/run.sh"), at("src/folder")}, at("dst"), false);
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join('\n')));
        QCOMPARE(QFileInfo(at("dst/run.sh")).permissions(), QFileInfo(at("src/run.sh")).permissions());
        // Compared in whole seconds, so finer parts of the time that get lost on the way don't
        // matter.
        QCOMPARE(QFileInfo(at("dst/run.sh")).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
        QCOMPARE(QFileInfo(at("dst/folder/in.txt")).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
        // Putting in.txt into the new folder changes that folder's own time, so the time has to be
        // set after the contents are in place.
        QCOMPARE(QFileInfo(at("dst/folder")).lastModified(), QFileInfo(at("src/folder")).lastModified());
    }

    void moveNeverOverwritesAndSkipsItsOwnFolder()
    {
        make_file(at("src/a.txt"), "new");
        make_file(at("dst/a.txt"), "old");
        QDir().mkpath(at("dst/empty"));
        QDir().mkpath(at("src/empty"));
        make_file(at("src/empty/keep"), "k");
        // Both names are taken in the destination, one by a file and one by an empty folder. The
        // empty folder matters because a plain POSIX rename of a folder replaces an empty one
        // without an error.
        const auto r = file_ops::transfer({at("src/a.txt"), at("src/empty")}, at("dst"), true);
        QCOMPARE(r.done, (QStringList{"a (2).txt", "empty (2)"}));
        QCOMPARE(r.moved.size(), 2);
        // Each pair holds the full old path and the full new path, with the number that was added,
        // so a caller can follow an entry to where it went.
        QCOMPARE(r.moved[0], qMakePair(at("src/a.txt"), at("dst/a (2).txt")));
        QCOMPARE(read_all(at("dst/a.txt")), QByteArray("old"));
        QCOMPARE(read_all(at("dst/a (2).txt")), QByteArray("new"));
        // The folder that was there first is neither replaced nor filled with the moved content.
        QVERIFY(names_in(at("dst/empty")).isEmpty());
        QCOMPARE(read_all(at("dst/empty (2)/keep")), QByteArray("k"));
        QVERIFY(!QFile::exists(at("src/a.txt")));

        // Into the folder it already lies in: nothing, not even a message.
        const auto same = file_ops::transfer({at("dst/a.txt"), at("dst/empty")}, at("dst") + "/", true);
        // The destination is given with a trailing slash, so its text differs from the parent path
        // of the entries. The two must still be seen as the same folder; otherwise a.txt would be
        // renamed to a free name beside itself.
        QVERIFY(same.done.isEmpty());
        QVERIFY(same.failures.isEmpty());
        QCOMPARE(names_in(at("dst")), (QStringList{"a (2).txt", "a.txt", "empty", "empty (2)"}));
    }

    void folderNeverIntoItself_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<QString>("dest");
        QTest::newRow("copy onto itself") << false << "top";
        QTest::newRow("move onto itself") << true << "top";
        QTest::newRow("copy into a subfolder") << false << "top/sub/deeper";
        QTest::newRow("move into a subfolder") << true << "top/sub";
        // The link leads to top/sub. Comparing the paths as text would miss that the destination
        // lies inside the source, so links have to be resolved first.
        QTest::newRow("move through a link into it") << true << "link";
        QTest::newRow("copy through a link into it") << false << "link/deeper";
    }
    void folderNeverIntoItself()
    {
        QFETCH(bool, move);
        QFETCH(QString, dest);
        make_file(at("top/sub/deeper/f.txt"));
        make_file(at("other.txt"), "o");
        QVERIFY(QFile::link(at("top/sub"), at("link")));
        const auto r = file_ops::transfer({at("top"), at("other.txt")}, at(dest), move);
        // One line for the refused folder, made of its name and the reason. Copying and moving
        // give the same text.
        QCOMPARE(r.failures, QStringList{"top: 폴더를 자기 안으로 옮길 수 없습니다"});
        QCOMPARE(r.done, QStringList{"other.txt"});  // the other entry is still handled
        // Looks into each folder of the source tree that a row may use as its destination, so a
        // copy that was begun before the refusal would be found.
        for (const QString &inside : {at("top"), at("top/sub"), at("top/sub/deeper")})
            QVERIFY(!names_in(inside).contains("top"));
        QVERIFY(QFile::exists(at("top/sub/deeper/f.txt")));
        // A folder whose name only begins like the source is no subfolder.
        QDir().mkpath(at("top2"));
        // "top2" begins with the text "top", so a bare prefix test would refuse it; the comparison
        // has to stop at whole path parts.
        QVERIFY(file_ops::transfer({at("top")}, at("top2"), false).failures.isEmpty());
        QVERIFY(QFile::exists(at("top2/top/sub/deeper/f.txt")));
    }

    void copiedTreeKeepsLinksAsLinks()
    {
        make_file(at("outside/secret.txt"), "s");
        make_file(at("outside/big/huge.bin"), "h");
        make_file(at("tree/real.txt"), "r");
        QVERIFY(QFile::link(at("outside/secret.txt"), at("tree/file-link")));
        QVERIFY(QFile::link(at("outside/big"), at("tree/dir-link")));
        // Following this link would lead back into the tree again and again, so a copy that
        // follows links would not come to an end by itself.
        QVERIFY(QFile::link("../tree", at("tree/loop")));  // relative, pointing at its own folder
        // Its target is missing, so there is nothing to read behind it; it can be carried over
        // just as a link.
        QVERIFY(QFile::link(at("nowhere"), at("tree/broken")));
        QDir().mkpath(at("dst"));
        const auto r = file_ops::transfer({at("tree")}, at("dst"), false);
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join('\n')));
        QCOMPARE(names_in(at("dst/tree")), (QStringList{"broken", "dir-link", "file-link", "loop", "real.txt"}));
        for (const char *l : {"broken", "dir-link", "file-link", "loop"})
            QVERIFY2(QFileInfo(at("dst/tree/") + l).isSymLink(), l);
        // An absolute link still points at the original file outside the tree.
        QCOMPARE(QFile::symLinkTarget(at("dst/tree/file-link")), at("outside/secret.txt"));
        // The text "../tree" is read from where the link lies, so the copied link leads to the
        // copied folder and not back to the source.
        QCOMPARE(QFileInfo(at("dst/tree/loop")).symLinkTarget(), at("dst/tree"));  // link text kept as written
        QCOMPARE(read_all(at("dst/tree/real.txt")), QByteArray("r"));
        // A linked folder's content is never copied.
        QCOMPARE(names_in(at("outside/big")), QStringList{"huge.bin"});
    }

    void failedCrossDeviceMoveLeavesSourceWhole()
    {
        make_file(at("src/proj/a.txt"), "a");
        make_file(at("src/proj/b.txt"), "b");
        make_file(at("src/proj/sub/c.txt"), "c");
        make_file(at("src/single.txt"), "s");
        QDir().mkpath(at("dst"));
        CrossDeviceFs disk;
        // The folder holds three files, so two are already in the destination when the fault
        // comes, whatever order they are taken in.
        disk.fail_at = 3;  // the third file of the folder
        const auto r = file_ops::transfer({at("src/proj")}, at("dst"), true, disk);
        QCOMPARE(r.failures.size(), 1);
        // The failure is reported once for the entry the user picked, not for the single file
        // inside it that failed.
        QVERIFY2(r.failures[0].startsWith("proj: "), qPrintable(r.failures[0]));
        QVERIFY(r.done.isEmpty());
        // A failed entry must be missing from this list too, or a caller would take its path as
        // changed.
        QVERIFY(r.moved.isEmpty());
        QVERIFY(names_in(at("dst")).isEmpty());  // the partial copy is gone
        // The source may be removed once the whole copy has succeeded. Removing file by file would
        // have lost the first two here when the partial copy was thrown away.
        QCOMPARE(read_all(at("src/proj/a.txt")), QByteArray("a"));
        QCOMPARE(read_all(at("src/proj/b.txt")), QByteArray("b"));
        QCOMPARE(read_all(at("src/proj/sub/c.txt")), QByteArray("c"));

        // Across file systems without a fault: copied, then the source removed.
        CrossDeviceFs fine;
        // With fail_at left at 0 each copy works while renames still fail, so a folder and a
        // single file both go through copy and remove.
        const auto ok = file_ops::transfer({at("src/proj"), at("src/single.txt")}, at("dst"), true, fine);
        QVERIFY(ok.failures.isEmpty());
        QCOMPARE(ok.done, (QStringList{"proj", "single.txt"}));
        QCOMPARE(read_all(at("dst/proj/sub/c.txt")), QByteArray("c"));
        QCOMPARE(names_in(at("src")), QStringList{});
    }

    // A full disk says so in the failure line, not "Input/output error"; the
    // partial copy goes and the source stays. Needs a small file system of its own.
    void fullDiskSaysTheSystemsReason()
    {
        const QString mnt = at("small");
        QDir().mkpath(mnt);
        const QByteArray m = QFile::encodeName(mnt);
        // Mounting normally needs root. Any failure ends in a skip, and the shell's error text is
        // dropped because a skip is an expected outcome.
        if (::system(("mount -t tmpfs -o size=64k tmpfs '" + m + "' 2>/dev/null").constData()) != 0)
            QSKIP("no small file system can be mounted here");
        // Unmounts in its destructor, so it also runs when a failing check returns early. It has
        // to happen before cleanup(), which can't remove a folder that something is still mounted
        // on.
        struct Unmount {
            QByteArray at;
            ~Unmount() { [[maybe_unused]] const int rc = ::system(("umount '" + at + "'").constData()); }
        } unmount{m};
        // 512 KiB for a file system of 64 KiB, so the copy starts and runs out of room on the way.
        const QByteArray big(512 * 1024, 'b');
        make_file(at("src/big.bin"), big);
        // Uses the real disk functions. Source and destination lie on different file systems, so
        // the rename fails and the move has to copy.
        const auto r = file_ops::transfer({at("src/big.bin")}, mnt, true);
        // The expected reason is taken from strerror() at run time, so the test holds whatever
        // language the system answers in.
        QCOMPARE(r.failures, QStringList{"big.bin: " + QString::fromLocal8Bit(std::strerror(ENOSPC))});
        // The dialog text is a heading, a blank line and then the failure lines as they are.
        QCOMPARE(file_ops::transfer_failure_text(r.failures),
                 "다음 항목은 처리하지 못했습니다.\n\nbig.bin: " + QString::fromLocal8Bit(std::strerror(ENOSPC)));
        QVERIFY(names_in(mnt).isEmpty());
        QCOMPARE(read_all(at("src/big.bin")), big);
    }

    void renameRefusals_data()
    {
        // The refused rows use between them the nine characters that bad_name_text() lists. Most
        // of these are legal in Linux file names and are refused all the same.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bad");
        QTest::newRow("colon") << "a:b.txt" << true;
        QTest::newRow("slash") << "a/b" << true;
        QTest::newRow("backslash") << "a\\b" << true;
        QTest::newRow("star") << "*.txt" << true;
        QTest::newRow("question") << "what?" << true;
        QTest::newRow("quote") << "say \"hi\"" << true;
        QTest::newRow("angles") << "<x>" << true;
        QTest::newRow("bar") << "a|b" << true;
        QTest::newRow("korean and blanks") << "새 문서 (2).md" << false;
        // Dots are accepted anywhere in the name, at its start and end too.
        QTest::newRow("dots") << "..hidden.." << false;
    }
    void renameRefusals()
    {
        QFETCH(QString, name);
        QFETCH(bool, bad);
        QCOMPARE(file_ops::has_bad_chars(name), bad);
    }

    void badNameText()
    {
        QCOMPARE(file_ops::bad_name_text(), QString("이름에 쓸 수 없는 문자가 있습니다  ( \\ / : * ? \" < > | )"));
    }

    void renameReplacesNothing()
    {
        make_file(at("readme.md"), "r");
        make_file(at("other.md"), "o");
        QDir().mkpath(at("emptydir"));
        QDir().mkpath(at("full"));
        make_file(at("full/x"));

        QVERIFY(file_ops::name_taken(at("readme.md"), at("other.md")));
        // A change of case alone is no clash with another entry, and neither is the unchanged name
        // on the next line, so a user can correct the capitals of a name.
        QVERIFY(!file_ops::name_taken(at("readme.md"), at("README.md")));
        QVERIFY(!file_ops::name_taken(at("readme.md"), at("readme.md")));
        // An empty string means success; any other result is the text to show the user. The create
        // functions below answer the same way.
        QCOMPARE(file_ops::rename_entry(at("readme.md"), at("README.md")), QString());
        QCOMPARE(read_all(at("README.md")), QByteArray("r"));

        // Even unasked, a rename never replaces a file or an empty folder.
        QCOMPARE(file_ops::rename_entry(at("README.md"), at("other.md")), QString("같은 이름이 이미 있습니다."));
        QCOMPARE(read_all(at("other.md")), QByteArray("o"));
        // The system call would let a folder replace an empty folder, so the refusal has to come
        // from rename_entry() itself.
        QCOMPARE(file_ops::rename_entry(at("full"), at("emptydir")), QString("같은 이름이 이미 있습니다."));
        QVERIFY(QFileInfo(at("emptydir")).isDir());
        QVERIFY(QFile::exists(at("full/x")));
    }

    void createRefusesTakenNames()
    {
        QCOMPARE(file_ops::create_file(at("new.md")), QString());
        QVERIFY(QFileInfo(at("new.md")).isFile());
        write_all(at("new.md"), "kept");
        // The second call must not open the file for writing in a way that empties it, which the
        // kept content confirms.
        QCOMPARE(file_ops::create_file(at("new.md")), QString("같은 이름이 이미 있습니다."));
        QCOMPARE(read_all(at("new.md")), QByteArray("kept"));
        QCOMPARE(file_ops::create_folder(at("dir")), QString());
        QCOMPARE(file_ops::create_folder(at("dir")), QString("같은 이름이 이미 있습니다."));
        // Just the last folder is made. A missing parent is reported instead of being created
        // along the way.
        QVERIFY(!file_ops::create_folder(at("missing/dir")).isEmpty());
    }

    void reasons_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("expected");
        QTest::newRow("access") << int(EACCES) << "권한이 없거나 다른 프로그램이 사용 중입니다.";
        QTest::newRow("not permitted") << int(EPERM) << "권한이 없거나 다른 프로그램이 사용 중입니다.";
        QTest::newRow("exists") << int(EEXIST) << "같은 이름이 이미 있습니다.";
        // A system that calls the name invalid leads to the same text as the check on bad
        // characters made beforehand.
        QTest::newRow("invalid") << int(EINVAL) << file_ops::bad_name_text();
        // An error without a text of its own falls back to the system's wording, so the reason
        // isn't lost.
        QTest::newRow("other") << int(ENOSPC) << QString::fromLocal8Bit(std::strerror(ENOSPC));
    }
    void reasons()
    {
        QFETCH(int, err);
        QFETCH(QString, expected);
        QCOMPARE(file_ops::os_reason(std::error_code(err, std::generic_category())), expected);
    }

    void trashWritesTrashInfo()
    {
        // The freedesktop trash of the home's file system, all inside the test folder.
        ScopedHome home(at("home"));
        make_file(at("home/work/gone.txt"), "g");
        make_file(at("home/work/folder/inner.txt"), "i");
        QVERIFY(file_ops::move_to_trash(at("home/work/gone.txt")));
        QVERIFY(file_ops::move_to_trash(at("home/work/folder")));
        // A path that isn't there gives false and not a silent success.
        QVERIFY(!file_ops::move_to_trash(at("home/work/never-there")));

        QVERIFY(names_in(at("home/work")).isEmpty());
        const QString trash = home.trash();
        // The trash keeps the entry itself under files and a record of the same name under info. A
        // folder is moved as a whole, with a single record for it.
        QCOMPARE(read_all(trash + "/files/gone.txt"), QByteArray("g"));
        QCOMPARE(read_all(trash + "/files/folder/inner.txt"), QByteArray("i"));
        for (const QString &name : {QString("gone.txt"), QString("folder")}) {
            const QString info = QString::fromUtf8(read_all(trash + "/info/" + name + ".trashinfo"));
            QVERIFY2(info.startsWith("[Trash Info]\n"), qPrintable(info));
            // The record holds the original path percent-encoded, with the slashes left as they
            // are. The comparison encodes the expected path the same way, since the temporary
            // folder's name may hold characters that need it.
            QVERIFY2(info.contains("Path=" + QUrl::toPercentEncoding(at("home/work/") + name, "/")), qPrintable(info));
            QVERIFY(info.contains("DeletionDate="));
        }
    }

    // No data folder for the trash yet (no ~/.local/share): the trash is made, private to
    // the user, and the entry lands there, never in the current folder;
    // where no trash can be made, the entry stays where it was and the move fails.
    void trashWithoutItsFolders_data()
    {
        QTest::addColumn<bool>("makeable");
        QTest::newRow("data folder missing") << true;
        QTest::newRow("data folder cannot exist") << false;
    }
    void trashWithoutItsFolders()
    {
        QFETCH(bool, makeable);
        EnvGuard env;
        QDir().mkpath(at("home"));
        env.set("HOME", QFile::encodeName(at("home")));
        // A file in the place of a parent folder: nothing can be created beneath it, not even by
        // root, so this case needs no permission tricks.
        if (!makeable) make_file(at("home/blocked"), "a file where a folder would be");
        const QString data = makeable ? at("home/missing/share") : at("home/blocked/share");
        env.set("XDG_DATA_HOME", QFile::encodeName(data));
        QDir().mkpath(at("cwd"));
        const QString oldCwd = QDir::currentPath();
        // Moves into an empty folder, so that a trash path that came out relative would leave its
        // traces there and be found.
        QVERIFY(QDir::setCurrent(at("cwd")));
        make_file(at("home/work/gone.txt"), "g");
        // The result is kept and the old folder restored before anything is compared. A failing
        // check returns at once and would leave the process in a folder that cleanup() deletes.
        const bool moved = file_ops::move_to_trash(at("home/work/gone.txt"));
        QDir::setCurrent(oldCwd);
        QCOMPARE(moved, makeable);
        QCOMPARE(names_in(at("cwd")), QStringList());
        if (!makeable) {
            // Where no trash could be made, the entry must still be whole in its old place;
            // deleting it instead would lose it for good.
            QCOMPARE(read_all(at("home/work/gone.txt")), QByteArray("g"));
            return;
        }
        QVERIFY(!QFileInfo::exists(at("home/work/gone.txt")));
        QCOMPARE(read_all(data + "/Trash/files/gone.txt"), QByteArray("g"));
        QVERIFY(QFileInfo::exists(data + "/Trash/info/gone.txt.trashinfo"));
        // Qt keeps permissions in hex digits, one each for owner, user, group and others. The mask
        // 0x0777 drops the owner digit, and what is left must be 0x0700: full rights for the user
        // and none for group or others.
        for (const QString &dir : {data + "/Trash", data + "/Trash/files", data + "/Trash/info"})
            QCOMPARE(QFile::permissions(dir) & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    }
};

QTEST_GUILESS_MAIN(TestFileOps)
#include "test_file_ops.moc"
