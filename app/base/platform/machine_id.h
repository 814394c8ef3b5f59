#pragma once
// The PC's own stable id: Windows' MachineGuid, Linux' /etc/machine-id.
// Empty when it cannot be read; callers fall back to a stored salt.
#include <QString>

namespace platform {
QString machine_guid();
}
