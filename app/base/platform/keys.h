#pragma once
// The Windows virtual-key code of a key press, so that letter keys still act under a
// Korean input method. Off Windows it comes from the native scan code.
class QKeyEvent;
namespace platform {
int virtual_key(const QKeyEvent *ev);  // 0 when unknown
}
