#include "ui/world/quest_window.h"
#include <QPainter>
#include <QItemSelectionModel>
#include "ui/common/clear_button.h"
#include "ui/common/ui_text.h"
#include "ui/ai/quest_ai.h"
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/world/entity_payload.h"
#include "ui/common/hub.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "ui/theme/theme.h"
#include "ui/world/drag.h"
#include "ui/world/panel_kit.h"
#include "ui/world/quest_details.h"
#include "base/world/world_tables.h"
#include "ui/common/deferred_delete.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString QUESTS = QStringLiteral("wm_quests");
const QString OTHER = QStringLiteral("기타");
constexpr int SEARCH_PAUSE_MS = 150;

QString mark_of(const QString &status)
{
    if (status == QUEST_WAITING) return QStringLiteral("❗");
    if (status == QUEST_ACTIVE) return QStringLiteral("▶");
    if (status == QUEST_DONE) return QStringLiteral("✔");
    return {};
}

QString menu_text(const QString &label, const QString &key) { return label + QLatin1Char('\t') + key; }

// The message row (no flags) wraps its text over as many lines as the tree's width needs;
// every other row stays one line.
class WrapMessageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static bool is_message(const QModelIndex &idx) { return idx.isValid() && idx.flags() == Qt::NoItemFlags; }

    void initStyleOption(QStyleOptionViewItem *o, const QModelIndex &idx) const override
    {
        QStyledItemDelegate::initStyleOption(o, idx);
        if (is_message(idx)) o->features |= QStyleOptionViewItem::WrapText;
    }

    QSize sizeHint(const QStyleOptionViewItem &opt, const QModelIndex &idx) const override
    {
        if (!is_message(idx)) return QStyledItemDelegate::sizeHint(opt, idx);
        const auto *tree = qobject_cast<const QTreeView *>(parent());
        QStyleOptionViewItem o(opt);
        initStyleOption(&o, idx);
        const int indent = tree && tree->rootIsDecorated() ? tree->indentation() : 0;
        const int width = tree ? tree->viewport()->width() - indent : opt.rect.width();
        o.rect = QRect(0, 0, std::max(40, width), 100000);
        const QWidget *w = o.widget;
        QStyle *st = w ? w->style() : QApplication::style();
        return st->sizeFromContents(QStyle::CT_ItemViewItem, &o, QSize(), w);
    }
};

}  // namespace

// ---------------------------------------------------------------- model

QuestModel::QuestModel(const Database &db, QObject *parent) : QAbstractItemModel(parent), m_db(db)
{
    m_bold.setBold(true);
}

void QuestModel::set_rows(QList<QuestListRow> rows, const QString &mark)
{
    m_mark = mark;
    // The read's groups in the tree's order: by code point, "기타" last.
    QHash<QString, int> at;
    m_names.clear();
    for (const QuestListRow &q : std::as_const(rows)) {
        const QString &name = q.group.isEmpty() ? OTHER : q.group;
        if (!at.contains(name)) {
            at.insert(name, 0);
            m_names << name;
        }
    }
    std::sort(m_names.begin(), m_names.end(), [](const QString &a, const QString &b) {
        const bool ao = a == OTHER, bo = b == OTHER;
        if (ao != bo) return bo;
        return a.toUcs4() < b.toUcs4();
    });
    for (int i = 0; i < m_names.size(); ++i) at[m_names.at(i)] = i;
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (QuestListRow &q : rows) {
        const int group = at.value(q.group.isEmpty() ? OTHER : q.group);
        QString hay = q.name.toLower();
        m_rows.push_back({std::move(q), std::move(hay), group, std::nullopt});
    }
}

QModelIndex QuestModel::show(const QString &needle, const QString &message, std::optional<qint64> id)
{
    beginResetModel();
    QList<QList<int>> kept(m_names.size());
    std::optional<std::pair<int, int>> found;  // the group and place of quest `id`
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row &r = m_rows.at(i);
        if (!needle.isEmpty() && !r.hay.contains(needle)) continue;
        QList<int> &into = kept[r.group];
        if (id && r.q.id == *id) found = std::pair{r.group, int(into.size())};
        into << i;
    }
    m_groups.clear();
    m_rowEdits.clear();
    m_groupEdits.clear();
    m_typed = 0;
    int foundAt = -1;
    for (int g = 0; g < m_names.size(); ++g) {
        if (kept.at(g).isEmpty()) continue;
        if (found && found->first == g) foundAt = int(m_groups.size());
        const QString &name = m_names.at(g);
        m_groups.push_back({m_nextUid++, name == OTHER ? QString() : name, int(kept.at(g).size()), false,
                            std::move(kept[g])});
    }
    m_message = m_groups.isEmpty() ? message : QString();
    reindex();
    endResetModel();
    return foundAt < 0 ? QModelIndex() : index(found->second, 0, group_index(foundAt));
}

