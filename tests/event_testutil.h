#pragma once
// An event as the store hands it to the schedule's rules, and a moment written as text.
#include <QDateTime>
#include <QString>
#include <QVariantMap>

inline QVariantMap ev(const QString &date, double start, double end, const QString &title,
                      const QString &rep = QStringLiteral("none"), const QString &place = {})
{
    return {{"date", date}, {"start", start}, {"end", end}, {"title", title}, {"rep", rep}, {"place", place}};
}

// "yyyy-MM-dd HH:mm", or with seconds.
inline QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, text.size() > 16 ? "yyyy-MM-dd HH:mm:ss" : "yyyy-MM-dd HH:mm");
}
