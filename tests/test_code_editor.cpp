// The text tab as a file and a user see it: bytes on disk after load and save,
// colours of the highlighter, gutter width, keys, preview and titles.
#include <QtTest>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProgressDialog>
#include <QTextBlock>
#include <QTextLayout>
#include "base/core/errors.h"
#include "ui/common/safe_browser.h"
#include "ui/theme/theme.h"
#include "ui/common/code_editor.h"
#include "ui/workspace/editor_tab.h"
#include "ui/workspace/highlighter.h"
#include "fake_prompts.h"
#include "testutil.h"

namespace {

// The format the highlighter gave the character at `pos` of the document.
QTextCharFormat format_at(QTextDocument *doc, int pos)
{
    // Syntax highlighting lives in the block's QTextLayout as extra format ranges, not in the
    // document's own character formats, so a text cursor's charFormat() would not show it. The
    // ranges count from the start of the block, hence the subtraction: position 12 in a block that
    // starts at 10 is column 2.
    const QTextBlock b = doc->findBlock(pos);
    const int col = pos - b.position();
    for (const QTextLayout::FormatRange &r : b.layout()->formats())
        if (col >= r.start && col < r.start + r.length) return r.format;
    // An empty format has no ForegroundBrush property, which is how highlight() recognises a
    // character left uncoloured.
    return {};
}

// The length is taken up to the first NUL, so byte strings that contain NUL have to be built with
// QByteArray(data, size) instead, as the UTF-16 rows below do.
QByteArray u8(const char *s) { return QByteArray(s); }

// The cursor at `pos`, or at the end for -1.
void put_cursor(EditorTab &tab, int pos)
{
    // textCursor() hands out a copy; moving it does nothing to the editor until setTextCursor()
    // puts it back. Positions count document characters, in which a line break is one position
    // even where the file has CR LF.
    QTextCursor c = tab.editor->textCursor();
    if (pos < 0) c.movePosition(QTextCursor::End);
    else c.setPosition(pos);
    tab.editor->setTextCursor(c);
}

}  // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row. Tests that touch files make their own
// temporary directory. The application theme and the clipboard are shared by the whole run.
class TestCodeEditor : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other tests. The colour checks compare with theme::c(), so a theme has
    // to be in force first; the one test that switches to dark puts light back.
    void initTestCase() { theme::apply(*qApp, "light"); }

    // Every byte of an unchanged file comes back, whatever Qt's document makes of it.
    void unchangedSaveIsByteIdentical_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QString>("encoding");
        const QByteArray han = QString::fromUtf8("한글").toUtf8();
        // The first two bytes already rule out UTF-8: C7 opens a two-byte sequence, but D1 is no
        // continuation byte. The last character, 81 41, has an ASCII letter as its second byte and
        // lies in the range CP949 adds to EUC-KR, so a plain EUC-KR codec would not do.
        const QByteArray han949("\xC7\xD1\xB1\xDB\x81\x41", 6);  // 한글갂
        // Enters the same bytes as both input and expected output, so a row made with it demands
        // an exact round trip.
        auto same = [](const char *row, const char *name, const QByteArray &b, const char *enc) {
            QTest::newRow(row) << QString(name) << b << b << QString(enc);
        };
        same("empty", "a.txt", QByteArray(), "utf-8");
        same("utf-8 lf", "a.py", han + "\nx = 1\n", "utf-8");
        same("utf-8 no final newline", "a.txt", han + "\nend", "utf-8");
        same("blank lines at end", "a.txt", "a\n\n\n", "utf-8");
        // The signature is told apart by the encoding name: "utf-8-sig" has to write EF BB BF
        // back, plain "utf-8" must not add it.
        same("utf-8 signature crlf", "a.txt", "\xEF\xBB\xBF" + han + "\r\nb\r\n", "utf-8-sig");
        same("cp949 crlf", "a.txt", han949 + "\r\nx\r\n", "cp949");
        same("cp949 lf", "a.md", han949 + "\n# t\n", "cp949");
        // QTextDocument makes a block break of a lone CR just as of LF, so the blocks alone don't
        // tell which of the two stood in the file. "a\rb\nc\n" fails if the breaks are all written
        // as the file's usual LF.
        same("lone cr in lf file", "a.txt", "a\rb\nc\n", "utf-8");
        same("lone cr in crlf file", "a.txt", "a\r\nb\rc\r\n", "utf-8");
        // The first CR is a break of its own and the second belongs to the CR LF. Reading the
        // three bytes as one break, or as CR CR and LF, would lose or add a line.
        same("cr before crlf", "a.txt", "a\r\r\nb\r\n", "utf-8");
        same("only cr", "a.txt", "a\rb\r", "utf-8");
        // QTextDocument::toPlainText() turns U+00A0 into an ordinary blank, so a save built on it
        // would change these bytes. The literal is cut before the "b" because a hex escape takes
        // in every hex digit that follows, and "b" is one.
        same("nbsp", "a.txt",
             u8("a\xC2\xA0"
                "b\n\xC2\xA0\n"),
             "utf-8");
        // U+2028 comes out of toPlainText() as a newline, which would turn one line of the file
        // into two.
        same("line separator", "a.txt",
             u8("a\xE2\x80\xA8"
                "b\n"),
             "utf-8");
        // U+2029 is the character Qt itself uses between blocks, so it has to be told apart from
        // the breaks that come from CR and LF.
        same("paragraph separator", "a.txt",
             u8("a\xE2\x80\xA9"
                "b\n"),
             "utf-8");
        same("tabs and trailing blanks", "a.c", "\tint x;  \n", "utf-8");
        same("mixed ends", "a.txt", "a\r\nb\nc", "utf-8");
        // One signature is taken off as the file's mark; the second is text, a U+FEFF at the start
        // of the first line, and both must be written again.
        same("second FEFF after the signature", "a.txt", "\xEF\xBB\xBF\xEF\xBB\xBFx\n", "utf-8-sig");
        // The size is spelled out since the text is full of NUL bytes: a mark of 2 bytes and five
        // characters of 2 make 12. The row also shows that NUL bytes after a byte order mark don't
        // make a file binary, while "x\0y" without one is refused in the last test.
        same("utf-16 le", "a.txt", QByteArray("\xFF\xFEh\0\r\0\n\0i\0\n\0", 12), "utf-16-le");
        same("utf-16 be", "a.txt", QByteArray("\xFE\xFF\0h\0\n", 6), "utf-16-be");
        // Bytes that fit neither encoding are still reported as "utf-8"; the text shows
        // replacement characters, yet the unedited save must bring FF FE back.
        same("undecodable bytes", "a.txt", "ok\xFF\xFE!\n", "utf-8");
    }
    void unchangedSaveIsByteIdentical()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, saved);
        QFETCH(QString, encoding);
        // Declared before the tab, so the tab is destroyed first and the directory is still there
        // while it closes.
        QTemporaryDir dir;
        const QString p = dir.filePath(name);
        write_all(p, bytes);
        // The constructor has loaded the file by the time it returns, so encoding and dirty state
        // can be checked straight away.
        EditorTab tab(p);
        QCOMPARE(tab.encoding(), encoding);
        QVERIFY(!tab.dirty());
        tab.save();
        QCOMPARE(read_all(p), saved);
        // Saved again from the state the save left.
        tab.save();
        QCOMPARE(read_all(p), saved);
    }

    // An edit in one line leaves the other lines' odd characters and breaks alone.
    void editedSaveKeepsOtherLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<QByteArray>("saved");
        // One text with each awkward character in it: a lone CR, a no-break space, U+2028, CR LF
        // and U+2029. The typed X touches the first or the last line, and everything else has to
        // come through an edited save, which can't simply write the old bytes again.
        const QByteArray body = u8("one\rtwo\xC2\xA0\xE2\x80\xA8three\r\nfour\xE2\x80\xA9"
                                   "five\r\n");
        QTest::newRow("typed at end") << body << false << (body + "X");
        QTest::newRow("typed at start") << body << true << ("X" + body);
        // CR LF, LF, CR LF and LF in turn, with an empty line before the last, so a save that
        // settles on one line end for the file fails in both rows.
        const QByteArray mixed("a\r\nb\nc\r\n\nd");
        QTest::newRow("mixed ends, typed at end") << mixed << false << (mixed + "X");
        QTest::newRow("mixed ends, typed at start") << mixed << true << ("X" + mixed);
    }
    void editedSaveKeepsOtherLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, atStart);
        QFETCH(QByteArray, saved);
        QTemporaryDir dir;
        const QString p = dir.filePath("a.txt");
        write_all(p, bytes);
        EditorTab tab(p);
        // At the end means after the final CR LF in the first table text, so the X lands in the
        // empty last line and must not bring a further line end with it.
        put_cursor(tab, atStart ? 0 : -1);
        QTest::keyClicks(tab.editor, "X");
        QVERIFY(tab.dirty());
        tab.save();
        QCOMPARE(read_all(p), saved);
        QVERIFY(!tab.dirty());
    }

    // A new line break takes the file's line end; the breaks that were there stay
    // where they were, also when a line is split or two lines are joined.
    void breaksStayWhereTheyWere_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("saved");
        // Held as int because the table column is int; the test casts back to Qt::Key.
        const int enter = Qt::Key_Return, back = Qt::Key_Backspace, del = Qt::Key_Delete;
        // Positions count a break as one. Position 2 falls between "li" and "ne1". Though the file
        // holds lone CRs alone, the new break is LF: a lone CR is preserved but is not taken as
        // the file's line end.
        QTest::newRow("lone cr, enter mid-line")
            << QByteArray("line1\rline2\r") << 2 << enter << QByteArray("li\nne1\rline2\r");
        QTest::newRow("lone cr, enter at start")
            << QByteArray("line1\rline2\r") << 0 << enter << QByteArray("\nline1\rline2\r");
        // Here a is 0, its CR 1, l 2 and i 3, so position 4 splits "line2" after "li". The CR
        // before the split and the one after it must both stay on their own side.
        QTest::newRow("lone cr, enter in 2nd line")
            << QByteArray("a\rline2\rc") << 4 << enter << QByteArray("a\rli\nne2\rc");
        // The CR LF is one position: a 0, b 1, break 2, c 3, so position 4 lies between c and d.
        // The new break follows the file's CR LF while the lone CR after d stays.
        QTest::newRow("crlf, enter mid-line")
            << QByteArray("ab\r\ncd\rx\r\n") << 4 << enter << QByteArray("ab\r\nc\r\nd\rx\r\n");
        QTest::newRow("lf with cr, enter") << QByteArray("ab\rcd\nx") << 1 << enter << QByteArray("a\nb\rcd\nx");
        // Position 4 is just before c, and Backspace removes the CR at position 3. The LFs on
        // either side must not be swapped for it; the next row removes the same break with Delete
        // from position 3.
        QTest::newRow("join by backspace") << QByteArray("a\nb\rc\nd") << 4 << back << QByteArray("a\nbc\nd");
        QTest::newRow("join by delete") << QByteArray("a\nb\rc\nd") << 3 << del << QByteArray("a\nbc\nd");
        // The removed LF is the first of three breaks. If line ends were remembered by line
        // number, the remaining ones would slip by one and the join would leave an LF where a CR
        // belongs.
        QTest::newRow("join keeps the next cr") << QByteArray("a\nb\rc\rd") << 2 << back << QByteArray("ab\rc\rd");
        QTest::newRow("join after a cr") << QByteArray("a\rb\nc\rd") << 4 << back << QByteArray("a\rbc\rd");
        // A file with both line ends: a new break takes CR LF, the LF lines stay.
        QTest::newRow("mixed ends, enter") << QByteArray("ab\ncd\r\ne") << 1 << enter << QByteArray("a\r\nb\ncd\r\ne");
        // The break joined away is the CR LF, so both of its bytes must go; a CR left behind would
        // show up as an extra break.
        QTest::newRow("mixed ends, join") << QByteArray("a\nb\r\nc\nd") << 4 << back << QByteArray("a\nbc\nd");
    }
    void breaksStayWhereTheyWere()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, pos);
        QFETCH(int, key);
        QFETCH(QByteArray, saved);
        QTemporaryDir dir;
        const QString p = dir.filePath("a.txt");
        write_all(p, bytes);
        EditorTab tab(p);
        put_cursor(tab, pos);
        QTest::keyClick(tab.editor, Qt::Key(key));
        QVERIFY(tab.dirty());
        tab.save();
        QCOMPARE(read_all(p), saved);
        // The rows that join lines end here; the undo check below is for the Enter rows.
        if (key != Qt::Key_Return) return;
        // An undone line break gives the file's own bytes back.
        tab.editor->undo();
        // The disk now holds the edited bytes, so this save has to write again, and the lone CRs
        // must have come through both the Enter and its undo. It also needs the undo history to
        // outlive a save.
        tab.save();
        QCOMPARE(read_all(p), bytes);
    }

    // Follows one tab through a failed save, a save under another name and a further plain save,
    // so each step depends on the state the one before left.
    void cp949SaveAsWithEmojiSwitchesToUtf8()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("k.txt");
        const QByteArray orig("\xC7\xD1\r\n", 4);
        write_all(p, orig);
        EditorTab tab(p);
        QCOMPARE(tab.encoding(), QString("cp949"));
        // The text goes in through a cursor on the document, without key events; the tab must
        // notice the change all the same and become dirty.
        QTextCursor c = tab.editor->textCursor();
        c.movePosition(QTextCursor::End);
        c.insertText(QString::fromUtf8("😀"));
        // Into its own file: the encoding's error, nothing written.
        try {
            // A try block rather than QVERIFY_THROWS_EXCEPTION, because the message has to be
            // looked at too: it must name the encoding that can't hold the character.
            tab.save();
            QFAIL("saved an emoji as cp949");
        } catch (const FileError &e) {
            QVERIFY(e.message().contains("cp949"));
        }
        // The failure must come before the file is touched, and the tab must stay dirty so that
        // the unsaved text still counts as unsaved.
        QCOMPARE(read_all(p), orig);
        QVERIFY(tab.dirty());
        // Under another name: UTF-8, and it stays so.
        const QString q = dir.filePath("k2.txt");
        // The CR LF from the CP949 file is kept although the encoding changes. From here on the
        // tab belongs to the new file: the plain save() below writes to it, and the first file
        // stays as it was.
        tab.save(q);
        QCOMPARE(tab.encoding(), QString("utf-8"));
        QCOMPARE(read_all(q), QString::fromUtf8("한\r\n😀").toUtf8());
        // appendPlainText() starts a new paragraph, so it adds a break as well as the x, and that
        // break takes the file's CR LF.
        tab.editor->appendPlainText("x");
        tab.save();
        QCOMPARE(read_all(q), QString::fromUtf8("한\r\n😀\r\nx").toUtf8());
        QCOMPARE(read_all(p), orig);
    }

    // Replacement characters stand for bytes the read could not decode: an
    // unedited save writes the file's own bytes; an edited one asks first,
    // saying how much of the file they are, and No leaves the bytes as they are.
    void lossyTextAsksBeforeOverwrite_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("share");  // empty: no question
        // The share is of the file's bytes: 2 of the 6 in "ok", FF, FE, "!" and the newline, so
        // 33%.
        QTest::newRow("undecodable bytes") << QByteArray("ok\xFF\xFE!\n") << QString("2개(파일의 33%)");
        // The signature counts towards the size: 2 bad bytes of 8 are 25%. Left out of the count,
        // it would be 2 of 5, or 40%.
        QTest::newRow("signature then bad bytes")
            << QByteArray("\xEF\xBB\xBFo\xFF\xFF!\n") << QString("2개(파일의 25%)");
        // Neither UTF-8 nor CP949 (a lone E9 before a comma).
        QTest::newRow("a few in many") << (QByteArray(4000, 'a') + "\xE9,\n") << QString("1개(파일의 0.1% 미만)");
        // Where every byte is bad the question says "all" instead of a percentage. The row before
        // is the other extreme: 1 byte of 4003 is about 0.02%, which is given as less than 0.1%
        // rather than rounded to zero.
        QTest::newRow("all of it") << QByteArray("\x80\xE9") << QString("2개(파일의 전부)");
        // The file itself contains a properly encoded U+FFFD, so nothing was lost in reading.
        // Finding that character in the text is therefore not enough to ask; it must come from
        // bytes that failed to decode.
        QTest::newRow("real U+FFFD") << QString::fromUtf8("ok \uFFFD\n").toUtf8() << QString();
    }
    void lossyTextAsksBeforeOverwrite()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, share);
        QTemporaryDir dir;
        const QString p = dir.filePath("bad.txt");
        write_all(p, bytes);
        FakePrompts fake;
        // One answer is queued for the one question the test allows; the counts below check that
        // no second one comes.
        fake.answers << QMessageBox::No;
        EditorTab tab(p);
        // A save before any edit must neither ask nor change the file, whichever row is running.
        tab.save();
        QVERIFY(fake.asked.isEmpty());
        QCOMPARE(read_all(p), bytes);
        put_cursor(tab, 0);
        QTest::keyClicks(tab.editor, "X");
        // For the row without a share, the edited text goes straight to disk with its real U+FFFD
        // intact.
        if (share.isEmpty()) {
            tab.save();
            QVERIFY(fake.asked.isEmpty());
            QCOMPARE(read_all(p), "X" + bytes);
            return;
        }
        // Refusing is reported by an exception and not by a silent return, so a caller can't
        // mistake it for a finished save. The file is compared afterwards to show that nothing was
        // written before the question.
        QVERIFY_THROWS_EXCEPTION(SaveCancelled, tab.save());
        QCOMPARE(fake.asked.size(), 1);
        QCOMPARE(fake.last().def, QMessageBox::No);
        QVERIFY2(fake.last().text.contains(share), qPrintable(fake.last().text));
        QCOMPARE(read_all(p), bytes);
        // Another file keeps the original bytes safe: no question.
        tab.save(dir.filePath("copy.txt"));
        // Still the one question from before: the save to the copy added none, and the original
        // keeps its undecodable bytes.
        QCOMPARE(fake.asked.size(), 1);
        QCOMPARE(read_all(p), bytes);
    }

    // What a typed text needs to come back as typed: a U+FEFF typed first gets a
    // signature of its own; a CP949 file whose text would begin with the bytes of
    // a UTF-8 signature is not written over (the next open would take it for
    // UTF-8), and under another name it becomes UTF-8.
    void savedTextReadsBackAsTyped()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("u.txt");
        write_all(p, "x\n");
        EditorTab tab(p);
        put_cursor(tab, 0);
        // Written as plain UTF-8 this would give EF BB BF followed by x, and the next read would
        // take those three bytes for a signature and drop the typed character. The expected file
        // has them twice: once as the mark, once as text.
        tab.editor->insertPlainText(QString(QChar(0xFEFF)));
        tab.save();
        QCOMPARE(read_all(p), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx\n"));
        QCOMPARE(tab.encoding(), QString("utf-8-sig"));
        // A fresh tab takes off one signature and must find the other as the first character of
        // the text.
        EditorTab again(p);
        QCOMPARE(again.text(), QString(QChar(0xFEFF)) + "x\n");

        // "\xEF\xBB\xBF\xA1" are two CP949 characters.
        const QString q = dir.filePath("k.txt");
        // Starts with a quote mark, so the file doesn't open with EF BB BF, and the stray A1 as
        // well as C7 D1 keep it from being valid UTF-8. It is therefore read as CP949, in which EF
        // BB and BF A1 are ordinary characters.
        const QByteArray orig("\"\xEF\xBB\xBF\xA1\"\r\n\xC7\xD1\r\n");
        write_all(q, orig);
        EditorTab k(q);
        QCOMPARE(k.encoding(), QString("cp949"));
        put_cursor(k, 0);
        // Removes the leading quote mark. Every character left can be encoded in CP949, but the
        // first bytes would now be EF BB BF.
        QTest::keyClick(k.editor, Qt::Key_Delete);
        try {
            k.save();
            QFAIL("wrote a CP949 file that opens as UTF-8");
        } catch (const FileError &e) {
            // The message must show the bytes themselves, which distinguishes this refusal from
            // the one for a character CP949 lacks.
            QVERIFY2(e.message().contains("EF BB BF"), qPrintable(e.message()));
        }
        QCOMPARE(read_all(q), orig);
        QVERIFY(k.dirty());
        const QString q2 = dir.filePath("k2.txt");
        // In UTF-8 the same two characters have other bytes, so the clash is gone; reopening the
        // file and comparing the texts proves it.
        k.save(q2);
        QCOMPARE(k.encoding(), QString("utf-8"));
        EditorTab k2(q2);
        QCOMPARE(k2.text(), k.text());
        QCOMPARE(k2.encoding(), QString("utf-8"));
    }

    // A file large enough to be read behind a progress dialog: the event loop
    // runs meanwhile, and an edit of one line leaves the others' bytes alone.
    void largeFileReadsWithTheWindowAnswering()
    {
        QByteArray bytes;
        for (int i = 0; bytes.size() <= QUIET_READ_LIMIT; ++i)
            bytes += QByteArray::number(i) + (i % 10 ? "\r\n" : "\n");
        QTemporaryDir dir;
        const QString p = dir.filePath("big.log");
        write_all(p, bytes);
        bool ran = false, dialog = false;
        // A zero timer fires when an event loop next runs. As nothing between here and the check
        // of ran runs one, it can be set only from inside the tab's constructor. The dialog is
        // looked for at that same moment, since it may be gone once the constructor returns.
        QTimer::singleShot(0, [&] {
            ran = true;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<QProgressDialog *>(w)) dialog = true;
        });
        EditorTab tab(p);
        QVERIFY2(ran, "the event loop stood still while the file was read");
        QVERIFY(dialog);
        // Both kinds of line end contain one LF, so counting LFs counts the breaks; the 1 is the
        // empty block after the last.
        QCOMPARE(tab.editor->blockCount(), bytes.count('\n') + 1);
        // The gutter holds the last line's number.
        QVERIFY(tab.editor->line_area_width()
                > tab.editor->fontMetrics().horizontalAdvance(QString::number(tab.editor->blockCount())));
        put_cursor(tab, 0);
        QTest::keyClicks(tab.editor, "X");
        tab.save();
        QCOMPARE(read_all(p), "X" + bytes);
    }

    void highlight_data()
    {
        // Each row is a file with a single line, so the index in the line is also the position in
        // the document. The file name matters as much as the text, since the language is chosen
        // from it.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("at");         // index of the character looked at
        QTest::addColumn<QString>("token");  // empty: no colour
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::newRow("py def") << "a.py"
                                << "def f(self):" << 0 << "code_kw" << true << false;
        QTest::newRow("py self") << "a.py"
                                 << "def f(self):" << 6 << "code_kw" << true << false;
        // The i of "if" lies inside the quotes: the string colour has to replace the keyword's
        // colour and its bold weight too.
        QTest::newRow("py keyword in string") << "a.py"
                                              << "s = \"if x\"" << 5 << "code_str" << false << false;
        QTest::newRow("py hash in string") << "a.py"
                                           << "s = \"a # b\"" << 9 << "code_com" << false << true;
        QTest::newRow("py IF is no keyword") << "a.py"
                                             << "IF = 1" << 0 << "" << false << false;
        // Hangul counts as a letter of the word, so "if" glued to it is part of a name. A word
        // boundary that knows ASCII letters alone would colour it; the next row, with a blank
        // between, must be coloured.
        QTest::newRow("py keyword glued to Hangul")
            << "a.py" << QString::fromUtf8("값if = 1") << 1 << "" << false << false;
        QTest::newRow("py keyword after Hangul and blank")
            << "a.py" << QString::fromUtf8("값 if") << 2 << "code_kw" << true << false;
        // Index 6 is the first digit after the point, so the number has to be matched with its
        // fraction.
        QTest::newRow("py number") << "a.py"
                                   << "x = 3.14" << 6 << "code_num" << false << false;
        QTest::newRow("py decorator") << "a.py"
                                      << "@cache" << 1 << "code_func" << false << false;
        QTest::newRow("py comment") << "a.py"
                                    << "x = 1  # def" << 10 << "code_com" << false << true;
        // Index 9 is the s after the escaped quote. If the backslash were ignored, the string
        // would end at that quote and the s would be plain.
        QTest::newRow("py escaped quote") << "a.py"
                                          << "s = 'it\\'s' + def" << 9 << "code_str" << false << false;
        // With the next two rows: SQL keywords match in any case, unlike Python's, where "IF"
        // above gets no colour.
        QTest::newRow("sql upper") << "q.sql"
                                   << "SELECT a" << 0 << "code_kw" << true << false;
        QTest::newRow("sql mixed") << "q.sql"
                                   << "Select a" << 0 << "code_kw" << true << false;
        QTest::newRow("sql lower") << "q.sql"
                                   << "select a" << 0 << "code_kw" << true << false;
        QTest::newRow("sql comment") << "q.sql"
                                     << "-- select" << 4 << "code_com" << false << true;
        QTest::newRow("c block comment") << "a.c"
                                         << "/* int */ int x;" << 3 << "code_com" << false << true;
        // Index 8 is just past the closing mark, so the comment has to stop there and leave the
        // keyword its colour.
        QTest::newRow("c after block comment") << "a.c"
                                               << "/* a */ int x;" << 8 << "code_kw" << true << false;
        // A block comment is coloured when both of its marks are on the line. Without the closing
        // one, "int" keeps the keyword colour, and in the next row a closing mark alone colours
        // nothing.
        QTest::newRow("c open block comment") << "a.c"
                                              << "/* int" << 3 << "code_kw" << true << false;
        QTest::newRow("c close block comment") << "a.c"
                                               << "x */" << 0 << "" << false << false;
        QTest::newRow("c line comment") << "a.ts"
                                        << "let x; // let" << 11 << "code_com" << false << true;
        // The same line serves three rows: k at index 2 is a key, v at 7 a value, and the t of
        // true is at 16. Key and value are both quoted, so what tells them apart is the colon
        // after the key.
        QTest::newRow("json key") << "a.json"
                                  << "{\"k\": \"v\", \"b\": true}" << 2 << "code_key" << false << false;
        QTest::newRow("json value") << "a.json"
                                    << "{\"k\": \"v\", \"b\": true}" << 7 << "code_str" << false << false;
        QTest::newRow("json true") << "a.json"
                                   << "{\"k\": \"v\", \"b\": true}" << 16 << "code_kw" << true << false;
        QTest::newRow("json null") << "a.json"
                                   << "[null]" << 1 << "code_kw" << true << false;
        QTest::newRow("conf key") << "app.env"
                                  << "KEY=1" << 0 << "code_key" << false << false;
        // "note = 1" would look like a key and its value; the semicolon in front, even after
        // blanks, makes the whole of it a comment.
        QTest::newRow("conf comment") << "a.ini"
                                      << "  ; note = 1" << 4 << "code_com" << false << true;
        QTest::newRow("dot env alone") << ".env"
                                       << "KEY=1" << 0 << "" << false << false;
        QTest::newRow("md heading") << "a.md"
                                    << "## Title" << 4 << "code_key" << true << false;
        // Bold text has the ordinary text colour set explicitly, so the row names a token and the
        // weight is what stands out.
        QTest::newRow("md bold") << "a.md"
                                 << "a **b** c" << 4 << "text" << true << false;
        QTest::newRow("md code") << "a.md"
                                 << "a `c` d" << 3 << "code_num" << false << false;
        QTest::newRow("md list") << "a.md"
                                 << "  - item" << 2 << "code_kw" << true << false;
        QTest::newRow("md numbered") << "a.md"
                                     << "1. item" << 0 << "code_kw" << true << false;
        QTest::newRow("md link") << "a.md"
                                 << "[a](http://x)" << 5 << "code_func" << false << false;
        QTest::newRow("html tag") << "a.html"
                                  << "<a href=\"x\">" << 1 << "code_tag" << false << false;
        QTest::newRow("html attribute") << "a.xml"
                                        << "<a href=\"x\">" << 3 << "code_num" << false << false;
        QTest::newRow("html value") << "a.html"
                                    << "<a href=\"x\">" << 9 << "code_str" << false << false;
        // Index 6 is the b of the tag inside the comment; the comment's colour must win over the
        // tag's.
        QTest::newRow("html comment") << "a.html"
                                      << "<!-- <b> -->" << 6 << "code_com" << false << true;
        QTest::newRow("plain text") << "a.txt"
                                    << "def if" << 0 << "" << false << false;
    }
    void highlight()
    {
        QFETCH(QString, file);
        QFETCH(QString, line);
        QFETCH(int, at);
        QFETCH(QString, token);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QTemporaryDir dir;
        const QString p = dir.filePath(file);
        write_all(p, line.toUtf8());
        EditorTab tab(p);
        // A highlighter exists exactly when the file name gives a language; the plain text row
        // covers the case without one.
        QCOMPARE(bool(tab.highlighter), !language_of(p).isEmpty());
        QCoreApplication::processEvents();  // a new highlighter colours on the next turn
        const QTextCharFormat f = format_at(tab.editor->document(), at);
        if (token.isEmpty()) {
            // Asks whether a colour was set at all. Comparing colours would not do, because
            // foreground() returns a default brush when the property is missing.
            QVERIFY2(!f.hasProperty(QTextFormat::ForegroundBrush), qPrintable(f.foreground().color().name()));
            return;
        }
        QCOMPARE(f.foreground().color(), theme::c(token));
        QCOMPARE(f.fontWeight() == QFont::Bold, bold);
        QCOMPARE(f.fontItalic(), italic);
    }

    // A file of many lines is coloured a stretch at a time: the first stretch
    // on the next turn, the last line later, with the same colours.
    void largeFileColouredInStretches()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("big.py");
        // Four full stretches and a part of one, so the work needs several turns and the last
        // stretch is shorter than the rest.
        const int lines = 4 * Highlighter::CHUNK_LINES + 7;
        QByteArray text;
        for (int i = 0; i < lines; ++i) text += "def f" + QByteArray::number(i) + "(self): return 1\n";
        write_all(p, text);
        EditorTab tab(p);
        QVERIFY(tab.highlighter);
        QCoreApplication::processEvents();
        QTextDocument *doc = tab.editor->document();
        QCOMPARE(format_at(doc, 0).foreground().color(), theme::c("code_kw"));
        // The text ends in a newline, so the document has one more, empty block; number lines - 1
        // is the last one with code in it.
        const int last = doc->findBlockByNumber(lines - 1).position();
        // Keeps the event loop turning until the highlighter has been through the document; the
        // last line's colour is checked after that.
        QTRY_VERIFY(tab.highlighter->done());
        QCOMPARE(format_at(doc, last).foreground().color(), theme::c("code_kw"));
    }

    // The gutter holds the widest line number with room to spare, never less than
    // three digits' worth, and the text starts right of it.
    void gutterWidth_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("widest");
        // One line and five lines still expect room for three digits, so the text doesn't shift
        // while a short file grows to 999 lines. From 1000 on, the line count itself sets the
        // width.
        QTest::newRow("1") << 1 << "999";
        QTest::newRow("5") << 5 << "999";
        QTest::newRow("999") << 999 << "999";
        QTest::newRow("1000") << 1000 << "1000";
        QTest::newRow("12345") << 12345 << "12345";
    }
    void gutterWidth()
    {
        QFETCH(int, lines);
        QFETCH(QString, widest);
        CodeEditor ed;
        QStringList l;
        for (int i = 0; i < lines; ++i) l << "x";
        // join() puts no newline after the last item, so the number of blocks is exactly the
        // number of lines.
        ed.setPlainText(l.join('\n'));
        QCOMPARE(ed.blockCount(), lines);
        ed.resize(400, 300);
        ed.show();
        // The geometry is read below, so the window must have been laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&ed));
        // The widths are measured with 9s, which stand for any digits only if all are equally
        // wide. QFontInfo tells about the font really in use, not the one asked for.
        QVERIFY(QFontInfo(ed.font()).fixedPitch());
        const QFontMetrics fm(ed.font());
        const int w = ed.line_area()->width();
        QVERIFY2(w >= fm.horizontalAdvance(widest) + 8, qPrintable(QString::number(w)));
        // No more than a digit's room beyond the margins.
        QVERIFY2(w <= fm.horizontalAdvance(widest + "9") + 16, qPrintable(QString::number(w)));
        QCOMPARE(ed.line_area_width(), w);
        // The viewport has to begin where the gutter ends; a gutter wider than this margin would
        // cover the start of each line.
        QCOMPARE(ed.viewport()->geometry().left() - ed.contentsRect().left(), w);
    }

    void keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("after");
        const int none = Qt::NoModifier;
        // The new line gets the 4 blanks of the current one and 4 more for the colon, 8 in all.
        QTest::newRow("colon adds four") << "    if x:" << 9 << int(Qt::Key_Return) << none << "    if x:\n        ";
        // Blanks after the colon must not hide it, and they stay on the line as typed.
        QTest::newRow("colon then blanks") << "def f():  " << 10 << int(Qt::Key_Return) << none << "def f():  \n    ";
        QTest::newRow("brace") << "x = {" << 5 << int(Qt::Key_Return) << none << "x = {\n    ";
        // The keypad's Enter is a different key code and arrives with a modifier set; it must
        // still indent like Return and not be taken for a modified key.
        QTest::newRow("bracket") << "a = [" << 5 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "a = [\n    ";
        // Position 7 is before the closing paren. What counts is the text left of the cursor, "
        // f(a", which opens no block, so the new line gets the 4 blanks and no more.
        QTest::newRow("middle of line ending in paren")
            << "    f(a)" << 7 << int(Qt::Key_Return) << none << "    f(a\n    )";
        QTest::newRow("tab indentation kept") << "\tfoo" << 4 << int(Qt::Key_Return) << none << "\tfoo\n\t";
        // The line's whole indentation of 8 is added, not just the 2 blanks left of the cursor.
        // With the 6 blanks pushed down from the right, x ends up behind 14.
        QTest::newRow("cursor inside indentation")
            << "        x" << 2 << int(Qt::Key_Return) << none << "  \n              x";
        // Qt's own handling of Shift+Enter inserts the line separator U+2028; the text here must
        // have an ordinary newline, without the indentation that Return alone would add.
        QTest::newRow("shift enter no indentation")
            << "    if x:" << 9 << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "    if x:\n";
        // Four blanks go in whatever the column is: from column 1 the b moves to column 5, not to
        // the next multiple of four.
        QTest::newRow("tab inserts blanks") << "ab" << 1 << int(Qt::Key_Tab) << none << "a    b";
    }
    void keys()
    {
        QFETCH(QString, text);
        QFETCH(int, col);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, after);
        // A tab without a file is enough, since the keys act on the editor alone. The texts are
        // single lines, so the column can be used as the document position.
        EditorTab tab;
        tab.editor->setPlainText(text);
        QTextCursor c = tab.editor->textCursor();
        c.setPosition(col);
        tab.editor->setTextCursor(c);
        QTest::keyClick(tab.editor, Qt::Key(key), Qt::KeyboardModifiers(mods));
        QCOMPARE(tab.text(), after);
    }

    void markdownPreviewFollowsLoads()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("n.md");
        write_all(p, "# 제목\n\n본문\n");
        EditorTab tab(p);
        QVERIFY(tab.is_markdown());
        // The tab is never shown, so isVisible() would be false in any case; isHidden() tells
        // whether the preview itself has been switched off.
        QVERIFY(!tab.preview->isHidden());
        // The preview is filled after the constructor returns, so the check has to wait with the
        // event loop running.
        QTRY_VERIFY(tab.preview->toPlainText().contains(QString::fromUtf8("본문")));
        tab.editor->appendPlainText("더");
        QTRY_VERIFY(tab.preview->toPlainText().contains(QString::fromUtf8("더")));
        tab.toggle_preview();
        QVERIFY(tab.preview->isHidden());
        write_all(p, "# 다시\n");
        // Loading again brings back a preview the user had closed and fills it from the new
        // contents.
        tab.load();
        QVERIFY(!tab.preview->isHidden());
        QTRY_VERIFY(tab.preview->toPlainText().contains(QString::fromUtf8("다시")));
    }

    // A large Markdown file's preview is built off the interface thread: the tab is
    // open with the event loop free before the preview shows, and what it then shows
    // is what a whole build of the text shows, again after a theme switch.
    void largePreviewLeavesTheLoopFree_data()
    {
        QTest::addColumn<int>("size");  // characters of Markdown
        QTest::newRow("rendered as Markdown") << 100'000;
        QTest::newRow("past the Markdown limit, read behind the dialog") << 1'100'000;
    }

    void largePreviewLeavesTheLoopFree()
    {
        QFETCH(int, size);
        QString md;
        // The running number goes into every copy of the block, so a part that was lost, repeated
        // or put in the wrong order changes the text compared below.
        for (int i = 0; md.size() < size; ++i)
            md += QStringLiteral("## 기록 %1\n\n본문 **%1** 과 [링크](https://example.com)\n\n- 하나\n- 둘\n\n"
                                 "```\ncode %1\n```\n\n| a | b |\n|---|---|\n| %1 | x |\n\n")
                      .arg(i);
        QTemporaryDir dir;
        const QString p = dir.filePath("big.md");
        write_all(p, md.toUtf8());
        theme::apply(*qApp, QStringLiteral("light"));
        // A failing check returns from the function at once; the guard still puts the light theme
        // back for the tests that follow.
        const auto back = qScopeGuard([] { theme::apply(*qApp, QStringLiteral("light")); });
        EditorTab tab(p);
        // No event loop runs between the constructor and this line, so a render finished on a
        // later turn can't slip past the spy. The empty preview checked next shows that none was
        // done during construction.
        QSignalSpy rendered(tab.preview, &SafeBrowser::rendered);
        QVERIFY(tab.preview->toPlainText().isEmpty());
        bool turned = false;
        QTimer::singleShot(0, this, [&] { turned = true; });
        QTRY_VERIFY(turned);
        QTRY_COMPARE_WITH_TIMEOUT(rendered.count(), 1, 120000);
        // The yardstick: the same Markdown built in one go by a browser of its own. It must give
        // the same shown text as the tab's preview, before and after the theme switch.
        SafeBrowser whole;
        whole.setMarkdown(md);
        QCOMPARE(tab.preview->shown_text(), whole.shown_text());

        // A rebuild done inside the theme switch would have exchanged the document by the time
        // apply() returns. The old one must still be there, and the new render arrives later as
        // the second signal.
        const QTextDocument *before = tab.preview->document();
        theme::apply(*qApp, QStringLiteral("dark"));
        QVERIFY2(tab.preview->document() == before, "the theme switch built the preview on the interface thread");
        QTRY_COMPARE_WITH_TIMEOUT(rendered.count(), 2, 120000);
        QCOMPARE(tab.preview->shown_text(), whole.shown_text());
    }

    // The preview renders once typing pauses, not at each keystroke, and then
    // shows the text as it ended up.
    void previewRendersAfterThePause()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("n.md");
        write_all(p, "# 제목\n\n본문\n");
        EditorTab tab(p);
        QTRY_VERIFY(tab.preview->toPlainText().contains(QString::fromUtf8("본문")));
        QStringList shown;  // what the preview showed at each render from now on
        // Connected once the first render is in, so the list holds just the renders that the
        // typing causes.
        connect(tab.preview, &SafeBrowser::rendered, this, [&] { shown << tab.preview->toPlainText(); });
        put_cursor(tab, -1);
        QTest::keyClicks(tab.editor, "**more** words");
        // The keystrokes themselves rendered nothing.
        QVERIFY(!tab.preview->toPlainText().contains(QStringLiteral("words")));
        // "more words" without the asterisks exists only in rendered text, so finding it shows
        // that the Markdown was processed and not merely copied.
        QTRY_VERIFY_WITH_TIMEOUT(tab.preview->toPlainText().contains(QStringLiteral("more words")), 20000);
        QVERIFY(!tab.preview->toPlainText().contains(QStringLiteral("**")));
        // No half-typed text was rendered on the way.
        for (const QString &t : std::as_const(shown))
            QVERIFY2(!t.contains(QStringLiteral("more")) || t.contains(QStringLiteral("more words")), qPrintable(t));
    }

    // A line far longer than the editor can lay out at each keystroke is shown in
    // pieces, uncoloured, under a notice; keys at the seams act as on one line,
    // a copy across a seam is one line, and a save writes the line whole with
    // only the edit changed.
    void longLineInPieces_data()
    {
        QTest::addColumn<int>("block");  // where the cursor goes: the start of this block (the line is block 1 on)
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("at");       // where the line changes
        QTest::addColumn<int>("removed");  // characters of the line removed there
        QTest::addColumn<QString>("put");  // and what goes in their place
        // The line starts in block 1, so block 2 starts LINE_PIECE characters into it. The rows
        // give a block for the cursor and an offset in the line for the expected change.
        const int seam = int(kept_breaks::LINE_PIECE);
        QTest::newRow("typed at a seam") << 2 << 0 << "X" << seam << 0 << "X";
        // The seam is no character of the file, so Backspace there has to go on to the last
        // character of the piece before it, at seam - 1.
        QTest::newRow("Backspace at a seam") << 2 << int(Qt::Key_Backspace) << "" << seam - 1 << 1 << "";
        // Unlike the seam, this break is real and reaches the file, as CR LF like the others
        // there.
        QTest::newRow("Enter at a seam") << 2 << int(Qt::Key_Return) << "" << seam << 0 << "\r\n";
        QTest::newRow("typed at the line's start") << 1 << 0 << "Y" << 0 << 0 << "Y";
    }
    void longLineInPieces()
    {
        QFETCH(int, block);
        QFETCH(int, key);
        QFETCH(QString, typed);
        QFETCH(int, at);
        QFETCH(int, removed);
        QFETCH(QString, put);
        QTemporaryDir dir;
        const QString p = dir.filePath("app.min.js");
        QString line;
        // Numbered statements make every stretch of the line different, so pieces that are swapped
        // or doubled can't go unnoticed. All is ASCII, so characters and bytes count alike.
        for (int i = 0; line.size() < 25000; ++i) line += QStringLiteral("x%1=%1;").arg(i);
        const QByteArray bytes = "// head\r\n" + line.toUtf8() + "\r\nlast\r\n";
        write_all(p, bytes);
        EditorTab tab(p);
        QVERIFY(!tab.notice->isHidden());
        QVERIFY2(tab.notice->text().contains(QStringLiteral("아주 긴 줄이 1개")), qPrintable(tab.notice->text()));
        // A .js file otherwise gets a highlighter, as ordinaryLinesWhole() checks; the long line
        // is what turns it off.
        QVERIFY(!tab.highlighter);
        // Division rounded up, for the last piece may be short: with pieces of 10, a line of 25
        // gives (25 + 9) / 10 = 3.
        const int pieces = int((line.size() + kept_breaks::LINE_PIECE - 1) / kept_breaks::LINE_PIECE);
        // One block for the head line, the pieces, then "last" and the empty block after the final
        // break.
        QCOMPARE(tab.editor->blockCount(), 1 + pieces + 2);
        // text() must leave the seams out; otherwise each would appear here as an extra newline.
        QCOMPARE(tab.text(), QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

        // A copy across the first seam is one line.
        QTextCursor sel(tab.editor->document()->findBlockByNumber(1));
        sel.movePosition(QTextCursor::EndOfBlock);
        sel.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 3);
        // Seven steps from three before the seam: three characters, the seam itself and three
        // more. The clipboard must hold the six characters and nothing for the seam.
        sel.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 7);
        tab.editor->setTextCursor(sel);
        tab.editor->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), line.mid(kept_breaks::LINE_PIECE - 3, 6));

        QTextCursor c(tab.editor->document()->findBlockByNumber(block));
        tab.editor->setTextCursor(c);
        // A key of 0 in the table means that the row types text instead.
        if (key) QTest::keyClick(tab.editor, Qt::Key(key));
        else QTest::keyClicks(tab.editor, typed);
        tab.save();
        QString expected = line;
        expected.replace(at, removed, put);
        QCOMPARE(read_all(p), "// head\r\n" + expected.toUtf8() + "\r\nlast\r\n");
    }

    // A file of ordinary lines has no notice and keeps its colours.
    void ordinaryLinesWhole()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("a.js");
        // The first line is exactly LONG_LINE characters, the longest that still counts as
        // ordinary; it must stay in one block.
        write_all(p, QByteArray(int(kept_breaks::LONG_LINE), 'x') + "\nvar y;\n");
        EditorTab tab(p);
        QVERIFY(tab.notice->isHidden());
        QVERIFY(tab.highlighter);
        QCOMPARE(tab.editor->blockCount(), 3);
    }

    // A tab gets its path, title, language and highlighter from the first save under a name,
    // without being reopened.
    void untitledTabSavedAsMarkdown()
    {
        QTemporaryDir dir;
        EditorTab tab;
        QCOMPARE(tab.title(), QString::fromUtf8("새 문서"));
        QVERIFY(!tab.highlighter);
        QSignalSpy spy(&tab, &EditorTabBase::dirtyChanged);
        tab.editor->insertPlainText("# a\n");
        QCOMPARE(tab.title(), QString::fromUtf8("● 새 문서"));
        const QString p = dir.filePath("new.md");
        tab.save(p);
        QCOMPARE(tab.path(), p);
        QCOMPARE(tab.title(), QString("new.md"));
        QVERIFY(tab.highlighter);
        QCOMPARE(tab.highlighter->language(), QString("md"));
        // Saving as Markdown doesn't open the preview beside the text being written, whereas
        // loading a Markdown file does.
        QVERIFY(tab.preview->isHidden());
        // At least two changes: dirty by the insertion, then unmodified by the save.
        QVERIFY(spy.count() >= 2);
        // The tab must remember the time of the file it has just written, so that its own save
        // doesn't look like a change from elsewhere.
        QCOMPARE(tab.saved_mtime(), file_mtime(p));
#ifdef Q_OS_WIN
        // A new text has no line ends of its own to follow, so it takes the platform's.
        QCOMPARE(read_all(p), QByteArray("# a\r\n"));
#else
        QCOMPARE(read_all(p), QByteArray("# a\n"));
#endif
    }

    // Three loads of one tab: the same length, a shorter text, and a file that is refused.
    void loadKeepsCursorAndFailsWithoutChange()
    {
        QTemporaryDir dir;
        const QString p = dir.filePath("a.txt");
        write_all(p, "0123456789\n");
        EditorTab tab(p);
        QTextCursor c = tab.editor->textCursor();
        c.setPosition(7);
        tab.editor->setTextCursor(c);
        write_all(p, "abcdefghij\n");
        tab.load();
        QCOMPARE(tab.editor->textCursor().position(), 7);
        write_all(p, "ab");
        tab.load();
        // Position 7 no longer exists in a text of two characters, so the cursor goes to the end.
        QCOMPARE(tab.editor->textCursor().position(), 2);
        // A binary file leaves the tab as it was.
        write_all(p, QByteArray("x\0y", 3));
        // The refusal has to come before the document is replaced: text and unmodified state are
        // still those of the load before.
        QVERIFY_THROWS_EXCEPTION(BinaryFileError, tab.load());
        QCOMPARE(tab.text(), QString("ab"));
        QVERIFY(!tab.dirty());
    }
};

// Builds the QApplication that qApp refers to above. The moc output is included after it because a
// Q_OBJECT class defined in a .cpp file has no header through which its meta-object code would be
// compiled.
QTEST_MAIN(TestCodeEditor)
#include "test_code_editor.moc"
