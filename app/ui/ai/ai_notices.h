#pragma once
// The missing-key notice every AI screen shows the same way.
#include <QString>
#include <functional>

class QWidget;

// An information box with "설정 열기" and "닫기"; "설정 열기" calls open_settings.
void ask_open_settings(QWidget *parent, const QString &title, const QString &msg,
                       const std::function<void()> &open_settings);
// Whether a failure text says that the AI key or the search key is missing.
bool is_missing_key(const QString &msg);
