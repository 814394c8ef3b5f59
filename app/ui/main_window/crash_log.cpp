#include "ui/main_window/crash_log.h"
#include "base/core/errors.h"
#include "ui/common/prompts.h"
#include <QDateTime>
#include <QDir>
#include <QThread>
#include <cstdlib>

namespace crash_log {

QString box_text(const QString &message, const QString &logFile)
{
    const QString head = QStringLiteral("예기치 못한 오류가 발생했습니다.\n\n") + message;
    if (logFile.isEmpty())
        return head + QStringLiteral("\n\n자세한 내용은 기록하지 못했습니다: 로그 파일을 쓸 수 있는 곳이 없습니다.");
    return head + QStringLiteral("\n\n자세한 내용: ") + logFile;
}

void report(std::exception_ptr e, const QString &where)
{
    const auto [kind, message] = describe(e);
    // The box names a log only once the entry is in it.
    const QString logFile = append_entry(kind, message, where);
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
