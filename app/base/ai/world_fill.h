#pragma once
// Filling a record from the world model: the catalog sent to Claude, the cleaning
// of its plan and the actions the user can keep. The dialog and the application to
// the form live in ui/records/world_fill_dialog.h.
#include "base/ai/operations.h"
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <utility>

class Database;

namespace world_fill {

const QHash<QString, QString> &KIND_KO();  // who, what, where → Korean name
inline constexpr int CATALOG_LIMIT = 600;  // lines of catalog text

// Line feeds to blanks, trimmed, cut to `limit` followed by "…".
QString shorten(const QString &text, int limit = 80);

struct CatalogEntry {
    QString label;        // shown in the dialog
    QString type;         // "아이템", "스킬", "에이전트" or "퀘스트"
    QVariantMap payload;  // the entry's entity payload
};
using Entries = QHash<QString, CatalogEntry>;  // "I12", "S3", "Q5" → entry

struct Catalog {
    QString text;     // at most CATALOG_LIMIT lines
    Entries entries;  // every entry, also those beyond the text
};

Catalog build_catalog(const Database &db);
ai_ops::WorldFillPlan &clean_result(ai_ops::WorldFillPlan &plan, const Entries &entries);

struct FillAction {
    enum Kind { Title, Ref, Text, New };
    Kind kind = Title;
    QString key;     // 5W2H key (Ref, Text)
    QString ref;     // catalog reference (Ref)
    QString text;    // Title, Text
    int index = -1;  // position in new_entities (New)
};

}  // namespace world_fill

Q_DECLARE_METATYPE(ai_ops::WorldFillPlan)
