#pragma once
// One stored event as plain fields: what a reader of every event holds, read once
// and shared (a map of named values per row cost six times the bare read). A reader
// that needs the map form (the model, an edit) asks for the rows it needs with map().
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantMap>

struct EventRow {
    qint64 id = 0;
    QString date;
    double start = 9.0;
    double end = 10.0;
    bool all_day = false;
    QString title;
    QString kind;  // "work" when stored empty
    QString place;
    QString rep;  // "none" when stored empty
    QString skip;
    QString until;

    // The value a map of the same row holds under `key`; invalid for any other key.
    QVariant value(QStringView key) const;
    QVariant value(const char *key) const { return value(QString::fromLatin1(key)); }
    // The row as the store's map of it (the keys ev_get gives).
    QVariantMap map() const;
    friend bool operator==(const EventRow &, const EventRow &) = default;
};

using EventRows = QList<EventRow>;

// Every row's map, in order.
QList<QVariantMap> event_maps(const EventRows &rows);