void QuestModel::clear()
{
    beginResetModel();
    m_rows = {};
    m_names = {};
    m_groups = {};
    m_groupAt = {};
    m_rowEdits = {};
    m_groupEdits = {};
    m_message.clear();
    m_typed = 0;
    endResetModel();
}

void QuestModel::reindex()
{
    m_groupAt.clear();
    for (int i = 0; i < m_groups.size(); ++i) m_groupAt.insert(m_groups.at(i).uid, i);
}

const QuestModel::Group *QuestModel::group_of(const QModelIndex &row) const
{
    if (!row.isValid() || row.model() != this || row.internalId()) return nullptr;
    const int g = row.row() - offset();
    return g >= 0 && g < m_groups.size() ? &m_groups.at(g) : nullptr;
}

const QuestModel::Group *QuestModel::parent_of(const QModelIndex &row) const
{
    if (!row.isValid() || row.model() != this || !row.internalId()) return nullptr;
    const auto it = m_groupAt.constFind(row.internalId());
    if (it == m_groupAt.constEnd()) return nullptr;
    const Group &g = m_groups.at(*it);
    return row.row() < g.kept.size() ? &g : nullptr;
}

const QuestModel::Edit *QuestModel::edit_of(const QModelIndex &row) const
{
    if (const Group *g = group_of(row)) {
        const auto it = m_groupEdits.constFind(g->uid);
        return it == m_groupEdits.constEnd() ? nullptr : &*it;
    }
    if (const Group *g = parent_of(row)) {
        const auto it = m_rowEdits.constFind(g->kept.at(row.row()));
        return it == m_rowEdits.constEnd() ? nullptr : &*it;
    }
    return nullptr;
}

QuestModel::Edit *QuestModel::edit_of(const QModelIndex &row)
{
    return const_cast<Edit *>(std::as_const(*this).edit_of(row));
}

std::optional<qint64> QuestModel::quest_id(const QModelIndex &row) const
{
    const Group *g = parent_of(row);
    if (!g) return std::nullopt;
    const int k = g->kept.at(row.row());
    return k < 0 ? std::nullopt : std::optional<qint64>(m_rows.at(k).q.id);
}

QModelIndex QuestModel::index_of(qint64 id) const
{
    for (int g = 0; g < m_groups.size(); ++g) {
        const QList<int> &kept = m_groups.at(g).kept;
        for (int j = 0; j < kept.size(); ++j)
            if (kept.at(j) >= 0 && m_rows.at(kept.at(j)).q.id == id) return createIndex(j, 0, m_groups.at(g).uid);
    }
    return {};
}

QModelIndex QuestModel::group_row(const QString &key) const
{
    for (int g = 0; g < m_groups.size(); ++g)
        if (m_groups.at(g).key == key) return group_index(g);
    return {};
}

QModelIndex QuestModel::add_group(const QString &key)
{
    if (!m_message.isEmpty()) {
        beginRemoveRows({}, 0, 0);
        m_message.clear();
        endRemoveRows();
    }
    const int at = int(m_groups.size());
    beginInsertRows({}, at, at);
    m_groups.push_back({m_nextUid++, key, 0, false, {}});
    reindex();
    endInsertRows();
    return group_index(at);
}

QModelIndex QuestModel::add_typed_group()
{
    const int at = int(m_groups.size());
    beginInsertRows({}, at + offset(), at + offset());
    m_groups.push_back({m_nextUid++, QString(), 0, true, {}});
    reindex();
    m_groupEdits.insert(m_groups.last().uid, {});
    endInsertRows();
    return group_index(at);
}

QModelIndex QuestModel::add_typed_row(const QModelIndex &group)
{
    const Group *g = group_of(group);
    if (!g) return {};
    const int at = int(g->kept.size());
    const int k = -1 - m_typed++;
    beginInsertRows(group, at, at);
    m_groups[m_groupAt.value(g->uid)].kept << k;
    m_rowEdits.insert(k, {});
    endInsertRows();
    return index(at, 0, group);
}

