/*
 * Summarises files and folders as an icon and a short text, and registers lists of proposed
 * entries in the wm_items table. register_items() cleans the fields of each entry with text_of(),
 * then takes one of two ways: a "what" entry with a path is matched by path, the others by kind
 * and name. The two indexes for this are filled from the table once and take in the rows their own
 * branch adds, so repeats within one block are found as well. The lines it returns tell the user
 * what became of the entries.
 */
#include "base/world/file_items.h"
#include "base/store/db.h"
#include "base/world/entity_payload.h"
#include "base/core/finance.h"
#include "base/world/world_tables.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QVariantMap>
#include <cmath>

// Only the last extension counts: "a.tar.gz" gives "GZ 파일". A name without a dot, with its only
// dot in front (".profile") or with a dot at the end gives plain "파일".
QString file_type_text(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) return QStringLiteral("파일");
    return name.mid(dot + 1).toUpper() + QStringLiteral(" 파일");
}

namespace {

// Follows the same dot rule as file_type_text(), but looks up the extension with its dot and in
// lower case: "A.PNG" becomes ".png".
QString file_icon(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) return FILE_ICON_DEFAULT;
    return FILE_ICONS().value(name.mid(dot).toLower(), FILE_ICON_DEFAULT);
}

// Every file below `root`, links to folders not followed, unreadable folders passed over.
void scan_folder(const QString &root, qint64 &count, qint64 &size, bool &capped)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        ++count;
        // A link to a file adds the size of its target; a broken link is counted but adds no size.
        if (!fi.isSymLink() || fi.exists()) size += std::max<qint64>(0, fi.size());
        // The file that reaches the limit is still counted, and `capped` is set even if it was the
        // last one. Count and size then cover only the part scanned.
        if (count >= FOLDER_SCAN_LIMIT) {
            capped = true;
            return;
        }
    }
}

// Brings a loosely typed value to trimmed text. Null, false and zero become empty, which
// register_items() treats as not given; true becomes "true" and 12 becomes "12".
QString text_of(const QVariant &v)
{
    if (!v.isValid() || v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString().trimmed();
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return v.toLongLong() == 0 ? QString() : v.toString();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // The shortest digits that read back as the same number: 0.1 stays "0.1" and 3.0 becomes
        // "3".
        return d == 0 ? QString() : QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    default: break;
    }
    // A list or an object: its JSON text.
    const QJsonDocument doc = QJsonDocument::fromVariant(v);
    // Only lists and maps give a document here; other types fall through to their own text form.
    if (!doc.isNull()) return QString::fromUtf8(doc.toJson(QJsonDocument::Compact)).trimmed();
    return v.toString().trimmed();
}

// Paths are often pasted with quotes around them. All leading and trailing quotes go, not just one
// pair.
QString strip_quotes(QString s)
{
    while (s.startsWith(QLatin1Char('"'))) s.remove(0, 1);
    while (s.endsWith(QLatin1Char('"'))) s.chop(1);
    return s;
}

}  // namespace

// isDir() and exists() follow links, so a link to a folder is scanned as that folder and a broken
// link reads as not found. The "+" marks a scan stopped at FOLDER_SCAN_LIMIT.
PathSummary describe_path(const QString &path)
{
    const QFileInfo fi(path);
    if (fi.isDir()) {
        qint64 count = 0, size = 0;
        bool capped = false;
        scan_folder(path, count, size, capped);
        return {QStringLiteral("📁"),
                QStringLiteral("폴더 · 파일 %1%2개 · %3")
                    .arg(group_thousands(count), capped ? QStringLiteral("+") : QString(), human_size(size))};
    }
    if (fi.exists()) return {file_icon(path), file_type_text(path) + QStringLiteral(" · ") + human_size(fi.size())};
    return {FILE_ICON_DEFAULT, QStringLiteral("찾을 수 없음")};
}

