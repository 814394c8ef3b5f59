#include "base/platform/machine_id.h"
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QFile>
#endif

namespace platform {

#ifdef Q_OS_WIN
QString machine_guid()
{
    wchar_t buf[128] = {};
    DWORD size = sizeof(buf);
    // The 64-bit view also from a 32-bit build: that is where the value lives.
    const LSTATUS rc = RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                                    RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buf, &size);
    if (rc != ERROR_SUCCESS) return {};
    return QString::fromWCharArray(buf).trimmed();
}
#else
QString machine_guid()
{
    QFile f(QStringLiteral("/etc/machine-id"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.read(256)).trimmed();
}
#endif

}  // namespace platform
