#pragma once
// Widgets of the records page: the list model over the record rows and the edit panel
// that reports its resizes (the toolbar folds by width).
#include "base/store/db.h"
#include <QAbstractTableModel>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QMap>
#include <QVariantMap>
#include <QVector>
#include <functional>
#include <optional>

// One row per record, prepared once per refresh so painting and sorting stay cheap
// with tens of thousands of records.
class RecordsModel : public QAbstractTableModel {
public:
    static constexpr int IdRole = Qt::UserRole + 1;
    enum Column { ColCategory, ColTitle, ColStatus, ColPriority, ColUpdated, ColumnCount };

    explicit RecordsModel(QObject *parent = nullptr);

    // `templates` by id: name and color. Rows come in the store's order.
    void set_rows(const QVector<RecordListRow> &records, const QMap<qint64, QVariantMap> &templates);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    // Always sorts from the store's order, stably, so equal keys keep that order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // One record saved or gone: its row alone is changed, taken out or put in where the
    // store's order and the last sort place it, as a full reading would. A row that
    // stays where it stood keeps its selection; one that moves is moved, not replaced.
    void put_row(qint64 id, const std::optional<RecordListRow> &row, const QMap<qint64, QVariantMap> &templates);

    qint64 id_at(int row) const;
    int row_of(qint64 id) const;  // -1 when not listed

private:
    struct Row {
        qint64 id = 0;
        QString cells[ColumnCount];
        QString colors[ColumnCount];
        QString what;     // tool tip text, escaped when asked for
        QString updated;  // as stored, for the store's order
    };
    struct Lookups {
        QHash<qint64, std::pair<QString, QString>> cats;
        QHash<QString, QString> status, priority;
    };
    static Row make_row(const RecordListRow &r, const QMap<qint64, QVariantMap> &templates, Lookups &seen);
    // The store's order: newest change first, then the higher id.
    bool store_before(int a, int b) const;
    // The shown order: the sort column's text, then the store's order (a stable sort).
    bool shown_before(int a, int b) const;
    void reindex();
    // Only the store positions `storeFirst`…`storeLast` and shown rows `shownFirst`…`shownLast`.
    void reindex(int storeFirst, int storeLast, int shownFirst, int shownLast);
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // Rows keep their slot while listed, so a save touches no other row's index; a slot
    // left by a record saved out of the list stays empty until the next full reading.
    QVector<Row> m_rows;
    QVector<int> m_store;       // store order: slots
    QVector<int> m_storePos;    // slot → index in m_store
    QVector<int> m_order;       // shown order: slots
    QVector<int> m_pos;         // slot → shown row
    QHash<qint64, int> m_byId;  // id → slot
};

class EditPanel : public QFrame {
public:
    using QFrame::QFrame;
    std::function<void()> on_resize;

protected:
    void resizeEvent(QResizeEvent *e) override;
};