void QuestModel::set_edit(const QModelIndex &row, const QString &kind, const QString &text)
{
    if (const Group *g = group_of(row)) m_groupEdits.insert(g->uid, {kind, text});
    else if (const Group *p = parent_of(row)) m_rowEdits.insert(p->kept.at(row.row()), {kind, text});
    else return;
    emit dataChanged(row, row);
}

void QuestModel::set_kind(const QModelIndex &row, const QString &kind)
{
    if (Edit *e = edit_of(row)) e->kind = kind;
}

void QuestModel::make_group(const QModelIndex &row, const QString &key)
{
    const Group *g = group_of(row);
    if (!g) return;
    Group &group = m_groups[m_groupAt.value(g->uid)];
    group.key = key;
    group.count = 0;
    group.typed = false;
    m_groupEdits.remove(group.uid);
    emit dataChanged(row, row);
}

void QuestModel::remove(const QModelIndex &row)
{
    if (const Group *g = group_of(row)) {
        const int at = m_groupAt.value(g->uid);
        beginRemoveRows({}, row.row(), row.row());
        for (int k : g->kept) m_rowEdits.remove(k);
        m_groupEdits.remove(g->uid);
        m_groups.removeAt(at);
        reindex();
        endRemoveRows();
    } else if (const Group *p = parent_of(row)) {
        beginRemoveRows(row.parent(), row.row(), row.row());
        Group &group = m_groups[m_groupAt.value(p->uid)];
        m_rowEdits.remove(group.kept.at(row.row()));
        group.kept.removeAt(row.row());
        endRemoveRows();
    }
}

QList<QPersistentModelIndex> QuestModel::edited() const
{
    QList<QPersistentModelIndex> out;
    if (m_rowEdits.isEmpty() && m_groupEdits.isEmpty()) return out;
    for (int g = 0; g < m_groups.size(); ++g) {
        const Group &group = m_groups.at(g);
        if (m_groupEdits.contains(group.uid)) out << QPersistentModelIndex(group_index(g));
        if (m_rowEdits.isEmpty()) continue;
        for (int j = 0; j < group.kept.size(); ++j)
            if (m_rowEdits.contains(group.kept.at(j))) out << QPersistentModelIndex(createIndex(j, 0, group.uid));
    }
    return out;
}

QModelIndex QuestModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column != 0) return {};
    if (!parent.isValid()) return row < rowCount() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    const Group *g = group_of(parent);
    return g && row < g->kept.size() ? createIndex(row, 0, g->uid) : QModelIndex();
}

QModelIndex QuestModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || !child.internalId()) return {};
    const auto it = m_groupAt.constFind(child.internalId());
    return it == m_groupAt.constEnd() ? QModelIndex() : createIndex(*it + offset(), 0, quintptr(0));
}

int QuestModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid()) return int(m_groups.size()) + offset();
    const Group *g = group_of(parent);
    return g ? int(g->kept.size()) : 0;
}

QString QuestModel::label(const Row &r) const
{
    if (!r.progress) {
        try {
            r.progress = store::quest_progress(m_db, r.q.objectives);
        } catch (const std::exception &) {
            r.progress = QuestCount{};  // a label without its count rather than no paint
        }
    }
    QString s = m_mark + QStringLiteral("  ") + r.q.name;
    if (r.progress->objectives > 0)
        s += QStringLiteral("  (%1/%2)").arg(r.progress->reached).arg(r.progress->objectives);
    return s;
}

QVariant QuestModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this) return {};
    const Edit *e = edit_of(index);
    if (role == EDIT_ROLE) return e && !e->kind.isEmpty() ? QVariant(e->kind) : QVariant();
    if (const Group *g = group_of(index)) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (e) return e->text;
            if (g->typed) return QString();
            return QStringLiteral("%1 (%2)").arg(g->key.isEmpty() ? OTHER : g->key).arg(g->count);
        case GROUP_ROLE: return g->key;
        case Qt::FontRole: return m_bold;
        case Qt::ForegroundRole:
            return g->typed ? QVariant() : QVariant(QBrush(theme::c(QStringLiteral("quest_group_text"))));
        case Qt::BackgroundRole:
            return g->typed ? QVariant() : QVariant(QBrush(theme::c(QStringLiteral("quest_group_bg"))));
        default: return {};
        }
    }
    if (const Group *p = parent_of(index)) {
        const int k = p->kept.at(index.row());
        if (k < 0) return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(e ? e->text : QString()) : QVariant();
        const Row &r = m_rows.at(k);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return e ? e->text : label(r);
        case Qt::UserRole: return r.q.id;
        case Qt::ToolTipRole: {
            QString tip = r.q.name;
            if (!r.q.purpose.isEmpty()) tip += QLatin1Char('\n') + r.q.purpose;
            return ui_text::plain_tip(tip);
        }
        default: return {};
        }
    }
    // The message row.
    return role == Qt::DisplayRole && !index.internalId() && index.row() == 0 ? QVariant(m_message) : QVariant();
}

