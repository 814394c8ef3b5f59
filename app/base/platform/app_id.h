#pragma once
// The application's identity for the desktop shell (taskbar grouping, notices).
namespace app_id {
// Windows: the explicit application user model id, before any window; failures ignored.
void set_process_id();
// Linux: the desktop file name, once the application object exists.
void set_desktop_name();
}  // namespace app_id
