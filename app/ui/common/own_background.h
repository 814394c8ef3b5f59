#pragma once
// A styled widget that paints its own background, so a change inside it repaints it
// alone. The style sheet turns off a styled widget's own fill: it is see-through, and
// each change inside it has every widget beneath paint that area again.
class QWidget;

namespace own_background {

// `w` paints its background role's brush and then the sheet's background under its own
// painting, and is marked opaque, while that brush is opaque: a see-through one needs
// what lies beneath. A theme or palette change is followed.
void paint(QWidget *w);

}  // namespace own_background
