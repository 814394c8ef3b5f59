/*
 * Each setter acts on one side of the Windows check and has an empty body on the other, so callers
 * need no platform test.
 */
#include "base/platform/app_id.h"
#include <QGuiApplication>
#ifdef Q_OS_WIN
#include <windows.h>
#include <shobjidl.h>
#ifdef _MSC_VER
#pragma comment(lib, "shell32")
#endif
#endif

namespace app_id {

void set_process_id()
{
#ifdef Q_OS_WIN
    SetCurrentProcessExplicitAppUserModelID(L"Mirt34.Quenlay");
#endif
}

void set_desktop_name()
{
#ifndef Q_OS_WIN
    QGuiApplication::setDesktopFileName(QStringLiteral("quenlay"));
#endif
}

}  // namespace app_id
