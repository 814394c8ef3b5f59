#pragma once
// Where a damaged file is kept instead of deleted: beside itself, under a name no
// earlier damaged copy has taken.
#include <QString>

namespace platform {

// "<path>.corrupt-yyyyMMdd-HHmmss" at the program's clock, then "-2" … "-99" while
// that name is taken; empty when every one is.
QString damaged_aside_name(const QString &path);

}  // namespace platform
