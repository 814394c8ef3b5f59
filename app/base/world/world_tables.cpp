/*
 * Builds the lookup tables for item kinds and file icons, each on its first call and then shared
 * by reference, and reads row columns as text. The short kind name is cut from the label table, so
 * the two depend on the label's format.
 */
#include "base/world/world_tables.h"
#include "base/world/entity_payload.h"

QString row_text(const QVariantMap &row, const char *key)
{
    const QVariant v = row.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

const QHash<QString, QString> &KIND_LABEL()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> h;
        // The legacy kinds go in second, so a key found in both lists would take the legacy label.
        for (const QList<ItemKind> *list : {&ITEM_KINDS, &LEGACY_ITEM_KINDS})
            for (const ItemKind &k : *list)
                h.insert(k.key, k.ko + QLatin1Char(' ') + QLatin1Char('(') + k.en + QLatin1Char(')'));
        return h;
    }();
    return table;
}

// Relies on the blank that KIND_LABEL puts after the Korean name. An unknown kind gives an empty
// string.
QString kind_short_name(const QString &kind) { return KIND_LABEL().value(kind).section(QLatin1Char(' '), 0, 0); }

const QHash<QString, QString> &FILE_ICONS()
{
    static const QHash<QString, QString> table = [] {
        const QList<QPair<QString, QStringList>> groups = {
            {QStringLiteral("📕"), {".pdf"}},
            {QStringLiteral("📝"), {".doc", ".docx", ".hwp", ".hwpx", ".txt", ".md"}},
            {QStringLiteral("📊"), {".xls", ".xlsx", ".csv"}},
            {QStringLiteral("📽\uFE0F"), {".ppt", ".pptx"}},
            {QStringLiteral("🖼\uFE0F"), {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".jfif"}},
            {QStringLiteral("🎬"), {".mp4", ".mov", ".avi", ".mkv"}},
            {QStringLiteral("🎵"), {".mp3", ".wav"}},
            {QStringLiteral("🗜\uFE0F"), {".zip", ".7z", ".rar"}},
            {QStringLiteral("💻"), {".py", ".js", ".ts", ".ipynb"}},
            {QStringLiteral("⚙\uFE0F"), {".exe"}},
            {QStringLiteral("🔗"), {".lnk"}},
        };
        QHash<QString, QString> h;
        // Flattened to one entry per extension, so a lookup needs no search through the groups.
        for (const auto &g : groups)
            for (const QString &ext : g.second) h.insert(ext, g.first);
        return h;
    }();
    return table;
}
