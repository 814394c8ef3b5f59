/*
 * Formats errors as text entries and appends them to a log file. append_entry joins the given
 * place with a stack trace, has entry lay out the text, and writes it under one mutex, first to
 * the regular log and then to the spare one. describe prepares the kind and message from a caught
 * exception for such an entry.
 */
#include "base/platform/error_log.h"
#include "base/core/errors.h"
#include "base/platform/paths.h"
#include "base/core/worker.h"
#include "base/platform/fs_replace.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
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
    // At most 48 frames are kept. The loop below starts at 1 because frame 0 is this function.
    const int n = backtrace(frames, 48);
    char **names = backtrace_symbols(frames, n);
    if (!names) return {};
    QStringList lines;
    for (int i = 1; i < n; ++i) lines << QStringLiteral("  ") + QString::fromLocal8Bit(names[i]);
    // backtrace_symbols allocates one block for the array and its strings, so a single free
    // releases all of it.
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
    // The text is put together with "\n" and converted once here, so line breaks inside the
    // message and the trace are converted too.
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
        // Only the first ": " splits: "IOError: disk: full" gives kind "IOError" and message
        // "disk: full". The 2 skips the colon and the space.
        const int colon = text.indexOf(": ");
        if (colon < 0) return {QStringLiteral("Error"), text};
        return {text.left(colon), text.mid(colon + 2)};
    }
}

namespace {
// Appends, created readable by this user only, like every file of the data folder.
bool append_to(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // QFile buffers, so write can report every byte taken while the disk is full; the flush brings
    // that failure out.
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

QString append_entry(const QString &kind, const QString &message, const QString &where)
{
    QString logFile;
    try {
        QString chain = where;
        const QString trace = call_chain();
        // Where no trace can be had, the heading is left out as well and `chain` stays just the
        // caller's place.
        if (!trace.isEmpty()) chain += (chain.isEmpty() ? "" : "\n") + QStringLiteral("호출 경로:\n") + trace;
        const QByteArray bytes = entry(kind, message, chain, QDateTime::currentDateTime()).toUtf8();
        // Taken after the entry is built, and held over both attempts, so entries from different
        // threads do not mix.
        std::lock_guard lk(g_logMu);
        QString file;
        // A log path that throws leaves `file` empty, which leads to the spare log instead of
        // giving up.
        try {
            file = QFileInfo(paths::log_path()).absoluteFilePath();
        } catch (...) {}
        if (file.isEmpty() || !append_to(file, bytes)) {
            file = spare_log_path();
            if (!file.isEmpty() && !append_to(file, bytes)) file.clear();
        }
        logFile = file;
    } catch (...) {
        // a log that cannot be written is no reason to fail the caller
    }
    return logFile;
}

}  // namespace crash_log
