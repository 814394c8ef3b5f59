#pragma once
// What a dragged world-model entry carries, and the readers every drop target uses.
//
// A payload is a QVariantMap with at least `type`, `target`, `text` and `name`
// (all strings); per type `path`, `description`, `skill_id` or `purpose`.
// `make_mime` writes it as one JSON object in a fixed key order.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QList>
#include <QHash>
#include <optional>

class QMimeData;

inline const QString MIME_ENTITY = QStringLiteral("application/x-5w2h-entity");

struct ItemKind {
    QString key, ko, en, icon;
};
extern const QList<ItemKind> ITEM_KINDS;         // who, what, where: the kinds offered
extern const QList<ItemKind> LEGACY_ITEM_KINDS;  // when, how_much: only read from old data
extern const QHash<QString, QString> KIND_ICON;  // every key of both lists → icon
inline const QString SKILL_ICON = QStringLiteral("⚡");
inline const QString QUEST_ICON = QStringLiteral("📜");

// The drag types a payload may have; "text" is made by the AI fill only and never travels.
extern const QStringList ENTITY_TYPES;

QVariantMap item_payload(const QVariantMap &item);
QVariantMap cash_payload(qint64 amount);
QVariantMap skill_payload(const QVariantMap &skill);
QVariantMap quest_payload(const QVariantMap &quest);

// The payload as written under MIME_ENTITY (one line, keys in payload order).
QByteArray payload_json(const QVariantMap &payload);

// New drag data: the JSON, the text as plain text, and an existing `path` as a file URL.
// The caller owns the result (QDrag takes it).
QMimeData *make_mime(const QVariantMap &payload);

// The payload the data carries, or none: missing data, no MIME_ENTITY, bytes that are
// not UTF-8 or not JSON, and JSON from elsewhere that is not an object of a known
// `type` with string `text` and `name` all read as none.
std::optional<QVariantMap> read_mime(const QMimeData *data);

// Existing local paths the data stands for: its local file URLs, else the payload's path.
QStringList drop_paths(const QMimeData *data);
