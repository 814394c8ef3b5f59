#pragma once
// One block of Markdown bounded for the view: past SHOWN_BLOCK characters text layout
// grows too slow (above all without blanks), so the block shows its beginning and its
// size.
#include <QString>

namespace claude_code {

inline constexpr qsizetype SHOWN_BLOCK = 20000;
// The Markdown shown for one chunk: the chunk, or its first `limit` characters
// (an open code fence closed, a character of two halves never split) and a line
// with its whole size.
QString shown_block(const QString &md, qsizetype limit = SHOWN_BLOCK);

}  // namespace claude_code
