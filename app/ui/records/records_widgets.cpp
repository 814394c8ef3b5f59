/*
 * Supplies the table model behind the record list and a panel that reports its resizes. The rows
 * sit in slots, and two permutations order them: the store order, newest change first, and the
 * shown order, which sorting rearranges; reverse maps give the place of a slot in each, and an id
 * map finds the slot. A full load resets everything, while putting one row patches the same tables
 * in place so that views keep their selection. All of these tables have to agree before a change
 * is announced as finished, because views then read cells through the shown order.
 */
#include "ui/records/records_widgets.h"
#include "base/core/defaults.h"
#include "ui/theme/theme.h"
#include <QColor>
#include <QResizeEvent>
#include <algorithm>

namespace {
// Stands in for a status or priority that has no colour of its own.
const QString NO_COLOR = QStringLiteral("#4A5568");
}

RecordsModel::RecordsModel(QObject *parent) : QAbstractTableModel(parent) {}

// Turns a stored record into ready cell texts and colours, so painting only reads them. The caller
// keeps the lookups across a batch, and the category table is filled on the first call alone.
RecordsModel::Row RecordsModel::make_row(const RecordListRow &r, const QMap<qint64, QVariantMap> &templates,
                                         Lookups &seen)
{
    if (seen.cats.isEmpty() && !templates.isEmpty())
        for (auto t = templates.constBegin(); t != templates.constEnd(); ++t)
            seen.cats.insert(t.key(),
                             {t->value("name").toString(), defaults::category_color(t->value("color").toString())});
    static const std::pair<QString, QString> none{QStringLiteral("-"), QString()};
    // Returns the cache's own key rather than the argument, so rows with an equal status share one
    // string buffer.
    auto shared = [](QHash<QString, QString> &cache, const QString &key, QString (*color)(const QString &)) {
        auto it = cache.constFind(key);
        if (it == cache.constEnd()) it = cache.insert(key, color(key));
        return std::pair<QString, QString>{it.key(), it.value()};
    };
    static const QString untitled = QStringLiteral("(제목 없음)");
    Row row;
    row.id = r.id;
    // A template id of 0, or one no longer among the templates, gives the category "-" without a
    // colour.
    const auto t = r.template_id ? seen.cats.constFind(r.template_id) : seen.cats.constEnd();
    const auto &cat = t != seen.cats.constEnd() ? *t : none;
    row.cells[ColCategory] = cat.first;
    row.colors[ColCategory] = cat.second;
    row.cells[ColTitle] = r.title.isEmpty() ? untitled : r.title;
    row.what = r.what;
    std::tie(row.cells[ColStatus], row.colors[ColStatus]) = shared(seen.status, r.status, defaults::status_color);
    std::tie(row.cells[ColPriority], row.colors[ColPriority]) =
        shared(seen.priority, r.priority, defaults::priority_color);
    // Drops the first two characters, so a text starting "2024-" shows as "24-"; the uncut text is
    // kept for ordering.
    row.cells[ColUpdated] = r.updated_at.mid(2);
    row.updated = r.updated_at;
    return row;
}

// Expects the records already in the order store_before() defines, since slot i simply becomes
// store position i. The shown order restarts as the store order, so a chosen sort column has to be
// applied again through sort() before put_row() can search by it.
void RecordsModel::set_rows(const QVector<RecordListRow> &records, const QMap<qint64, QVariantMap> &templates)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(records.size());
    // Few distinct categories, statuses and priorities: look each up once and share the texts.
    Lookups seen;
    for (const RecordListRow &r : records) m_rows.append(make_row(r, templates, seen));
    m_store.resize(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) m_store[i] = i;
    m_order = m_store;
    m_byId.clear();
    m_byId.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) m_byId.insert(m_rows[i].id, i);
    reindex();
    endResetModel();
}

// Newest change first, and for equal times the higher id first: of ids 7 and 9 saved at the same
// moment, 9 comes first.
bool RecordsModel::store_before(int a, int b) const
{
    const int c = QString::compare(m_rows[a].updated, m_rows[b].updated, Qt::CaseSensitive);
    if (c != 0) return c > 0;
    return m_rows[a].id > m_rows[b].id;
}

