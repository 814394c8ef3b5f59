#pragma once
// The dialog where the user keeps what fits of a world-fill plan, and the kept
// choices applied to the form (what they write to the store is `prepare_fill`).
#include "base/ai/world_fill.h"
#include <QDialog>

class Database;
class FormView;
class QCheckBox;
class QTreeWidget;

namespace world_fill {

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

// Applies the actions in order → (placed, created): the new entries stored first
// (`prepare_fill`), then every placement but the title through the form's entity drop.
std::pair<int, int> apply_fill(FormView &form, Database &db, const ai_ops::WorldFillPlan &plan, const Entries &entries,
                               const QList<FillAction> &actions, bool insert_new = true);

}  // namespace world_fill
