/*
 * Reads the items of one kind from the store, narrows them by the search text and shows them as
 * slots in a grid. refresh() fills m_rows and, at matching positions, the search texts in m_hay;
 * apply_search() turns these into m_kept, the positions of the rows that match, and the grid
 * builds its slots through that list. Adding, editing, deleting and attaching write to the store
 * first and then call refresh(), so the view follows what was stored. Hiding the panel drops rows
 * and slots, and the next showing reads them again.
 */
#include "ui/world/item_window.h"
#include "ui/common/clear_button.h"
#include "ui/common/plain_label.h"
#include "base/store/db.h"
#include "base/world/world_tables.h"
#include "base/world/entity_payload.h"
#include "base/core/errors.h"
#include "base/world/file_items.h"
#include "ui/common/hub.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "ui/world/cash_bar.h"
#include "ui/world/item_dialog.h"
#include "ui/world/item_slot.h"
#include "ui/world/panel_kit.h"
#include "ui/world/virtual_grid.h"

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString ITEMS = QStringLiteral("wm_items");

// Web links and entries without a local path are left out. An empty list, also given for null
// data, makes the drag and drop handlers refuse.
QStringList local_paths(const QMimeData *data)
{
    QStringList out;
    if (!data) return out;
    for (const QUrl &u : data->urls())
        if (u.isLocalFile() && !u.toLocalFile().isEmpty()) out << u.toLocalFile();
    return out;
}

}  // namespace

constexpr int SEARCH_PAUSE_MS = 150;

// The division drops the remainder and one more row is added, so at least one empty slot follows
// the last item: 26 items give 24 + 4 = 28 slots, 28 give 32. Up to 23 items the minimum of 24
// holds.
int ItemWindow::slot_count(int k) { return std::max(MIN_SLOTS, (k / COLS) * COLS + COLS); }

ItemWindow::ItemWindow(Database &db_, WindowManager *manager, Hub &hub_, QWidget *parent)
    : WorldPanel(QStringLiteral("아이템"), QStringLiteral("I"), db_, manager, hub_, parent)
{
    resize(350, 540);
    setMinimumSize(260, 300);
    setAcceptDrops(true);

    QStringList labels;
    for (const ItemKind &k : ITEM_KINDS) labels << k.ko;
    // The callback may use m_scroll, which is created further down, because it runs on a click,
    // after the constructor.
    TabsRow tabs = _tabs_row(labels, [this](int id) {
        m_kindIndex = id;
        refresh();
        m_scroll->verticalScrollBar()->setValue(0);
    });
    m_tabs = tabs.group;
    // setChecked() does not emit idClicked, so marking the first tab reads nothing from the store.
    m_tabs->button(0)->setChecked(true);
    body_layout->addLayout(tabs.layout);

    m_search = new QLineEdit(body);
    m_search->setObjectName(QStringLiteral("GameSearch"));
    m_search->setPlaceholderText(QStringLiteral("🔍 아이템 검색"));
    clear_button::on_text(m_search);
    // The search filters once the typing pauses, not at every key.
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(SEARCH_PAUSE_MS);
    connect(m_searchTimer, &QTimer::timeout, this, [this] {
        apply_search();
        m_scroll->verticalScrollBar()->setValue(0);
    });
    // Starting a running timer begins its interval anew, so keys less than 150 ms apart lead to
    // one filtering after the last of them.
    connect(m_search, &QLineEdit::textChanged, m_searchTimer, qOverload<>(&QTimer::start));
    body_layout->addWidget(m_search);

    m_scroll = new QScrollArea(body);
    m_scroll->setObjectName(QStringLiteral("GameScroll"));
    m_scroll->setFocusPolicy(Qt::ClickFocus);  // Tab goes to the slots, the view follows
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    // Only the slots in and near the view are widgets.
    m_grid = new VirtualGrid(m_scroll, COLS, 68, 72, [this](int i, QWidget *parent) {
        // i counts shown items, not rows: shown_item() goes through m_kept. Positions past the
        // kept items become empty slots. The optional holds a copy of the row, not a pointer into
        // m_rows.
        return new ItemSlot(i < m_kept.size() ? std::optional<QVariantMap>(shown_item(i)) : std::nullopt, this,
                            parent);
    });
    m_grid->setObjectName(QStringLiteral("GameGrid"));
    m_grid->set_tab_anchor(m_search);
    m_scroll->setWidget(m_grid);
    body_layout->addWidget(m_scroll, 1);

    auto *row = new QHBoxLayout;
    m_count = plain_label({}, QStringLiteral("GameInfo"), body);
    row->addWidget(m_count, 1);
    m_attach = _game_button(QStringLiteral("📎 첨부"), [this] { open_attach_menu(); });
    row->addWidget(m_attach);
    row->addWidget(_game_button(
        QStringLiteral("+ 추가"), [this] { add_item(); }, true));
    body_layout->addLayout(row);

    cash = new CashBar(this);
    body_layout->addWidget(cash);
    m_hint = _hint_label(QString());
    body_layout->addWidget(m_hint);
    // The store is read when the panel is shown, not while it is built hidden.
}

