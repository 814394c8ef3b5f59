#include "base/platform/process_tree.h"
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUuid>
#include <memory>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#endif

namespace platform {

namespace {

constexpr char MARK_NAME[] = "QUENLAY_TREE";
constexpr char MARK_PROPERTY[] = "_quenlay_tree_mark";
#ifdef Q_OS_WIN
constexpr char JOB_PROPERTY[] = "_quenlay_job";
#endif

#ifndef Q_OS_WIN

struct ProcInfo {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t sid = 0;
};

QByteArray read_small(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, n);
    }
    ::close(fd);
    return out;
}

std::vector<ProcInfo> read_processes()
{
    std::vector<ProcInfo> out;
    DIR *dir = ::opendir("/proc");
    if (!dir) return out;
    while (const dirent *e = ::readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const QByteArray stat = read_small(QByteArray("/proc/").append(e->d_name).append("/stat").constData());
        // "pid (comm) state ppid pgrp session …"; the name may hold ')'.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');
        if (f.size() < 4) continue;
        ProcInfo p;
        p.pid = static_cast<pid_t>(QByteArray(e->d_name).toLong());
        p.ppid = static_cast<pid_t>(f[1].toLong());
        p.pgrp = static_cast<pid_t>(f[2].toLong());
        p.sid = static_cast<pid_t>(f[3].toLong());
        out.push_back(p);
    }
    ::closedir(dir);
    return out;
}

bool carries_mark(pid_t pid, const QByteArray &entry)
{
    const QByteArray env = read_small(QByteArray("/proc/").append(QByteArray::number(pid)).append("/environ").constData());
    for (const QByteArray &var : env.split('\0'))
        if (var == entry) return true;
    return false;
}

// Everything that belongs to the tree of root: descendants, members of a session
// or group one of them leads, and marked processes, wherever they were handed.
std::set<pid_t> collect(pid_t root, const QByteArray &markEntry, const std::vector<ProcInfo> &procs)
{
    const pid_t self = ::getpid();
    std::set<pid_t> members{root};
    auto grow = [&] {
        bool added = true;
        while (added) {
            added = false;
            for (const ProcInfo &p : procs) {
                if (p.pid == self || p.pid <= 1 || members.count(p.pid)) continue;
                if (members.count(p.ppid) || members.count(p.pgrp) || members.count(p.sid)) {
                    members.insert(p.pid);
                    added = true;
                }
            }
        }
    };
    grow();
    if (!markEntry.isEmpty()) {
        bool added = false;
        for (const ProcInfo &p : procs) {
            if (p.pid == self || p.pid <= 1 || members.count(p.pid)) continue;
            if (carries_mark(p.pid, markEntry)) {
                members.insert(p.pid);
                added = true;
            }
        }
        if (added) grow();
    }
    return members;
}

// Descendants handed to this program while it was a subreaper are its children:
// they are reaped here, never by waitpid(-1), which would take QProcess's own.
std::set<pid_t> &adopted()
{
    static std::set<pid_t> pids;
    return pids;
}

void sweep_adopted()
{
    auto &pids = adopted();
    for (auto it = pids.begin(); it != pids.end();) {
        const pid_t r = ::waitpid(*it, nullptr, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD)) it = pids.erase(it);
        else ++it;
    }
}

int &live_trees()
{
    static int count = 0;
    return count;
}

void set_subreaper(bool on)
{
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_CHILD_SUBREAPER, on ? 1 : 0, 0, 0, 0);
#else
    Q_UNUSED(on);
#endif
}

QByteArray mark_entry(const QProcess &process)
{
    const QByteArray mark = process.property(MARK_PROPERTY).toByteArray();
    return mark.isEmpty() ? QByteArray() : QByteArray(MARK_NAME) + '=' + mark;
}

