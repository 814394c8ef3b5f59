#include "base/platform/process_tree.h"
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <sys/syscall.h>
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
    const QByteArray env =
        read_small(QByteArray("/proc/").append(QByteArray::number(pid)).append("/environ").constData());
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

QByteArray mark_entry(const QProcess &process)
{
    const QByteArray mark = process.property(MARK_PROPERTY).toByteArray();
    return mark.isEmpty() ? QByteArray() : QByteArray(MARK_NAME) + '=' + mark;
}

// The process's state letter from /proc, 0 when it is gone.
char state_of(pid_t pid)
{
    const QByteArray stat =
        read_small(QByteArray("/proc/").append(QByteArray::number(pid)).append("/stat").constData());
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 ? stat[close + 2] : 0;
}

// True when the child is this program's keeper: a fork that was never executed.
bool is_keeper(pid_t pid)
{
#ifdef Q_OS_LINUX
    char mine[4096], its[4096];
    const ssize_t a = ::readlink("/proc/self/exe", mine, sizeof mine);
    const QByteArray path = QByteArray("/proc/").append(QByteArray::number(pid)).append("/exe");
    const ssize_t b = ::readlink(path.constData(), its, sizeof its);
    return a > 0 && a == b && std::memcmp(mine, its, size_t(a)) == 0;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

#ifdef Q_OS_LINUX

// ---- the keeper. QProcess's child does not start the program itself: it forks
// the program (which returns to QProcess to be executed) and executes this
// program's own file as the keeper, which the constructor below recognises
// before anything else runs. Executing is the only way out of the child: this
// Qt suspends the parent until its child has executed something.

constexpr char KEEPER_ARG[] = "--quenlay-tree-keeper";

volatile sig_atomic_t g_endTree = 0;

void on_end_tree(int) { g_endTree = 1; }
void on_child(int) {}

// The decimal digits of `v` at `out`; returns the end.
char *put_number(char *out, long v)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 24);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// The parent of `pid` from /proc/<pid>/stat, or -1.
pid_t parent_of(long pid)
{
    char path[40] = "/proc/";
    char *end = put_number(path + 6, pid);
    for (const char c : "/stat") *end++ = c;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[512];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return -1;
    // "pid (comm) S ppid …"; the name may hold ')'.
    ssize_t close = n - 1;
    while (close >= 0 && buf[close] != ')') --close;
    ssize_t at = close + 4;
    if (close < 0 || at >= n) return -1;
    long ppid = 0;
    for (; at < n && buf[at] >= '0' && buf[at] <= '9'; ++at) ppid = ppid * 10 + (buf[at] - '0');
    return static_cast<pid_t>(ppid);
}

// Calls `f` with every child of `self`.
template <class F> void for_each_child(pid_t self, F f)
{
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(struct dirent64) char buf[8192];
    for (;;) {
        const ssize_t n = ::getdents64(dir, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const auto *d = reinterpret_cast<const struct dirent64 *>(buf + off);
            off += d->d_reclen;
            long pid = 0;
            const char *c = d->d_name;
            for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
            if (*c != '\0' || pid <= 1 || pid == self) continue;
            if (parent_of(pid) == self) f(static_cast<pid_t>(pid));
        }
    }
    ::close(dir);
}

// The program's status as the keeper's own: the same exit code, or the same signal.
[[noreturn]] void pass_on(int status)
{
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        struct rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(sig, &dfl, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::kill(::getpid(), sig);
        ::_exit(128 + sig);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// Told to end (a stop, or this program died): kills everything below and reaps
// it. What a killed child leaves is handed here and killed in the next round.
[[noreturn]] void end_tree(pid_t program, int status, bool programDone)
{
    const pid_t self = ::getpid();
    for (int round = 0; round < 2500; ++round) {  // at most about 5 s
        for_each_child(self, [](pid_t p) { ::kill(p, SIGKILL); });
        int st = 0;
        pid_t r;
        while ((r = ::waitpid(-1, &st, WNOHANG)) > 0) {
            if (r == program) {
                status = st;
                programDone = true;
            }
        }
        if (r < 0 && errno == ECHILD) break;
        struct timespec pause = {0, 2000000};
        ::nanosleep(&pause, nullptr);
    }
    pass_on(programDone ? status : SIGKILL);  // a wait status of "killed by SIGKILL"
}

// The keeper's life, in its own process: reaps whatever is handed to it, passes
// the program's end on, and ends the tree when told to or when this program died.
[[noreturn]] void keep()
{
    const pid_t self = ::getpid();
    const pid_t parent = ::getppid();
    // The signals stay blocked from before the keeper was executed, so none is missed.
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGCHLD}) {
        struct sigaction sa = {};
        sa.sa_handler = s == SIGCHLD ? on_child : on_end_tree;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = s == SIGCHLD ? SA_NOCLDSTOP : 0;
        ::sigaction(s, &sa, nullptr);
    }
    sigset_t waiting;
    ::sigprocmask(SIG_SETMASK, nullptr, &waiting);
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGCHLD}) sigdelset(&waiting, s);
    // The program is the one child it had when it was executed.
    pid_t program = 0;
    for_each_child(self, [&program](pid_t p) {
        if (program == 0) program = p;
    });
    if (program == 0) ::_exit(1);
    for (;;) {
        int st = 0;
        pid_t r;
        while ((r = ::waitpid(-1, &st, WNOHANG)) > 0) {
            // The program's end is the turn's end; what it left behind is not
            // waited for (it is handed on to the system when the keeper goes).
            if (r == program) {
                if (g_endTree) end_tree(program, st, true);
                pass_on(st);
            }
        }
        if (g_endTree || ::getppid() != parent) end_tree(program, 0, false);
        if (r < 0 && errno == ECHILD) ::_exit(1);
        ::sigsuspend(&waiting);
    }
}

