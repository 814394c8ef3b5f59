#pragma once
// Claude Code's stream-json output read into Markdown: standard output cut into
// lines, each event turned into the chunk the conversation shows, the session id,
// the cost and whether the turn succeeded kept on the way.
#include "base/core/json.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

namespace claude_code {

// The one-line note of a tool call: icon, bold name and the main argument.
QString tool_line(const QString &name, const ojson &input, const QString &cwd);

// The note of a request the command line sends again (its "api_retry" event);
// each such note stands in for the one before it.
inline const QString RETRY_MARK = QStringLiteral("🔁 ");
QString retry_note(const ojson &event);
// The sentence for a key the service refused.
QString refused_key_summary();

// Items blocks cut out of an answer text.
struct ItemBlocks {
    QString text;        // the answer without the blocks
    QStringList blocks;  // each block's inside, without its fences
};
ItemBlocks cut_item_blocks(const QString &text);
// A block's registration list; none when it is not JSON.
std::optional<QVariantList> block_items(const QString &block);

// A file path from an items block as the program takes it: literally (never with
// environment variables put in), a leading "~" as the home folder, a relative path
// inside the work folder. System and device files are refused with the reason.
struct ItemPath {
    QString path;     // absolute and cleaned; empty when refused
    QString refused;  // why it is not taken, or empty
};
ItemPath item_path(const QString &raw, const QString &work_dir);

// Standard output split at line feeds. A line longer than LINE_LIMIT bytes is
// dropped as it arrives (it is counted), so no answer can take the memory.
class LineBuffer {
public:
    static constexpr qsizetype LINE_LIMIT = 32 * 1024 * 1024;
    void append(const QByteArray &bytes);
    // The next complete line without its line feed, or none.
    std::optional<QByteArray> next();
    // What follows the last line feed; the buffer is empty afterwards.
    QByteArray take_rest();
    // Lines dropped for their length since the last call.
    int take_dropped();
    // Empty, as new: the count of dropped lines too.
    void clear();

private:
    QByteArray m_buf;
    qsizetype m_pos = 0;   // start of the unread part
    qsizetype m_scan = 0;  // no line feed between m_pos and here
    bool m_skipping = false;
    int m_dropped = 0;
};

// One output line read into what it shows, apart from the conversation's state
// (session, cost, the items report), so that any thread may read it: what grows
// with the line (its UTF-8, its JSON, its text) is done here.
struct LineEvent {
    enum class Kind { Nothing, Init, Note, Answer, Result };
    Kind kind = Kind::Nothing;
    QString session;  // Init, Result: the id the event names, as it came
    QString note;     // Note: the chunk itself (a retry, a failed tool)
    // Answer: its parts in order, each a tool line or a text shown as it came
    // (tildes escaped); a text holding items blocks has them cut out beside it.
    struct Part {
        QString shown;
        ItemBlocks cut;     // blocks empty when it holds none; cut.text as the answer wrote it
        QString cut_shown;  // cut.text escaped; empty when only blanks are left
    };
    QList<Part> parts;
    // Result
    bool is_error = false;
    double cost = 0.0;
    qint64 turns = 0;
    QString error_md;  // the chunk of an error result
};
// `cwd`: the work folder tool paths are shown relative to.
LineEvent read_event(const QByteArray &line, const QString &cwd);

// The events of the turns of one conversation, a line at a time.
class StreamDecoder {
public:
    // The report of an answer's items blocks, shown after its text; none leaves
    // the blocks in the text as they came.
    using ItemReport = std::function<std::optional<QString>(const ItemBlocks &cut)>;
    ItemReport items;

    // A new turn whose tool paths are shown relative to `cwd`.
    void begin_turn(const QString &cwd);
    // One line of output: the Markdown chunk it adds, or none (blank, not JSON,
    // an event that shows nothing).
    std::optional<QString> read_line(const QByteArray &line);
    // The same for a line read already (read_event with this turn's folder).
    std::optional<QString> apply(const LineEvent &event);

    // The session to resume: the last valid id the output named.
    const QString &session_id() const { return m_session; }
    void forget_session() { m_session.clear(); }
    double total_cost() const { return m_totalCost; }
    void reset_cost() { m_totalCost = 0.0; }
    // This turn's result event came; it said no error.
    bool saw_result() const { return m_sawResult; }
    bool ok() const { return m_ok; }

private:
    QString m_cwd;
    QString m_session;
    double m_totalCost = 0.0;
    bool m_sawResult = false;
    bool m_ok = false;
};

// The chunk of a turn that ended without a result event: its standard error
// (the harmless "connectors are disabled" lines left out) as a failure, or none.
std::optional<QString> failure_chunk(const QByteArray &stderr_text, int exit_code);

}  // namespace claude_code
