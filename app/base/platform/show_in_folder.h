#pragma once
// Shows a file or folder selected in the desktop's file manager.
#include <QString>

namespace platform {

// Windows: Explorer with /select. Linux: the file manager's ShowItems over D-Bus, else the
// containing folder through the desktop's URL opener. The path never reaches a shell.
void show_in_folder(const QString &path);

}  // namespace platform