QString ItemWindow::kind() const { return ITEM_KINDS.at(m_kindIndex).key; }

// Moves the index and the checked tab together but reads nothing, so callers follow it with
// refresh(). A key that is not in ITEM_KINDS leaves the selection alone.
void ItemWindow::_select_kind(const QString &k)
{
    for (int i = 0; i < ITEM_KINDS.size(); ++i) {
        if (ITEM_KINDS.at(i).key != k) continue;
        m_kindIndex = i;
        if (QAbstractButton *b = m_tabs->button(i)) b->setChecked(true);
    }
}

void ItemWindow::refresh()
{
    const ItemKind &k = ITEM_KINDS.at(m_kindIndex);
    m_rows = db.wm_list(ITEMS, {{"kind", k.key}});
    // m_hay stays parallel to m_rows: entry i is the lower-cased text of row i. Folding the case
    // here leaves a search with just its own text to fold.
    m_hay.clear();
    m_hay.reserve(m_rows.size());
    for (const QVariantMap &it : std::as_const(m_rows))
        m_hay << (row_text(it, "name") + row_text(it, "value") + row_text(it, "description") + row_text(it, "path"))
                     .toLower();
    // The total counts the three kinds only: every row less the few of the old kinds.
    m_total = db.row_count(ITEMS);
    for (const ItemKind &old : LEGACY_ITEM_KINDS) m_total -= db.wm_list(ITEMS, {{"kind", old.key}}).size();
    m_loaded = true;

    const bool what = k.key == QLatin1String("what");
    m_attach->setVisible(what);
    m_hint->setText(
        what ? QStringLiteral("탐색기에서 파일·폴더를 이 창으로 끌어오면 첨부됩니다 · 우클릭: 열기")
             : QStringLiteral("드래그해서 5W2H 표에 놓으세요 · 더블클릭/Enter: 바로 넣기 · F2 수정 · Del 삭제"));
    // m_kept holds positions in the former rows until this call, so it has to follow the read
    // before the grid builds slots again.
    apply_search();
    cash->refresh();
}

// Keeps the positions of the rows whose text contains the needle, in list order. With rows A, B, C
// and matches in A and C, m_kept is 0, 2 and slot 1 shows C. Blank text keeps every row.
void ItemWindow::apply_search()
{
    // Drops a pending pause, which would otherwise filter the same text a second time.
    m_searchTimer->stop();
    const QString needle = m_search->text().trimmed().toLower();
    m_kept.clear();
    for (int i = 0; i < m_hay.size(); ++i)
        if (needle.isEmpty() || m_hay.at(i).contains(needle)) m_kept << i;
    const int kept = int(m_kept.size());
    m_grid->reset(slot_count(kept), [kept](int i) { return i < kept; });
    const ItemKind &k = ITEM_KINDS.at(m_kindIndex);
    m_count->setText(QStringLiteral("%1 %2  %3개 · 전체 %4개").arg(k.icon, k.ko).arg(kept).arg(m_total));
}

void ItemWindow::showEvent(QShowEvent *e)
{
    WorldPanel::showEvent(e);
    if (!m_loaded) refresh();
}

void ItemWindow::hideEvent(QHideEvent *e)
{
    WorldPanel::hideEvent(e);
    // A closed panel frees its slots and what it read; the next opening reads again.
    m_grid->clear();
    // The rows go after the grid is cleared, since its slot factory reaches them through m_kept.
    // Resetting m_loaded below makes showEvent() read again.
    m_rows = {};
    m_hay = {};
    m_kept = {};
    m_loaded = false;
}

void ItemWindow::open_attach_menu()
{
    QPointer<ItemWindow> self = this;
    QMenu menu(this);
    QAction *files = menu.addAction(QStringLiteral("파일 선택…"));
    QAction *folder = menu.addAction(QStringLiteral("폴더 선택…"));
    QAction *picked = menu.exec(m_attach->mapToGlobal(QPoint(0, m_attach->height())));
    // The menu runs its own event loop: the window may be gone afterwards, and a dismissed menu
    // returns null.
    if (!self || !picked) return;
    QStringList paths;
    if (picked == files) {
        paths = prompts().open_files(this, QStringLiteral("파일 첨부"), QString(), QString(), true);
    } else if (picked == folder) {
        const QString dir = prompts().pick_folder(this, QStringLiteral("폴더 첨부"), QString());
        if (!dir.isEmpty()) paths << dir;
    }
    // As a drop does: a failure is told here, not past the menu's slot.
    if (self)
        run_or_tell(this, QStringLiteral("첨부"), QStringLiteral("첨부하지 못했습니다. 아무 파일도 첨부되지 않았습니다."), [&] { add_paths(paths); });
}