Qt::ItemFlags QuestModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags editable = edit_of(index) ? Qt::ItemIsEditable : Qt::NoItemFlags;
    if (group_of(index)) return Qt::ItemIsEnabled | Qt::ItemIsSelectable | editable;
    if (const Group *p = parent_of(index)) {
        const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        return p->kept.at(index.row()) < 0 ? base | Qt::ItemIsEditable : base | Qt::ItemIsDragEnabled | editable;
    }
    return Qt::NoItemFlags;
}

bool QuestModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole && role != Qt::DisplayRole) return false;
    Edit *e = edit_of(index);
    if (!e) return false;
    const QString text = value.toString();
    if (text == e->text) return true;  // unchanged: nothing committed, as a tree item does
    e->text = text;
    emit dataChanged(index, index);
    emit committed(index);
    return true;
}

// ---------------------------------------------------------------- tree

QuestTree::QuestTree(QuestWindow *w) : QTreeView(w), win(w), m_model(new QuestModel(w->db, this))
{
    setObjectName(QStringLiteral("QuestTree"));
    setHeaderHidden(true);
    setIndentation(14);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAcceptDrops(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setToolTip(QStringLiteral("드래그 → 5W2H 표 (할 일) · 더블클릭: 표에 넣기 · F2: 이름 바꾸기"));
    setItemDelegate(new WrapMessageDelegate(this));
    setModel(m_model);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &row) { _dbl(row); });
    connect(m_model, &QuestModel::committed, this, [this](const QModelIndex &row) { win->_committed(row); });
}

QVariantMap QuestTree::_quest(const QModelIndex &row) const
{
    const std::optional<qint64> id = m_model->quest_id(row);
    return id ? win->db.wm_get(QUESTS, *id) : QVariantMap();
}

void QuestTree::_dbl(const QModelIndex &row)
{
    const QVariantMap q = _quest(row);
    if (!q.isEmpty()) win->hub.wm_insert(quest_payload(q));
}

std::optional<QVariantMap> QuestTree::drag_payload() const
{
    const QVariantMap q = _quest(currentIndex());
    if (q.isEmpty()) return std::nullopt;
    return quest_payload(q);
}

void QuestTree::begin_drag()
{
    if (const auto p = drag_payload()) start_drag(this, *p, win->hub, QUEST_ICON);
}

void QuestTree::startDrag(Qt::DropActions) { begin_drag(); }

void QuestTree::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The sheet's item rule paints the item panels itself and leaves the background role
    // unpainted: a group row's band is laid under the whole row here, the text on top of it.
    const bool group = m_model->is_group(index);
    if (group) {
        const QBrush band = index.data(Qt::BackgroundRole).value<QBrush>();
        if (band.style() != Qt::NoBrush) painter->fillRect(option.rect, band);
    }
    QTreeView::drawRow(painter, option, index);
    // With the sheet's items the current row has no focus frame of its own: the focused
    // tree rings it, readable on the band or the plain row.
    if (hasFocus() && index == currentIndex()) {
        const QColor under = option.state & QStyle::State_Selected ? theme::c(QStringLiteral("accent_soft_2"))
                             : group                               ? theme::c(QStringLiteral("quest_group_bg"))
                                                                   : theme::c(QStringLiteral("game_slot"));
        painter->save();
        painter->setPen(QPen(theme::readable(theme::c(QStringLiteral("focus")), {under}), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }
}

void QuestTree::resizeEvent(QResizeEvent *e)
{
    QTreeView::resizeEvent(e);
    // The message row's height follows the width; rows of one height need no new layout.
    if (!uniformRowHeights()) scheduleDelayedItemsLayout();
}

bool QuestTree::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool opened = QTreeView::edit(index, trigger, event);
    if (opened && indexWidget(index)) m_editing = index;
    return opened;
}

QModelIndex QuestTree::editing_row() const
{
    return m_editing.isValid() && indexWidget(m_editing) ? QModelIndex(m_editing) : QModelIndex();
}

QWidget *QuestTree::open_editor() const
{
    const QModelIndex row = editing_row();
    return row.isValid() ? indexWidget(row) : nullptr;
}

