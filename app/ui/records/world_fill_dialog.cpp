/*
 * Shows a world-fill plan as a tree of ticked rows and turns the rows left ticked into actions for
 * the form. The constructor groups the rows by title, field and new entries and stores each action
 * in item data roles, since the dialog keeps neither the plan nor the entries. selected reads the
 * roles back and takes the words of editable rows from the tree, so edits count. apply_fill has to
 * be given the same plan and entries, because the actions refer to them by ref and index.
 */
#include "ui/records/world_fill_dialog.h"
#include <QHash>
#include "ui/common/plain_label.h"
#include "ui/common/line_fill.h"
#include "base/core/defaults.h"
#include "ui/records/form_view.h"
#include "ui/common/ui_text.h"
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace world_fill {

namespace {

// First of four consecutive roles on column 0: kind, then key, ref and index at +1 to +3. The
// choice lambda writes them and selected reads them, so both have to change together.
constexpr int ACTION_ROLE = Qt::UserRole + 1;

// An item whose kind is not in KIND_KO gets the general word for items, and any type other than
// item or skill reads as a quest.
QString type_word(const ai_ops::NewEntity &e)
{
    if (e.type == QLatin1String("item")) return KIND_KO().value(e.kind, QStringLiteral("아이템"));
    if (e.type == QLatin1String("skill")) return QStringLiteral("스킬");
    return QStringLiteral("퀘스트");
}

}  // namespace

WorldFillDialog::WorldFillDialog(const ai_ops::WorldFillPlan &plan, const Entries &entries, bool title_empty,
                                 QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("세계모델로 채우기 — 결과 확인"));
    resize(760, 640);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 16, 16, 16);

    auto *head = new QLabel(QStringLiteral("🌐  Claude가 세계모델에서 고른 항목"), this);
    head->setObjectName(QStringLiteral("PageTitle"));
    lay->addWidget(head);
    if (!plan.rationale.trimmed().isEmpty()) {
        auto *why = plain_label(plan.rationale, QStringLiteral("PageSub"), this);
        why->setWordWrap(true);
        lay->addWidget(why);
    }

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("FillTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setUniformRowHeights(false);
    m_tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    lay->addWidget(m_tree, 1);

    // A group row is enabled and nothing more: it has no check box and cannot be edited. selected
    // looks at the children alone, so groups yield no action.
    auto group = [this](const QString &text) {
        auto *g = new QTreeWidgetItem(m_tree, QStringList{text});
        g->setFlags(Qt::ItemIsEnabled);
        QFont f = g->font(0);
        f.setBold(true);
        g->setFont(0, f);
        g->setExpanded(true);
        return g;
    };
    // Rows start ticked, so accepting the dialog untouched takes every row shown. The action's
    // text is not put into a role; for editable rows the visible text stands for it.
    auto choice = [](QTreeWidgetItem *g, const QString &text, const FillAction &a, bool editable) {
        auto *it = new QTreeWidgetItem(g, QStringList{text});
        Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
        if (editable) fl |= Qt::ItemIsEditable;
        it->setFlags(fl);
        it->setCheckState(0, Qt::Checked);
        it->setData(0, ACTION_ROLE, int(a.kind));
        it->setData(0, ACTION_ROLE + 1, a.key);
        it->setData(0, ACTION_ROLE + 2, a.ref);
        it->setData(0, ACTION_ROLE + 3, a.index);
        return it;
    };

    // The title row appears just when the caller says the title is empty, so otherwise no title
    // action can come out of selected. The index -1 marks an action that names no new entry.
    if (title_empty && !plan.title.trimmed().isEmpty()) {
        QTreeWidgetItem *g = group(QStringLiteral("제목"));
        choice(g, plan.title.trimmed(), FillAction{FillAction::Title, {}, {}, plan.title, -1}, true);
    }
    for (const QString &key : defaults::FIELD_KEYS()) {
        const ai_ops::WorldField f = plan.fields.value(key);
        if (f.refs.isEmpty() && f.text.isEmpty()) continue;
        QTreeWidgetItem *g = group(defaults::field_label(key));
        for (const QString &ref : f.refs) {
            const auto e = entries.constFind(ref);
            // A ref that entries does not hold has no label or payload to show, so it gets no row.
            // If that was all the field had, its heading stands alone and adds nothing to the
            // selection.
            if (e == entries.constEnd()) continue;
            // The label and type are joined for display, so the row is not editable; the ref in
            // the action identifies the entry.
            QTreeWidgetItem *it = choice(g, e->label + QStringLiteral("    [") + e->type + QLatin1Char(']'),
                                         FillAction{FillAction::Ref, key, ref, {}, -1}, false);
            it->setToolTip(0, ui_text::plain_tip(e->payload.value("text").toString()));
        }
        if (!f.text.isEmpty()) {
            QTreeWidgetItem *it = choice(g, f.text, FillAction{FillAction::Text, key, {}, f.text, -1}, true);
            it->setToolTip(0, QStringLiteral("세계모델에 없는 내용 (더블클릭해 수정)"));
        }
    }
    if (!plan.new_entities.isEmpty()) {
        QTreeWidgetItem *g = group(QStringLiteral("세계모델에 새로 등록 (제안)"));
        g->setForeground(0, QColor(QStringLiteral("#7C3AED")));
        for (int i = 0; i < plan.new_entities.size(); ++i) {
            const ai_ops::NewEntity &e = plan.new_entities.at(i);
            QString text = QLatin1Char('[') + type_word(e) + QStringLiteral("] ") + e.name;
            if (!e.value.isEmpty()) text += QStringLiteral(" · ") + e.value;
            text += QStringLiteral("   → ") + defaults::field_label(e.field);
            // The action carries just i, the position in plan.new_entities, so that list must keep
            // its order until the actions are applied.
            QTreeWidgetItem *it = choice(g, text, FillAction{FillAction::New, {}, {}, {}, i}, false);
            it->setToolTip(0, ui_text::plain_tip(e.description));
        }
    }

    chk_insert_new = new QCheckBox(QStringLiteral("새로 등록한 항목을 표에도 넣기"), this);
    chk_insert_new->setChecked(true);
    // The box stays ticked while hidden, so without new entries isChecked still reads true.
    chk_insert_new->setVisible(!plan.new_entities.isEmpty());
    lay->addWidget(chk_insert_new);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("취소"), this);
    auto *ok = new QPushButton(QStringLiteral("선택 항목 적용"), this);
    ok->setObjectName(QStringLiteral("Primary"));
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(ok);
    lay->addLayout(row);
    m_tree->setMinimumHeight(120);  // a few rows stay in view at the dialog's smallest
}

