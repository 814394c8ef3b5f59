// The new-version notice on the main window's update bar, and the check behind it
// against the vendor fake.
#include <QtTest>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTextDocument>
#include "ui/main_window/update_check.h"
#include "ui/main_window/notices.h"
#include "base/platform/update_target.h"
#include "base/core/product.h"
#include "base/net/updates.h"
#include "base/core/worker.h"
#include "fake_vendor.h"
#include "window_testutil.h"

// Stands in for the desktop's browser. QDesktopServices calls the handler by its method name
// through the meta-object, so open has to stay invokable and keep its single QUrl parameter.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl &url) { opened << url; }
};

// The tests reach the notice by two roads: _show_update with a ready-made answer, which needs no
// network, and checkOnce, which runs the real check against a FakeVendor named in QUENLAY_SERVER.
class TestUpdateNotice : public WindowTest {
    Q_OBJECT
    UrlCatcher m_desktop;

    // Asked from the window at each call, because init opens a new window for every test and a
    // kept pointer would dangle.
    NoticeBar *bar() const { return m_win->notice_update(); }
    QStringList actions() const
    {
        QStringList out;
        for (QPushButton *b : bar()->action_buttons()) out << b->text();
        return out;
    }
    // Finds a button by its exact label, and gives nullptr when it is absent. The skip test relies
    // on that to prove a button is missing; the other callers dereference the result at once.
    QPushButton *action(const QString &label) const
    {
        for (QPushButton *b : bar()->action_buttons())
            if (b->text() == label) return b;
        return nullptr;
    }
    // Builds the map that _show_update takes, with the download address fixed and min_supported
    // left empty, so a test varies just the version, the notes and the required flag.
    static QVariantMap answer(const QString &latest, const QString &notes = {}, bool required = false)
    {
        return {{"latest", latest},
                {"download_url", "https://example.invalid/dl"},
                {"min_supported", ""},
                {"notes", notes},
                {"required", required}};
    }
    // Runs one check to its end.
    void checkOnce()
    {
        m_win->_check_update();
        // The pointer turns null when the worker is destroyed, which marks the end of the check.
        // It is also null if no worker was started, and the wait then passes at once, so callers
        // compare vendor.count() to know that a request went out.
        QPointer<Worker> w = m_win->update_check()->worker();
        QTRY_VERIFY_WITH_TIMEOUT(!w, 15000);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        // Handlers are global to the process, so both schemes are caught here once and released in
        // cleanupTestCase, before m_desktop goes away with the test object.
        QDesktopServices::setUrlHandler("https", &m_desktop, "open");
        QDesktopServices::setUrlHandler("http", &m_desktop, "open");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    void init()
    {
        QVERIFY(open_window());
        // Left running, the timer could fire in a test that lasts longer than its 8 seconds and
        // add a request or a notice that the test does not expect.
        m_win->update_check()->first_timer()->stop();  // each test runs its checks itself
        m_desktop.opened.clear();
    }
    void cleanup()
    {
        close_window();
        // The environment outlives a test while its FakeVendor is a local, so a variable left set
        // would point the next test at a server that is gone.
        qunsetenv("QUENLAY_SERVER");
    }

    void barStartsHiddenAndChecksTwiceADay()
    {
        // Undoes the stop from init; start() without an argument keeps the interval that the
        // window had set.
        m_win->update_check()->first_timer()->start();
        QVERIFY(bar()->isHidden());
        QCOMPARE(bar()->objectName(), QStringLiteral("NoticeBar"));
        QCOMPARE(m_win->update_check()->first_timer()->interval(), 8000);
        // In milliseconds: 43200000 / 1000 / 3600 = 12 hours.
        QCOMPARE(m_win->update_check()->repeat_timer()->interval(), 43200000);
        QVERIFY(m_win->update_check()->repeat_timer()->isActive());
    }

    void notice_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        // The running version comes from product::VERSION, so the expected text follows a version
        // bump. The offered 1.1.0 is fixed and has to stay newer than it.
        const QString head = QStringLiteral("새 버전 1.1.0이(가) 나왔습니다 (지금 ") + product::VERSION + ").";
        const QString old = QStringLiteral(" 이 버전은 더 이상 지원되지 않으니 업데이트해 주세요.");
        QTest::newRow("plain") << "" << false << head << QStringList{"다운로드", "이 버전 건너뛰기"};
        // Notes of nothing but white space count as no notes: no text is added after the head and
        // there is no button for the changes.
        QTest::newRow("blank notes") << "  \n " << false << head << QStringList{"다운로드", "이 버전 건너뛰기"};
        // The empty first line is passed over and the next one is trimmed, so "\n 빨라졌습니다\n버그 수정\n"
        // puts just "빨라졌습니다" on the bar. The rest is left to the changes button.
        QTest::newRow("notes: first line")
            << "\n 빨라졌습니다\n버그 수정\n"
            << false << head + " 빨라졌습니다" << QStringList{"다운로드", "변경 내용", "이 버전 건너뛰기"};
        // A required update takes away both ways to put it off, the skip button here and the ✕
        // checked at the end of notice().
        QTest::newRow("required") << "" << true << head + old << QStringList{"다운로드"};
        QTest::newRow("required with notes")
            << "보안 수정" << true << head + " 보안 수정" + old << QStringList{"다운로드", "변경 내용"};
    }
    void notice()
    {
        QFETCH(QString, notes);
        QFETCH(bool, required);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        m_win->_show_update(answer("1.1.0", notes, required));
        QVERIFY(bar()->isVisible());
        QCOMPARE(bar()->text_label()->text(), text);
        QCOMPARE(bar()->icon_label()->text(), QStringLiteral("⬆"));
        QCOMPARE(bar()->property("kind").toString(), QStringLiteral("info"));
        // Compares the whole list, so a surplus button or another order fails as well as a missing
        // one.
        QCOMPARE(actions(), buttons);
        QCOMPARE(action("다운로드")->objectName(), QStringLiteral("Primary"));
        QCOMPARE(bar()->close_btn->isVisible(), !required);
    }