bool RecordsModel::shown_before(int a, int b) const
{
    if (m_sortColumn >= 0) {
        const int c = QString::compare(m_rows[a].cells[m_sortColumn], m_rows[b].cells[m_sortColumn], Qt::CaseSensitive);
        if (c != 0) return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
    }
    // Ties keep the store order in both sort directions, matching the stable sorts in sort().
    return m_storePos[a] < m_storePos[b];
}

// Brings one record up to date without a reset. An empty row removes the id, an unknown id is
// inserted, and a known one is updated where it stands or moved. The binary searches need both
// orders already sorted by their comparison.
void RecordsModel::put_row(qint64 id, const std::optional<RecordListRow> &row,
                           const QMap<qint64, QVariantMap> &templates)
{
    const auto found = m_byId.constFind(id);
    const int slot = found == m_byId.constEnd() ? -1 : *found;
    if (slot < 0 && !row) return;
    if (slot >= 0 && !row) {
        // Saved out of the filter: the row leaves, as a full reading would leave it out.
        const int shown = m_pos[slot];
        const int stored = m_storePos[slot];
        beginRemoveRows({}, shown, shown);
        m_order.remove(shown);
        m_store.remove(stored);
        m_byId.remove(id);
        // The slot is emptied, not erased, because the other tables refer to rows by slot number
        // and erasing would shift them.
        m_rows[slot] = Row();
        reindex(stored, int(m_store.size()) - 1, shown, int(m_order.size()) - 1);
        endRemoveRows();
        return;
    }
    Lookups seen;
    Row made = make_row(*row, templates, seen);
    int at = slot;
    int from = -1;  // its shown row before, or none for a new one
    int storedFrom = 0;
    if (at < 0) {
        at = int(m_rows.size());
        m_rows.append(std::move(made));
        m_storePos.append(-1);
        m_pos.append(-1);
        m_byId.insert(id, at);
        // With five rows stored and the new one landing at 0, positions 0 to 5 get renumbered,
        // which covers every row pushed down.
        storedFrom = int(m_store.size());  // as if it stood last
    } else {
        from = m_pos[at];
        storedFrom = m_storePos[at];
        // Taken out of both orders before its contents change; left in, the row could stand out of
        // order and mislead the searches below.
        m_store.remove(storedFrom);
        m_order.remove(from);
        m_rows[at] = std::move(made);
    }
    const int s =
        int(std::lower_bound(m_store.begin(), m_store.end(), at, [this](int x, int y) { return store_before(x, y); })
            - m_store.begin());
    m_store.insert(s, at);
    // Only the rows between its old and new place moved; the shown order's tie-break
    // reads these store positions below.
    reindex(std::min(s, storedFrom), std::max(s, storedFrom), 0, -1);
    const int to =
        int(std::lower_bound(m_order.begin(), m_order.end(), at, [this](int x, int y) { return shown_before(x, y); })
            - m_order.begin());
    if (from < 0) {
        beginInsertRows({}, to, to);
        m_order.insert(to, at);
        reindex(0, -1, to, int(m_order.size()) - 1);
        endInsertRows();
    } else if (to == from) {
        // Same place, so only the cells are announced; beginMoveRows() refuses a move onto itself.
        m_order.insert(to, at);
        emit dataChanged(index(to, 0), index(to, ColumnCount - 1));
    } else {
        // Moved, so that the view keeps its selection on it.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        // Qt counts the destination before the row is lifted out: moving from row 1 to row 3 is
        // announced as 4, moving from 3 to 1 as 1.
        m_order.insert(to, at);
        reindex(0, -1, std::min(from, to), std::max(from, to));
        endMoveRows();
    }
}

// Both ranges include their last position, and a last below the first, as in 0 and -1, leaves that
// table untouched.
void RecordsModel::reindex(int storeFirst, int storeLast, int shownFirst, int shownLast)
{
    for (int i = storeFirst; i <= storeLast; ++i) m_storePos[m_store[i]] = i;
    for (int i = shownFirst; i <= shownLast; ++i) m_pos[m_order[i]] = i;
}