void QuestTree::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2 && currentIndex().isValid() && state() != QAbstractItemView::EditingState) {
        win->rename_inline(currentIndex());
        return;
    }
    if (e->key() == Qt::Key_Insert) {
        win->add_child_inline();
        return;
    }
    QTreeView::keyPressEvent(e);
}

QMenu *QuestTree::menu_for(const QModelIndex &row)
{
    if (!row.isValid()) return nullptr;
    // The entries find their row again when they run: the tree may have been rebuilt
    // while the menu was open.
    QPointer<QuestWindow> w = win;
    if (m_model->is_group(row)) {
        setCurrentIndex(row);
        const QString key = row.data(GROUP_ROLE).toString();
        auto *menu = new QMenu(this);
        menu->addAction(menu_text(QStringLiteral("하위 항목 추가"), QStringLiteral("Insert")), this, [w] {
            if (w) w->add_child_inline();
        });
        menu->addAction(menu_text(QStringLiteral("그룹 이름 바꾸기"), QStringLiteral("F2")), this, [this, key] {
            const QModelIndex r = m_model->group_row(key);
            if (r.isValid()) win->rename_inline(r);
        });
        return menu;
    }
    const std::optional<qint64> quest_id = m_model->quest_id(row);
    if (!quest_id) return nullptr;  // the message row, a row being typed
    const qint64 id = *quest_id;
    auto quest = [this, id] { return win->db.wm_get(QUESTS, id); };
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("표에 넣기"), this, [this, quest] {
        const QVariantMap q = quest();
        if (!q.isEmpty()) win->hub.wm_insert(quest_payload(q));
    });
    menu->addAction(menu_text(QStringLiteral("이름 바꾸기"), QStringLiteral("F2")), this, [this, id] {
        const QModelIndex r = m_model->index_of(id);
        if (r.isValid()) win->rename_inline(r);
    });
    menu->addAction(menu_text(QStringLiteral("같은 그룹에 하위 항목 추가"), QStringLiteral("Insert")), this, [w] {
        if (w) w->add_child_inline();
    });
    menu->addAction(QStringLiteral("자세히 수정…"), this, [this, quest] {
        const QVariantMap q = quest();
        if (!q.isEmpty()) win->edit_quest(q);
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("삭제"), this, [this, quest] {
        const QVariantMap q = quest();
        if (!q.isEmpty()) win->delete_quest(q);
    });
    return menu;
}

void QuestTree::contextMenuEvent(QContextMenuEvent *e)
{
    const QModelIndex row = indexAt(e->pos());
    // A quest deleted elsewhere while its row was shown gets no menu.
    if (m_model->quest_id(row) && _quest(row).isEmpty()) return;
    QPointer<QMenu> menu = menu_for(row);
    if (!menu) return;
    NestedLoopGuard guard;  // an entry may rebuild the tree while the menu's loop is on the stack
    menu->exec(e->globalPos());
    if (menu) menu->deleteLater();
}

void QuestTree::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeView::closeEditor(editor, hint);
    QPointer<QuestWindow> w = win;
    QTimer::singleShot(0, win, [w] {
        if (w) w->_editor_closed();
    });
}

// ---------------------------------------------------------------- panel

