/*
 * Runs atomic_replace and atomic_write on real files in temporary directories, then reads the
 * directory back. After a save that succeeds, the target must hold the new bytes and the temporary
 * file must be gone; after a refused or interrupted one, the old bytes must stand alone.
 * atomic_replace hands its callback the temporary path, which is how the cases learn that file's
 * name and folder. Each case makes its own directory, so none depends on what another left.
 */
#include <QtTest>
#include "base/platform/fs_replace.h"
#include "testutil.h"
#include "plain_user_testutil.h"
#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>

using namespace platform;

class TestFsReplace : public QObject {
    Q_OBJECT
private slots:
    // The link stays a link; the file it points to gets the new content, with the
    // temporary file made beside that file, not beside the link.
    void followsSymbolicLink()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("real");
        const QString real = dir.filePath("real/settings.json");
        const QString link = dir.filePath("settings.json");
        write_all(real, "old");
        QVERIFY(QFile::link(real, link));
        QString tmpSeen;
        const FsResult r = atomic_replace(link, [&](const QString &tmp) {
            tmpSeen = tmp;
            write_all(tmp, "new");
        });
        QVERIFY2(r.ok(), qPrintable(r.reason));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(read_all(real), QByteArray("new"));
        // The folder matters because a rename cannot cross filesystems, and a link may point into
        // another one.
        QCOMPARE(QFileInfo(tmpSeen).absolutePath(), QFileInfo(real).absolutePath());
    }

    // A file manager's tags and comments stay on the file through a save, with
    // its permission bits.
    void keepsExtendedAttributes()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("notes.txt");
        write_all(p, "old");
        QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const QByteArray name = QFile::encodeName(p);
        // The length counts UTF-8 bytes without the closing zero: 3 + 3 for the two Hangul
        // syllables, 1 for the comma, 6 for "client".
        const QByteArray tags("중요,client", 13);
        if (::setxattr(name.constData(), "user.xdg.tags", tags.constData(), size_t(tags.size()), 0) != 0)
            QSKIP(qPrintable(
                QStringLiteral("no user attributes here (%1)").arg(QString::fromLocal8Bit(strerror(errno)))));
        // An attribute with an empty value still exists: getxattr returns 0 for it but -1 for a
        // missing one, so the check for 0 below catches a copy that drops empty values.
        QVERIFY(::setxattr(name.constData(), "user.xdg.comment", "", 0, 0) == 0);
        const FsResult r = atomic_write(p, "new");
        QVERIFY2(r.ok(), qPrintable(r.reason));
        QCOMPARE(read_all(p), QByteArray("new"));
        char buf[64] = {};
        const ssize_t n = ::getxattr(name.constData(), "user.xdg.tags", buf, sizeof buf);
        // A lost attribute gives n = -1; raised to 0 it makes an empty array, which differs from
        // tags and fails the comparison.
        QCOMPARE(QByteArray(buf, int(std::max<ssize_t>(n, 0))), tags);
        QCOMPARE(::getxattr(name.constData(), "user.xdg.comment", buf, sizeof buf), ssize_t(0));
        // The mask keeps the owner, group and other digits and drops Qt's separate "user" digit
        // (0x0700), which speaks of the current user. The expected value is 0x4000 + 0x2000 +
        // 0x0040 = 0x6040.
        QCOMPARE(QFile::permissions(p) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }

    void namedTemporaryAndLeftover()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("settings.json");
        write_all(p, "old");
        // This is the very name passed to atomic_write as the temporary file, so the save has to
        // get past a file already standing there.
        write_all(p + ".tmp", "stale from a crash");
        const FsResult r = atomic_write(p, "new", "settings.json.tmp");
        QVERIFY2(r.ok(), qPrintable(r.reason));
        QCOMPARE(read_all(p), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(p + ".tmp"));
    }

    // What a killed save leaves is removed by the next save of the same target;
    // what belongs to other files stays.
    void leftoversOfTheTargetGo_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("own");
        QTest::addColumn<QStringList>("others");
        // An own leftover is the prefix, the full target name, a dash, ten lower-case letters or
        // digits, and the extension. Among the others, "abc" is too short, the capitals do not
        // fit, and the name with two such parts belongs to a target called
        // "doc.txt-abcdefghij.txt".
        QTest::newRow("plain") << "doc.txt"
                               << QStringList{".~quenlay-doc.txt-abcdefghij.txt", ".~quenlay-doc.txt-0123456789.txt"}
                               << QStringList{".~quenlay-other.txt-abcdefghij.txt", ".~quenlay-doc.txt-abc.txt",
                                              ".~quenlay-doc.txt-abcdefghij.txt-0123456789.txt",
                                              ".~quenlay-doc.txt-ABCDEFGHIJ.txt", "doc.txt-abcdefghij.txt"};
        // Read as a glob, a[1]*.csv would also match a1.csv, so the target name has to be taken
        // literally.
        QTest::newRow("wildcard characters") << "a[1]*.csv" << QStringList{".~quenlay-a[1]*.csv-zzzzzzzzzz.csv"}
                                             << QStringList{".~quenlay-a1.csv-zzzzzzzzzz.csv"};
        const QString longName = QString(80, QChar(0xD55C)) + ".md";  // 240 bytes of UTF-8
        // The target takes 243 bytes with its extension. Named like the rows above, its temporary
        // file would need 10 + 243 + 11 + 3 = 267 bytes, over the 255 checked below, so the name
        // has to be shortened.
        QTest::newRow("long name") << longName << QStringList{} << QStringList{};
    }
    void leftoversOfTheTargetGo()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, own);
        QFETCH(QStringList, others);
        QTemporaryDir dir;
        const QString p = dir.filePath(target);
        write_all(p, "old");
        for (const QString &n : own + others) write_all(dir.filePath(n), "half");
        QString seen;
        // A killed save of this target, as the program names it.
        QVERIFY(atomic_replace(p, [&](const QString &tmp) {
                    seen = QFileInfo(tmp).fileName();
                    write_all(tmp, "new");
                }).ok());
        QVERIFY(seen.startsWith(TEMP_PREFIX));
        QVERIFY(QFile::encodeName(seen).size() <= 255);
        // Putting a file back under the name just used ties the cleanup to names really produced,
        // including the shortened one, for which the data lists no leftovers.
        write_all(dir.filePath(seen), "left by a kill");
        const FsResult r = atomic_write(p, "newer");
        QVERIFY2(r.ok(), qPrintable(r.reason));
        QCOMPARE(read_all(p), QByteArray("newer"));
        QStringList expected = others;
        expected << target;
        expected.sort();
        // The temporary names begin with a dot, so without QDir::Hidden a leftover would not be
        // listed.
        QStringList got = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        got.sort();
        QCOMPARE(got, expected);
    }

    // Renaming over a file needs write permission on its folder, not on the file, so a read-only
    // target is refused only if its own permissions are looked at.
    void refusesReadOnlyTarget()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("locked.txt");
        write_all(p, "old");
        QFile::setPermissions(p, QFile::ReadOwner);
        FsResult r;
        {
            // Root is not held back by permission bits, so the refusal would not show there. The
            // inner block ends this object's life before the permissions are changed back.
            const PlainUser user({dir.path()});
            if (!user.why_not().isEmpty()) QSKIP(qPrintable(user.why_not()));
            r = atomic_write(p, "new");
        }
        QCOMPARE(r.kind, FsFail::AccessDenied);
        QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(read_all(p), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void failedWriterLeavesNothing()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("a.desktop");
        write_all(p, "old");
        bool threw = false;
        try {
            atomic_replace(p, [](const QString &tmp) {
                // Half the content is written before the throw, so there is a temporary file to
                // remove; the exception must still reach the caller.
                write_all(tmp, "half");
                throw std::runtime_error("cut");
            });
        } catch (const std::runtime_error &) {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(read_all(p), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.desktop"});
    }
};

QTEST_GUILESS_MAIN(TestFsReplace)
#include "test_fs_replace.moc"
