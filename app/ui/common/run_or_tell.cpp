/*
 * Turns a step's exception into a warning box and a false result.
 */
#include "ui/common/run_or_tell.h"
#include "base/core/errors.h"
#include "ui/common/prompts.h"
#include <exception>

void tell_failure(QWidget *where, const QString &title, const QString &what)
{
    QString text = what;
    try {
        // Rethrown to reach its text; with none being handled, or one not a std::exception, `what`
        // stands alone.
        if (const std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception &e) {
        text += QLatin1Char('\n') + error_text(e);
    } catch (...) {}
    prompts().notice(where, QMessageBox::Warning, title, text);
}

bool run_or_tell(QWidget *where, const QString &title, const QString &what, const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (...) {
        // Still inside the handler, so the exception is current.
        tell_failure(where, title, what);
    }
    return false;
}
