// Hub operations and dialogs whose screens come later; each is a deliberate no-op for now.
#include "app/main_window.h"

void MainWindow::wm_attach_agent(qint64) {}
void MainWindow::wm_edit_agent(qint64) {}
void MainWindow::wm_install_agent(qint64) {}
void MainWindow::wm_install_samples() {}
void MainWindow::open_ai_settings() {}
void MainWindow::manage_templates() {}
void MainWindow::show_about() {}
void MainWindow::show_onboarding() {}
void MainWindow::_auto_backup() {}
