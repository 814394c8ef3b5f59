#pragma once
// The crash hook: every error that nothing else handles is appended to
// logs/error.log and announced in the "오류" box.
#include "base/platform/error_log.h"
#include <QApplication>
#include <QString>
#include <exception>

namespace crash_log {

// Logs and announces one error. `where` names the place it was caught.
void report(std::exception_ptr e, const QString &where = {});

// The text of the "오류" box for a message and the log file's path; an empty path
// says that no log could be written. The log is logs/error.log of the data folder,
// else (a folder that takes no file) error.log in the user's cache folder.
QString box_text(const QString &message, const QString &logFile);

// Makes std::terminate log and announce the pending error, then end with status 1.
void install_terminate_handler();

}  // namespace crash_log

// The application object: errors escaping an event handler go through the
// hook and the event loop goes on.
class CrashGuardApp : public QApplication {
public:
    CrashGuardApp(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
