/*
 * Scans the arguments once, setting a flag per known switch.
 */
#include "base/startup/start_args.h"
#include "base/platform/autostart.h"

namespace startup {

Args parse_args(const QStringList &args)
{
    Args a;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == autostart::TRAY_ARG) a.tray = true;
        if (args[i] == "--selftest" && !a.selftest) {
            a.selftest = true;
            // The first --selftest wins; its directory is still scanned as a switch.
            a.selftest_dir = i + 1 < args.size() ? args[i + 1] : QStringLiteral(".");
        }
    }
    return a;
}

}  // namespace startup
