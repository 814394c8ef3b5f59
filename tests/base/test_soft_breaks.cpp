// Zero-width breaks in runs too long to lay out: where they go, and that taking them
// out gives the text back.
#include <QtTest>
#include "base/core/soft_breaks.h"

using soft_breaks::MARK;

class TestSoftBreaks : public QObject {
    Q_OBJECT
private slots:
    void marks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("carried");     // the run before the text
        QTest::addColumn<bool>("marked");
        QTest::addColumn<int>("runAfter");
        QTest::newRow("short words") << QString("hello world ").repeated(100) << 0 << false << 0;
        QTest::newRow("a run at the limit") << QString(200, 'a') << 0 << false << 200;
        QTest::newRow("a run past it") << QString(201, 'a') << 0 << true << -1;
        QTest::newRow("carried over from before") << QString(60, 'b') << 150 << true << -1;
        QTest::newRow("ended by a blank") << QString(300, 'c') + " d" << 0 << true << 1;
        QTest::newRow("existing marks end a run") << (QString(150, 'e') + MARK).repeated(4) << 0 << false << 0;
    }
    void marks()
    {
        QFETCH(QString, text);
        QFETCH(int, carried);
        QFETCH(bool, marked);
        QFETCH(int, runAfter);
        qsizetype run = carried;
        const QString out = soft_breaks::with_soft_breaks(text, run);
        QCOMPARE(!out.isEmpty(), marked);
        if (runAfter >= 0) QCOMPARE(int(run), runAfter);
        if (!marked) return;
        QString back = out;
        QCOMPARE(back.remove(MARK), QString(text).remove(MARK));
        // No stretch between marks or blanks is longer than the step.
        qsizetype r = carried;
        for (QChar ch : out) {
            r = ch.isSpace() || ch == MARK ? 0 : r + 1;
            QVERIFY2(r <= soft_breaks::EVERY, qPrintable(QString::number(r)));
        }
    }

    // A mark never splits a surrogate pair nor stands before a combining mark.
    void keepsCharactersWhole()
    {
        const QString emoji = QString::fromUtf8("😀");
        const QString accented = QString::fromUtf8("e\xCC\x81");  // e + combining acute
        for (const QString &unit : {emoji, accented}) {
            qsizetype run = 0;
            const QString out = soft_breaks::with_soft_breaks(unit.repeated(400), run);
            QVERIFY(out.contains(MARK));
            for (qsizetype i = 0; i + 1 < out.size(); ++i)
                if (out[i] == MARK) {
                    QVERIFY(!out[i + 1].isLowSurrogate());
                    QVERIFY(!out[i + 1].isMark());
                }
            QCOMPARE(QString(out).remove(MARK), unit.repeated(400));
        }
    }
};

QTEST_APPLESS_MAIN(TestSoftBreaks)
#include "test_soft_breaks.moc"
