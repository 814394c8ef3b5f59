#include "ui/main_window/startup.h"
#include "base/platform/autostart.h"
#include "ui/main_window/crash_log.h"
#include "base/core/errors.h"
#include "base/platform/paths.h"
#include "base/settings/settings.h"
#include "base/platform/single_instance.h"
#include "base/core/worker.h"
#include "base/store/db.h"
#include "ui/main_window/main_window.h"
#include "ui/world/game_window.h"
#include "ui/theme/theme.h"
#include "base/platform/app_id.h"
#include "base/platform/quit_signals.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocalServer>
#include <QMainWindow>
#include "ui/common/prompts.h"
#include <QPointer>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>
#include <future>

namespace startup {

// ---- store ---------------------------------------------------------------

bool retry_box(const QString &title, const QString &text)
{
    return prompts().ask(nullptr, QMessageBox::Warning, title, text, QMessageBox::Retry | QMessageBox::Close,
                         QMessageBox::Retry)
           == QMessageBox::Retry;
}

bool open_db(const QString &dbPath, const OpenFn &open, const AskFn &ask, const TellFn &tell, const RetryFn &retry,
             int busy_wait_ms)
{
    // A copy that is damaged too goes to the crash hook.
    return open_store(dbPath, open, ask, tell, retry ? retry : RetryFn(retry_box), busy_wait_ms);
}

// ---- wiring ---------------------------------------------------------------

namespace {

SelftestProvider window_provider(MainWindow &win)
{
    SelftestProvider p = selftest_provider(win.database());
    p.theme_name = [] { return theme::current_name(); };
    p.open_skill_panel = [&win] { win.hub_wm()->open("skill"); };
    return p;
}

bool ask_box(const QString &title, const QString &text)
{
    return prompts().confirm(nullptr, QMessageBox::Question, title, text);
}

void critical_box(const QString &title, const QString &text)
{
    prompts().notice(nullptr, QMessageBox::Critical, title, text);
}

// A folder that takes no new file loses every later save: say so before anything is opened.
void check_writable(const QString &dir)
{
    QTemporaryFile probe(QDir(dir).filePath(".write-check-XXXXXX"));
    if (!probe.open())
        throw FileError(
            QStringLiteral("데이터 폴더에 쓸 수 없습니다. 폴더가 읽기 전용인지, 권한이 있는지 확인해 주세요: %1")
                .arg(QDir::toNativeSeparators(QFileInfo(dir).absoluteFilePath())));
}

// Two copies never work on one data folder: while the other one is still starting
// (a question of its own may be open), say so; once it listens, hand over and go.
void tell_still_starting(single_instance::Claim &claim, const QString &key)
{
    QTimer poll;
    poll.setInterval(500);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QString holder = claim.holder_key();
        const bool taken = single_instance::already_running(key, 100)
                           || (!holder.isEmpty() && holder != key && single_instance::already_running(holder, 100));
        if (!taken) return;
        poll.stop();
        if (QWidget *box = QApplication::activeModalWidget()) box->close();
    });
    poll.start();
    prompts().notice(
        nullptr, QMessageBox::Information, paths::APP_NAME,
        QStringLiteral("Quenlay가 이미 시작되는 중입니다.\n같은 데이터 폴더로 두 개를 함께 실행할 수 없습니다. "
                       "잠시 후 창이 나타나지 않으면 다시 실행해 주세요."));
}

}  // namespace

// ---- self-test -----------------------------------------------------------

static void save_grab(QWidget &win, const QString &path)
{
    if (!win.grab().save(path, "PNG"))
        throw FileError(QStringLiteral("자체 점검 화면을 저장할 수 없습니다: %1").arg(QDir::toNativeSeparators(path)));
}

