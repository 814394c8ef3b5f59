#include "base/platform/keys.h"
#include <QKeyEvent>

namespace platform {

int virtual_key(const QKeyEvent *ev)
{
#ifdef Q_OS_WIN
    return int(ev->nativeVirtualKey());
#else
    // X11 and Wayland report evdev codes + 8; map the letters the window reacts to
    // onto their virtual-key codes.
    switch (ev->nativeScanCode()) {
    case 23 + 8: return 73;  // I
    case 37 + 8: return 75;  // K
    case 16 + 8: return 81;  // Q
    case 49 + 8: return 78;  // N
    case 20 + 8: return 84;  // T
    case 50 + 8: return 77;  // M
    case 17 + 8: return 87;  // W
    default: return 0;
    }
#endif
}

}  // namespace platform