// Emptied slots occur in neither order, so their entries go stale, but no id leads to them any
// more.
void RecordsModel::reindex()
{
    m_storePos.resize(m_rows.size());
    m_pos.resize(m_rows.size());
    for (int i = 0; i < m_store.size(); ++i) m_storePos[m_store[i]] = i;
    for (int shown = 0; shown < m_order.size(); ++shown) m_pos[m_order[shown]] = shown;
}

int RecordsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_order.size()); }
int RecordsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant RecordsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_order.size()) return {};
    const Row &r = m_rows[m_order[index.row()]];
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole: return r.cells[col];
    case IdRole: return r.id;
    case Qt::ToolTipRole:
        // Tool tips guess rich text; record text is always shown as typed.
        if (col == ColCategory && !r.cells[col].isEmpty())  // the full name of an elided one
            return QString(QStringLiteral("<p>") + r.cells[col].toHtmlEscaped() + QStringLiteral("</p>"));
        // Of the remaining columns only the title has a tip, and it shows the record's longer text
        // with its line breaks kept.
        if (col != ColTitle || r.what.isEmpty()) return {};
        return QString(QStringLiteral("<p style='white-space:pre-wrap'>") + r.what.toHtmlEscaped()
                       + QStringLiteral("</p>"));
    case Qt::ForegroundRole:
        // The fixed colours, or in a theme where one falls below 3 : 1 on the rows, a shade
        // of its hue that reads; asked at paint time, so a theme switch repaints them right.
        if (col == ColCategory && !r.colors[col].isEmpty()) return theme::readable_in_list(QColor(r.colors[col]));
        // Unlike a category, which without a colour falls back to the view's own text colour,
        // these two always get one.
        if (col == ColStatus || col == ColPriority)
            return theme::readable_in_list(QColor(r.colors[col].isEmpty() ? NO_COLOR : r.colors[col]));
        return {};
    default: return {};
    }
}

QVariant RecordsModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QStringList heads = {QStringLiteral("분류"), QStringLiteral("제목"), QStringLiteral("상태"),
                                      QStringLiteral("우선"), QStringLiteral("수정일")};
    return heads.value(section);
}

void RecordsModel::sort(int column, Qt::SortOrder order)
{
    // A column outside the table, such as -1, leaves the present order and sort column alone.
    if (column < 0 || column >= ColumnCount) return;
    m_sortColumn = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the announcement, since views may create persistent indexes in response to it.
    // Ids are noted because row numbers lose their meaning once the order changes.
    const QModelIndexList before = persistentIndexList();
    QVector<qint64> ids;
    ids.reserve(before.size());
    for (const QModelIndex &i : before) ids << m_rows[m_order[i.row()]].id;

    // Starting from the store order rather than the last shown one keeps ties independent of
    // earlier sorts.
    m_order = m_store;
    // Character codes, case-sensitive: QString::compare without locale.
    if (order == Qt::AscendingOrder)
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            return QString::compare(m_rows[a].cells[column], m_rows[b].cells[column], Qt::CaseSensitive) < 0;
        });
    else
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            return QString::compare(m_rows[a].cells[column], m_rows[b].cells[column], Qt::CaseSensitive) > 0;
        });
    reindex();

    QModelIndexList after;
    after.reserve(before.size());
    for (int k = 0; k < before.size(); ++k) after << index(m_pos[m_byId.value(ids[k])], before[k].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Gives 0 for a row outside the list, so callers can pass -1 for no selection.
qint64 RecordsModel::id_at(int row) const { return row >= 0 && row < m_order.size() ? m_rows[m_order[row]].id : 0; }

// The shown row, which changes with sorting, or -1 when the id is not listed.
int RecordsModel::row_of(qint64 id) const
{
    auto it = m_byId.constFind(id);
    return it == m_byId.constEnd() ? -1 : m_pos[*it];
}

void EditPanel::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    // Called after the base class has handled the event; the callback is optional.
    if (on_resize) on_resize();
}