QuestWindow::QuestWindow(Database &db_, WindowManager *manager, Hub &hub_, QWidget *parent)
    : WorldPanel(QStringLiteral("퀘스트"), QStringLiteral("Q"), db_, manager, hub_, parent)
{
    resize(680, 470);
    setMinimumSize(560, 360);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    body_layout->addLayout(row, 1);

    auto *left = new QFrame(body);
    left->setObjectName(QStringLiteral("QuestPane"));
    left->setFixedWidth(280);
    auto *lay = new QVBoxLayout(left);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->setSpacing(5);

    QStringList labels;
    for (const auto &s : QUEST_STATUSES) labels << s.second;
    TabsRow tabs = _tabs_row(labels, [this](int id) {
        status_idx = id;
        refresh();
    });
    m_tabs = tabs.group;
    m_tabs->button(status_idx)->setChecked(true);
    lay->addLayout(tabs.layout);

    m_search = new QLineEdit(left);
    m_search->setObjectName(QStringLiteral("GameSearch"));
    m_search->setPlaceholderText(QStringLiteral("🔍 퀘스트 제목을 입력하세요."));
    clear_button::on_text(m_search);
    // The search filters once the typing pauses, not at every key.
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(SEARCH_PAUSE_MS);
    connect(m_searchTimer, &QTimer::timeout, this, [this] { apply_search(); });
    connect(m_search, &QLineEdit::textChanged, m_searchTimer, qOverload<>(&QTimer::start));
    lay->addWidget(m_search);

    m_tree = new QuestTree(this);
    m_tree->setParent(left);
    m_model = m_tree->quests();
    lay->addWidget(m_tree, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_addChild = _game_button(
        QStringLiteral("＋ 하위 항목"), [this] { add_child_inline(); }, true);
    m_addChild->setToolTip(QStringLiteral("선택한 그룹에 퀘스트를 바로 추가 (Insert)\n"
                                          "Enter로 저장하면 다음 줄이 이어서 열립니다 · Esc로 끝내기"));
    m_addGroup = _game_button(QStringLiteral("＋ 그룹"), [this] { add_group_inline(); });
    m_addGroup->setToolTip(QStringLiteral("새 그룹(프로젝트)을 만들고 첫 퀘스트를 바로 입력"));
    m_ai = _game_button(QStringLiteral("✨ AI"), [this] { add_with_ai(); });
    m_ai->setToolTip(QStringLiteral("의뢰 내용이나 의뢰서 파일을 퀘스트 목록으로 자동으로 나누기"));
    m_more = _game_button(QStringLiteral("⋯"), [this] { add_quest(); });
    m_more->setToolTip(QStringLiteral("자세히 입력해서 추가 (목표·사용 스킬·납품 대금)"));
    buttons->addWidget(m_addChild);
    buttons->addWidget(m_addGroup);
    buttons->addStretch(1);
    buttons->addWidget(m_ai);
    buttons->addWidget(m_more);
    lay->addLayout(buttons);

    row->addWidget(left);
    m_details = new QuestDetails(db, hub, *this, body);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, m_details,
            [this](const QModelIndex &row, const QModelIndex &previous) {
                if (!m_quiet) m_details->_on_current(row, previous);
            });
    row->addWidget(m_details, 1);
    _show(std::nullopt);
}

QuestWindow::~QuestWindow() = default;

void QuestWindow::later(std::function<void()> fn) { QTimer::singleShot(0, this, std::move(fn)); }

QString QuestWindow::status() const { return QUEST_STATUSES.at(status_idx).first; }

void QuestWindow::_select_tab(int i)
{
    if (i < 0 || i >= QUEST_STATUSES.size()) return;
    status_idx = i;
    if (QAbstractButton *b = m_tabs->button(i)) b->setChecked(true);
}

void QuestWindow::select_status(const QString &status)
{
    for (int i = 0; i < QUEST_STATUSES.size(); ++i)
        if (QUEST_STATUSES.at(i).first == status) _select_tab(i);
}

void QuestWindow::refresh()
{
    QList<QuestListRow> quests = store::quest_list_rows(db, status());
    if (_auto_tab) {
        // The first opening shows a status that has quests, when the chosen one has none.
        _auto_tab = false;
        if (quests.isEmpty()) {
            for (const QString &key : {QUEST_ACTIVE, QUEST_WAITING, QUEST_DONE}) {
                if (key == status()) continue;
                QList<QuestListRow> rows = store::quest_list_rows(db, key);
                if (rows.isEmpty()) continue;
                select_status(key);
                quests = std::move(rows);
                break;
            }
        }
    }
    m_model->set_rows(std::move(quests), mark_of(status()));  // every quest read has the shown status
    rebuild(true);
}

void QuestWindow::apply_search() { rebuild(false); }

void QuestWindow::rebuild(bool reread)
{
    m_searchTimer->stop();
    const QString needle = m_search->text().trimmed().toLower();
    const QString message = needle.isEmpty() ? QStringLiteral("'%1' 퀘스트가 없습니다 · 아래 [＋ 하위 항목]으로 추가")
                                                   .arg(QUEST_STATUSES.at(status_idx).second)
                                             : QStringLiteral("검색 결과가 없습니다");
    // One reset over the rows read: the view asks only for the rows it paints.
    m_quiet = true;
    const QModelIndex remembered = m_model->show(needle, message, current_id);
    // Rows of one height let the tree skip measuring each; the wrapped message row is
    // the one row of another height.
    m_tree->setUniformRowHeights(m_model->group_count() > 0);
    for (int g = 0; g < m_model->group_count(); ++g) m_tree->expand(m_model->group_index(g));
    if (remembered.isValid()) m_tree->setCurrentIndex(remembered);
    m_quiet = false;
    // After a read the pane shows the quest anew; a search alone leaves a pane that
    // still shows what it showed.
    if (reread || (!remembered.isValid() && current_id)) _show(remembered.isValid() ? current_id : std::nullopt);
}

