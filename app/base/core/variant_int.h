#pragma once
// Whether a value holds an integer, of whichever width Qt gave it: the store hands
// back 64-bit values, JSON and the models smaller ones, and all of them are ids,
// counts or money alike.
#include <QMetaType>
#include <QVariant>

inline bool holds_integer(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
    }
}
