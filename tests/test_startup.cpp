#include <QtTest>
#include "ui/main_window/crash_log.h"
#include "base/platform/autostart.h"
#include "base/core/errors.h"
#include "base/platform/paths.h"
#include "base/platform/single_instance.h"
#include "base/store/db.h"
#include "ui/main_window/startup.h"
#include "base/core/worker.h"
#include "base/settings/settings.h"
#include "ui/main_window/main_window.h"
#include "ui/theme/theme.h"
#include "ui/common/code_editor.h"
#include "ui/workspace/editor_pane.h"
#include "ui/workspace/editor_tab.h"
#include "ui/workspace/work_page.h"
#include "fake_prompts.h"
#include "testutil.h"
#include "plain_user_testutil.h"
#include "db_testutil.h"
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QStandardPaths>
#include <csignal>
#include <unistd.h>

namespace {
const QString CORRUPT_TITLE = "데이터 파일 손상";

// The main window while a box about the store is open at start-up: it may be built
// already, but it is not shown, has no tray icon and has read no category.
QString window_while_asked()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *win = qobject_cast<MainWindow *>(w)) {
            if (win->isVisible()) return "shown";
            if (win->tray_keeper()) return "tray";
            if (!win->category_buttons().isEmpty()) return "categories read";
        }
    return "unseen";
}

