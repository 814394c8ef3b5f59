// Which addresses each place may open: the program's pages, links in shown text, the
// about box's contact lines.
#include <QtTest>
#include "base/net/links.h"

using links::Allow;

class TestLinks : public QObject {
    Q_OBJECT
private slots:
    void allowed_data()
    {
        // Each row gives one address and the answer expected for each of the three Allow values,
        // so a new value needs a column here and a comparison in allowed().
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("https");
        QTest::addColumn<bool>("web");
        QTest::addColumn<bool>("contact");
        QTest::newRow("https") << "https://example.invalid/a?b=c" << true << true << true;
        QTest::newRow("http") << "http://example.invalid/" << false << true << true;
        // Only Web takes the scheme in capitals; Https and Contact want it in lower case.
        QTest::newRow("capitals") << "HTTPS://example.invalid/" << false << true << false;
        QTest::newRow("mailto") << "mailto:help@example.invalid" << false << false << true;
        // Contact is satisfied by the scheme alone, with no address after it.
        QTest::newRow("bare mailto") << "mailto:" << false << false << true;
        // A parenthesis is enough for Contact to refuse an address that the other two accept.
        QTest::newRow("with (") << "https://example.invalid/(x)" << true << true << false;
        QTest::newRow("no host") << "https:///etc/passwd" << true << false << true;
        QTest::newRow("file") << "file:///etc/passwd" << false << false << false;
        QTest::newRow("script") << "javascript:alert(1)" << false << false << false;
        // Without a scheme nothing is assumed: a relative path and an empty string are refused by
        // all three.
        QTest::newRow("relative") << "docs/page.html" << false << false << false;
        QTest::newRow("empty") << "" << false << false << false;
        QTest::newRow("smb share") << "smb://server/share" << false << false << false;
    }
    void allowed()
    {
        QFETCH(QString, address);
        QFETCH(bool, https);
        QFETCH(bool, web);
        QFETCH(bool, contact);
        QCOMPARE(links::allowed(address, Allow::Https), https);
        QCOMPARE(links::allowed(address, Allow::Web), web);
        QCOMPARE(links::allowed(address, Allow::Contact), contact);
    }
};

QTEST_APPLESS_MAIN(TestLinks)
#include "test_links.moc"
