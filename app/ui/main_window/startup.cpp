#include "ui/main_window/startup.h"
#include "base/platform/fs_replace.h"
#include "base/platform/autostart.h"
#include "ui/main_window/crash_log.h"
#include "base/core/errors.h"
#include "base/platform/paths.h"
#include "base/settings/settings.h"
#include "base/platform/single_instance.h"
#include "base/core/worker.h"
#include "base/store/db.h"
#include "base/store/damaged_store.h"
#include "ui/main_window/main_window.h"
#include "ui/world/game_window.h"
#include "ui/theme/theme.h"
#include "base/ai/claude_client.h"
#include <QSslSocket>
#include <zip.h>
#include "base/platform/app_id.h"
#include "base/platform/quit_signals.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocalServer>
#include <QMainWindow>
#include "ui/common/prompts.h"
#include <QPointer>
#include <QStyleFactory>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <future>

namespace startup {

Args parse_args(const QStringList &args)
{
    Args a;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == autostart::TRAY_ARG) a.tray = true;
        if (args[i] == "--selftest" && !a.selftest) {
            a.selftest = true;
            a.selftest_dir = i + 1 < args.size() ? args[i + 1] : QStringLiteral(".");
        }
    }
    return a;
}

// ---- store ---------------------------------------------------------------

// Through the one atomic replace: a copy cut short never sits where the store opens.
static void copy_keeping_times(const QString &from, const QString &to)
{
    const platform::FsResult r = platform::atomic_replace(to, [&](const QString &tmp) {
        QFile::remove(tmp);
        if (!QFile::copy(from, tmp))
            throw FileError(QStringLiteral("백업 파일을 복사할 수 없습니다: %1").arg(QDir::toNativeSeparators(from)));
        const QFileInfo src(from);
        QFile dst(tmp);
        if (dst.open(QIODevice::ReadWrite)) {
            dst.setFileTime(src.lastModified(), QFileDevice::FileModificationTime);
            dst.setFileTime(src.lastRead(), QFileDevice::FileAccessTime);
        }
    });
    if (!r.ok())
        throw FileError(
            QStringLiteral("백업 파일을 복사할 수 없습니다: %1 (%2)").arg(QDir::toNativeSeparators(from), r.reason));
}

bool retry_box(const QString &title, const QString &text)
{
    return prompts().ask(nullptr, QMessageBox::Warning, title, text, QMessageBox::Retry | QMessageBox::Close,
                         QMessageBox::Retry)
           == QMessageBox::Retry;
}

namespace {
// Opens; a lock held by another program is tried again every moment for `wait_ms`
// with the event loop running, then the user chooses. False: the user quits.
bool open_while_busy(const QString &dbPath, const OpenFn &open, const RetryFn &retry, int wait_ms)
{
    for (;;) {
        QString why;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            try {
                open(dbPath);
                return true;
            } catch (const DatabaseBusy &e) {
                why = e.message();
            }
            if (waited.elapsed() >= wait_ms) break;
            store::wait_with_events(200);
        }
        const QString text = why
                             + QStringLiteral("\n\n파일이 손상된 것이 아니라 다른 프로그램(데이터베이스 도구, "
                                              "동기화·백업 프로그램 등)이 쓰고 있어 열지 못했습니다. 그 프로그램이 "
                                              "작업을 마치면 Retry를 눌러 다시 열어 보세요. Close를 누르면 "
                                              "프로그램을 끝냅니다.");
        if (!(retry ? retry : RetryFn(retry_box))(QStringLiteral("데이터 파일 사용 중"), text)) return false;
    }
}
}  // namespace

namespace {
// The backup a restore offers: the newest not dated after today. One written while
// the clock ran ahead is offered only when there is no other, and then said so.
QString offer_text(const QList<BackupEntry> &found, int &chosen)
{
    chosen = 0;
    while (chosen < found.size() && found[chosen].future) ++chosen;
    if (chosen == found.size()) chosen = 0;
    const BackupEntry &b = found[chosen];
    QString text = QStringLiteral("가장 최근 자동 백업(") + b.stamp + QStringLiteral(")으로 복원할까요?");
    const qsizetype ahead = std::count_if(found.begin(), found.end(), [](const BackupEntry &e) { return e.future; });
    if (b.future)
        text += QStringLiteral("\n이 백업은 오늘보다 뒤의 날짜로 기록되어 있습니다. PC의 날짜와 시계를 확인해 주세요.");
    else if (ahead > 0)
        text += QStringLiteral("\n오늘보다 뒤의 날짜로 기록된 백업 %1개(PC 시계가 앞서 있을 때 만들어진 것)는 "
                               "고르지 않았습니다. 정보 창에서 직접 골라 복원할 수 있습니다.")
                    .arg(ahead);
    return text;
}
}  // namespace

