#pragma once
// Filling a record from the world model: the catalog sent to Claude, the cleaning
// of its plan, the actions the user can keep and what they write to the store. The
// dialog and the steps' application to the form live in ui/records/world_fill_dialog.h.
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

// One change the form takes: the title replaced by `text`, or `payload` dropped into
// the 5W2H field `field` as a hand drop would.
struct FormStep {
    enum Kind { SetTitle, Drop };
    Kind kind = Drop;
    QString text;         // SetTitle
    QVariantMap payload;  // Drop
    QString field;        // Drop
};
struct Fill {
    QList<FormStep> steps;  // in the actions' order
    int placed = 0;         // values placed, whether or not they change the form
    int created = 0;        // world-model entries registered
};

// The store's half of a fill: registers the chosen new entries in one transaction (a
// refused write keeps none of them and throws, so trying again makes none twice), each
// read back as its entity payload, and lays out what the form takes, action by action.
// References that name no entry and keys that are no 5W2H key are left out.
Fill prepare_fill(Database &db, const ai_ops::WorldFillPlan &plan, const Entries &entries,
                  const QList<FillAction> &actions, bool insert_new = true);

}  // namespace world_fill

Q_DECLARE_METATYPE(ai_ops::WorldFillPlan)
