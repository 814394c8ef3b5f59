/*
 * Takes the program from its command line through the event loop to its exit code. run builds the
 * application object, then start claims the data folder or hands over to a running copy, loads the
 * settings, opens the database with an offer to restore a backup, and shows the window. The claim
 * comes before the settings and database are opened, so that two copies do not start on one folder
 * at once. Helpers report file failures by throwing FileError; those thrown before the event loop
 * runs reach start's outer catch, which logs them and returns 1.
 */
#include "app/startup.h"
#include "app/autostart.h"
#include "app/crash_log.h"
#include "app/errors.h"
#include "app/paths.h"
#include "app/settings.h"
#include "app/single_instance.h"
#include "app/worker.h"
#include "app/platform/app_id.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocalServer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStyleFactory>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>

namespace startup {

Args parse_args(const QStringList &args)
{
    Args a;
    // Entry 0 is the program itself.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == autostart::TRAY_ARG) a.tray = true;
        if (args[i] == "--selftest" && !a.selftest) {
            a.selftest = true;
            // The argument after the first --selftest is the output folder: "--selftest out" gives
            // "out", and a bare "--selftest" at the end gives the current folder.
            a.selftest_dir = i + 1 < args.size() ? args[i + 1] : QStringLiteral(".");
        }
    }
    return a;
}

// ---- store ---------------------------------------------------------------

QStringList restore_candidates(const QString &dbPath)
{
    QDir backups(QFileInfo(dbPath).absoluteDir().filePath("backups"));
    QStringList names = backups.entryList({"five_w2h-*.db"}, QDir::Files);
    // Descending name order puts the newest backup first as long as the stamps sort by time as
    // text, with the year first and a fixed width. open_db relies on this when it takes the first
    // entry.
    std::sort(names.begin(), names.end(), std::greater<QString>());
    QStringList out;
    for (const QString &n : names) out << backups.filePath(n);
    return out;
}

// Cuts the suffix and everything up to the first dash: "five_w2h-A-B.db" gives "A-B". A name
// without a dash comes back whole, less its suffix.
QString backup_stamp(const QString &fileName)
{
    QString s = fileName;
    if (s.endsWith(".db")) s.chop(3);
    const int dash = s.indexOf('-');
    return dash < 0 ? s : s.mid(dash + 1);
}

QString set_aside_damaged(const QString &dbPath)
{
    const QString aside = dbPath + ".corrupt-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    // The stamp has a resolution of one second, so a second attempt within that second meets its
    // own earlier name and is refused, which keeps the first damaged file.
    if (QFileInfo::exists(aside) || !QFile::rename(dbPath, aside))
        throw FileError(QStringLiteral("손상된 데이터 파일을 옮길 수 없습니다: %1").arg(QDir::toNativeSeparators(dbPath)));
    // Its journal goes with it, named so the pair still opens together; left
    // beside the restored copy it would be replayed into it.
    for (const char *side : {"-journal", "-wal", "-shm"}) {
        const QString from = dbPath + side;
        // A side file that does not exist is normal and skipped. One that cannot be moved stops
        // the restore before the backup is copied in.
        if (QFileInfo::exists(from) && !QFile::rename(from, aside + side))
            throw FileError(QStringLiteral("손상된 데이터 파일의 작업 기록을 옮길 수 없습니다: %1").arg(QDir::toNativeSeparators(from)));
    }
    return aside;
}

static void copy_keeping_times(const QString &from, const QString &to)
{
    // QFile::copy does not overwrite, so the damaged file must already have been moved away from
    // the target path.
    if (!QFile::copy(from, to))
        throw FileError(QStringLiteral("백업 파일을 복사할 수 없습니다: %1").arg(QDir::toNativeSeparators(from)));
    const QFileInfo src(from);
    QFile dst(to);
    // Setting times needs an open file, and ReadWrite opens it without emptying it. If it cannot
    // be opened, the copy simply keeps its new times.
    if (dst.open(QIODevice::ReadWrite)) {
        dst.setFileTime(src.lastModified(), QFileDevice::FileModificationTime);
        dst.setFileTime(src.lastRead(), QFileDevice::FileAccessTime);
    }
}