void selftest(QApplication &app, QWidget &win, const QString &out, const SelftestProvider &p)
{
    const ojson report = selftest_report(p);
    if (!QDir().mkpath(out))
        throw FileError(QStringLiteral("자체 점검 폴더를 만들 수 없습니다: %1").arg(QDir::toNativeSeparators(out)));
    const QDir dir(out);
    save_grab(win, dir.filePath("selftest.png"));
    if (p.open_skill_panel) p.open_skill_panel();
    app.processEvents();
    save_grab(win, dir.filePath("selftest_skill.png"));
    QFile f(dir.filePath("selftest.json"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(json::dump_report(report)) < 0)
        throw FileError(
            QStringLiteral("자체 점검 결과를 저장할 수 없습니다: %1").arg(QDir::toNativeSeparators(f.fileName())));
    f.close();
    // Ended outright: quit() asks the windows to close first, and with a tray the main
    // window hides itself instead, which would leave the self-test running.
    QCoreApplication::exit(0);
}

// ---- shutdown ------------------------------------------------------------

void stop_workers(int wait_ms, int term_ms)
{
    for (Worker *w : Worker::alive()) {
        w->cancel();
        if (w->isRunning() && !w->wait(wait_ms)) {
            w->terminate();
            w->wait(term_ms);
        }
    }
}

// ---- first paint -----------------------------------------------------------

namespace {
class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe(QWidget &win, std::function<void()> then, bool report)
        : QObject(&win), m_win(&win), m_then(std::move(then)), m_report(report)
    {
        win.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        // The children paint in the same pass: the next turn sees the whole frame.
        if (obj == m_win && ev->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // The report goes before the work that waits for the frame, so that work
            // is never counted in it.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User),
                                        m_report ? Qt::NormalEventPriority : Qt::LowEventPriority);
        }
        return false;
    }
    bool event(QEvent *ev) override
    {
        if (ev->type() != QEvent::User) return QObject::event(ev);
        if (m_report) {
            std::fputs("first-paint\n", stdout);
            std::fflush(stdout);
        }
        m_win->removeEventFilter(this);
        if (m_then) m_then();
        return true;
    }

private:
    QWidget *m_win;
    std::function<void()> m_then;
    bool m_report;
    bool m_seen = false;
};
}  // namespace

void report_first_paint(QWidget &win, std::function<void()> then) { new FirstPaintProbe(win, std::move(then), true); }

void after_first_paint(QWidget &win, std::function<void()> then) { new FirstPaintProbe(win, std::move(then), false); }

void fit_to_screen(QWidget &win, const QRect &available)
{
    if (available.isEmpty()) return;
    // The window manager's frame is not known before the window is mapped: room
    // for a title bar and borders is kept.
    const QSize frame(8, 40);
    const QSize room = (available.size() - frame).expandedTo(win.minimumSizeHint());
    if (win.width() <= room.width() && win.height() <= room.height()) return;
    win.resize(win.size().boundedTo(room));
#ifdef Q_OS_WIN
    // Windows cascades a new window from the top left, which would push this one's
    // bottom under the taskbar; an X11 window manager places it inside the work area.
    const QSize spare = (available.size() - win.size() - frame).expandedTo(QSize(0, 0));
    win.move(available.left() + spare.width() / 2, available.top() + spare.height() / 2);
#endif
}

// ---- start-up ------------------------------------------------------------