// When the tree's root has ended: what it left running and was handed to us is
// reaped once it ends.
void release_tree(const QByteArray &markEntry)
{
    const pid_t self = ::getpid();
    for (const ProcInfo &p : read_processes())
        if (p.ppid == self && carries_mark(p.pid, markEntry)) adopted().insert(p.pid);
    if (--live_trees() <= 0) {
        live_trees() = 0;
        set_subreaper(false);
    }
    sweep_adopted();
}

#endif

} // namespace

void own_process_group(QProcess &process)
{
    const QByteArray mark = QUuid::createUuid().toByteArray(QUuid::Id128);
    process.setProperty(MARK_PROPERTY, mark);
    QProcessEnvironment env = process.processEnvironment();
    if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(MARK_NAME), QString::fromLatin1(mark));
    process.setProcessEnvironment(env);
#ifdef Q_OS_WIN
    // A job holds every process the child starts, detached or not.
    QObject::connect(&process, &QProcess::started, &process, [&process] {
        HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
        HANDLE child = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId()));
        if (job && child && ::AssignProcessToJobObject(job, child)) {
            process.setProperty(JOB_PROPERTY, QVariant::fromValue(reinterpret_cast<quintptr>(job)));
        } else if (job) {
            ::CloseHandle(job);
        }
        if (child) ::CloseHandle(child);
    });
    QObject::connect(&process, &QProcess::finished, &process, [&process] {
        if (const quintptr job = process.property(JOB_PROPERTY).value<quintptr>()) ::CloseHandle(reinterpret_cast<HANDLE>(job));
        process.setProperty(JOB_PROPERTY, QVariant());
    });
#else
    process.setChildProcessModifier([] { ::setsid(); });
    sweep_adopted();
    if (live_trees()++ == 0) set_subreaper(true);
    auto released = std::make_shared<bool>(false);
    const QByteArray entry = mark_entry(process);
    auto release = [released, entry] {
        if (*released) return;
        *released = true;
        release_tree(entry);
    };
    QObject::connect(&process, &QProcess::finished, &process, release);
    QObject::connect(&process, &QProcess::errorOccurred, &process, [release](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) release();
    });
    QObject::connect(&process, &QObject::destroyed, release);
#endif
}

void kill_process_tree(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid <= 0 || process.state() == QProcess::NotRunning) return;
#ifdef Q_OS_WIN
    const quintptr job = process.property(JOB_PROPERTY).value<quintptr>();
    if (job) {
        ::TerminateJobObject(reinterpret_cast<HANDLE>(job), 1);
        ::CloseHandle(reinterpret_cast<HANDLE>(job));
        process.setProperty(JOB_PROPERTY, QVariant());
    }
    // taskkill walks what is still linked by parent id; the argument list needs no shell.
    QProcess::execute(QStringLiteral("taskkill"),
                      {QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/T"), QStringLiteral("/F")});
#else
    const pid_t root = static_cast<pid_t>(pid);
    const QByteArray entry = mark_entry(process);
    // Stop before killing, so nothing forks past the collection; collect again
    // until a round finds no new member.
    std::set<pid_t> stopped;
    for (int round = 0; round < 50; ++round) {
        bool fresh = false;
        for (pid_t p : collect(root, entry, read_processes())) {
            if (stopped.insert(p).second) {
                ::kill(p, SIGSTOP);
                fresh = true;
            }
        }
        if (!fresh) break;
    }
    ::kill(-root, SIGKILL);
    for (pid_t p : stopped) ::kill(p, SIGKILL);
    const pid_t self = ::getpid();
    for (const ProcInfo &p : read_processes())
        if (p.ppid == self && p.pid != root && stopped.count(p.pid)) adopted().insert(p.pid);
    // Killed processes end at once; what is slower is reaped on a later call.
    for (int i = 0; i < 100 && !adopted().empty(); ++i) {
        sweep_adopted();
        if (!adopted().empty()) ::usleep(10000);
    }
#endif
    process.kill();
}

} // namespace platform