void QuestWindow::hideEvent(QHideEvent *e)
{
    WorldPanel::hideEvent(e);
    // A closed panel frees its rows; the window manager refreshes it when it opens again.
    m_searchTimer->stop();
    m_quiet = true;
    m_model->clear();
    m_quiet = false;
}

bool QuestWindow::group_has_quests(const QString &group) const { return store::quest_group_used(db, group); }

QString QuestWindow::_current_group() const
{
    const QModelIndex row = m_tree->currentIndex();
    if (m_model->is_group(row)) return row.data(GROUP_ROLE).toString();
    if (m_model->is_group(row.parent())) return row.parent().data(GROUP_ROLE).toString();
    return {};
}

QModelIndex QuestWindow::_group_item(const QString &group)
{
    const QModelIndex row = m_model->group_row(group);
    return row.isValid() ? row : m_model->add_group(group);
}

void QuestWindow::_open_editor(const QModelIndex &row, const QString &kind, const QString &text)
{
    m_model->set_edit(row, kind, text);
    m_quiet = true;  // the detail pane keeps what it shows
    m_tree->setCurrentIndex(row);
    m_quiet = false;
    m_tree->scrollTo(row);
    m_tree->setFocus();
    m_tree->edit(row);
}

void QuestWindow::add_child_inline(std::optional<QString> group)
{
    if (!m_search->text().isEmpty()) {
        m_search->clear();
        apply_search();
    }
    const QString g = group.value_or(_current_group());
    const QModelIndex parent = _group_item(g);
    m_tree->expand(parent);
    _open_editor(m_model->add_typed_row(parent), QStringLiteral("new"), QString());
}

void QuestWindow::add_group_inline()
{
    if (!m_search->text().isEmpty()) {
        m_search->clear();
        apply_search();
    }
    _open_editor(m_model->add_typed_group(), QStringLiteral("new_group"), QString());
}

void QuestWindow::rename_inline(const QModelIndex &row)
{
    if (!row.isValid()) return;
    if (m_model->is_group(row)) {
        const QString g = row.data(GROUP_ROLE).toString();
        if (!g.isEmpty()) _open_editor(row, QStringLiteral("rename_group"), g);
        return;
    }
    const QVariantMap q = m_tree->_quest(row);
    if (!q.isEmpty()) _open_editor(row, QStringLiteral("rename"), row_text(q, "name"));
}

void QuestWindow::_committed(const QModelIndex &row)
{
    const QVariant kind = row.data(EDIT_ROLE);
    if (!kind.isValid()) return;
    m_model->set_kind(row, QString());
    const QString text = row.data().toString().trimmed();
    QPointer<QuestWindow> self = this;
    const QPersistentModelIndex kept(row);
    later([self, k = kind.toString(), kept, text] {
        // The row may have gone with a rebuild in between.
        if (self && kept.isValid()) self->commit_inline(k, kept, text);
    });
}

void QuestWindow::_editor_closed()
{
    const QModelIndex open = m_tree->editing_row();
    // Children first, so that a group row left without children is seen after them; a
    // row gone with its parent is no longer valid.
    const QList<QPersistentModelIndex> rows = m_model->edited();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const QModelIndex row = *it;
        if (!row.isValid() || row == open) continue;
        const QString kind = row.data(EDIT_ROLE).toString();
        if ((kind == QLatin1String("new") || kind == QLatin1String("new_group"))
            && row.data().toString().trimmed().isEmpty()) {
            const QPersistentModelIndex parent = row.parent();
            m_model->remove(row);
            if (parent.isValid() && parent != open && m_model->rowCount(parent) == 0
                && !parent.data(EDIT_ROLE).isValid() && m_model->is_group(parent)
                && !group_has_quests(parent.data(GROUP_ROLE).toString()))
                m_model->remove(parent);
        } else if (kind == QLatin1String("rename") || kind == QLatin1String("rename_group")) {
            m_model->set_kind(row, QString());
            QPointer<QuestWindow> self = this;
            later([self] {
                if (self) self->refresh();
            });
        }
    }
    if (m_model->rowCount() == 0) refresh();  // the message row comes back
}