int start(QApplication &app)
{
    const Args args = parse_args(app.arguments());
    try {
        const QString dataDir = paths::ensure_data_dir();
        const QString key = autostart::instance_key();

        // Held by the primary until the process ends.
        static std::unique_ptr<single_instance::Claim> claim;
        if (!args.selftest) {
            claim = std::make_unique<single_instance::Claim>(dataDir, key);
            const single_instance::Start s = single_instance::hand_over(key, *claim);
            if (s == single_instance::Start::HandedOver) return 0;
            if (s == single_instance::Start::Starting) {
                tell_still_starting(*claim, key);
                return 0;
            }
        }
        check_writable(dataDir);
        // Holding the data folder alone, no copy of another start can be running. A
        // self-test may run beside the user's program, so it leaves them.
        if (!args.selftest) Database::remove_copy_leftovers(paths::db_path());

        // The store's integrity check reads the whole file: it runs while the theme
        // is applied and the window is built, and its answer (or error) is taken
        // below as the first open.
        const QString dbPath = paths::db_path();
        // A store missing while backups stay is asked about first (open_db): opening it
        // early would make an empty one in its place.
        std::future<std::unique_ptr<Database>> firstOpen;
        if (QFileInfo::exists(dbPath) || Database::backups_of(dbPath).isEmpty())
            firstOpen = std::async(std::launch::async, [dbPath] { return std::make_unique<Database>(dbPath); });

        auto settings = std::make_unique<Settings>(paths::settings_path());
        QString mode = settings->get_str(settings_key::theme);
        if (mode.isEmpty()) mode = QStringLiteral("system");
        theme::apply(app, mode);
        QFont font(theme::FONT_FAMILY);
        font.setPointSize(10);
        app.setFont(font);

        // The window needs no store to be made, styled and laid out: that is done
        // meanwhile, as far as show() would do it. It reads nothing, starts no timer and
        // shows no tray icon before the store is open, and the dashboard's sums, which
        // grow with the store, follow its first paint.
        auto db = std::make_unique<Database>(dbPath, Database::NotOpen{});
        auto win = std::make_unique<MainWindow>(*db, dbPath, *settings, std::nullopt, MainWindow::FirstRead::AfterOpen);
        win->ensurePolished();
        win->winId();
        if (win->layout()) win->layout()->activate();
        if (const QScreen *screen = win->screen()) fit_to_screen(*win, screen->availableGeometry());

        const auto openStore = [&db, &firstOpen](const QString &path) {
            const std::unique_ptr<Database> opened =
                firstOpen.valid() ? firstOpen.get() : std::make_unique<Database>(path);
            db->take_over(*opened);
        };
        if (!open_db(dbPath, openStore, ask_box, critical_box)) return 1;
        win->store_opened();
        // Before a second copy can find us: whoever finds us may send a quit signal
        // at once, and it must take the normal quit, not the default kill.
        quit_on_signals(&app, *win);
        if (!args.selftest)
            win->set_single_server(single_instance::listen(key, win.get(), [w = win.get()] { w->show_from_tray(); }));

        // exit(), not quit(): a window kept open by the tray would cancel a quit.
        if (qEnvironmentVariableIsSet("QUENLAY_REPORT_FIRST_PAINT")) report_first_paint(*win, [] { QCoreApplication::exit(0); });
        // The day's copy reads the whole store: it waits until the window stands.
        const auto dailyCopy = [d = db.get()] {
            try {
                d->backup_daily();
            } catch (...) {}
        };
        if (!(args.tray && win->tray() && !args.selftest)) {
            after_first_paint(*win, dailyCopy);
            win->show();
        } else QTimer::singleShot(0, win.get(), dailyCopy);

        if (args.selftest) {
            QTimer::singleShot(3000, win.get(), [&app, w = win.get(), out = args.selftest_dir] {
                selftest(app, *w, out, window_provider(*w));
            });
        }

        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { stop_workers(); });
        const int rc = app.exec();
        win.reset();
        db.reset();
        return rc;
    } catch (...) {
        crash_log::report(std::current_exception(), QStringLiteral("프로그램 시작 중"));
        return 1;
    }
}

void quit_on_signals(QObject *owner, MainWindow &win)
{
    // The normal quit, the tray's "종료", which no close-to-tray turns into hiding
    // and which asks about unsaved work as the window's close does.
    platform::quit_on_signals(owner, [w = QPointer<MainWindow>(&win)] {
        if (w) w->quit_app();
        else QCoreApplication::quit();
    });
}

int run(int argc, char **argv)
{
    app_id::set_process_id();
    CrashGuardApp app(argc, argv);  // its notify is the crash hook of the event loop
    app.setApplicationName(paths::APP_NAME);
    app_id::set_desktop_name();
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString icon = paths::resource("assets/icon.ico");
    if (QFileInfo::exists(icon)) app.setWindowIcon(QIcon(icon));
    crash_log::install_terminate_handler();
    return start(app);
}

}  // namespace startup
