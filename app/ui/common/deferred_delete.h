#pragma once
// Deleting widgets that a handler still on the stack may use.
class QScrollArea;
class QWidget;

// While one lives, `defer_delete` holds widgets back; the last one to end hands them to
// deleteLater. Slots and cards hold one in their event handling, and start_drag around
// the drag: a refresh inside a handler's nested loop (a drag, a menu, a dialog) must not
// free the widget whose handler is still on the stack.
class NestedLoopGuard {
public:
    NestedLoopGuard();
    ~NestedLoopGuard();
    NestedLoopGuard(const NestedLoopGuard &) = delete;
    NestedLoopGuard &operator=(const NestedLoopGuard &) = delete;
    static bool active();
};
// Deletes `w` later, and not before every NestedLoopGuard has ended.
void defer_delete(QWidget *w);

// Makes `widget` the scroll area's content; the old one is hidden and deleted later,
// because the refresh may run inside one of its own handlers.
void _swap_scroll_widget(QScrollArea *scroll, QWidget *widget);