// Drops paths already held, describes the rest, saves them in one transaction and turns to their
// tab. Exceptions of the store pass through to the caller.
void ItemWindow::add_paths(const QStringList &paths)
{
    if (paths.isEmpty()) return;
    QSet<QString> keys;
    // No kind filter: a path held by an item of another kind counts as held too.
    for (const QVariantMap &it : db.wm_list(ITEMS))
        if (!row_text(it, "path").isEmpty()) keys.insert(path_key(row_text(it, "path")));
    // A path twice in one call counts as held the second time.
    QStringList todo;
    int skipped = 0;
    for (const QString &raw : paths) {
        const QString p = normalize_path(raw);
        const QString key = path_key(p);
        if (keys.contains(key)) {
            ++skipped;
            continue;
        }
        keys.insert(key);
        todo << p;
    }
    const QPointer<ItemWindow> self(this);
    const QList<PathSummary> sums = describe_paths(todo, describe);
    if (!self) return;
    int added = 0;
    {
        // Every file of one attach or not one: a refused write leaves nothing to attach twice.
        Transaction t(db);
        for (const QString &p : todo) {
            const PathSummary &sum = sums.at(added);
            db.wm_save(ITEMS, {{"kind", QStringLiteral("what")},
                               {"name", path_display_name(p)},
                               {"icon", sum.icon},
                               {"value", sum.text},
                               {"description", QString()},
                               {"path", p}});
            ++added;
        }
        t.commit();
    }
    _select_kind(QStringLiteral("what"));
    refresh();
    QString msg = QStringLiteral("%1개 첨부했습니다").arg(added);
    if (skipped) msg += QStringLiteral(" (이미 있는 %1개 제외)").arg(skipped);
    hub.show_status(msg, 4000);
}

void ItemWindow::add_item()
{
    QPointer<ItemWindow> self = this;
    ItemDialog dlg({{"kind", kind()}}, this);
    if (prompts().exec(dlg) != QDialog::Accepted || !self) return;
    if (!run_or_tell(this, QStringLiteral("인벤토리"), QStringLiteral("항목을 저장하지 못했습니다."),
                     [&] { db.wm_save(ITEMS, dlg.item); }))
        return;
    // The kind is taken from the saved item, so a kind changed in the dialog opens the tab where
    // the item now is.
    _select_kind(row_text(dlg.item, "kind"));
    refresh();
}

// Unlike add_item() it leaves the tab where it is, so an item saved under another kind drops out
// of the view.
void ItemWindow::edit_item(const QVariantMap &item)
{
    QPointer<ItemWindow> self = this;
    ItemDialog dlg(item, this);
    if (prompts().exec(dlg) != QDialog::Accepted || !self) return;
    if (!run_or_tell(this, QStringLiteral("인벤토리"), QStringLiteral("항목을 저장하지 못했습니다."),
                     [&] { db.wm_save(ITEMS, dlg.item); }))
        return;
    refresh();
}

void ItemWindow::delete_item(const QVariantMap &item)
{
    QString text = QStringLiteral("'%1'을(를) 삭제할까요?").arg(row_text(item, "name"));
    if (!row_text(item, "path").isEmpty())
        text += QStringLiteral("\n(인벤토리에서만 빠지고, 실제 파일/폴더는 삭제되지 않습니다)");
    if (!prompts().confirm(this, QMessageBox::Question, QStringLiteral("삭제"), text)) return;
    if (!run_or_tell(this, QStringLiteral("인벤토리"), QStringLiteral("항목을 삭제하지 못했습니다."),
                     [&] { db.wm_delete(ITEMS, item.value(QStringLiteral("id")).toLongLong()); }))
        return;
    refresh();
    // Reached after a successful delete. The full row is handed on, since the undo writes it back
    // from there and not from the store.
    _offer_restore(this, ITEMS, item);
}

void ItemWindow::dragEnterEvent(QDragEnterEvent *e)
{
    if (!local_paths(e->mimeData()).isEmpty()) e->acceptProposedAction();
    else e->ignore();
}

void ItemWindow::dragMoveEvent(QDragMoveEvent *e)
{
    if (!local_paths(e->mimeData()).isEmpty()) e->acceptProposedAction();
    else e->ignore();
}

void ItemWindow::dropEvent(QDropEvent *e)
{
    const QStringList paths = local_paths(e->mimeData());
    if (paths.isEmpty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // Errors of the store stop here: an exception must not cross the drop event.
    try {
        add_paths(paths);
    } catch (const std::exception &ex) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("첨부"),
                         QStringLiteral("첨부하지 못했습니다. 아무 파일도 첨부되지 않았습니다.\n") + error_text(ex));
    }
}
