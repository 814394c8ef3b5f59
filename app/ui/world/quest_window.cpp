#include "ui/world/quest_window.h"
#include <QPainter>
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

QString quest_label(const QString &mark, const QuestListRow &q)
{
    QString s = mark + QStringLiteral("  ") + q.name;
    if (q.objectives > 0) s += QStringLiteral("  (%1/%2)").arg(q.reached).arg(q.objectives);
    return s;
}

void style_group_row(QTreeWidgetItem *row, const QString &key, const QString &name, int count)
{
    row->setData(0, GROUP_ROLE, key);
    row->setText(0, QStringLiteral("%1 (%2)").arg(name).arg(count));
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    QFont f = row->font(0);
    f.setBold(true);
    row->setFont(0, f);
    row->setForeground(0, theme::c(QStringLiteral("quest_group_text")));
    row->setBackground(0, theme::c(QStringLiteral("quest_group_bg")));
}

bool is_group_row(const QTreeWidgetItem *row) { return row && !row->parent() && row->data(0, GROUP_ROLE).isValid(); }

// Every row of the tree, parents before their children.
QList<QTreeWidgetItem *> all_rows(QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        out << top;
        for (int j = 0; j < top->childCount(); ++j) out << top->child(j);
    }
    return out;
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

// ---------------------------------------------------------------- tree

QuestTree::QuestTree(QuestWindow *w) : QTreeWidget(w), win(w)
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
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *row) { _dbl(row); });
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row) { win->_committed(row); });
}

QVariantMap QuestTree::_quest(QTreeWidgetItem *row) const
{
    if (!row || is_group_row(row)) return {};
    const QVariant id = row->data(0, Qt::UserRole);
    if (!id.isValid()) return {};
    return win->db.wm_get(QUESTS, id.toLongLong());
}

void QuestTree::_dbl(QTreeWidgetItem *row)
{
    const QVariantMap q = _quest(row);
    if (!q.isEmpty()) win->hub.wm_insert(quest_payload(q));
}

