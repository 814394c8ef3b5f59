#pragma once
// Widgets of the records page: the list model over the record rows and the edit panel
// that reports its resizes (the toolbar folds by width).
#include "base/store/db.h"
#include <QAbstractTableModel>
#include <QFrame>
#include <QList>
#include <QMap>
#include <QVariantMap>
#include <QVector>
#include <functional>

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

    qint64 id_at(int row) const;
    int row_of(qint64 id) const;  // -1 when not listed

private:
    struct Row {
        qint64 id = 0;
        QString cells[ColumnCount];
        QString colors[ColumnCount];
        QString what;  // tool tip text, escaped when asked for
    };
    QVector<Row> m_rows;        // store order
    QVector<int> m_order;       // shown order: indexes into m_rows
    QHash<qint64, int> m_byId;  // id → index into m_rows
    QVector<int> m_pos;         // index into m_rows → shown row
    void reindex();
};

class EditPanel : public QFrame {
public:
    using QFrame::QFrame;
    std::function<void()> on_resize;

protected:
    void resizeEvent(QResizeEvent *e) override;
};
