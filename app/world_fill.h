#pragma once
// Filling the record form from the world model: the catalog sent to Claude,
// the cleaning of its plan, the dialog where the user keeps what fits, and the
// application of the kept choices to the form and the store.
#include "app/ai/operations.h"
#include <QDialog>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <utility>

class Database;
class FormView;
class QCheckBox;
class QTreeWidget;

namespace world_fill {

extern const QStringList W_KEYS;                 // the seven 5W2H keys in form order
QString w_label(const QString &key);             // "누가 (WHO)"; empty for no 5W2H key
extern const QHash<QString, QString> KIND_KO;    // who, what, where → Korean name
inline constexpr int CATALOG_LIMIT = 600;        // lines of catalog text

// A tool tip that shows text from outside as plain text, never as markup.
QString plain_tip(const QString &text);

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
    QString key;   // 5W2H key (Ref, Text)
    QString ref;   // catalog reference (Ref)
    QString text;  // Title, Text
    int index = -1;  // position in new_entities (New)
};

class WorldFillDialog : public QDialog {
    Q_OBJECT
public:
    WorldFillDialog(const ai_ops::WorldFillPlan &plan, const Entries &entries, bool title_empty,
                    QWidget *parent = nullptr);
    // The actions of the ticked rows in tree order; edited texts as they now read.
    QList<FillAction> selected() const;

    QCheckBox *chk_insert_new = nullptr;
    QTreeWidget *tree() const { return m_tree; }

private:
    QTreeWidget *m_tree = nullptr;
};

// Applies the actions in order → (placed, created). Every placement but the
// title goes through the form's entity drop.
std::pair<int, int> apply_fill(FormView &form, Database &db, const ai_ops::WorldFillPlan &plan,
                               const Entries &entries, const QList<FillAction> &actions, bool insert_new = true);

} // namespace world_fill

Q_DECLARE_METATYPE(ai_ops::WorldFillPlan)
