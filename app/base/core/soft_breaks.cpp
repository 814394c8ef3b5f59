/*
 * Scans the text for an overlong run first and builds a marked copy only if one exists, carrying
 * the run length across calls.
 */
#include "base/core/soft_breaks.h"

namespace soft_breaks {

QString with_soft_breaks(const QString &text, qsizetype &runAtStart)
{
    QString out;
    qsizetype run = runAtStart;
    bool changed = false;
    const qsizetype n = text.size();
    // Only worth a copy when a run is long enough somewhere.
    for (qsizetype i = 0, r = run; i < n && !changed; ++i) {
        r = text[i].isSpace() || text[i] == MARK ? 0 : r + 1;
        changed = r > LONG_RUN;
    }
    if (!changed) {
        for (qsizetype i = 0; i < n; ++i) run = text[i].isSpace() || text[i] == MARK ? 0 : run + 1;
        runAtStart = run;
        return {};
    }
    out.reserve(n + n / EVERY + 1);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text[i];
        if (ch.isSpace() || ch == MARK) {
            // The mark goes before the 33rd character, which starts the next count at 1. Where a
            // mark is not allowed, the count keeps growing until a character permits it.
            run = 0;
        } else if (++run > EVERY && !ch.isLowSurrogate() && !ch.isMark()) {
            out += MARK;
            run = 1;
        }
        out += ch;
    }
    runAtStart = run;
    return out;
}

}  // namespace soft_breaks
