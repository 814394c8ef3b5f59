#pragma once
// The reminder settings that the bell menu sets and the reminder service reads.
#include "base/settings/settings.h"

namespace schedule {

// Lead times in minutes that the bell menu offers.
inline constexpr int LEADS[] = {5, 10, 15, 30, 60};

// `remind_lead` as a whole number of minutes; 15 when empty or 0.
inline int remind_lead(const Settings &s)
{
    const qint64 n = s.get_int(settings_key::remind_lead);
    return n == 0 ? 15 : int(n);
}

}  // namespace schedule