// A desktop with a system tray: Xvfb on a free display and trayer owning the tray.
class TrayDesktop {
public:
    ~TrayDesktop()
    {
        for (QProcess *p : {&m_tray, &m_x}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    // Empty when it runs, else why not.
    QString start()
    {
        for (const char *tool : {"Xvfb", "trayer", "xwininfo"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) return QStringLiteral("%1 is not installed").arg(tool);
        m_x.setProgram(QStandardPaths::findExecutable("Xvfb"));
        m_x.setArguments({"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        m_x.start();
        if (!QTest::qWaitFor([this] { return m_x.canReadLine() || m_x.state() == QProcess::NotRunning; }, 30000)
            || !m_x.canReadLine())
            return QStringLiteral("Xvfb did not start");
        m_display = ":" + QString::fromLatin1(m_x.readLine().trimmed());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        m_tray.setProcessEnvironment(env);
        m_tray.setProgram(QStandardPaths::findExecutable("trayer"));
        m_tray.start();
        if (!QTest::qWaitFor([this] { return tree().contains("\"panel\""); }, 30000))
            return QStringLiteral("trayer did not start");
        return {};
    }
    QString display() const { return m_display; }
    // The window tree of the screen, as xwininfo prints it.
    QString tree() const
    {
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        x.setProcessEnvironment(env);
        x.start(QStandardPaths::findExecutable("xwininfo"), {"-root", "-tree"});
        x.waitForFinished(10000);
        return QString::fromLocal8Bit(x.readAllStandardOutput());
    }
    // Windows inside the tray's panel: one more for each icon it took.
    int icons() const
    {
        const QStringList lines = tree().split('\n');
        int n = 0;
        bool inPanel = false;
        for (const QString &l : lines) {
            const qsizetype depth = l.size() - l.trimmed().size();
            if (l.contains("\"panel\"")) {
                inPanel = true;
                continue;
            }
            if (!l.trimmed().startsWith("0x")) continue;
            if (depth <= 5) inPanel = false;
            else if (inPanel) ++n;
        }
        return n;
    }

private:
    QProcess m_x, m_tray;
    QString m_display;
};
}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
    QList<QProcess *> m_procs;
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;  // the user's runtime folder of every copy started here

    QProcess *launch(const QString &dataDir, const QStringList &args = {}, const QString &display = {})
    {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FIVEW2H_DATA", dataDir);
        env.insert("QT_QPA_PLATFORM", display.isEmpty() ? "offscreen" : "xcb");
        if (!display.isEmpty()) env.insert("DISPLAY", display);
        env.insert("XDG_CONFIG_HOME", m_config.path());
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        p->setProcessEnvironment(env);
        p->setProgram(QUENLAY_BINARY);
        p->setArguments(args);
        p->start();
        m_procs << p;
        return p;
    }
    static bool listening(const QString &dataDir, int ms = 30000)
    {
        const QString key = autostart::instance_key_for(dataDir);
        return QTest::qWaitFor([&] { return single_instance::already_running(key, 200); }, ms);
    }

private slots:
    // The first size is kept where it fits; on a smaller screen the window fits the
    // screen with its frame, never below its least size.
    void windowFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("least");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("full HD keeps the first size") << QRect(0, 0, 1920, 1040) << QSize() << QSize(1480, 900);
        QTest::newRow("1366 x 768 laptop") << QRect(0, 0, 1366, 728) << QSize() << QSize(1358, 688);
        QTest::newRow("short screen keeps the width") << QRect(0, 0, 1600, 860) << QSize() << QSize(1480, 820);
        QTest::newRow("second screen to the right") << QRect(1920, 24, 1366, 744) << QSize() << QSize(1358, 704);
        QTest::newRow("never below the least size") << QRect(0, 0, 800, 560) << QSize(1000, 600) << QSize(1000, 600);
    }
    void windowFitsTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, least);
        QFETCH(QSize, expected);
        QWidget win;
        auto *lay = new QVBoxLayout(&win);
        lay->setContentsMargins(0, 0, 0, 0);
        auto *body = new QWidget(&win);
        if (least.isValid()) body->setMinimumSize(least);
        lay->addWidget(body);
        win.resize(1480, 900);
        startup::fit_to_screen(win, available);
        QCOMPARE(win.size(), expected);
#ifdef Q_OS_WIN
        if (expected != QSize(1480, 900) && least.isEmpty()) {
            // Moved onto the screen, its frame inside it.
            QVERIFY(available.contains(QRect(win.pos(), win.size() + QSize(8, 40))));
        }
#endif
    }

    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }
    void cleanup()
    {
        for (QProcess *p : std::as_const(m_procs)) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        m_procs.clear();
    }

    void instanceKey()
    {
        QCOMPARE(autostart::instance_key_for("/home/u/Quenlay"), QString("Quenlay-82a43b4fa730"));
        QCOMPARE(autostart::instance_key_for("/데이터/폴더"), QString("Quenlay-11df4931e40d"));  // UTF-8 bytes
        QVERIFY(autostart::instance_key_for("data")
                != autostart::instance_key_for(QDir::current().absoluteFilePath("data")));
        QVERIFY(autostart::instance_key_for("/a/Data")
                != autostart::instance_key_for("/a/data"));  // Linux compares case
        TempData d;
        QCOMPARE(autostart::instance_key(), autostart::instance_key_for(d.path()));
    }

    // The whole start: the box says the file is in use and offers Retry or Close;
    // Close ends with status 1, the store as it was.
    void busyStoreAtStart()
    {
        TempData d;
        {
            Database db(d.file("five_w2h.db"));
            db.save_record({{"title", "오늘 기록"}});
            db.save_template({{"name", "디자인"}});
            db.backup_daily();
        }
        const QByteArray before = read_all(d.file("five_w2h.db"));
        StoreLock lock(d.file("five_w2h.db"));
        QVERIFY(lock.held());
        FakePrompts fake;
        QStringList window;
        fake.on_ask = [&window](const FakePrompts::Asked &) {
            window << window_while_asked();
            return QMessageBox::Close;
        };
        QCOMPARE(startup::start(*qApp), 1);
        QCOMPARE(window, QStringList{"unseen"});
        QCOMPARE(fake.titles(), QStringList{"데이터 파일 사용 중"});
        QCOMPARE(fake.last().buttons, QMessageBox::Retry | QMessageBox::Close);
        QVERIFY(fake.last().text.contains("파일이 손상된 것이 아니라 다른 프로그램"));
        QVERIFY(QDir(d.path()).entryList({"five_w2h.db.corrupt-*"}).isEmpty());
        QCOMPARE(read_all(d.file("five_w2h.db")), before);
    }

    // A damaged store at start: the offer of the newest backup, or the notice that
    // there is none; either way a refused start ends with status 1 and touches nothing.
    void damagedStoreAtStart_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::newRow("backup declined") << true;
        QTest::newRow("no backup") << false;
    }
    void damagedStoreAtStart()
    {
        QFETCH(bool, backup);
        TempData d;
        write_all(d.file("five_w2h.db"), "this is not a database, not even close to one");
        if (backup) write_all(d.file("backups/five_w2h-20260101.db"), "kept");
        FakePrompts fake;
        QStringList window;
        fake.on_ask = [&window](const FakePrompts::Asked &a) {
            window << window_while_asked();
            return a.buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
        };
        QCOMPARE(startup::start(*qApp), 1);
        QCOMPARE(window, QStringList{"unseen"});
        QCOMPARE(fake.titles(), QStringList{CORRUPT_TITLE});
        const FakePrompts::Asked a = fake.last();
        QCOMPARE(a.icon, backup ? QMessageBox::Question : QMessageBox::Critical);
        QCOMPARE(a.buttons, backup ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
        QVERIFY2(a.text.contains(backup ? "(20260101)으로 복원할까요?" : "자동 백업도 없습니다."), qPrintable(a.text));
        QCOMPARE(read_all(d.file("five_w2h.db")), QByteArray("this is not a database, not even close to one"));
        QVERIFY(QDir(d.path()).entryList({"five_w2h.db.corrupt-*"}).isEmpty());
    }

    // A store missing while backups stay: the start asks before anything makes an empty
    // store in its place (the early open on another thread included).
    void missingStoreAtStartAsksFirst()
    {
        TempData d;
        const QString store = d.file("five_w2h.db");
        write_all(d.file("backups/five_w2h-20260101.db"), "BAD backup, damaged too");
        FakePrompts fake;
        QList<bool> storeThere;
        fake.on_ask = [&](const FakePrompts::Asked &) {
            storeThere << QFileInfo::exists(store);
            return storeThere.size() == 1 ? QMessageBox::Yes : QMessageBox::No;
        };
        QCOMPARE(startup::start(*qApp), 1);
        QCOMPARE(fake.titles(), (QStringList{"데이터 파일 없음", CORRUPT_TITLE}));
        QCOMPARE(storeThere.value(0, true), false);
        QVERIFY(fake.asked.first().text.contains("(20260101)으로 복원할까요?"));
    }

    void badDataFolderGivesMessage()
    {
        TempData d;
        const QString file = d.file("plain-file");
        write_all(file, "keep me");
        qputenv("FIVEW2H_DATA", file.toUtf8());
        FakePrompts fake;
        QCOMPARE(startup::start(*qApp), 1);
        QCOMPARE(fake.asked.size(), 1);
        QCOMPARE(fake.last().title, QString("오류"));
        QCOMPARE(fake.last().icon, QMessageBox::Critical);
        QCOMPARE(fake.last().buttons, QMessageBox::Ok);
        QVERIFY(fake.last().text.contains("데이터 폴더 경로가 폴더가 아니라 파일입니다"));
        QCOMPARE(read_all(file), QByteArray("keep me"));
    }

    // A read-only data folder cannot hold its log either: the box names the log that
    // was written in the user's cache folder, or says that none could be written.
    void readOnlyDataFolderGivesMessage_data()
    {
        QTest::addColumn<bool>("cacheWritable");
        QTest::newRow("log in the cache folder") << true;
        QTest::newRow("no place for a log") << false;
    }
    void readOnlyDataFolderGivesMessage()
    {
        QFETCH(bool, cacheWritable);
        TempData d;
        QTemporaryDir cacheRoot;
        const QString cache = cacheWritable ? cacheRoot.filePath("cache") : cacheRoot.filePath("a-file");
        if (!cacheWritable) write_all(cache, "not a folder");
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", cache.toUtf8());
        write_all(d.file("settings.json"), "{\"model\": \"m\"}");
        FakePrompts fake;
        int rc = 0;
        {
            const PlainUser user({d.path(), cacheRoot.path()});
            if (!user.why_not().isEmpty()) QSKIP(qPrintable(user.why_not()));
            QFile::setPermissions(d.path(), QFile::ReadOwner | QFile::ExeOwner);
            rc = startup::start(*qApp);
            QFile::setPermissions(d.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("XDG_CACHE_HOME", oldCache);
        QCOMPARE(rc, 1);
        QCOMPARE(fake.titles(), QStringList{"오류"});
        const QString text = fake.last().text;
        QVERIFY(text.contains("데이터 폴더에 쓸 수 없습니다"));
        QVERIFY2(!text.contains("logs/error.log"), qPrintable(text));
        if (cacheWritable) {
            const QString log = QFileInfo(cache + "/Quenlay/error.log").absoluteFilePath();
            QVERIFY2(text.endsWith("\n\n자세한 내용: " + log), qPrintable(text));
            QVERIFY(read_all(log).contains("데이터 폴더에 쓸 수 없습니다"));
        } else {
            QVERIFY2(text.endsWith("\n\n자세한 내용은 기록하지 못했습니다: 로그 파일을 쓸 수 있는 곳이 없습니다."),
                     qPrintable(text));
        }
        QCOMPARE(read_all(d.file("settings.json")), QByteArray("{\"model\": \"m\"}"));
    }

    void crashHookLogsAndLoopGoesOn()
    {
        TempData d;
        FakePrompts fake;
        QTimer::singleShot(0, [] { throw FileError("첫 번째 실패"); });
        QTimer::singleShot(0, [] { throw std::runtime_error("second"); });
        bool later = false;
        QTimer::singleShot(10, [&] { later = true; });
        QTRY_VERIFY(later);  // the event loop went on
        const QString log = QFileInfo(d.file("logs/error.log")).absoluteFilePath();
        QCOMPARE(fake.titles(), (QStringList{"오류", "오류"}));
        QCOMPARE(fake.asked[0].icon, QMessageBox::Critical);
        QCOMPARE(fake.asked[0].text,
                 QString("예기치 못한 오류가 발생했습니다.\n\n첫 번째 실패\n\n자세한 내용: " + log));
        const QString text = QString::fromUtf8(read_all(log));
        const QRegularExpression head(
            "^\n===== \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d =====\nFileError: 첫 번째 실패\n");
        QVERIFY2(head.match(text).hasMatch(), qPrintable(text.left(200)));
        QVERIFY(text.contains("\n\n===== "));
        QVERIFY(text.contains("std::runtime_error: second\n"));
        QVERIFY(text.endsWith("\n"));
        // What went wrong with client records is for this user only.
        QCOMPARE(QFile::permissions(log)
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }

    // A timer that fails again while the first box is open: logged, never a box
    // inside the box; once that one is closed, a new error has its own box again.
    void crashBoxNeverOpensInsideItself()
    {
        TempData d;
        FakePrompts fake;
        int boxes = 0;
        QTimer again;
        again.setInterval(5);
        // Each failure comes from a timer of its own: Qt never fires one timer inside its
        // own handler, but any other timer, paint or posted call reaches the box's loop.
        QObject::connect(&again, &QTimer::timeout,
                         [] { QTimer::singleShot(0, [] { throw FileError("설정 파일을 저장할 수 없습니다"); }); });
        const QString log = d.file("logs/error.log");
        auto logged = [&log] {
            return QString::fromUtf8(read_all(log)).count("FileError: 설정 파일을 저장할 수 없습니다");
        };
        fake.on_ask = [&](const FakePrompts::Asked &) {
            // The box's own loop runs the timer until two more failures were logged.
            if (++boxes == 1) (void)QTest::qWaitFor([&] { return logged() >= 3; }, 30000);
            again.stop();
            drain_posted();  // a failure the timer queued last still comes while the box is open
            return QMessageBox::Ok;
        };
        again.start();
        QTRY_COMPARE(boxes, 1);
        QVERIFY(drain_posted());  // a failure still queued when the box closed has come out
        QCOMPARE(boxes, 1);
        const QString text = QString::fromUtf8(read_all(log));
        QVERIFY2(text.count("FileError: 설정 파일을 저장할 수 없습니다") >= 2, qPrintable(text.left(400)));
        QTimer::singleShot(0, [] { throw FileError("다른 실패"); });
        QTRY_COMPARE(boxes, 2);
        QVERIFY(fake.last().text.contains("다른 실패"));
    }

    void handOverShowsTheWindow()
    {
        TempData d;
        const QString key = autostart::instance_key_for(d.path());
        QWidget win;
        QLocalServer *server = single_instance::listen(key, &win, [&win] { win.show(); });
        QVERIFY(server->isListening());
        QVERIFY(!win.isVisible());
        QVERIFY(single_instance::already_running(key));
        QTRY_VERIFY(win.isVisible());
        QVERIFY(!single_instance::already_running(key + "-none"));
    }

    // A holder that does not listen yet is waited for, also under another spelling
    // of the folder; one that never listens makes the start give up, not run beside.
    void holderNotListeningYet()
    {
        TempData d;
        const QString key = autostart::instance_key_for(d.path());
        const QString otherKey = autostart::instance_key_for(d.path() + "/");
        QVERIFY(key != otherKey);
        single_instance::Claim holder(d.path(), key);
        QVERIFY(holder.try_take());
        single_instance::Claim later(d.path() + "/", otherKey);
        QElapsedTimer t;
        t.start();
        QCOMPARE(single_instance::hand_over(otherKey, later, 400), single_instance::Start::Starting);
        QVERIFY(t.elapsed() >= 400);
        QCOMPARE(later.holder_key(), key);
        QWidget win;
        single_instance::listen(key, &win, [&win] { win.show(); });
        QCOMPARE(single_instance::hand_over(otherKey, later, 3000), single_instance::Start::HandedOver);
        QTRY_VERIFY(win.isVisible());
        QVERIFY(single_instance::server_name(key).startsWith(m_runtime.path() + "/"));
    }

    // A second start while the first holds the folder but is not listening: it says
    // so, and goes without opening the store once the first one listens.
    void secondStartWhileTheFirstIsStarting()
    {
        TempData d;
        const QString key = autostart::instance_key_for(d.path());
        single_instance::Claim holder(d.path(), key);
        QVERIFY(holder.try_take());
        QProcess *second = launch(d.path() + "/");
        QVERIFY(!second->waitForFinished(6000));  // its notice is up
        int shown = 0;
        QObject owner;
        single_instance::listen(key, &owner, [&shown] { ++shown; });
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QTRY_COMPARE(shown, 1);
        QVERIFY(!QFileInfo::exists(d.file("five_w2h.db")));
        QVERIFY(!QFileInfo::exists(d.file("settings.json")));
    }

    // Logging out sends SIGTERM: the normal quit runs and nothing is left in the runtime folder.
    void terminateQuitsCleanly_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminateQuitsCleanly()
    {
        QFETCH(int, sig);
        TempData d;
        // Copies started inside this test process keep their own theme folder until it ends.
        const auto themes = [this] { return QDir(m_runtime.path()).entryList({"quenlay-theme-*"}, QDir::Dirs); };
        const QStringList ours = themes();
        QProcess *p = launch(d.path());
        QVERIFY(listening(d.path()));
        const QString sock = single_instance::server_name(autostart::instance_key_for(d.path()));
        QVERIFY(QFileInfo::exists(sock));
        QTRY_VERIFY(themes().size() > ours.size());
        QCOMPARE(::kill(p->processId(), sig), 0);
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(sock));
        QCOMPARE(themes(), ours);
    }

    // A second copy may send a quit signal the moment it finds the socket: by then the
    // handler is in place, so the signal takes the normal quit and nothing is left.
    void quitSignalAsSoonAsFound_data()
    {
        QTest::addColumn<int>("run");
        for (int i = 1; i <= 4; ++i) QTest::newRow(qPrintable(QString("run %1").arg(i))) << i;
    }
    void quitSignalAsSoonAsFound()
    {
        TempData d;
        const auto themes = [this] { return QDir(m_runtime.path()).entryList({"quenlay-theme-*"}, QDir::Dirs); };
        const QStringList ours = themes();
        const QString sock = single_instance::server_name(autostart::instance_key_for(d.path()));
        QProcess *p = launch(d.path());
        QVERIFY(p->waitForStarted(30000));
        // The signal goes as soon as the socket exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(sock) || p->state() == QProcess::NotRunning, 60000);
        QVERIFY(QFileInfo::exists(sock));
        QCOMPARE(::kill(p->processId(), SIGTERM), 0);
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(sock));
        QCOMPARE(themes(), ours);
    }

    // With a system tray the window hides on close; a logout's signal still quits,
    // through the same shutdown.
    void terminateQuitsWithATray_data() { terminateQuitsCleanly_data(); }
    void terminateQuitsWithATray()
    {
        QFETCH(int, sig);
        TrayDesktop desk;
        if (const QString why = desk.start(); !why.isEmpty()) QSKIP(qPrintable(why));
        const int before = desk.icons();
        TempData d;
        QProcess *p = launch(d.path(), {}, desk.display());
        QVERIFY(listening(d.path()));
        // Its icon is in the tray, so a close would hide the window.
        QTRY_VERIFY_WITH_TIMEOUT(desk.icons() > before, 30000);
        QCOMPARE(::kill(p->processId(), sig), 0);
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(single_instance::server_name(autostart::instance_key_for(d.path()))));
    }

    // A closed terminal's SIGHUP takes the path of a logout's SIGTERM: the normal
    // quit asks about the unsaved edit in the editor, and Cancel keeps the
    // program running with the edit, the file on disk unchanged.
    void signalAsksAboutAnUnsavedEdit_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalAsksAboutAnUnsavedEdit()
    {
        QFETCH(int, sig);
        TempData d;
        qputenv("QUENLAY_SERVER", "");  // the window reaches no real server
        auto db = std::make_unique<Database>(d.file("five_w2h.db"));
        auto settings = std::make_unique<Settings>(d.file("settings.json"));
        settings->set("onboarded", true);
        theme::apply(*qApp, "light");
        FakePrompts prompts;
        auto win = std::make_unique<MainWindow>(*db, db->path(), *settings);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        startup::quit_on_signals(qApp, *win);
        const QString file = d.file("memo.txt");
        write_all(file, "처음");
        auto *tab = qobject_cast<EditorTab *>(win->work()->editor->open_file(file));
        QVERIFY(tab);
        tab->editor->appendPlainText("고친 줄");
        QVERIFY(tab->dirty());
        prompts.answers << QMessageBox::Cancel;
        QCOMPARE(::kill(::getpid(), sig), 0);
        QTRY_VERIFY(!prompts.asked.isEmpty());
        QCOMPARE(prompts.asked.first().title, QString("저장하지 않은 파일"));
        QVERIFY(drain_posted());  // what the cancelled quit posted has run
        QCOMPARE(prompts.asked.size(), 1);
        QVERIFY(win->isVisible());
        QVERIFY(tab->dirty());
        QCOMPARE(read_all(file), QByteArray("처음"));
        win.reset();
        for (QDeadlineTimer until(20000); !Worker::alive().isEmpty() && !until.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // A backup or a restore killed while it writes its copy leaves that hidden copy
    // and its journal in backups/; the next start removes them and nothing else.
    void leftoverCopiesGoAtStart()
    {
        TempData d;
        {
            Database db(d.file("five_w2h.db"));
        }
        const QStringList kept{"before-restore-20260101-101010.db", "five_w2h-20260101.db"};
        const QStringList left{".~quenlay-before-restore.db", ".~quenlay-before-restore.db-journal",
                               ".~quenlay-backup.db", ".~quenlay-backup.db-journal"};
        for (const QString &n : kept + left) write_all(d.file("backups/" + n), "a copy cut short");
        QProcess *p = launch(d.path());
        QVERIFY(listening(d.path()));
        QStringList names = QDir(d.file("backups")).entryList(QDir::Files | QDir::Hidden);
        for (const QString &n : kept) QVERIFY2(names.removeAll(n) == 1, qPrintable(n));
        for (const QString &n : left) QVERIFY2(!names.contains(n), qPrintable(n));
        p->kill();
        QVERIFY(p->waitForFinished(5000));
    }

    void claimIsHeldOnceAndTakenFromTheDead()
    {
        TempData d;
        auto a = std::make_unique<single_instance::Claim>(d.path());
        QVERIFY(a->try_take());
        single_instance::Claim b(d.path());
        QVERIFY(!b.try_take());  // a live holder keeps it, however long it runs
        a.reset();
        QVERIFY(b.try_take());

        // A lock left by a copy that was killed is taken over.
        TempData e;
        QProcess *dead = launch(e.path());
        QVERIFY(listening(e.path()));
        dead->kill();
        QVERIFY(dead->waitForFinished(5000));
        QVERIFY(QFileInfo::exists(e.file(single_instance::LOCK_NAME)));
        single_instance::Claim c(e.path());
        QVERIFY(c.try_take());
    }

    void secondStartHandsOverAndExitsZero()
    {
        TempData a, b;
        QProcess *first = launch(a.path());
        QVERIFY(listening(a.path()));
        // A broken settings file that only a start reading the settings would set aside.
        write_all(a.file("settings.json"), "{broken");
        QProcess *second = launch(a.path());
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(read_all(a.file("settings.json")), QByteArray("{broken"));
        QVERIFY(QDir(a.path()).entryList({"settings.json.corrupt-*"}).isEmpty());

        // The same folder spelt otherwise hands over too.
        QProcess *spelt = launch(a.path() + "/");
        QVERIFY(spelt->waitForFinished(30000));
        QCOMPARE(spelt->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);

        // Another data folder runs beside it.
        QProcess *other = launch(b.path());
        QVERIFY(listening(b.path()));
        QCOMPARE(other->state(), QProcess::Running);
        QCOMPARE(first->state(), QProcess::Running);
    }

    void startsAtTheSameInstantGiveOnePrimary()
    {
        TempData d;
        QList<QProcess *> ps;
        for (int i = 0; i < 3; ++i) ps << launch(d.path());
        auto finished = [&] {
            int n = 0;
            for (QProcess *p : ps) n += p->state() == QProcess::NotRunning;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(finished(), 2, 60000);
        // The one left is the primary, started up and listening, not one still on its way out.
        QVERIFY(listening(d.path()));
        QCOMPARE(finished(), 2);
        for (QProcess *p : ps) {
            if (p->state() == QProcess::NotRunning) {
                QCOMPARE(p->exitStatus(), QProcess::NormalExit);
                QCOMPARE(p->exitCode(), 0);
            }
        }
    }

    void selftestWritesReportBesideARunningCopy()
    {
        TempData d;
        QProcess *first = launch(d.path());
        QVERIFY(listening(d.path()));
        const QString out = d.file("out/run1");
        QProcess *st = launch(d.path(), {"--selftest", out});
        QVERIFY(st->waitForFinished(60000));
        QCOMPARE(st->exitStatus(), QProcess::NormalExit);
        QCOMPARE(st->exitCode(), 0);
        QVERIFY(QImage(out + "/selftest.png").width() > 100);
        QVERIFY(!QImage(out + "/selftest_skill.png").isNull());
        const ojson r = json::parse(read_all(out + "/selftest.json"));
        QStringList keys;
        for (auto it = r.begin(); it != r.end(); ++it) keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"frozen", "data_dir", "icon", "records", "items", "skills", "agents", "quests",
                                    "cash", "theme", "anthropic", "docx", "xlsx"}));
        QCOMPARE(QString::fromStdString(r["data_dir"].get<std::string>()), d.path());
        QVERIFY(r["cash"].is_number_integer());
        QCOMPARE(QString::fromStdString(r["theme"].get<std::string>()), QString("light"));
        QVERIFY(read_all(out + "/selftest.json").startsWith("{\n \"frozen\": "));
        QCOMPARE(first->state(), QProcess::Running);  // never handed over, never took over
        QVERIFY(listening(d.path(), 5000));
    }

    void autostartEntry()
    {
        QTemporaryDir cfg;
        qputenv("XDG_CONFIG_HOME", cfg.path().toUtf8());
        const QString file = cfg.filePath("autostart/quenlay.desktop");
        QCOMPARE(autostart::desktop_file(), file);
        QVERIFY(!autostart::is_enabled());
        autostart::set_enabled(false);  // nothing there counts as deleted
        autostart::set_enabled(true);
        QVERIFY(autostart::is_enabled());
        const QString text = QString::fromUtf8(read_all(file));
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nExec=" + autostart::exec_line() + "\n"));
        QVERIFY(autostart::exec_line().endsWith("\" --tray"));
        QCOMPARE(autostart::command(), "\"" + QCoreApplication::applicationFilePath() + "\" --tray");
        write_all(file, "[Desktop Entry]\nExec=/usr/bin/other\n");
        QVERIFY(autostart::is_enabled());  // whatever it points to
        autostart::set_enabled(false);
        QVERIFY(!QFileInfo::exists(file));
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void desktopQuoting_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/opt/q/quenlay"
                               << "\"/opt/q/quenlay\"";
        QTest::newRow("blank") << "/home/a b/quenlay"
                               << "\"/home/a b/quenlay\"";
        QTest::newRow("dollar") << "/x$HOME/q"
                                << "\"/x\\\\$HOME/q\"";
        QTest::newRow("quote") << "/a\"b"
                               << "\"/a\\\\\"b\"";
        QTest::newRow("percent") << "/50%/q"
                                 << "\"/50%%/q\"";
        QTest::newRow("backslash") << "/a\\b"
                                   << "\"/a\\\\\\\\b\"";
    }
    void desktopQuoting()
    {
        QFETCH(QString, raw);
        QFETCH(QString, quoted);
        QCOMPARE(autostart::desktop_exec_quote(raw), quoted);
    }
};

int main(int argc, char **argv)
{
    CrashGuardApp app(argc, argv);
    TestStartup t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_startup.moc"
