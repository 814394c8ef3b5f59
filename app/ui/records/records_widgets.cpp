#include "ui/records/records_widgets.h"
#include "base/core/defaults.h"
#include "ui/theme/theme.h"
#include <QColor>
#include <QResizeEvent>
#include <algorithm>

namespace {
const QString NO_COLOR = QStringLiteral("#4A5568");
}

RecordsModel::RecordsModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordsModel::set_rows(const QVector<RecordListRow> &records, const QMap<qint64, QVariantMap> &templates)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(records.size());
    // Few distinct categories, statuses and priorities: look each up once and share the texts.
    QHash<qint64, std::pair<QString, QString>> cats;
    for (auto t = templates.constBegin(); t != templates.constEnd(); ++t)
        cats.insert(t.key(), {t->value("name").toString(), defaults::category_color(t->value("color").toString())});
    const std::pair<QString, QString> none{QStringLiteral("-"), QString()};
    QHash<QString, QString> statusColor, priorityColor;
    auto shared = [](QHash<QString, QString> &cache, const QString &key, QString (*color)(const QString &)) {
        auto it = cache.constFind(key);
        if (it == cache.constEnd()) it = cache.insert(key, color(key));
        return std::pair<QString, QString>{it.key(), it.value()};
    };
    const QString untitled = QStringLiteral("(제목 없음)");
    for (const RecordListRow &r : records) {
        Row row;
        row.id = r.id;
        const auto t = r.template_id ? cats.constFind(r.template_id) : cats.constEnd();
        const auto &cat = t != cats.constEnd() ? *t : none;
        row.cells[ColCategory] = cat.first;
        row.colors[ColCategory] = cat.second;
        row.cells[ColTitle] = r.title.isEmpty() ? untitled : r.title;
        row.what = r.what;
        std::tie(row.cells[ColStatus], row.colors[ColStatus]) = shared(statusColor, r.status, defaults::status_color);
        std::tie(row.cells[ColPriority], row.colors[ColPriority]) =
            shared(priorityColor, r.priority, defaults::priority_color);
        row.cells[ColUpdated] = r.updated_at.mid(2);
        m_rows.append(std::move(row));
    }
    m_order.resize(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) m_order[i] = i;
    m_byId.clear();
    m_byId.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) m_byId.insert(m_rows[i].id, i);
    reindex();
    endResetModel();
}

void RecordsModel::reindex()
{
    m_pos.resize(m_rows.size());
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
        if (col != ColTitle || r.what.isEmpty()) return {};
        return QString(QStringLiteral("<p style='white-space:pre-wrap'>") + r.what.toHtmlEscaped()
                       + QStringLiteral("</p>"));
    case Qt::ForegroundRole:
        // The fixed colours, or in a theme where one falls below 3 : 1 on the rows, a shade
        // of its hue that reads; asked at paint time, so a theme switch repaints them right.
        if (col == ColCategory && !r.colors[col].isEmpty()) return theme::readable_in_list(QColor(r.colors[col]));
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
    if (column < 0 || column >= ColumnCount) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QVector<qint64> ids;
    ids.reserve(before.size());
    for (const QModelIndex &i : before) ids << m_rows[m_order[i.row()]].id;

    for (int i = 0; i < m_rows.size(); ++i) m_order[i] = i;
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

qint64 RecordsModel::id_at(int row) const { return row >= 0 && row < m_order.size() ? m_rows[m_order[row]].id : 0; }

int RecordsModel::row_of(qint64 id) const
{
    auto it = m_byId.constFind(id);
    return it == m_byId.constEnd() ? -1 : m_pos[*it];
}

void EditPanel::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    if (on_resize) on_resize();
}