// Before main, and before anything else of this file: a start as the keeper
// never becomes the program.
__attribute__((constructor(101))) void keeper_entry()
{
    char buf[256];
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // "argv0\0--quenlay-tree-keeper\0"
    const char *end = n > 0 ? static_cast<const char *>(std::memchr(buf, '\0', size_t(n))) : nullptr;
    if (!end || n - (end + 1 - buf) < qsizetype(sizeof KEEPER_ARG)
        || std::memcmp(end + 1, KEEPER_ARG, sizeof KEEPER_ARG) != 0)
        return;
    keep();
}

// The modifier of the QProcess child, between fork and exec. Only system calls,
// no allocation and no writes but to the stack: the child may share the
// parent's memory until it executes. Not instrumented by the address checker
// either: the guard marks it would leave on the shared stack outlive the child,
// and a later frame of the parent at that depth is then reported as overflowing.
[[gnu::no_sanitize_address]] void become_keeper()
{
    const pid_t parent = ::getppid();
    sigset_t ends, old;
    sigemptyset(&ends);
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGCHLD}) sigaddset(&ends, s);
    ::sigprocmask(SIG_BLOCK, &ends, &old);
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    if (::getppid() != parent) ::_exit(1);  // the program died before the signal was set
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        ::sigprocmask(SIG_SETMASK, &old, nullptr);  // no keeper: the program ends with this one all the same
        return;
    }
    const pid_t keeper = ::getpid();
    // A bare fork: no handlers of the libraries run in a child like this one.
    const pid_t program = static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
    if (program < 0) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        return;
    }
    if (program == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::getppid() != keeper) ::_exit(1);
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        return;  // QProcess executes the program
    }
    // The keeper holds none of the pipes: the program's ends are the ends QProcess sees.
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ::close_range(3, ~0U, 0);
    char arg0[] = "quenlay-keeper";
    char arg1[sizeof KEEPER_ARG];
    std::memcpy(arg1, KEEPER_ARG, sizeof KEEPER_ARG);
    char *const argv[] = {arg0, arg1, nullptr};
    ::execve("/proc/self/exe", argv, environ);
    ::kill(program, SIGKILL);  // no keeper, no turn
    ::_exit(127);
}

#endif  // Q_OS_LINUX

#endif

}  // namespace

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
        HANDLE child =
            ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId()));
        if (job && child && ::AssignProcessToJobObject(job, child)) {
            process.setProperty(JOB_PROPERTY, QVariant::fromValue(reinterpret_cast<quintptr>(job)));
        } else if (job) {
            ::CloseHandle(job);
        }
        if (child) ::CloseHandle(child);
    });
    QObject::connect(&process, &QProcess::finished, &process, [&process] {
        if (const quintptr job = process.property(JOB_PROPERTY).value<quintptr>())
            ::CloseHandle(reinterpret_cast<HANDLE>(job));
        process.setProperty(JOB_PROPERTY, QVariant());
    });
#elif defined(Q_OS_LINUX)
    process.setChildProcessModifier(become_keeper);
#else
    process.setChildProcessModifier([] { ::setsid(); });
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
    // The keeper is left to reap what is killed below it: it is told to end its
    // tree too, and goes itself once that is done.
    const bool keeper = is_keeper(root);
    if (keeper) ::kill(root, SIGTERM);
    // Stop before killing, so nothing forks past the collection; collect again
    // until a round finds no new member.
    std::set<pid_t> stopped;
    for (int round = 0; round < 50; ++round) {
        bool fresh = false;
        for (pid_t p : collect(root, entry, read_processes())) {
            if (keeper && p == root) continue;
            if (stopped.insert(p).second) {
                ::kill(p, SIGSTOP);
                fresh = true;
            }
        }
        if (!fresh) break;
    }
    if (!keeper) ::kill(-root, SIGKILL);
    for (pid_t p : stopped) ::kill(p, SIGKILL);
    if (keeper) {
        // Killed processes end at once; the keeper has reaped them when it has ended.
        for (int i = 0; i < 400; ++i) {
            const char state = state_of(root);
            if (state == 'Z' || state == 0) break;
            ::usleep(5000);
        }
    }
#endif
    process.kill();
}

}  // namespace platform
