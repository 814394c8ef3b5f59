// A long block of Markdown bounded for the view: where it is cut, the fence it closes,
// and the note with both sizes.
#include <QtTest>
#include "base/workspace/markdown_cut.h"

using namespace claude_code;

class TestMarkdownCut : public QObject {
    Q_OBJECT
private slots:
    void cut_data()
    {
        QTest::addColumn<QString>("md");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("head");  // what stands before the note
        QTest::newRow("at the limit") << "abcdefghij" << 10 << QString();
        QTest::newRow("plain text") << "abcdefghijkl" << 10 << "abcdefghij";
        QTest::newRow("open backticks") << "```\nabcdefghijk" << 10 << "```\nabcdef\n```";
        QTest::newRow("open tildes, longer run") << "~~~~\nabcdefgh" << 10 << "~~~~\nabcde\n~~~~";
        QTest::newRow("fence closed inside") << "```\nab\n```\ncdefgh" << 12 << "```\nab\n```\nc";
        QTest::newRow("shorter run does not close") << "````\nab\n```\ncdef" << 13 << "````\nab\n```\nc\n````";
        QTest::newRow("other mark does not close") << "```\nab\n~~~\ncdef" << 12 << "```\nab\n~~~\nc\n```";
        QTest::newRow("fence with a language") << "```cpp\nint x;" << 10 << "```cpp\nint\n```";
        QTest::newRow("two halves kept whole") << QString("abc") + QString::fromUtf8("😀") + "def" << 4 << "abc";
    }
    void cut()
    {
        QFETCH(QString, md);
        QFETCH(int, limit);
        QFETCH(QString, head);
        const QString shown = shown_block(md, limit);
        if (head.isNull()) {
            QCOMPARE(shown, md);
            return;
        }
        QVERIFY2(shown.startsWith(head + "\n\n*✂️ 이 블록은 "), qPrintable(shown));
        QVERIFY(shown.endsWith(QStringLiteral("복사**로 복사할 수 있습니다.*")));
    }

    // The note names the whole size and the part shown, with thousands separators.
    void noteSizes()
    {
        const QString md(SHOWN_BLOCK + 4321, 'x');
        QVERIFY(shown_block(md).contains(QStringLiteral("이 블록은 24,321자로 길어 앞의 20,000자만 보여 줍니다.")));
    }
};

QTEST_GUILESS_MAIN(TestMarkdownCut)
#include "test_markdown_cut.moc"
