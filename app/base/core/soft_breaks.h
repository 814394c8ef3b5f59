#pragma once
// A line breaks only where a word may end. In a run of thousands of characters
// without one (minified JSON, a hash, base64) a text layout tries the whole rest
// of the run for every line it makes, which takes minutes for a few megabytes.
#include <QString>

namespace soft_breaks {
// The zero-width space put into long runs; a copy leaves it out again.
inline constexpr QChar MARK(0x200B);
// A run longer than this gets marks.
inline constexpr qsizetype LONG_RUN = 200;
// Where the marks go inside such a run.
inline constexpr qsizetype EVERY = 32;

// `text` with a mark every EVERY characters of each run past LONG_RUN, never
// inside a surrogate pair or before a combining mark; empty when nothing needs one.
// `runAtStart` is the run carried in from the text before and leaves as the run at the end.
QString with_soft_breaks(const QString &text, qsizetype &runAtStart);
}  // namespace soft_breaks
