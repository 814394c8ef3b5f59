#include "ui/main_window/crash_log.h"
#include "base/core/errors.h"
#include "base/platform/paths.h"
#include "base/platform/fs_replace.h"
#include "ui/common/prompts.h"
#include "base/core/worker.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <mutex>
#if defined(__GLIBC__)
#include <execinfo.h>
#endif

namespace crash_log {
namespace {
std::mutex g_logMu;

#ifdef Q_OS_WIN
const char *NL = "\r\n";
#else
const char *NL = "\n";
#endif

QString call_chain()
{
#if defined(__GLIBC__)
    void *frames[48];
    const int n = backtrace(frames, 48);
    char **names = backtrace_symbols(frames, n);
    if (!names) return {};
    QStringList lines;
    for (int i = 1; i < n; ++i) lines << QStringLiteral("  ") + QString::fromLocal8Bit(names[i]);
    std::free(names);
    return lines.join('\n');
#else
    return {};
#endif
}
}  // namespace

QString entry(const QString &kind, const QString &message, const QString &where, const QDateTime &at)
{
    QString t;
    t += "\n";
    t += "===== " + at.toString("yyyy-MM-dd HH:mm:ss") + " =====\n";
    t += kind + ": " + message + "\n";
    if (!where.isEmpty()) t += where + (where.endsWith('\n') ? "" : "\n");
    QString out = t;
    if (QString::fromLatin1(NL) != "\n") out.replace("\n", QString::fromLatin1(NL));
    return out;
}

std::pair<QString, QString> describe(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const AppError &err) {
        return {QString::fromLatin1(err.typeName()), err.message()};
    } catch (...) {
        const QString text = Worker::failure_text(std::current_exception());
        const int colon = text.indexOf(": ");
        if (colon < 0) return {QStringLiteral("Error"), text};
        return {text.left(colon), text.mid(colon + 2)};
    }
}

QString box_text(const QString &message, const QString &logFile)
{
    const QString head = QStringLiteral("예기치 못한 오류가 발생했습니다.\n\n") + message;
    if (logFile.isEmpty())
        return head + QStringLiteral("\n\n자세한 내용은 기록하지 못했습니다: 로그 파일을 쓸 수 있는 곳이 없습니다.");
    return head + QStringLiteral("\n\n자세한 내용: ") + logFile;
}

namespace {
// Appends, created readable by this user only, like every file of the data folder.
bool append_to(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    return f.write(bytes) == bytes.size() && f.flush();
}

// Where the log goes when the data folder takes no file (a read-only folder):
// the user's cache folder, else none.
QString spare_log_path()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return {};
    const QString dir = QDir(cache).filePath(paths::APP_NAME);
    if (!platform::make_private_path(dir)) return {};
    return QDir(dir).absoluteFilePath(QStringLiteral("error.log"));
}
}  // namespace

void report(std::exception_ptr e, const QString &where)
{
    const auto [kind, message] = describe(e);
    // The box names a log only once the entry is in it.
    QString logFile;
    try {
        QString chain = where;
        const QString trace = call_chain();
        if (!trace.isEmpty()) chain += (chain.isEmpty() ? "" : "\n") + QStringLiteral("호출 경로:\n") + trace;
        const QByteArray bytes = entry(kind, message, chain, QDateTime::currentDateTime()).toUtf8();
        std::lock_guard lk(g_logMu);
        QString file;
        try {
            file = QFileInfo(paths::log_path()).absoluteFilePath();
        } catch (...) {}
        if (file.isEmpty() || !append_to(file, bytes)) {
            file = spare_log_path();
            if (!file.isEmpty() && !append_to(file, bytes)) file.clear();
        }
        logFile = file;
    } catch (...) {
        // a log that cannot be written never hides the box
    }
    if (!QCoreApplication::instance()) return;
    // A box belongs to the interface thread; elsewhere the log entry has to do.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    // An error that comes again while its box is open (a timer, a repaint) is
    // logged only: boxes opened one inside the other would never end.
    static bool boxOpen = false;
    if (boxOpen) return;
    boxOpen = true;
    struct Closed {
        ~Closed() { boxOpen = false; }
    } closed;
    prompts().notice(nullptr, QMessageBox::Critical, QStringLiteral("오류"),
                     box_text(message, QDir::toNativeSeparators(logFile)));
}

void install_terminate_handler()
{
    std::set_terminate([] {
        static bool inside = false;
        if (!inside) {
            inside = true;
            if (auto e = std::current_exception()) {
                try {
                    report(e, QStringLiteral("처리되지 않은 오류로 프로그램을 끝냅니다."));
                } catch (...) {}
            }
        }
        std::_Exit(1);
    });
}

}  // namespace crash_log

CrashGuardApp::CrashGuardApp(int &argc, char **argv) : QApplication(argc, argv) {}

bool CrashGuardApp::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        QString where;
        if (receiver)
            where = QStringLiteral("이벤트: %1 (%2)")
                        .arg(QString::fromLatin1(receiver->metaObject()->className()))
                        .arg(event ? int(event->type()) : -1);
        crash_log::report(std::current_exception(), where);
        return false;
    }
}