std::optional<QVariantMap> QuestTree::drag_payload() const
{
    const QVariantMap q = _quest(currentItem());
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
    if (!index.parent().isValid() && index.data(GROUP_ROLE).isValid()) {
        const QBrush band = index.data(Qt::BackgroundRole).value<QBrush>();
        if (band.style() != Qt::NoBrush) painter->fillRect(option.rect, band);
    }
    QTreeWidget::drawRow(painter, option, index);
    // With the sheet's items the current row has no focus frame of its own: the focused
    // tree rings it, readable on the band or the plain row.
    if (hasFocus() && index == currentIndex()) {
        const QColor under = option.state & QStyle::State_Selected ? theme::c(QStringLiteral("accent_soft_2"))
                             : index.data(GROUP_ROLE).isValid() && !index.parent().isValid()
                                 ? theme::c(QStringLiteral("quest_group_bg"))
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
    QTreeWidget::resizeEvent(e);
    scheduleDelayedItemsLayout();  // the message row's height follows the width
}

QTreeWidgetItem *QuestTree::editing_row() const
{
    for (QTreeWidgetItem *row : all_rows(const_cast<QuestTree *>(this)))
        if (indexWidget(indexFromItem(row))) return row;
    return nullptr;
}

QWidget *QuestTree::open_editor() const
{
    QTreeWidgetItem *row = editing_row();
    return row ? indexWidget(indexFromItem(row)) : nullptr;
}

void QuestTree::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2 && currentItem() && state() != QAbstractItemView::EditingState) {
        win->rename_inline(currentItem());
        return;
    }
    if (e->key() == Qt::Key_Insert) {
        win->add_child_inline();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

QMenu *QuestTree::menu_for(QTreeWidgetItem *row)
{
    if (!row) return nullptr;
    // The entries find their row again when they run: the tree may have been rebuilt
    // while the menu was open.
    QPointer<QuestWindow> w = win;
    if (is_group_row(row)) {
        setCurrentItem(row);
        const QString key = row->data(0, GROUP_ROLE).toString();
        auto *menu = new QMenu(this);
        menu->addAction(menu_text(QStringLiteral("하위 항목 추가"), QStringLiteral("Insert")), this, [w] {
            if (w) w->add_child_inline();
        });
        menu->addAction(menu_text(QStringLiteral("그룹 이름 바꾸기"), QStringLiteral("F2")), this, [this, key] {
            for (QTreeWidgetItem *r : all_rows(this))
                if (is_group_row(r) && r->data(0, GROUP_ROLE).toString() == key) return win->rename_inline(r);
        });
        return menu;
    }
    if (!row->data(0, Qt::UserRole).isValid()) return nullptr;  // the message row
    const qint64 id = row->data(0, Qt::UserRole).toLongLong();
    auto quest = [this, id] { return win->db.wm_get(QUESTS, id); };
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("표에 넣기"), this, [this, quest] {
        const QVariantMap q = quest();
        if (!q.isEmpty()) win->hub.wm_insert(quest_payload(q));
    });
    menu->addAction(menu_text(QStringLiteral("이름 바꾸기"), QStringLiteral("F2")), this, [this, id] {
        for (QTreeWidgetItem *r : all_rows(this))
            if (!is_group_row(r) && r->data(0, Qt::UserRole).isValid() && r->data(0, Qt::UserRole).toLongLong() == id)
                return win->rename_inline(r);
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
    QTreeWidgetItem *row = itemAt(e->pos());
    // A quest deleted elsewhere while its row was shown gets no menu.
    if (row && !is_group_row(row) && _quest(row).isEmpty()) return;
    QPointer<QMenu> menu = menu_for(row);
    if (!menu) return;
    NestedLoopGuard guard;  // an entry may rebuild the tree while the menu's loop is on the stack
    menu->exec(e->globalPos());
    if (menu) menu->deleteLater();
}

void QuestTree::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeWidget::closeEditor(editor, hint);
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
    connect(m_tree, &QTreeWidget::currentItemChanged, m_details, &QuestDetails::_on_current);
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
    m_quests = store::quest_list_rows(db, status());
    if (_auto_tab) {
        // The first opening shows a status that has quests, when the chosen one has none.
        _auto_tab = false;
        if (m_quests.isEmpty()) {
            for (const QString &key : {QUEST_ACTIVE, QUEST_WAITING, QUEST_DONE}) {
                if (key == status()) continue;
                QList<QuestListRow> rows = store::quest_list_rows(db, key);
                if (rows.isEmpty()) continue;
                select_status(key);
                m_quests = std::move(rows);
                break;
            }
        }
    }
    rebuild(true);
}

void QuestWindow::apply_search() { rebuild(false); }

void QuestWindow::rebuild(bool reread)
{
    m_searchTimer->stop();
    const QString needle = m_search->text().trimmed().toLower();
    // Buckets by group name; the rows are made apart from the tree and handed to it at
    // once, so that the tree lays them out once.
    QHash<QString, int> bucketOf;
    QList<QPair<QString, QList<QTreeWidgetItem *>>> buckets;
    QTreeWidgetItem *remembered = nullptr;
    if (reread || m_rows.size() != m_quests.size()) {
        // What each row shows, once per read: a search only picks among them.
        m_rows.clear();
        m_rows.reserve(m_quests.size());
        const QString mark = mark_of(status());  // every quest read has the shown status
        for (const QuestListRow &q : std::as_const(m_quests)) {
            const QString g = q.group.isEmpty() ? OTHER : q.group;
            QString tip = q.name;
            if (!q.purpose.isEmpty()) tip += QLatin1Char('\n') + q.purpose;
            m_rows.push_back({q.id, q.name.toLower(), g, quest_label(mark, q), ui_text::plain_tip(tip)});
        }
    }
    for (const QuestRow &q : std::as_const(m_rows)) {
        if (!needle.isEmpty() && !q.hay.contains(needle)) continue;
        auto it = bucketOf.constFind(q.group);
        if (it == bucketOf.constEnd()) {
            it = bucketOf.insert(q.group, int(buckets.size()));
            buckets.append({q.group, {}});
        }
        auto *r = new QTreeWidgetItem;
        r->setData(0, Qt::UserRole, q.id);
        r->setText(0, q.label);
        r->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        r->setToolTip(0, q.tip);
        if (current_id && *current_id == q.id) remembered = r;
        buckets[*it].second << r;
    }
    std::sort(buckets.begin(), buckets.end(), [](const auto &a, const auto &b) {
        const bool ao = a.first == OTHER, bo = b.first == OTHER;
        if (ao != bo) return bo;
        return a.first.toUcs4() < b.first.toUcs4();
    });

    m_tree->blockSignals(true);
    m_tree->clear();
    QList<QTreeWidgetItem *> tops;
    for (const auto &[name, rows] : std::as_const(buckets)) {
        auto *g = new QTreeWidgetItem;
        style_group_row(g, name == OTHER ? QString() : name, name, int(rows.size()));
        g->addChildren(rows);
        tops << g;
    }
    // Rows of one height let the tree skip measuring each; the wrapped message row is
    // the one row of another height.
    m_tree->setUniformRowHeights(!tops.isEmpty());
    m_tree->addTopLevelItems(tops);
    for (QTreeWidgetItem *g : std::as_const(tops)) g->setExpanded(true);
    if (tops.isEmpty()) {
        auto *msg = new QTreeWidgetItem(m_tree);
        msg->setText(0, needle.isEmpty() ? QStringLiteral("'%1' 퀘스트가 없습니다 · 아래 [＋ 하위 항목]으로 추가")
                                               .arg(QUEST_STATUSES.at(status_idx).second)
                                         : QStringLiteral("검색 결과가 없습니다"));
        msg->setFlags(Qt::NoItemFlags);
    }
    if (remembered) m_tree->setCurrentItem(remembered);
    m_tree->blockSignals(false);
    // After a read the pane shows the quest anew; a search alone leaves a pane that
    // still shows what it showed.
    if (reread || (!remembered && current_id)) _show(remembered ? current_id : std::nullopt);
}

void QuestWindow::hideEvent(QHideEvent *e)
{
    WorldPanel::hideEvent(e);
    // A closed panel frees its rows; the window manager refreshes it when it opens again.
    m_searchTimer->stop();
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    m_quests = {};
    m_rows = {};
}

bool QuestWindow::group_has_quests(const QString &group) const { return store::quest_group_used(db, group); }

QString QuestWindow::_current_group() const
{
    QTreeWidgetItem *row = m_tree->currentItem();
    if (!row) return {};
    if (is_group_row(row)) return row->data(0, GROUP_ROLE).toString();
    if (row->parent() && is_group_row(row->parent())) return row->parent()->data(0, GROUP_ROLE).toString();
    return {};
}

QTreeWidgetItem *QuestWindow::_group_item(const QString &group)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = m_tree->topLevelItem(i);
        if (is_group_row(top) && top->data(0, GROUP_ROLE).toString() == group) return top;
    }
    const QSignalBlocker block(m_tree);
    for (int i = m_tree->topLevelItemCount() - 1; i >= 0; --i)
        if (!m_tree->topLevelItem(i)->data(0, GROUP_ROLE).isValid()) delete m_tree->takeTopLevelItem(i);
    auto *g = new QTreeWidgetItem(m_tree);
    style_group_row(g, group, group.isEmpty() ? OTHER : group, 0);
    return g;
}

