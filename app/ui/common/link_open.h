#pragma once
// The one way the program hands an address to the desktop: a link under the rule of
// the place it comes from (`links::Allow`), or a local folder or file. Both go
// through `prompts()`, so tests see what would open.
#include "base/net/links.h"
#include <QString>

class QWidget;

// Opens `address` when `allow` lets it through; with `ask`, only after the user agreed
// to "브라우저에서 이 주소를 열까요?". Returns whether the desktop took it.
bool open_link(QWidget *parent, const QString &address, links::Allow allow, bool ask = false);
// Opens a local folder or file in the desktop's program for it.
bool open_local(const QString &path);
