#pragma once
// Office packages in tests: the in-memory zips, and the check that a save left
// the other parts as they were.
#include <QtTest>
#include "zip_parts.h"

// Every part but the named ones is byte for byte as it was.
inline void same_parts_except(const Parts &before, const Parts &after, const QStringList &changed)
{
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (changed.contains(it.key())) continue;
        QVERIFY2(after.contains(it.key()), qPrintable("missing part " + it.key()));
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable("changed part " + it.key()));
    }
}