// Returns true once a database is open, and false when there is no backup or the user declines.
// Only DatabaseCorrupt leads to the restore offer; other exceptions from the first open pass
// straight to the caller.
bool open_db(const QString &dbPath, const OpenFn &open, const AskFn &ask, const TellFn &tell)
{
    try {
        open(dbPath);
        return true;
    } catch (const DatabaseCorrupt &err) {
        const QString title = QStringLiteral("데이터 파일 손상");
        const QStringList found = restore_candidates(dbPath);
        if (found.isEmpty()) {
            tell(title, QStringLiteral("데이터 파일이 손상되어 열 수 없습니다.\n") + QDir::toNativeSeparators(QFileInfo(dbPath).absoluteFilePath())
                            + QStringLiteral("\n\n자동 백업도 없습니다. (") + err.message() + ")");
            return false;
        }
        const QString newest = found.first();
        const QString text = QStringLiteral("데이터 파일이 손상되어 열 수 없습니다.\n\n가장 최근 자동 백업(")
                             + backup_stamp(QFileInfo(newest).fileName())
                             + QStringLiteral(")으로 복원할까요?\n손상된 파일은 지우지 않고 따로 보관합니다.");
        // Nothing on disk has changed up to this point, so declining leaves the damaged file in
        // place for the next start.
        if (!ask(title, text)) return false;
        set_aside_damaged(dbPath);
        copy_keeping_times(newest, dbPath);
    }
    open(dbPath);  // a copy that is damaged too goes to the crash hook
    return true;
}

// ---- stand-ins -----------------------------------------------------------

void apply_theme_stub(QApplication &, const QString &) {}

// The family the theme chose; the application's own until the theme is wired in.
static QString theme_font_family_stub(const QApplication &app) { return app.font().family(); }

