#pragma once
// The command-line switches of a start; every other argument is ignored.
#include <QString>
#include <QStringList>

namespace startup {

struct Args {
    bool tray = false;
    bool selftest = false;
    QString selftest_dir;  // the argument right after --selftest, else "."
};
// `args` as the application has them, the program's own path first.
Args parse_args(const QStringList &args);

}  // namespace startup
