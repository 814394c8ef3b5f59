#pragma once
// A label for text from outside (the user, a file, the AI, a server): shown as it
// stands, never guessed to be markup.
#include <QString>

class QLabel;
class QWidget;

QLabel *plain_label(const QString &text, const QString &name = {}, QWidget *parent = nullptr, bool wrap = false);