// Works on the text alone: "a/../b" becomes "b", links are not resolved and a relative path stays
// relative.
QString normalize_path(const QString &path)
{
    if (path.isEmpty()) return path;
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

// For comparing, not for showing or opening: on Windows letter case is folded because file names
// there ignore it.
QString path_key(const QString &path)
{
#ifdef Q_OS_WIN
    return normalize_path(path).toLower();
#else
    return normalize_path(path);
#endif
}

QString path_display_name(const QString &path)
{
    // cleanPath() drops a trailing slash, without which "docs/" would have no file name. A root
    // such as "/" still has none and is shown as the path itself.
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    return name.isEmpty() ? path : name;
}

QString expand_user_path(const QString &path)
{
    // Only "~": a path is never filled in from the program's environment, where keys live.
    QString s = path;
    // "~/a" becomes the home folder plus "/a", while "~name" is left as it is.
    if (s == QLatin1String("~") || s.startsWith(QLatin1String("~/")) || s.startsWith(QLatin1String("~\\")))
        s = QDir::homePath() + s.mid(1);
    return s;
}

QList<RegistrationLine> register_items(Database &db, const QVariantList &items)
{
    static const QStringList known = {QStringLiteral("who"), QStringLiteral("what"), QStringLiteral("where")};
    const QString table = QStringLiteral("wm_items");
    // A working copy of the table. byName stores positions in it, so rows may be appended but not
    // removed or reordered.
    QList<QVariantMap> names = db.wm_list(table);
    QHash<QString, QString> pathIndex;  // path key → name of the item that holds it
    for (const QVariantMap &it : names) {
        const QString p = row_text(it, "path");
        // When several items hold the same path, the first one is named as its holder.
        if (!p.isEmpty() && !pathIndex.contains(path_key(p))) pathIndex.insert(path_key(p), row_text(it, "name"));
    }

    // Kind and folded name → the first item that has them: a block of thousands must
    // not compare every entry with every item.
    const auto name_key = [](const QString &kind, const QString &name) {
        return kind + QChar(0x1f) + name.trimmed().toLower();
    };
    QHash<QString, qsizetype> byName;
    // Going backwards lets the earliest row win, since insert() replaces: rows 2 and 5 with one
    // key end up as 2.
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        byName.insert(name_key(row_text(names[i], "kind"), row_text(names[i], "name")), i);

    QList<RegistrationLine> out;
    // The block is one write: whole or nothing, and one commit however long it is.
    Transaction t(db);
    for (const QVariant &entry : items) {
        if (entry.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap req = entry.toMap();
        const QString rawKind = req.value(QStringLiteral("kind")).typeId() == QMetaType::QString
                                    ? req.value(QStringLiteral("kind")).toString()
                                    : QString();
        // A missing or unlisted kind, "when" for instance, is filed under "what".
        const QString kind = known.contains(rawKind) ? rawKind : QStringLiteral("what");
        const QString name = text_of(req.value(QStringLiteral("name")));
        const QString value = text_of(req.value(QStringLiteral("value")));
        const QString desc = text_of(req.value(QStringLiteral("description")));
        const QString path = strip_quotes(text_of(req.value(QStringLiteral("path"))));

        // Paths matter for "what" alone; one given with "who" or "where" is ignored and the entry
        // goes by its name.
        if (kind == QLatin1String("what") && !path.isEmpty()) {
            // "~" must be expanded first, as neither the existence test nor the key would
            // understand it.
            const QString full = normalize_path(expand_user_path(path));
            if (!QFileInfo::exists(full)) {
                out << RegistrationLine{
                    QStringLiteral("⏭"),
                    QStringLiteral("'%1' — 경로를 찾을 수 없음: %2").arg(name.isEmpty() ? full : name, full)};
                continue;
            }
            const QString key = path_key(full);
            // A known path leaves its item untouched, even if the entry brings a new name or
            // description.
            if (pathIndex.contains(key)) {
                out << RegistrationLine{QStringLiteral("⏭"),
                                        QStringLiteral("'%1' — 이미 등록된 파일/폴더").arg(pathIndex.value(key))};
                continue;
            }
            const PathSummary sum = describe_path(full);
            const QString saved = name.isEmpty() ? path_display_name(full) : name;
            // Names are not compared in this branch: "notes.txt" from two folders makes two items,
            // told apart by their paths.
            db.wm_save(table, {{"kind", kind},
                               {"name", saved},
                               {"icon", sum.icon},
                               {"value", value.isEmpty() ? sum.text : value},
                               {"description", desc},
                               {"path", full}});
            // Makes a second entry for this path in the same block count as already registered.
            pathIndex.insert(key, saved);
            out << RegistrationLine{QStringLiteral("✅"), QStringLiteral("아이템 · %1  (%2)").arg(saved, sum.text)};
            continue;
        }
        // With neither a usable path nor a name there is nothing to file, and the entry leaves no
        // line.
        if (name.isEmpty()) continue;

        const QString kindName = kind_short_name(kind);
        const qsizetype at = byName.value(name_key(kind, name), -1);
        const auto found = at < 0 ? names.end() : names.begin() + at;
        if (found != names.end()) {
            QVariantMap copy = *found;
            const QString oldValue = row_text(copy, "value");
            const QString oldDesc = row_text(copy, "description");
            bool changed = false;
            // An existing value is kept; the new one only fills an empty field.
            if (!value.isEmpty() && oldValue.isEmpty()) {
                copy.insert(QStringLiteral("value"), value);
                changed = true;
            }
            // New text goes on a line of its own unless the old text already contains it: "A" and
            // "B" give "A\nB", and a further "A" changes nothing. The trim removes the leading
            // line break when the old text was empty.
            if (!desc.isEmpty() && !oldDesc.contains(desc)) {
                QString base = oldDesc;
                while (!base.isEmpty() && base.back().isSpace()) base.chop(1);
                copy.insert(QStringLiteral("description"), (base + QLatin1Char('\n') + desc).trimmed());
                changed = true;
            }
            if (changed) {
                // The copy still carries its id, so the save concerns the row it came from.
                // Reading the row back lets a later entry of the block merge with the new state.
                db.wm_save(table, copy);
                *found = db.wm_get(table, copy.value(QStringLiteral("id")).toLongLong());
                out << RegistrationLine{QStringLiteral("🔁"),
                                        QStringLiteral("%1 · %2 — 기존 항목에 정보 추가").arg(kindName, name)};
            } else {
                out << RegistrationLine{QStringLiteral("⏭"),
                                        QStringLiteral("%1 · %2 — 이미 등록됨").arg(kindName, name)};
            }
            continue;
        }
        const qint64 id = db.wm_save(table, {{"kind", kind},
                                             {"name", name},
                                             {"icon", KIND_ICON.value(kind)},
                                             {"value", value},
                                             {"description", desc},
                                             {"path", QString()}});
        // The new row joins the copy and the index, so the same name later in the block adds to it
        // instead of making a second item.
        names << db.wm_get(table, id);
        byName.insert(name_key(kind, name), names.size() - 1);
        QString line = QStringLiteral("%1 · %2").arg(kindName, name);
        if (!value.isEmpty()) line += QStringLiteral("  (%1)").arg(value);
        out << RegistrationLine{QStringLiteral("✅"), line};
    }
    // An exception in the loop leaves before this point, so lines are returned only for a block
    // that was committed.
    t.commit();
    return out;
}
