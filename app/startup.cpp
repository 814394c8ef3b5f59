#include "app/startup.h"
#include "app/paths.h"
#include <QApplication>
#include <QMainWindow>

namespace startup {
int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(paths::APP_NAME);
    QMainWindow w;
    w.show();
    return app.exec();
}
} // namespace startup
