#pragma once
// Files and folders as items: size texts, summaries, path keys, and the registration of
// the items that Claude Code asks for. No widgets: opening a path lives in ui/world/open_path.h.
#include "base/core/size_text.h"
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

class Database;

struct PathSummary {
    QString icon;
    QString text;
};

// A folder: "📁" and "폴더 · 파일 {count}{+}개 · {size}" (the walk stops at FOLDER_SCAN_LIMIT
// files); a file: its icon and "{TYPE} 파일 · {size}"; nothing there: "📄", "찾을 수 없음".
PathSummary describe_path(const QString &path);
// "PDF 파일", or "파일" for a name without an extension.
QString file_type_text(const QString &path);
// The path with repeated separators collapsed and "." and ".." resolved by text; native
// separators on Windows. Not made absolute, links not resolved.
QString normalize_path(const QString &path);
// The form in which two item paths are compared: normalised, and lower case on Windows.
QString path_key(const QString &path);
// The last component of a path, else the whole path (a root has none).
QString path_display_name(const QString &path);
// A leading "~" to the home folder; nothing else is expanded.
QString expand_user_path(const QString &path);

// One line of a registration result: "✅" saved, "🔁" merged, "⏭" skipped.
using RegistrationLine = QPair<QString, QString>;
// Saves the requests as items in one transaction and returns one line per request it
// handled. Store and file-system errors end the call, with nothing of it saved, and
// reach the caller.
QList<RegistrationLine> register_items(Database &db, const QVariantList &items);
