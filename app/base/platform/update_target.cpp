/*
 * Picks, at compile time, the version request's path and the Korean install note for Windows or
 * for the other platforms.
 */
#include "base/platform/update_target.h"

namespace platform {

QString version_path()
{
#ifdef Q_OS_WIN
    return QStringLiteral("/v1/version");
#else
    return QStringLiteral("/v1/version?platform=linux");
#endif
}

QString install_note()
{
#ifdef Q_OS_WIN
    return QStringLiteral("받은 설치 파일을 실행하면 지금 버전 위에 설치됩니다. 기록과 설정은 그대로 남습니다.");
#else
    return QStringLiteral("받은 패키지로 설치하면 지금 버전 위에 설치됩니다. 기록과 설정은 그대로 남습니다.");
#endif
}

}  // namespace platform
