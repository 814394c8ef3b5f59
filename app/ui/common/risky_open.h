#pragma once
// The question before a file that would run a program goes to its default program.
#include <QString>

class QWidget;

// True when the file may go to its default program; asks first for executables.
bool confirm_risky_open(QWidget *parent, const QString &path);