void QuestWindow::commit_inline(const QString &kind, const QModelIndex &row, const QString &text)
{
    QPointer<QuestWindow> self = this;  // a failure's box runs a loop of its own
    if (kind == QLatin1String("new")) {
        const QString group = row.parent().isValid() ? row.parent().data(GROUP_ROLE).toString() : QString();
        if (text.isEmpty()) {
            refresh();
            return;
        }
        const bool saved =
            run_or_tell(this, QStringLiteral("퀘스트"), QStringLiteral("퀘스트를 추가하지 못했습니다."), [&] {
                current_id = db.wm_save(
                    QUESTS,
                    {{"group_name", group}, {"name", text}, {"status", status()}, {"objectives", QVariantList()}});
            });
        if (!self) return;
        refresh();
        if (saved) add_child_inline(group);
    } else if (kind == QLatin1String("new_group")) {
        if (text.isEmpty()) {
            refresh();
            return;
        }
        m_model->make_group(row, text);
        add_child_inline(text);
    } else if (kind == QLatin1String("rename")) {
        QVariantMap q = m_tree->_quest(row);
        if (!q.isEmpty() && !text.isEmpty() && text != row_text(q, "name")) {
            run_or_tell(this, QStringLiteral("퀘스트"), QStringLiteral("이름을 바꾸지 못했습니다."), [&] {
                db.wm_save(QUESTS, {{"id", q.value(QStringLiteral("id"))}, {"name", text}});
            });
        }
        if (self) refresh();
    } else if (kind == QLatin1String("rename_group")) {
        const QString old = row.data(GROUP_ROLE).toString();
        if (!text.isEmpty() && text != old) {
            run_or_tell(this, QStringLiteral("퀘스트"), QStringLiteral("그룹 이름을 바꾸지 못했습니다."),
                        [&] { db.quest_rename_group(old, text); });
        }
        if (self) refresh();
    }
}

void QuestWindow::add_with_ai()
{
    QPointer<QuestWindow> self = this;
    Hub *owner = &hub;
    const QString preset = status() == QUEST_DONE ? QUEST_WAITING : status();
    QuestAIDialog dlg(
        db, hub.hub_settings(), [owner] { owner->open_ai_settings(); }, preset, this);
    if (prompts().exec(dlg) != QDialog::Accepted || !self) return;
    if (dlg.quests().isEmpty()) return;

    const QString chosen = dlg.selected_status();
    QList<qint64> ids;
    // The ones stored before a failure stay, with their undo.
    run_or_tell(this, QStringLiteral("퀘스트"), QStringLiteral("퀘스트를 저장하지 못했습니다."), [&] {
        for (const QVariant &v : dlg.quests()) {
            const QVariantMap p = v.toMap();
            QVariantList objectives;
            for (const QVariant &o : p.value(QStringLiteral("objectives")).toList()) {
                const QVariantMap m = o.toMap();
                objectives << QVariantMap{{"text", m.value(QStringLiteral("text")).toString().trimmed()},
                                          {"cur", 0},
                                          {"goal", std::max<qint64>(1, m.value(QStringLiteral("goal")).toLongLong())}};
            }
            ids << db.wm_save(QUESTS, {{"group_name", p.value(QStringLiteral("group")).toString()},
                                       {"name", p.value(QStringLiteral("name")).toString()},
                                       {"status", chosen},
                                       {"purpose", p.value(QStringLiteral("purpose")).toString().trimmed()},
                                       {"description", p.value(QStringLiteral("description")).toString().trimmed()},
                                       {"objectives", objectives},
                                       {"skill_ids", p.value(QStringLiteral("skill_ids")).toList()},
                                       {"fee", std::max<qint64>(0, p.value(QStringLiteral("fee")).toLongLong())}});
        }
    });
    if (ids.isEmpty() || !self) return;
    current_id = ids.first();
    select_status(chosen);
    refresh();
    Database *store = &db;
    hub.offer_undo(QStringLiteral("✨ AI가 만든 퀘스트 %1개를 넣었습니다").arg(ids.size()), [self, store, ids] {
        for (qint64 id : ids) store->wm_delete(QUESTS, id);
        if (self) {
            self->current_id.reset();
            self->refresh();
        }
    });
}

void QuestWindow::delete_quest(const QVariantMap &quest)
{
    QPointer<QuestWindow> self = this;
    if (!_confirm_delete(this, row_text(quest, "name")) || !self) return;
    if (!run_or_tell(this, QStringLiteral("퀘스트"), QStringLiteral("퀘스트를 삭제하지 못했습니다."),
                     [&] { db.wm_delete(QUESTS, quest.value(QStringLiteral("id")).toLongLong()); }))
        return;
    current_id.reset();
    refresh();
    _offer_restore(this, QUESTS, quest);
}