QList<FillAction> WorldFillDialog::selected() const
{
    QList<FillAction> out;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *g = m_tree->topLevelItem(i);
        for (int j = 0; j < g->childCount(); ++j) {
            QTreeWidgetItem *it = g->child(j);
            if (it->checkState(0) != Qt::Checked) continue;
            FillAction a;
            a.kind = FillAction::Kind(it->data(0, ACTION_ROLE).toInt());
            a.key = it->data(0, ACTION_ROLE + 1).toString();
            a.ref = it->data(0, ACTION_ROLE + 2).toString();
            a.index = it->data(0, ACTION_ROLE + 3).toInt();
            // Title and text rows are the editable ones, so their words come from the row as it
            // now reads. The other rows show a composed label, which must not pass for content. An
            // emptied row that is still ticked gives an action with empty text.
            if (a.kind == FillAction::Title || a.kind == FillAction::Text) a.text = it->text(0).trimmed();
            out << a;
        }
    }
    return out;
}

// ---- application ----

std::pair<int, int> apply_fill(FormView &form, Database &db, const ai_ops::WorldFillPlan &plan, const Entries &entries,
                               const QList<FillAction> &actions, bool insert_new)
{
    // The store first: a refused write throws before the form has changed.
    const Fill fill = prepare_fill(db, plan, entries, actions, insert_new);
    // The steps run in the order prepare_fill gave them. Whatever is not a title goes through
    // drop_entity with its payload and field.
    for (const FormStep &step : fill.steps) {
        if (step.kind == FormStep::SetTitle) line_fill::set(form.title_edit(), step.text);
        else form.drop_entity(step.payload, step.field);
    }
    // Both counts come from prepare_fill; the loop above does not count what the form took.
    return {fill.placed, fill.created};
}

}  // namespace world_fill
