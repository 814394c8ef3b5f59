#pragma once
// Small pieces the AI panel, its settings and the credit store share.
#include <QString>

class QLabel;
class QWidget;

// Opens an https address with a host in the browser; anything else is ignored.
void open_https(const QString &url);
// A section title label (object name PanelTitle).
QLabel *section(const QString &text, QWidget *parent = nullptr);