    void changeNotesAndDownload()
    {
        m_win->_show_update(answer("1.1.0", "빨라졌습니다\n<b>버그</b> 수정"));
        action("변경 내용")->click();
        const FakePrompts::Asked box = m_prompts->last();
        QCOMPARE(box.title, QStringLiteral("Quenlay 1.1.0 변경 내용"));
        // The box gets the notes unshortened with their tags as typed, then a blank line and the
        // install note of the platform the test runs on.
        QCOMPARE(box.text, QStringLiteral("빨라졌습니다\n<b>버그</b> 수정\n\n") + platform::install_note());
        action("다운로드")->click();
        // The download address arrives at the prompts object, not at m_desktop.
        QCOMPARE(m_prompts->opened, (QList<QUrl>{QUrl("https://example.invalid/dl")}));
    }

    // Server texts are never read as markup.
    void serverTextIsPlain()
    {
        // Both the version and the notes carry tags, since both end up in the same label.
        m_win->_show_update(answer("9.0.0<img src=x>", "<b>굵게</b>"));
        QCOMPARE(bar()->text_label()->textFormat(), Qt::PlainText);
        QVERIFY(bar()->text_label()->text().contains("<img src=x>"));
    }

    // No server text widens the window: one unbroken 200-character word wraps, a
    // long text is cut, and the whole text is in the tool tip.
    void longServerTextKeepsTheWindow()
    {
        m_win->resize(1200, 800);
        QTRY_COMPARE(m_win->width(), 1200);
        // Measured before the notice is shown, as the base for the limit below: the bar may not
        // raise the window's least width above this value or 900, whichever is larger.
        const int least = m_win->minimumSizeHint().width();
        const QString word(200, QLatin1Char('W'));
        // 200 + 1 + 2000 = 2201 characters, far above the 400 the label may show, so the cut is
        // certain to be needed.
        const QString notes = word + " " + QString(2000, QChar(0xAC00));
        m_win->_show_update(answer("1.1.0", notes));
        QVERIFY(bar()->isVisible());
        // A layout that needs more room enlarges the window through events. Without this the width
        // would be compared before that could happen.
        QCoreApplication::processEvents();
        QCOMPARE(m_win->width(), 1200);
        QVERIFY2(m_win->minimumSizeHint().width() <= std::max(least, 900),
                 qPrintable(QString::number(m_win->minimumSizeHint().width())));
        QVERIFY(bar()->width() <= m_win->width());
        for (QPushButton *b : bar()->action_buttons()) QVERIFY(b->geometry().right() <= bar()->width());
        QVERIFY(bar()->text_label()->text().size() < 400);
        QTextDocument tip;
        tip.setHtml(bar()->text_label()->toolTip());
        // The tip is rich text and may hold zero-width spaces as break points inside the long
        // word. They are removed before the search, or the 200 letters would not be found in one
        // piece.
        QVERIFY(tip.toPlainText().remove(QChar(0x200B)).contains(word));
    }