namespace {

// Stands in for the main window until it is wired in: titled like it, no
// tray, no panels; enough to hand over to, to grab and to quit.
class StandInWindow : public QMainWindow {
public:
    StandInWindow()
    {
        setWindowTitle(QStringLiteral("Quenlay"));
        auto *label = new QLabel(QStringLiteral("Quenlay를 준비하고 있습니다."), this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        setCentralWidget(label);
        resize(960, 640);
    }
    // Being false, this makes start show the window even when the tray argument was given.
    bool has_tray() const { return false; }
    void show_from_tray()
    {
        // Brings back a minimized window as well as a hidden one; the next two calls put it in
        // front and ask for the focus.
        showNormal();
        raise();
        activateWindow();
    }
    // Does not own the server: the window is its QObject parent and deletes it.
    QPointer<QLocalServer> _single;
};

void open_store_stub(const QString &) {}
void backup_daily_stub() {}

SelftestProvider stand_in_provider()
{
    SelftestProvider p;
    p.counts = [] { return SelftestCounts{}; };
    p.theme_name = [] { return QStringLiteral("light"); };
    p.open_skill_panel = [] {};
    // Not claimed as present until the components are wired in.
    auto missing = [] { return QStringLiteral("MissingComponent: 이 빌드에 아직 포함되지 않았습니다."); };
    p.check_anthropic = missing;
    p.check_docx = missing;
    p.check_xlsx = missing;
    return p;
}

bool ask_box(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    // Anything but Yes counts as a refusal, closing the box included.
    return box.exec() == QMessageBox::Yes;
}

void critical_box(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    // The text can hold a path and an error message, whose characters must not be taken for
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// A folder that takes no new file loses every later save: say so before anything is opened.
void check_writable(const QString &dir)
{
    // Qt replaces the XXXXXX with a free name, so no existing file is touched, and the probe is
    // removed when it goes out of scope.
    QTemporaryFile probe(QDir(dir).filePath(".write-check-XXXXXX"));
    if (!probe.open())
        throw FileError(QStringLiteral("데이터 폴더에 쓸 수 없습니다. 폴더가 읽기 전용인지, 권한이 있는지 확인해 주세요: %1")
                            .arg(QDir::toNativeSeparators(QFileInfo(dir).absoluteFilePath())));
}

} // namespace

// ---- self-test -----------------------------------------------------------

ojson selftest_report(const SelftestProvider &p)
{
    // Each provider function may be empty: the counts then keep their default values, the theme
    // reads "light" and a check reports a missing component.
    const SelftestCounts c = p.counts ? p.counts() : SelftestCounts{};
    // A check that throws becomes "kind: message" in its own field, so one failing component does
    // not keep the others out of the report.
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
    // Gathered before the skill panel opens, so the report describes the state of the first
    // picture.
    const ojson report = selftest_report(p);
    if (!QDir().mkpath(out))
        throw FileError(QStringLiteral("자체 점검 폴더를 만들 수 없습니다: %1").arg(QDir::toNativeSeparators(out)));
    const QDir dir(out);
    save_grab(win, dir.filePath("selftest.png"));
    if (p.open_skill_panel) p.open_skill_panel();
    // Lets pending layout and paint events run, so that the second picture can show what opening
    // the panel changed.
    app.processEvents();
    save_grab(win, dir.filePath("selftest_skill.png"));
    QFile f(dir.filePath("selftest.json"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(json::dump_report(report)) < 0)
        throw FileError(QStringLiteral("자체 점검 결과를 저장할 수 없습니다: %1").arg(QDir::toNativeSeparators(f.fileName())));
    f.close();
    app.quit();
}

// ---- shutdown ------------------------------------------------------------

void stop_workers(int wait_ms, int term_ms)
{
    // Workers are stopped one after another, so the waits add up: three that ignore cancel can
    // take up to 3 × (wait_ms + term_ms).
    for (Worker *w : Worker::alive()) {
        w->cancel();
        if (w->isRunning() && !w->wait(wait_ms)) {
            // The last resort: terminate can stop a thread at any point, without running its
            // cleanup.
            w->terminate();
            w->wait(term_ms);
        }
    }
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
        // A self-test neither claims the folder nor hands over, so it also runs while another copy
        // is open.
        if (!args.selftest) {
            claim = std::make_unique<single_instance::Claim>(dataDir);
            // True means a running copy was told to show itself, so this start ends as a success.
            // False also covers a claim holder that never listened within the waiting time.
            if (single_instance::hand_over(key, *claim)) return 0;
        }
        check_writable(dataDir);

        auto settings = std::make_unique<Settings>(paths::settings_path());
        QString mode = settings->get_str("theme");
        if (mode.isEmpty()) mode = QStringLiteral("system");
        apply_theme_stub(app, mode);
        QFont font(theme_font_family_stub(app));
        font.setPointSize(10);
        app.setFont(font);

        if (!open_db(paths::db_path(), open_store_stub, ask_box, critical_box)) return 1;

        // The daily backup is optional for a start: whatever it throws is dropped and the program
        // goes on.
        try {
            backup_daily_stub();
        } catch (...) {
        }

        auto win = std::make_unique<StandInWindow>();
        // Listening starts only now because the callback needs a window to show. As the server's
        // parent, the window outlives each use of the raw pointer.
        if (!args.selftest)
            win->_single = single_instance::listen(key, win.get(), [w = win.get()] { w->show_from_tray(); });

        // The window stays hidden only if the tray argument was given, a tray exists and this is
        // no self-test; without a tray there would be no icon to bring it back.
        if (!(args.tray && win->has_tray() && !args.selftest)) win->show();

        if (!settings->load_warning().isEmpty()) {
            // With the window as context object, the timer is dropped if the window goes first.
            // The warning text is captured by value.
            QTimer::singleShot(800, win.get(), [w = win.get(), text = settings->load_warning()] {
                auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("설정 복구"), text, QMessageBox::Ok, w);
                box->setTextFormat(Qt::PlainText);
                box->setAttribute(Qt::WA_DeleteOnClose);
                // open() returns at once, so the box has to live on the heap and delete itself
                // when closed.
                box->open();
            });
        }

        if (args.selftest) {
            // Runs from inside the event loop three seconds in, which gives the window time to
            // appear and lets selftest end the loop with quit.
            QTimer::singleShot(3000, win.get(), [&app, w = win.get(), out = args.selftest_dir] {
                selftest(app, *w, out, stand_in_provider());
            });
        }

        // aboutToQuit comes as the loop ends, so workers are stopped while the window and the
        // settings still exist.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { stop_workers(); });
        const int rc = app.exec();
        // Destroys the window, and the local server with it, before the settings and the
        // application object.
        win.reset();
        return rc;
    } catch (...) {
        crash_log::report(std::current_exception(), QStringLiteral("프로그램 시작 중"));
        return 1;
    }
}

int run(int argc, char **argv)
{
    app_id::set_process_id();
    CrashGuardApp app(argc, argv);  // its notify is the crash hook of the event loop
    app.setApplicationName(paths::APP_NAME);
    app_id::set_desktop_name();
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString icon = paths::resource("assets/icon.ico");
    // Without the icon file the program starts with the default icon.
    if (QFileInfo::exists(icon)) app.setWindowIcon(QIcon(icon));
    // Installed before start, so it already covers the start-up steps.
    crash_log::install_terminate_handler();
    return start(app);
}

} // namespace startup
