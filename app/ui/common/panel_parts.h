#pragma once
// Small pieces the AI panel, its settings and the credit store share.
#include <QString>

class QLabel;
class QWidget;

// Opens the address in the browser only when it begins with "https://"; else nothing.
void open_https(const QString &url);
// A section title label (object name PanelTitle).
QLabel *section(const QString &text, QWidget *parent = nullptr);