    void skipKeepsOneVersion()
    {
        m_win->_show_update(answer("1.1.0"));
        action("이 버전 건너뛰기")->click();
        QVERIFY(bar()->isHidden());
        // The skip is kept in the settings as the version itself, which is what lets a later
        // version through.
        QCOMPARE(m_settings->get_str("update_skip"), QStringLiteral("1.1.0"));
        m_win->_show_update(answer("1.1.0"));
        QVERIFY(bar()->isHidden());
        // A required update ignores the skip, and shows no way to skip again.
        m_win->_show_update(answer("1.1.0", {}, true));
        QVERIFY(bar()->isVisible());
        QVERIFY(!action("이 버전 건너뛰기"));
        // Hidden by hand, which stores no skip, so that the bar being visible below can come from
        // the 1.2.0 notice alone.
        bar()->hide();
        m_win->_show_update(answer("1.2.0"));
        QVERIFY(bar()->isVisible());
        action("이 버전 건너뛰기")->click();
        // The newer skip replaces 1.1.0; the setting holds one version and not a list.
        QCOMPARE(m_settings->get_str("update_skip"), QStringLiteral("1.2.0"));
    }

    // The whole road against the fake: a notice, ✕, and the next check shows it again;
    // a skipped version still lets the next one through.
    void checkAgainstVendor()
    {
        FakeVendor vendor;
        // The window is already open at this point, so the check has to take the address when it
        // runs.
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        checkOnce();
        QCOMPARE(vendor.count(), 1);
        QVERIFY(bar()->isVisible());
        QVERIFY(bar()->text_label()->text().startsWith(QStringLiteral("새 버전 1.2.0이(가)")));
        // ✕ hides the bar without storing a skip, so the same 1.2.0 comes back with the next
        // check.
        bar()->close_btn->click();
        QVERIFY(bar()->isHidden());
        checkOnce();
        QVERIFY(bar()->isVisible());

        action("이 버전 건너뛰기")->click();
        checkOnce();
        QVERIFY(bar()->isHidden());
        // This reply carries neither notes nor required, so the check also has to accept an answer
        // without them.
        vendor.push(FakeReply::json(200, ojson{{"latest", "1.3.0"}, {"download_url", "https://example.invalid/n"}}));
        checkOnce();
        QVERIFY(bar()->isVisible());
        QVERIFY(bar()->text_label()->text().startsWith(QStringLiteral("새 버전 1.3.0이(가)")));
    }

    void failuresStaySilent_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << QByteArray("{\"detail\": \"down\"}") << 503;
        QTest::newRow("not an object") << QByteArray("[1]") << 200;
        QTest::newRow("http download") << QByteArray("{\"latest\": \"9.0.0\", \"download_url\": \"http://x.invalid/\"}")
                                       << 200;
        QTest::newRow("capital HTTPS") << QByteArray(
            "{\"latest\": \"9.0.0\", \"download_url\": \"HTTPS://x.invalid/\"}")
                                       << 200;
    }
    void failuresStaySilent()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        FakeVendor vendor;
        vendor.push(FakeReply::text(status, body, "application/json"));
        qputenv("QUENLAY_SERVER", vendor.base_url().toUtf8());
        // Compared byte for byte at the end: a failed check may not leave a trace in the settings
        // file.
        const QByteArray settingsBefore = read_all(m_data->file("settings.json"));
        checkOnce();
        // Proves that the request was made; a check that never ran would leave the bar hidden as
        // well.
        QCOMPARE(vendor.count(), 1);
        QVERIFY(bar()->isHidden());
        QVERIFY(m_prompts->asked.isEmpty());
        QCOMPARE(read_all(m_data->file("settings.json")), settingsBefore);
    }
};

QTEST_MAIN(TestUpdateNotice)
#include "test_update_notice.moc"
