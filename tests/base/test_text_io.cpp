/*
 * Checks text files from raw bytes to text and back. A test puts bytes on disk, has the reader
 * turn them into text, an encoding label and a newline kind, then often saves that text again and
 * compares the bytes on disk. Saving runs in two steps, encoding first and the atomic write
 * second, so a refusal must leave the old file as it was. The helpers build byte strings and look
 * for forgotten temporary files, which the saving tests do at their end. Each test that touches
 * the disk works in a temporary folder of its own.
 */
#include <QtTest>
#include "base/documents/text_io.h"
#include "base/documents/doc_save.h"
#include "base/core/errors.h"
#include "base/platform/cp949.h"
#include "testutil.h"
#include <QRandomGenerator>
#include <unistd.h>

namespace {
// A text saved as the editor tabs save it: encoded for the file, then written
// atomically. Returns the label written.
QString save_text(const QString &path, const QString &text, const QString &encoding)
{
    // The label is a copy because the encoder may change it: a "utf-8" text that begins with
    // U+FEFF comes back as "utf-8-sig". Encoding happens while the argument is evaluated, so an
    // encoding error is thrown before the write begins.
    QString label = encoding;
    write_bytes_file(path, encode_text_file(text, label));
    return label;
}

QStringList temp_leftovers(const QString &dir)
{
    // The temporary names begin with a dot, so without QDir::Hidden the list would be empty on
    // Unix even when a file was left behind.
    return QDir(dir).entryList({TEMP_PREFIX + "*"}, QDir::Files | QDir::Hidden | QDir::System);
}

// Works on UTF-16 code units, not characters: an emoji gives its two surrogates, four bytes, and a
// lone surrogate goes through unchanged, which the tests for bad input need.
QByteArray utf16(const QString &s, bool big)
{
    QByteArray b(big ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (const QChar c : s) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        // The lengths are given because either byte may be zero. "a" (U+0061) becomes 61 00 in
        // little-endian order and 00 61 in big-endian order.
        b += big ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return b;
}

// The characters whose CP949 bytes are `bytes`.
QString from_cp949(const QByteArray &bytes)
{
    QString s;
    // Bytes that are not CP949 are a mistake in the test's own data, so qFatal ends the whole
    // program instead of failing one row.
    if (!platform::cp949_decode(bytes, &s)) qFatal("not CP949: %s", bytes.toHex().constData());
    return s;
}
}  // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot with the same name before the suffix.
class TestTextIo : public QObject {
    Q_OBJECT
private slots:
    // 0x81 is a continuation byte that cannot begin a UTF-8 character, so these two bytes can only
    // be taken for CP949.
    void cp949PinnedBytes()
    {
        // ICU's "CP949" is IBM-949 and reads these bytes as "¬A".
        const DecodedBytes d = decode_bytes(QByteArray("\x81\x41", 2));
        QCOMPARE(d.encoding, QString("cp949"));
        QCOMPARE(d.text, QString::fromUtf8("갂"));
    }

