#pragma once
// Constant tables of the world-model panels and of files as items.
#include "base/store/world_words.h"
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <Qt>

// The text of a row's column; "" for an absent or NULL value.
QString row_text(const QVariantMap &row, const char *key);

// Item kind → "인물/조직 (PEOPLE)"; every kind of ITEM_KINDS and LEGACY_ITEM_KINDS.
const QHash<QString, QString> &KIND_LABEL();
// The label's first word: "인물/조직", "아이템", "장소".
QString kind_short_name(const QString &kind);

// Placeholder of the item dialog's value field.
inline const QHash<QString, QString> VALUE_HINT = {
    {QStringLiteral("who"), QStringLiteral("역할, 소속, 연락처 등")},
    {QStringLiteral("what"), QStringLiteral("수량, 사양, 버전 등")},
    {QStringLiteral("where"), QStringLiteral("주소, 층·호수, 찾아가는 길 등")},
};

// Ten emoji per key, separated by single blanks.
inline const QHash<QString, QString> EMOJIS = {
    {QStringLiteral("who"), QStringLiteral("👤 👥 🧑 👩 👨 🏢 🤝 🎓 🧑\u200D💻 🧑\u200D🏫")},
    {QStringLiteral("what"), QStringLiteral("📦 📄 💻 📚 🧾 🎯 🔧 🏠 📱 🧪")},
    {QStringLiteral("where"), QStringLiteral("📍 🏢 🏠 🏬 ☕ 🏫 🏥 🏭 🗺\uFE0F 🚉")},
    {QStringLiteral("skill"), QStringLiteral("⚡ 🧠 🛠\uFE0F 📈 🔍 ✍\uFE0F 🗣\uFE0F 🧮 🎨 🤖")},
};

// Data roles of the quest tree's rows (the quest id sits under Qt::UserRole).
inline constexpr int GROUP_ROLE = Qt::UserRole + 1;
inline constexpr int EDIT_ROLE = Qt::UserRole + 2;

// Icon of a file item by its lower-case extension with the dot; "📄" for the rest.
const QHash<QString, QString> &FILE_ICONS();
inline const QString FILE_ICON_DEFAULT = QStringLiteral("📄");

// A folder's summary stops counting at this many files.
inline constexpr int FOLDER_SCAN_LIMIT = 20000;
