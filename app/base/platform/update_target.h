#pragma once
// Which download the version check asks for. The server's answer for Windows is an
// installer; a Linux copy asks for the page of its packages instead.
#include <QString>

namespace platform {

// The path of the version request on the vendor server.
QString version_path();
// What the change-notes box says about putting the new version over this one.
QString install_note();

}  // namespace platform