    // Where writtenBack differs from bytes, the reading has lost something: mixed line ends come
    // back as one kind, and undecodable bytes come back as encoded U+FFFD.
    void readAndRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("newline");
        QTest::addColumn<QByteArray>("writtenBack");  // after text "\n" -> newline again
        const QByteArray bom("\xEF\xBB\xBF");
        const QByteArray hanUtf8 = QString::fromUtf8("한글").toUtf8();
        // In UTF-8, C7 must be followed by a byte from 80 to BF. D1 is not one, so the bytes fail
        // as UTF-8 and the CP949 reading applies.
        const QByteArray han949("\xC7\xD1\xB1\xDB");
        QTest::newRow("empty") << QByteArray() << QString() << "utf-8"
                               << "\n"
                               << QByteArray();
        QTest::newRow("ascii") << QByteArray("abc\n") << QString("abc\n") << "utf-8"
                               << "\n"
                               << QByteArray("abc\n");
        QTest::newRow("utf-8") << (hanUtf8 + "\n") << QString::fromUtf8("한글\n") << "utf-8"
                               << "\n"
                               << (hanUtf8 + "\n");
        QTest::newRow("utf-8-sig") << (bom + hanUtf8) << QString::fromUtf8("한글") << "utf-8-sig"
                                   << "\n"
                                   << (bom + hanUtf8);
        QTest::newRow("cp949 crlf") << (han949 + "\r\nx\r\n") << QString::fromUtf8("한글\nx\n") << "cp949"
                                    << "\r\n"
                                    << (han949 + "\r\nx\r\n");
        // Two CRLF and one LF are reported as CRLF, so the save also turns the single LF after "b"
        // into CRLF.
        QTest::newRow("mixed ends") << QByteArray("a\r\nb\nc\r\n") << QString("a\nb\nc\n") << "utf-8"
                                    << "\r\n"
                                    << QByteArray("a\r\nb\r\nc\r\n");
        // A CR without an LF is not a line end: it stays in the text, and the newline is taken
        // from the LF.
        QTest::newRow("lone cr kept") << QByteArray("a\rb\n") << QString("a\rb\n") << "utf-8"
                                      << "\n"
                                      << QByteArray("a\rb\n");
        // FF FE is a UTF-16 mark only at the very start of a file. Here each byte becomes one
        // U+FFFD, and each of those is saved as three bytes, so six of the nine bytes written back
        // are replacements.
        QTest::newRow("neither") << QByteArray("ok\xFF\xFE!") << QString::fromUtf8("ok\uFFFD\uFFFD!") << "utf-8"
                                 << "\n"
                                 << QString::fromUtf8("ok\uFFFD\uFFFD!").toUtf8();
        // A download cut inside its last character: UTF-8 with one replacement,
        // though the bytes happen to read as CP949 ("硫붾え"); ASCII and a last
        // double-byte character stays CP949.
        const QByteArray memo = QString::fromUtf8("메모").toUtf8();
        // EA B0 begins a three-byte character that lacks its third byte. The two bytes share one
        // U+FFFD, which is written back as three bytes.
        QTest::newRow("utf-8 cut in its last character")
            << (memo + "\xEA\xB0") << QString::fromUtf8("메모\uFFFD") << "utf-8"
            << "\n"
            << QString::fromUtf8("메모\uFFFD").toUtf8();
        QTest::newRow("cp949 after ascii") << QByteArray("ab\xC7\xD1") << QString::fromUtf8("ab한") << "cp949"
                                           << "\n"
                                           << QByteArray("ab\xC7\xD1");
        // Spreadsheets' "Unicode text": UTF-16 behind its byte-order mark.
        const QString sheet = QString::fromUtf8("품목\t수량\r\n\"줄\n바꿈\"\t😀\r\n");
        // Reading turns the row ends as well as the line break inside the quoted cell into LF, so
        // the difference between the two is gone from here on.
        const QString sheetLf = QString::fromUtf8("품목\t수량\n\"줄\n바꿈\"\t😀\n");
        // After the save the break inside the quoted cell is a CRLF too, because the one newline
        // of the file is put back for every LF.
        const QString sheetCrlf = QString::fromUtf8("품목\t수량\r\n\"줄\r\n바꿈\"\t😀\r\n");
        QTest::newRow("utf-16 le") << utf16(sheet, false) << sheetLf << "utf-16-le"
                                   << "\r\n"
                                   << utf16(sheetCrlf, false);
        QTest::newRow("utf-16 be") << utf16(sheet, true) << sheetLf << "utf-16-be"
                                   << "\r\n"
                                   << utf16(sheetCrlf, true);
        // A U+FEFF after the signature or mark is the text's own character.
        const QString feffA = QChar(0xFEFF) + QString("a");
        QTest::newRow("second FEFF after signature") << (bom + bom + "a") << feffA << "utf-8-sig"
                                                     << "\n"
                                                     << (bom + bom + "a");
        // The helper adds the mark itself, so the bytes are FF FE FF FE 61 00: the first pair is
        // the mark, the second is the text's own U+FEFF.
        QTest::newRow("FEFF after utf-16 mark") << utf16(feffA, false) << feffA << "utf-16-le"
                                                << "\n"
                                                << utf16(feffA, false);
    }
    void readAndRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, encoding);
        QFETCH(QString, newline);
        QFETCH(QByteArray, writtenBack);
        QTemporaryDir dir;
        const QString p = dir.filePath("doc.txt");
        write_all(p, bytes);
        const TextRead r = read_text(p);
        QCOMPARE(r.text, text);
        QCOMPARE(r.encoding, encoding);
        QCOMPARE(r.newline, newline);
        QString out = r.text;
        // The text read has LF for its line ends, so the file's newline has to be put back before
        // encoding. A lone CR is not touched by this.
        out.replace("\n", r.newline);
        save_text(p, out, r.encoding);
        QCOMPARE(read_all(p), writtenBack);
        QVERIFY(temp_leftovers(dir.path()).isEmpty());
    }

    // A NUL within the first 8192 bytes marks a file as binary, unless a UTF-16 mark stands in
    // front. Then zero bytes are halves of ordinary characters, and only a whole NUL character
    // counts.
    void binaryTest_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("binary");
        // The length is needed in the rows with a literal NUL, since QByteArray would otherwise
        // stop at the first zero byte.
        QTest::newRow("nul first") << QByteArray("\0abc", 4) << true;
        QTest::newRow("utf-16 line without mark") << QByteArray("h\0i\0\n\0", 6) << true;
        QTest::newRow("utf-16 le line") << QByteArray("\xFF\xFEh\0i\0\n\0", 8) << false;
        QTest::newRow("utf-16 be line") << QByteArray("\xFE\xFF\0h\0i\0\n", 8) << false;
        // After the mark the units are "h", 00 00 and "i". The middle one is a real NUL character,
        // so the mark does not save the file from being binary.
        QTest::newRow("utf-16 nul character") << QByteArray("\xFF\xFEh\0\0\0i\0", 8) << true;
        // Index 8191 is the last of the first 8192 bytes and still counts; one byte further, in
        // the next row, the NUL goes unnoticed.
        QTest::newRow("nul at 8191") << (QByteArray(8191, 'a') + QByteArray(1, '\0')) << true;
        QTest::newRow("nul at 8192") << (QByteArray(8192, 'a') + QByteArray(1, '\0')) << false;
    }
    void binaryTest()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, binary);
        QTemporaryDir dir;
        const QString p = dir.filePath("x.txt");
        write_all(p, bytes);
        try {
            read_text(p);
            // Reached only when the read did not throw, so a row that expects a binary file fails
            // here.
            QVERIFY(!binary);
        } catch (const BinaryFileError &e) {
            QVERIFY(binary);
            QCOMPARE(e.path(), p);
        }
    }

    void missingFileIsFileError()
    {
        QTemporaryDir dir;
        // The folder exists and only the file is missing. The macro also accepts types derived
        // from FileError.
        QVERIFY_THROWS_EXCEPTION(FileError, read_text(dir.filePath("nope.txt")));
    }

    void unencodableNamesTheCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("bad");
        // Neighbouring characters that cannot be encoded are named together, so both emoji appear
        // in the message.
        QTest::newRow("emoji run") << QString::fromUtf8("한😀😀글") << "cp949" << QString::fromUtf8("😀😀");
        // The euro sign can be encoded and so ends the run after the first emoji; the plane
        // further on is not named.
        QTest::newRow("first run only") << QString::fromUtf8("€😀€✈") << "cp949" << QString::fromUtf8("😀");
        // A surrogate without its partner has no UTF-8 form, so even a Unicode encoding can refuse
        // a text.
        QTest::newRow("lone surrogate") << (QString("a") + QChar(0xD800) + "b") << "utf-8" << QString(QChar(0xD800));
    }
    void unencodableNamesTheCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoding);
        QFETCH(QString, bad);
        QTemporaryDir dir;
        const QString p = dir.filePath("old.txt");
        // Content from before the save, so that the check at the end can show that the refusal did
        // not touch the file.
        write_all(p, "\xC7\xD1");
        try {
            save_text(p, text, encoding);
            QFAIL("no error");
        } catch (const FileError &e) {
            // The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the
            // inserted text could not be taken for a place marker.
            QCOMPARE(e.message(), QString::fromUtf8("현재 인코딩(%1)으로 저장할 수 없는 글자가 있습니다 "
                                                    "(예: '%2'). UTF-8 파일로 '다른 이름' 저장하세요.")
                                      .arg(encoding, bad));
        }
        QCOMPARE(read_all(p), QByteArray("\xC7\xD1"));
        QVERIFY(temp_leftovers(dir.path()).isEmpty());
    }

    // How much of a file did not decode: the bytes that stand as U+FFFD.
    void undecodableBytesCounted_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        // The rows spell out qsizetype because QtTest wants the exact type of the column; a plain
        // int would not be accepted.
        QTest::addColumn<qsizetype>("bad");
        QTest::newRow("clean utf-8") << QString::fromUtf8("한글").toUtf8() << "utf-8" << qsizetype(0);
        QTest::newRow("two stray bytes") << QByteArray("ok\xFF\xFE!") << "utf-8" << qsizetype(2);
        // The count is of bytes, not of replacement characters: a cut sequence of two bytes counts
        // as 2.
        QTest::newRow("cut sequence") << QByteArray("a\xE1\x80") << "utf-8" << qsizetype(2);
        // The literal is split because "b" is a hex digit and would otherwise be read as part of
        // the \x80 escape. ED A0 80 would stand for U+D800, which UTF-8 does not allow, so all
        // three bytes are bad.
        QTest::newRow("encoded surrogate") << QByteArray("a\xED\xA0\x80"
                                                         "b")
                                           << "utf-8" << qsizetype(3);
        // C0 is never valid in UTF-8, which leaves AF and B0 as stray bytes. The blank after B0
        // cannot be the second byte of a CP949 pair, so the file is not taken for CP949 either.
        QTest::newRow("overlong") << QByteArray("\xC0\xAF\xB0 ") << "utf-8" << qsizetype(3);
        QTest::newRow("after a signature") << QByteArray("\xEF\xBB\xBFok\xFF") << "utf-8-sig" << qsizetype(1);
        // The units after the mark are complete up to "b"; the extra byte is half a unit and
        // counts as 1.
        QTest::newRow("utf-16 odd last byte") << (utf16("ab", false) + 'c') << "utf-16-le" << qsizetype(1);
        QTest::newRow("utf-16 lone surrogate")
            << utf16(QString("a") + QChar(0xD800) + "b", false) << "utf-16-le" << qsizetype(2);
    }
    void undecodableBytesCounted()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(qsizetype, bad);
        const DecodedBytes d = decode_bytes(bytes);
        QCOMPARE(d.encoding, encoding);
        QCOMPARE(d.bad_bytes, bad);
        // Only the presence of U+FFFD is compared, not its number, since one replacement may stand
        // for several bytes.
        QCOMPARE(d.text.count(QChar::ReplacementCharacter) > 0, bad > 0);
    }

    // The writer never leaves a file that the reader takes for other characters:
    // a UTF-8 text that begins with U+FEFF gets a signature of its own, and a
    // CP949 text whose bytes would read as UTF-8 is refused before anything is written.
    void writtenTextReadsBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("written");  // the label written, empty when refused
        QTest::addColumn<QString>("readsAs");  // or part of the refusal's text
        const QString feff = QString(QChar(0xFEFF));
        // Two CP949 characters, EF BB and BF A1, whose first three bytes together equal the UTF-8
        // signature.
        const QString sigHead = from_cp949("\xEF\xBB\xBF\xA1");
        // Without a signature the file would be EF BB BF 78 and read back as "x" alone. With one
        // it is EF BB BF EF BB BF 78, and the U+FEFF survives.
        QTest::newRow("utf-8 text with U+FEFF first") << (feff + "x") << "utf-8"
                                                      << "utf-8-sig"
                                                      << "utf-8-sig";
        QTest::newRow("utf-8-sig text with U+FEFF first") << (feff + "x") << "utf-8-sig"
                                                          << "utf-8-sig"
                                                          << "utf-8-sig";
        QTest::newRow("utf-16 text with U+FEFF first") << (feff + "x") << "utf-16-be"
                                                       << "utf-16-be"
                                                       << "utf-16-be";
        QTest::newRow("cp949 beginning as a signature") << (sigHead + ",b\r\n") << "cp949" << QString() << "EF BB BF";
        // C2 A1 is one CP949 character but also a valid two-byte UTF-8 sequence, which the reader
        // would choose.
        QTest::newRow("cp949 that is valid utf-8") << from_cp949("\xC2\xA1") << "cp949" << QString() << "utf-8";
        // The leading "a" moves the signature bytes away from the start, and the last byte, A1, is
        // a stray one in UTF-8, so the file still reads as CP949.
        QTest::newRow("cp949 signature bytes later on") << ("a" + sigHead) << "cp949"
                                                        << "cp949"
                                                        << "cp949";
        // The same characters under another name lose nothing.
        QTest::newRow("cp949 plain ascii") << QString("a,b\r\n") << "cp949"
                                           << "cp949"
                                           << "utf-8";
    }
    void writtenTextReadsBack()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoding);
        QFETCH(QString, written);
        QFETCH(QString, readsAs);
        QTemporaryDir dir;
        const QString p = dir.filePath("doc.csv");
        write_all(p, "old");
        try {
            // When the save is refused, the exception leaves before the comparison. When a refusal
            // was expected but the save goes through, the label is compared with the empty string
            // and the row fails.
            QCOMPARE(save_text(p, text, encoding), written);
            // This reader leaves line ends as they are: the texts with "\r\n" are compared
            // unchanged, whereas read_text() gives LF.
            const TextFile back = read_text_file(p);
            QCOMPARE(back.text, text);
            QCOMPARE(back.encoding, readsAs);
        } catch (const FileError &e) {
            // An error in a row that expected a label fails here and shows the message of the
            // refusal.
            QVERIFY2(written.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(readsAs) && e.message().contains(QStringLiteral("다른 이름")),
                     qPrintable(e.message()));
            QCOMPARE(read_all(p), QByteArray("old"));
        }
        QVERIFY(temp_leftovers(dir.path()).isEmpty());
    }

    // Any text in any label: written and read again, the same characters, or no
    // file written at all.
    void anyTextReadsBackOrIsRefused()
    {
        // The fixed seed gives the same 400 texts in every run, so a failure can be repeated.
        QRandomGenerator rng(46);
        const QStringList pieces = {QString(QChar(0xFEFF)),
                                    "a",
                                    ",",
                                    "\r\n",
                                    "\n",
                                    "\r",
                                    QString::fromUtf8("한"),
                                    from_cp949("\xEF\xBB"),
                                    from_cp949("\xBF\xA1"),
                                    from_cp949("\xC2\xA1"),
                                    QString::fromUtf8("😀"),
                                    QString::fromUtf8("é"),
                                    "\t"};
        const QStringList labels = {"utf-8", "utf-8-sig", "cp949", "utf-16-le", "utf-16-be"};
        QTemporaryDir dir;
        const QString p = dir.filePath("t.txt");
        for (int round = 0; round < 400; ++round) {
            QString text;
            // bounded(5) gives 0 to 4 and the loop runs down to 0 inclusive, so a text has one to
            // five pieces and is never empty.
            for (int k = rng.bounded(5); k >= 0; --k) text += pieces[rng.bounded(int(pieces.size()))];
            const QString label = labels[rng.bounded(int(labels.size()))];
            // Written anew in each round; otherwise a refused round would find the text of the
            // last successful one instead of "old".
            write_all(p, "old");
            try {
                save_text(p, text, label);
            } catch (const FileError &) {
                QCOMPARE(read_all(p), QByteArray("old"));
                continue;
            }
            // Only the text is compared, since plain ASCII saved as CP949 rightly reads back as
            // UTF-8. On a failure the text is shown as hex, because several pieces are invisible.
            QVERIFY2(decode_bytes(read_all(p)).text == text,
                     qPrintable(label + ": " + QString::fromLatin1(text.toUtf8().toHex(' '))));
        }
    }

    void newFileAndTempName()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("report.DOCX");
        QString seen;
        // The callback gets the path of a temporary file that already exists and is empty. A
        // failed check inside the lambda leaves only the lambda, not the test.
        atomic_write(p, [&](const QString &tmp) {
            seen = tmp;
            QVERIFY(QFileInfo::exists(tmp));
            QCOMPARE(QFileInfo(tmp).size(), 0);
            write_all(tmp, "new");
        });
        // In the target's own folder the temporary file is on the same file system, where a rename
        // can replace the target in one step.
        QCOMPARE(QFileInfo(seen).absolutePath(), QFileInfo(p).absolutePath());
        QVERIFY(QFileInfo(seen).fileName().startsWith(".~quenlay-"));
        // The target's extension is kept with its capitals, so a writer that goes by the extension
        // sees the same one.
        QVERIFY(seen.endsWith(".DOCX"));
        QCOMPARE(read_all(p), QByteArray("new"));
        QVERIFY(temp_leftovers(dir.path()).isEmpty());
    }

    void keepsPermissions()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("run.txt");
        write_all(p, "old");
        // Qt keeps one hex digit each for owner, current user, group and others: here read and
        // write for the first two, read for the group, nothing for others.
        const auto perms = QFile::Permissions(0x6640);
        QFile::setPermissions(p, perms);
        save_text(p, "new", "utf-8");
        // The mask leaves out the second digit, the access of the current user, which depends on
        // who runs the test.
        QCOMPARE(QFile::permissions(p) & 0x7077, perms & 0x7077);
    }

    void failedSaveLeavesOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("writer throws half-way") << "throw";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("folder vanished") << "nofolder";
        QTest::newRow("read-only folder") << "readonly";
    }
    void failedSaveLeavesOldFile()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QString p = dir.filePath("doc.txt");
        write_all(p, "old content");
        if (how == "folder") {
            // The target is now a folder with a file in it, so it can be neither overwritten nor
            // replaced by a file.
            p = dir.filePath("sub");
            QDir(dir.path()).mkdir("sub");
            write_all(dir.filePath("sub/inside"), "x");
        } else if (how == "nofolder") {
            // The parent folder is never created, so there is no place even for the temporary
            // file.
            p = dir.filePath("gone/doc.txt");
        } else if (how == "readonly") {
            if (::geteuid() != 0) {
                // Reading and entering stay allowed and only writing is taken away, so the old
                // file can still be checked.
                QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
            } else {
                // Root writes into any folder; sysfs refuses it too.
                if (QFileInfo::exists(QStringLiteral("/sys/kernel"))) p = QStringLiteral("/sys/kernel/quenlay-doc.txt");
                else QSKIP("no folder that refuses root here");
            }
        }
        bool threw = false;
        try {
            if (how == "throw")
                atomic_write(p, [](const QString &tmp) {
                    write_all(tmp, "half");
                    throw FileError("disk full");
                });
            else save_text(p, "new content", "utf-8");
        } catch (const AccessDeniedError &e) {
            threw = true;
            // Only the read-only folder may end as access denied, and then with the fixed message.
            QCOMPARE(how, QString("readonly"));
            QCOMPARE(e.message(), LOCKED_MSG);
        } catch (const FileError &e) {
            threw = true;
            // The writer's own exception must come through atomic_write() with its message
            // unchanged.
            if (how == "throw") QCOMPARE(e.message(), QString("disk full"));
        }
        // Done before the checks, since a failed check returns at once and QTemporaryDir could not
        // empty a read-only folder.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(threw);
        // Names doc.txt instead of p, because several cases have pointed p elsewhere by now.
        QCOMPARE(read_all(dir.filePath("doc.txt")), QByteArray("old content"));
        QVERIFY(temp_leftovers(dir.path()).isEmpty());
        if (how == "folder") {
            QVERIFY(QFileInfo(p).isDir());
            QVERIFY(temp_leftovers(p).isEmpty());
        }
    }
};

QTEST_MAIN(TestTextIo)
#include "test_text_io.moc"
