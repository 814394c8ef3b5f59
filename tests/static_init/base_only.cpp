// Links against the base alone and checks that Qt Widgets is not in the process.
#include "base/ai/world_fill.h"
#include "base/store/db.h"
#include "base/schedule/planners.h"
#include "base/settings/settings.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Database db(dir.filePath("five_w2h.db"));
    Settings settings(dir.filePath("settings.json"));
    const world_fill::Catalog cat = world_fill::build_catalog(db);
    if (!cat.entries.isEmpty()) return 1;
    // Anything that pulled Qt Widgets in would have loaded it by now.
    if (dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_NOLOAD)) {
        std::fprintf(stderr, "Qt Widgets is loaded\n");
        return 1;
    }
    return 0;
}
