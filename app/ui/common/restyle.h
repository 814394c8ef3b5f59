#pragma once
// The style sheet reads object names and dynamic properties only when a widget is
// polished: after changing one, the widget is polished again to take its new look.
class QWidget;

void repolish(QWidget *w);
