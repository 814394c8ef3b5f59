#pragma once
// One stored transaction as plain fields: what the dashboard's list holds of every
// transaction (a map of named values per row cost more than the read).
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

struct TxRow {
    qint64 id = 0;
    QString date;
    QString kind;
    qint64 amount = 0;
    // A null string where the column is NULL, as the map holds no value there.
    QString category;
    QString project;
    QString memo;
    QString updated_at;

    // The row as the store's map of it (the keys tx_get gives).
    QVariantMap map() const;
};

using TxRows = QList<TxRow>;