bool open_db(const QString &dbPath, const OpenFn &open, const AskFn &ask, const TellFn &tell, const RetryFn &retry,
             int busy_wait_ms)
{
    // A store removed while backups stay (another program, a cleaner): offer the
    // newest before an empty store is made in its place.
    if (!QFileInfo::exists(dbPath)) {
        const QList<BackupEntry> found = Database::backups_of(dbPath);
        if (!found.isEmpty()) {
            int chosen = 0;
            const QString text = QStringLiteral("데이터 파일이 없습니다.\n")
                                 + QDir::toNativeSeparators(QFileInfo(dbPath).absoluteFilePath())
                                 + QStringLiteral("\n\n") + offer_text(found, chosen)
                                 + QStringLiteral("\nNo를 누르면 빈 데이터 파일을 새로 만듭니다.");
            if (ask(QStringLiteral("데이터 파일 없음"), text)) copy_keeping_times(found[chosen].path, dbPath);
        }
    }
    try {
        return open_while_busy(dbPath, open, retry, busy_wait_ms);
    } catch (const DatabaseCorrupt &err) {
        const QString title = QStringLiteral("데이터 파일 손상");
        const QList<BackupEntry> found = Database::backups_of(dbPath);
        if (found.isEmpty()) {
            tell(title, QStringLiteral("데이터 파일이 손상되어 열 수 없습니다.\n")
                            + QDir::toNativeSeparators(QFileInfo(dbPath).absoluteFilePath())
                            + QStringLiteral("\n\n자동 백업도 없습니다. (") + err.message() + ")");
            return false;
        }
        int chosen = 0;
        const QString text = QStringLiteral("데이터 파일이 손상되어 열 수 없습니다.\n\n") + offer_text(found, chosen)
                             + QStringLiteral("\n손상된 파일은 지우지 않고 따로 보관합니다.");
        if (!ask(title, text)) return false;
        set_aside_damaged(dbPath);
        copy_keeping_times(found[chosen].path, dbPath);
    }
    // A copy that is damaged too goes to the crash hook.
    return open_while_busy(dbPath, open, retry, busy_wait_ms);
}

// ---- wiring ---------------------------------------------------------------

namespace {

QString component_check(const std::function<void()> &probe)
{
    try {
        probe();
        return QStringLiteral("ok");
    } catch (const AppError &e) {
        return QString::fromLatin1(e.typeName()) + ": " + e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("Error: ") + QString::fromUtf8(e.what());
    }
}

SelftestProvider window_provider(MainWindow &win)
{
    SelftestProvider p;
    p.counts = [&win] {
        SelftestCounts c;
        const Database &db = win.database();
        c.records = db.row_count("records");
        c.items = db.row_count("wm_items");
        c.skills = db.row_count("wm_skills");
        c.agents = db.agent_count();
        c.quests = db.row_count("wm_quests");
        c.cash = win.database().cash();
        return c;
    };
    p.theme_name = [] { return theme::current_name(); };
    p.open_skill_panel = [&win] { win.hub_wm()->open("skill"); };
    // The Messages API client needs TLS for Anthropic's https address.
    p.check_anthropic = [] {
        return component_check([] {
            if (!QSslSocket::supportsSsl()) throw AIError(MISSING_COMPONENT);
        });
    };
    // Word and Excel files are zip packages read through libzip.
    auto zipCheck = [](const QString &what) {
        return [what] {
            return component_check([what] {
                zip_error_t err;
                zip_error_init(&err);
                zip_source_t *src = zip_source_buffer_create(nullptr, 0, 0, &err);
                zip_error_fini(&err);
                if (!src) throw AppError(QStringLiteral("%1 구성 요소를 불러올 수 없습니다.").arg(what));
                zip_source_free(src);
            });
        };
    };
    p.check_docx = zipCheck("DOCX");
    p.check_xlsx = zipCheck("XLSX");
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

ojson selftest_report(const SelftestProvider &p)
{
    const SelftestCounts c = p.counts ? p.counts() : SelftestCounts{};
    auto check = [](const std::function<QString()> &fn) -> std::string {
        if (!fn) return "MissingComponent: 이 빌드에 아직 포함되지 않았습니다.";
        try {
            return fn().toStdString();
        } catch (...) {
            const auto [kind, msg] = crash_log::describe(std::current_exception());
            return (kind + ": " + msg).toStdString();
        }
    };
    ojson r = ojson::object();
    r["frozen"] = paths::is_frozen();
    r["data_dir"] = paths::data_dir().toStdString();
    r["icon"] = QFileInfo::exists(paths::resource("assets/icon.ico"));
    r["records"] = c.records;
    r["items"] = c.items;
    r["skills"] = c.skills;
    r["agents"] = c.agents;
    r["quests"] = c.quests;
    r["cash"] = c.cash;
    r["theme"] = (p.theme_name ? p.theme_name() : QStringLiteral("light")).toStdString();
    r["anthropic"] = check(p.check_anthropic);
    r["docx"] = check(p.check_docx);
    r["xlsx"] = check(p.check_xlsx);
    return r;
}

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
    app.quit();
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

        if (qEnvironmentVariableIsSet("QUENLAY_REPORT_FIRST_PAINT")) report_first_paint(*win, [&app] { app.quit(); });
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
