#include "base/settings/settings_signals.h"

SettingsSignals &settings_signals()
{
    // Never destroyed: listeners may outlive static destruction order.
    static SettingsSignals *s = new SettingsSignals;
    return *s;
}