void QuestWindow::_open_editor(QTreeWidgetItem *row, const QString &kind, const QString &text)
{
    {
        const QSignalBlocker block(m_tree);
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        row->setText(0, text);
        row->setData(0, EDIT_ROLE, kind);
        m_tree->setCurrentItem(row);
    }
    m_tree->scrollToItem(row);
    m_tree->setFocus();
    m_tree->editItem(row, 0);
}

void QuestWindow::add_child_inline(std::optional<QString> group)
{
    if (!m_search->text().isEmpty()) {
        m_search->clear();
        apply_search();
    }
    const QString g = group.value_or(_current_group());
    QTreeWidgetItem *parent = _group_item(g);
    parent->setExpanded(true);
    QTreeWidgetItem *row;
    {
        const QSignalBlocker block(m_tree);
        row = new QTreeWidgetItem(parent);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    _open_editor(row, QStringLiteral("new"), QString());
}

void QuestWindow::add_group_inline()
{
    if (!m_search->text().isEmpty()) {
        m_search->clear();
        apply_search();
    }
    QTreeWidgetItem *row;
    {
        const QSignalBlocker block(m_tree);
        row = new QTreeWidgetItem(m_tree);
        row->setData(0, GROUP_ROLE, QString());
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        QFont f = row->font(0);
        f.setBold(true);
        row->setFont(0, f);
    }
    _open_editor(row, QStringLiteral("new_group"), QString());
}

void QuestWindow::rename_inline(QTreeWidgetItem *row)
{
    if (!row) return;
    if (is_group_row(row)) {
        const QString g = row->data(0, GROUP_ROLE).toString();
        if (!g.isEmpty()) _open_editor(row, QStringLiteral("rename_group"), g);
        return;
    }
    const QVariantMap q = m_tree->_quest(row);
    if (!q.isEmpty()) _open_editor(row, QStringLiteral("rename"), row_text(q, "name"));
}

void QuestWindow::_committed(QTreeWidgetItem *row)
{
    const QVariant kind = row->data(0, EDIT_ROLE);
    if (!kind.isValid()) return;
    {
        const QSignalBlocker block(m_tree);
        row->setData(0, EDIT_ROLE, QVariant());
    }
    const QString text = row->text(0).trimmed();
    QPointer<QuestWindow> self = this;
    later([self, k = kind.toString(), row, text] {
        // The row may have gone with a rebuild in between.
        if (self && all_rows(self->m_tree).contains(row)) self->commit_inline(k, row, text);
    });
}

void QuestWindow::_editor_closed()
{
    QTreeWidgetItem *open = m_tree->editing_row();
    bool again = false;
    const QList<QTreeWidgetItem *> rows = all_rows(m_tree);
    // Children first, so that a group row left without children is seen after them.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        QTreeWidgetItem *row = *it;
        if (row == open) continue;
        const QString kind = row->data(0, EDIT_ROLE).toString();
        if ((kind == QLatin1String("new") || kind == QLatin1String("new_group")) && row->text(0).trimmed().isEmpty()) {
            QTreeWidgetItem *parent = row->parent();
            delete row;
            if (parent && parent != open && parent->childCount() == 0 && !parent->data(0, EDIT_ROLE).isValid()
                && parent->data(0, GROUP_ROLE).isValid() && !group_has_quests(parent->data(0, GROUP_ROLE).toString())) {
                delete parent;
                // The loop would meet the parent again: stop looking at a freed row.
                again = true;
                break;
            }
        } else if (kind == QLatin1String("rename") || kind == QLatin1String("rename_group")) {
            row->setData(0, EDIT_ROLE, QVariant());
            QPointer<QuestWindow> self = this;
            later([self] {
                if (self) self->refresh();
            });
        }
    }
    if (again) _editor_closed();
    else if (m_tree->topLevelItemCount() == 0) refresh();  // the message row comes back
}

void QuestWindow::commit_inline(const QString &kind, QTreeWidgetItem *row, const QString &text)
{
    QPointer<QuestWindow> self = this;  // a failure's box runs a loop of its own
    if (kind == QLatin1String("new")) {
        const QString group = row->parent() ? row->parent()->data(0, GROUP_ROLE).toString() : QString();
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
        {
            const QSignalBlocker block(m_tree);
            style_group_row(row, text, text, 0);
        }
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
        const QString old = row->data(0, GROUP_ROLE).toString();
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
