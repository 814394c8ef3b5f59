/*
 * Turns the line-by-line JSON output of Claude Code into Markdown chunks to show. LineBuffer
 * collects bytes and hands out whole lines, read_event() parses a line into a LineEvent without
 * touching the decoder, and StreamDecoder::apply() then updates the session, cost and outcome and
 * returns the text, if there is any. Work that changes state or calls the items callback therefore
 * stays in apply(). begin_turn() must come before a turn's lines, as it sets the folder that paths
 * are shortened against and resets the outcome. Item blocks are cut from answers here, and
 * separate functions parse them and check their paths.
 */
#include "base/workspace/claude_stream.h"
#include "base/agents/agents.h"
#include "base/workspace/claude_command.h"
#include "base/world/file_items.h"
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <utility>

namespace claude_code {

namespace {

// The member when `o` is an object that has it, else a null value.
const ojson &member(const ojson &o, const char *key)
{
    // Static because a reference to it is returned. Getting a null rather than an error lets calls
    // nest: member(member(ev, "message"), "content") is null when either level is missing. A found
    // member is a reference into `o` and lives no longer than it.
    static const ojson none;
    if (!o.is_object()) return none;
    const auto it = o.find(key);
    return it != o.end() ? *it : none;
}

bool is_true(const ojson &o, const char *key)
{
    const ojson &v = member(o, key);
    return v.is_boolean() && v.get<bool>();
}

QString number3(double v) { return QString::number(v, 'f', 3); }

// A missing or non-numeric member gives 0, which retry_note() reads as "no status given".
int int_member(const ojson &o, const char *key)
{
    const ojson &v = member(o, key);
    return v.is_number() ? int(v.get<double>()) : 0;
}

// The service refused the key Claude Code sent (the event's status or kind says so).
bool key_refused(const ojson &ev)
{
    return int_member(ev, "api_error_status") == 401
           || agents::text_member(ev, "api_error_type") == QLatin1String("authentication_error")
           || agents::text_member(ev, "error") == QLatin1String("authentication_failed");
}

}  // namespace

// The first of the two variables that is set is named, and only its name goes into the message,
// not its value. With neither set, the text points to the settings or a new login.
QString refused_key_summary()
{
    // Name the key where the program can see it; the command line may also take
    // one from its own settings or login.
    for (const char *name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN"})
        if (!qEnvironmentVariable(name).isEmpty())
            return QStringLiteral("AI 서비스가 Claude Code의 API 키(환경 변수 %1)를 거부했습니다 (코드 401). 키가 "
                                  "맞는지, 만료되거나 폐기되지 않았는지 확인한 뒤 다시 시도하세요.")
                .arg(QString::fromLatin1(name));
    return QStringLiteral("AI 서비스가 Claude Code의 API 키를 거부했습니다 (코드 401). Claude Code 설정의 키가 "
                          "맞는지 확인하거나, 터미널에서 claude 를 실행해 다시 로그인한 뒤 다시 시도하세요.");
}

QString retry_note(const ojson &ev)
{
    // The tests run from special to general: 503 counts as a passing outage, 404 is shown with its
    // code, and 0, where the event gave no status, reads as a failed connection.
    const int status = int_member(ev, "error_status");
    QString why;
    if (status == 401 || agents::text_member(ev, "error") == QLatin1String("authentication_failed"))
        why = QStringLiteral("API 키가 거부되어");
    else if (status == 403) why = QStringLiteral("권한이 없다는 답을 받아");
    else if (status == 429) why = QStringLiteral("요청이 많다는 답을 받아");
    else if (status >= 500) why = QStringLiteral("AI 서비스에 일시적인 장애가 있어");
    else if (status > 0) why = QStringLiteral("AI 서비스가 오류(코드 %1)로 답해").arg(status);
    else why = QStringLiteral("AI 서비스에 연결되지 않아");
    const int attempt = int_member(ev, "attempt");
    const int max = int_member(ev, "max_retries");
    const double delay = member(ev, "retry_delay_ms").is_number() ? member(ev, "retry_delay_ms").get<double>() : 0.0;
    QString note = RETRY_MARK + QStringLiteral("*") + why + QStringLiteral(" Claude Code가 다시 시도하는 중입니다 (");
    // Attempt 2 of 10 with a delay of 1500 ms reads "2/10회째, 1.5초 뒤". Without max_retries only the
    // attempt is shown, and without a positive delay the wait is left out.
    note += max > 0 ? QStringLiteral("%1/%2회째").arg(attempt).arg(max) : QStringLiteral("%1회째").arg(attempt);
    if (delay > 0) note += QStringLiteral(", %1초 뒤").arg(QString::number(delay / 1000.0, 'f', 1));
    note += QStringLiteral(").");
    if (status == 401 || status == 403) note += QStringLiteral(" 키가 잘못되었다면 ■ 중지를 누르고 키를 확인하세요.");
    return note + QStringLiteral("*");
}

QString tool_line(const QString &name, const ojson &input, const QString &cwd)
{
    // The order is the priority, as the first non-empty member is the one shown: a shell call with
    // both "command" and "description" shows its command.
    static const char *const keys[] = {"file_path", "notebook_path", "path",  "pattern",
                                       "command",   "url",           "query", "description"};
    QString arg;
    for (const char *k : keys) {
        arg = agents::text_member(input, k);
        if (!arg.isEmpty()) break;
    }
    const bool path_like =
        input.is_object() && (input.contains("file_path") || input.contains("notebook_path") || input.contains("path"));
    if (path_like && !arg.isEmpty() && QDir::isAbsolutePath(arg)) {
        // With the folder /w, /w/src/a.cpp is shown as src/a.cpp. A path on another Windows drive
        // has no relative form and comes back absolute, in which case the full path stays.
        const QString rel = QDir(cwd).relativeFilePath(arg);
        if (!rel.isEmpty() && !QDir::isAbsolutePath(rel)) arg = QDir::toNativeSeparators(rel);
    }
    // The argument goes into a one-line code span, which a backtick would close early and a line
    // break would split. "\r\n" is replaced before the single characters, or it would leave two
    // spaces.
    arg.replace(QLatin1Char('`'), QLatin1Char('\''));
    arg.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    arg.replace(QLatin1Char('\n'), QLatin1Char(' '));
    arg.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // 90 characters pass whole; 91 are cut to 87 plus the ellipsis, 88 in all.
    if (arg.size() > 90) arg = arg.left(87) + QStringLiteral("…");

    static const QHash<QString, QString> icons{
        {"Read", "📖"},     {"Write", "📝"},      {"Edit", "✏️"}, {"MultiEdit", "✏️"},
        {"Bash", "💻"},     {"PowerShell", "💻"}, {"Glob", "🔎"},      {"Grep", "🔎"},
        {"WebFetch", "🌐"}, {"WebSearch", "🌐"},  {"Task", "🤖"},
    };
    QString line = icons.value(name, QStringLiteral("🔧")) + QStringLiteral(" **") + name + QStringLiteral("**");
    if (!arg.isEmpty()) line += QStringLiteral(" `") + arg + QLatin1Char('`');
    return line;
}

// Splits an answer into its prose and the contents of its item blocks:
// "A<5w2h-items>[]</5w2h-items>B" gives the text "AB" and one block "[]". An opening tag without a
// closing one ends the search, and it stays in the text with all that follows.
ItemBlocks cut_item_blocks(const QString &text)
{
    // Found by plain search, so that an answer full of opening tags costs one pass.
    static const QString OPEN = QStringLiteral("<5w2h-items>");
    static const QString CLOSE = QStringLiteral("</5w2h-items>");
    static const QRegularExpression open(QStringLiteral("\\A```(?:json)?\\s*"));
    static const QRegularExpression close(QStringLiteral("\\s*```\\z"));
    ItemBlocks out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(OPEN, from);
        if (start < 0) break;
        const qsizetype end = text.indexOf(CLOSE, start + OPEN.size());
        if (end < 0) break;
        out.text += QStringView(text).mid(from, start - from);
        from = end + CLOSE.size();
        QString block = text.mid(start + OPEN.size(), end - start - OPEN.size()).trimmed();
        // The JSON may come wrapped in a code fence inside the tags. The block is trimmed already,
        // so the anchored patterns find the fence at its very start and end.
        block.remove(open);
        block.remove(close);
        out.blocks << block;
    }
    out.text += QStringView(text).mid(from);
    return out;
}

// nullopt means the block is not JSON at all, while an empty list can also mean JSON of another
// shape, such as a bare number. An object with a non-empty "items" stands for that member; one
// where it is missing, null or empty is itself taken as a single item.
std::optional<QVariantList> block_items(const QString &block)
{
    ojson j;
    try {
        j = json::parse(block);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (j.is_object()) {
        const auto it = j.find("items");
        if (it != j.end()
            && !(it->is_null() || (it->is_array() && it->empty()) || (it->is_object() && it->empty())
                 || (it->is_string() && it->get<std::string>().empty())))
            j = *it;
        else j = ojson::array({j});
    }
    if (!j.is_array()) return QVariantList{};
    return json::to_variant(j).toList();
}

namespace {

#ifndef Q_OS_WIN
// Kernel views and devices: reading them hands out the process's own secrets or never ends.
bool system_place(const QString &path)
{
    for (const char *root : {"/proc", "/sys", "/dev"}) {
        const QLatin1String r(root);
        // The added slash keeps the match to whole folder names: /dev and /dev/null match, /devel
        // does not.
        if (path == r || path.startsWith(r + QLatin1Char('/'))) return true;
    }
    return false;
}
#endif

}  // namespace

// The result holds either a path with an empty reason, or an empty path with the reason to show. A
// path that does not exist is not refused for that.
ItemPath item_path(const QString &raw, const QString &work_dir)
{
    QString p = raw.trimmed();
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (p.size() >= 2 && p.startsWith(QLatin1Char('"')) && p.endsWith(QLatin1Char('"'))) p = p.mid(1, p.size() - 2);
    if (p.isEmpty()) return {{}, QStringLiteral("경로가 비어 있음")};
    p = expand_user_path(p);
    if (QDir::isRelativePath(p)) {
        if (work_dir.isEmpty()) return {{}, QStringLiteral("작업 폴더가 없어 상대 경로를 찾을 수 없음: ") + p};
        p = QDir(work_dir).filePath(p);
    }
    // Cleaned before the checks below, so that /tmp/../proc/1 is tested as /proc/1.
    p = QDir::cleanPath(p);
#ifdef Q_OS_WIN
    // The device namespace (\\.\, \\?\) names no ordinary file.
    if (p.startsWith(QLatin1String("//./")) || p.startsWith(QLatin1String("//?/")))
        return {{}, QStringLiteral("장치 경로라 등록하지 않음: ") + QDir::toNativeSeparators(p)};
#else
    const QFileInfo fi(p);
    // The path is tested as written and again with its links resolved, so a link elsewhere that
    // leads into /proc is refused too. canonicalFilePath() is empty for a missing file, hence the
    // exists() test.
    const QString real = fi.exists() ? fi.canonicalFilePath() : QString();
    if (system_place(p) || (!real.isEmpty() && system_place(real)))
        return {{}, QStringLiteral("시스템 정보나 장치 파일이라 등록하지 않음: ") + p};
    // A pipe, socket or device elsewhere is no file either.
    if (fi.exists() && !fi.isFile() && !fi.isDir())
        return {{}, QStringLiteral("일반 파일이 아니라 등록하지 않음: ") + p};
#endif
    return {QDir::toNativeSeparators(p), {}};
}

void LineBuffer::append(const QByteArray &bytes)
{
    QByteArrayView in(bytes);
    // The tail of an over-long line is still arriving. Nothing is stored until its line feed
    // comes, or that tail would be taken for a line of its own.
    if (m_skipping) {
        const qsizetype nl = in.indexOf('\n');
        if (nl < 0) return;
        in = in.sliced(nl + 1);
        m_skipping = false;
    }
    m_buf.append(in);
    // Bytes before m_pos have been handed out already and do not count towards the limit.
    if (m_buf.size() - m_pos <= LINE_LIMIT) return;
    // Too long without a line feed: what came is dropped, and the rest of the line with it.
    const qsizetype nl = m_buf.lastIndexOf('\n');
    // Only the unfinished piece after the last line feed is measured here. Whole lines before it
    // wait for next(), which checks their length itself.
    if (nl >= m_pos && m_buf.size() - (nl + 1) <= LINE_LIMIT) return;
    // Cuts off the unfinished piece alone: after the last unread line feed, or at m_pos when there
    // is none, so whole lines still waiting are kept.
    m_buf.truncate(nl >= m_pos ? nl + 1 : m_pos);
    m_skipping = true;
    ++m_dropped;
}

std::optional<QByteArray> LineBuffer::next()
{
    for (;;) {
        const qsizetype nl = m_buf.indexOf('\n', std::max(m_pos, m_scan));
        if (nl < 0) {
            // Remembers that everything so far was searched in vain, so a long line arriving in
            // many pieces is not searched from its start each time.
            m_scan = m_buf.size();
            return std::nullopt;
        }
        const qsizetype start = m_pos;
        m_pos = m_scan = nl + 1;
        // What is read goes once it is half the buffer: no copy per line.
        QByteArray line = m_buf.mid(start, nl - start);
        // With 3 MiB buffered, the read part is removed once it passes 1.5 MiB; up to 1 MiB it is
        // never moved. The line was copied out beforehand, and m_scan must shift by the same
        // amount as m_pos.
        if (m_pos > 1024 * 1024 && m_pos * 2 > m_buf.size()) {
            m_buf.remove(0, m_pos);
            m_scan -= m_pos;
            m_pos = 0;
        }
        // append() lets a long line through when its line feed is already in the buffer, so it is
        // dropped and counted here, and the loop goes on to the line after it.
        if (line.size() > LINE_LIMIT) {
            ++m_dropped;
            continue;
        }
        return line;
    }
}

// Gives the last line of an output that ended without a line feed. Call it once next() has
// returned nullopt, since unread whole lines would come along in the same piece, and after
// take_dropped(), since clear() zeroes that count.
QByteArray LineBuffer::take_rest()
{
    QByteArray rest = m_buf.mid(m_pos);
    clear();
    return rest;
}

int LineBuffer::take_dropped() { return std::exchange(m_dropped, 0); }

void LineBuffer::clear()
{
    m_buf.clear();
    m_pos = m_scan = 0;
    m_skipping = false;
    m_dropped = 0;
}

// The session id and the total cost are left alone: they carry over from one turn to the next.
void StreamDecoder::begin_turn(const QString &cwd)
{
    m_cwd = cwd;
    m_sawResult = false;
    m_ok = false;
}

namespace {

// Markdown renderers can take a pair of tildes for strikethrough, which would garble ranges such
// as "1~3, 5~7".
QString tildes_escaped(QString text) { return text.replace(QLatin1Char('~'), QStringLiteral("\\~")); }

bool blank(QStringView text) { return text.trimmed().isEmpty(); }

void read_answer(const ojson &ev, const QString &cwd, LineEvent &out)
{
    const ojson &content = member(member(ev, "message"), "content");
    if (!content.is_array()) return;
    for (const ojson &b : content) {
        if (!b.is_object()) continue;
        const QString btype = agents::text_member(b, "type");
        if (btype == QLatin1String("text")) {
            const QString text = agents::text_member(b, "text");
            if (blank(text)) continue;
            LineEvent::Part part;
            ItemBlocks cut = cut_item_blocks(text);
            // Both forms are prepared, since only the callback in apply() decides between them:
            // `shown` keeps the whole text with its blocks, `cut_shown` the prose alone. The
            // latter stays empty when the answer held nothing but blocks.
            if (!cut.blocks.isEmpty()) {
                if (!blank(cut.text)) part.cut_shown = tildes_escaped(cut.text);
                part.cut = std::move(cut);
            }
            part.shown = tildes_escaped(text);
            out.parts << std::move(part);
        } else if (btype == QLatin1String("tool_use")) {
            LineEvent::Part part;
            part.shown = tool_line(agents::text_member(b, "name"), member(b, "input"), cwd);
            out.parts << std::move(part);
        }
    }
}

// The note of the first failed tool result of a "user" event, or empty.
QString tool_failure(const ojson &ev)
{
    const ojson &content = member(member(ev, "message"), "content");
    if (!content.is_array()) return {};
    for (const ojson &b : content) {
        if (agents::text_member(b, "type") != QLatin1String("tool_result") || !is_true(b, "is_error")) continue;
        const ojson &c = member(b, "content");
        QString msg;
        if (c.is_string()) {
            msg = QString::fromStdString(c.get<std::string>());
        } else if (c.is_array()) {
            QStringList parts;
            for (const ojson &p : c) {
                const QString t = agents::text_member(p, "text");
                if (!t.isEmpty()) parts << t;
            }
            msg = parts.join(QLatin1Char(' '));
        }
        msg = msg.trimmed();
        // Flattened so that the note stays on one line between its emphasis marks.
        msg.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        msg.replace(QLatin1Char('\n'), QLatin1Char(' '));
        msg.replace(QLatin1Char('\r'), QLatin1Char(' '));
        return QStringLiteral("⛔ *") + msg.left(160) + QLatin1Char('*');
    }
    return {};
}

}  // namespace

// A blank line, text that is not a JSON object or an event of another type gives back the event as
// constructed. A parse error is caught here, so stray output does not stop the reading.
LineEvent read_event(const QByteArray &raw, const QString &cwd)
{
    LineEvent out;
    const QByteArrayView line = QByteArrayView(raw).trimmed();
    if (line.isEmpty()) return out;
    ojson ev;
    try {
        ev = json::parse(QString::fromUtf8(line));
    } catch (const std::exception &) {
        return out;
    }
    if (!ev.is_object()) return out;
    const QString type = agents::text_member(ev, "type");
    if (type == QLatin1String("system")) {
        const QString subtype = agents::text_member(ev, "subtype");
        if (subtype == QLatin1String("init")) {
            out.kind = LineEvent::Kind::Init;
            out.session = agents::text_member(ev, "session_id");
        } else if (subtype == QLatin1String("api_retry")) {
            out.kind = LineEvent::Kind::Note;
            out.note = retry_note(ev);
        }
        return out;
    }
    // The command line's own stand-in answer for a failed request: the result
    // event that follows tells the failure.
    if (type == QLatin1String("assistant") && is_true(ev, "is_api_error_message")) return out;
    if (type == QLatin1String("assistant")) {
        out.kind = LineEvent::Kind::Answer;
        read_answer(ev, cwd, out);
        return out;
    }
    if (type == QLatin1String("user")) {
        out.note = tool_failure(ev);
        // Tool results without a failure leave the kind untouched, so no empty note reaches
        // apply().
        if (!out.note.isEmpty()) out.kind = LineEvent::Kind::Note;
        return out;
    }
    if (type == QLatin1String("result")) {
        out.kind = LineEvent::Kind::Result;
        out.is_error = is_true(ev, "is_error");
        out.session = agents::text_member(ev, "session_id");
        const ojson &cost_v = member(ev, "total_cost_usd");
        out.cost = cost_v.is_number() ? cost_v.get<double>() : 0.0;
        const ojson &turns_v = member(ev, "num_turns");
        out.turns = turns_v.is_number() ? turns_v.get<qint64>() : 0;
        if (out.is_error) {
            // When a failure carries no text, its subtype gives the summary something to match and
            // the detail something to quote.
            QString text = agents::text_member(ev, "result");
            if (text.isEmpty()) text = agents::text_member(ev, "subtype");
            out.error_md = claude_error_md(text, std::nullopt);
            if (key_refused(ev)) {
                // Not a missing login: the key that went out was turned away.
                static const QString HEAD = QStringLiteral("⚠️ **");
                // claude_error_md() begins with HEAD and the summary, so skipping both lengths
                // leaves the closing "**" and the quoted detail, and the refused-key sentence
                // takes the summary's place. HEAD must stay equal to the prefix written there, and
                // both calls need the same text and code, or the cut lands in the wrong place.
                out.error_md = HEAD + refused_key_summary()
                               + out.error_md.mid(HEAD.size() + claude_error_summary(text, std::nullopt).size());
            }
        }
    }
    return out;
}

std::optional<QString> StreamDecoder::read_line(const QByteArray &raw) { return apply(read_event(raw, m_cwd)); }

std::optional<QString> StreamDecoder::apply(const LineEvent &ev)
{
    // An id that fails the check is ignored and the earlier session stays.
    auto take_session = [this](const QString &sid) {
        if (valid_session_id(sid)) m_session = sid;
    };
    switch (ev.kind) {
    case LineEvent::Kind::Nothing:
        return std::nullopt;
    case LineEvent::Kind::Init:
        take_session(ev.session);
        return std::nullopt;
    case LineEvent::Kind::Note:
        return ev.note;
    case LineEvent::Kind::Answer: {
        QStringList parts;
        for (const LineEvent::Part &p : ev.parts) {
            // The report runs here: it may ask the user.
            const std::optional<QString> report = !p.cut.blocks.isEmpty() && items ? items(p.cut) : std::nullopt;
            // Without blocks, without a callback or when the callback returns nullopt, the whole
            // text is shown, blocks included. An empty report differs: the blocks are still hidden
            // and nothing is put in their place.
            if (!report) {
                parts << p.shown;
                continue;
            }
            if (!p.cut_shown.isEmpty()) parts << p.cut_shown;
            if (!report->isEmpty()) parts << *report;
        }
        // One part stays the very text read, without a copy of it.
        const QString chunk = parts.size() == 1 ? parts.first() : parts.join(QStringLiteral("\n\n"));
        if (chunk.isEmpty()) return std::nullopt;
        return chunk;
    }
    case LineEvent::Kind::Result:
        m_sawResult = true;
        m_ok = !ev.is_error;
        take_session(ev.session);
        // Added before the error branch, so failed turns count towards the total as well.
        m_totalCost += ev.cost;
        if (ev.is_error) return ev.error_md;
        // A turn costing 0.0123 after 0.5 spent before shows "$0.012 (누적 $0.512)": the sum keeps
        // full precision and only the text is rounded.
        return QStringLiteral("*완료 · %1턴 · $%2 (누적 $%3)*")
            .arg(ev.turns)
            .arg(number3(ev.cost), number3(m_totalCost));
    }
    return std::nullopt;
}

// Lines about disabled connectors are left out before the text is judged. If nothing remains the
// result is nullopt whatever the exit code, so the caller has to handle a silent failure itself.
// The code shows up in the message only when no keyword group matches.
std::optional<QString> failure_chunk(const QByteArray &stderr_text, int exit_code)
{
    QStringList kept;
    for (const QString &l : QString::fromUtf8(stderr_text).split(QLatin1Char('\n')))
        if (!l.contains(QLatin1String("connectors are disabled"))) kept << l;
    const QString err = kept.join(QLatin1Char('\n')).trimmed();
    if (err.isEmpty()) return std::nullopt;
    return claude_error_md(err, exit_code);
}

}  // namespace claude_code
