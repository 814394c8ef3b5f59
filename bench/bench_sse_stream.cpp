// A long streamed answer read the way the client reads it: the Messages API's
// server-sent events, split into network-sized writes, through the stream reader
// with the text handed on as it arrives and the final message taken at the end;
// beside a bare reading of the same bytes (each event's JSON parsed and its text
// appended, nothing else), alternated. The time per answer should grow with its
// length, not with its square.
//   bench_sse_stream [MB ...] [--rounds N]     (default 0.5 2 5, 5 rounds)
#include "bench/bench_stats.h"
#include "base/ai/messages_api.h"
#include "base/core/json.h"
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <string>

namespace {

QByteArray event(const char *name, const ojson &data)
{
    return QByteArray("event: ") + name + "\r\ndata: " + QByteArray::fromStdString(data.dump()) + "\r\n\r\n";
}

// An answer of about `bytes` characters of text in deltas of a few words, as a real stream comes.
QByteArray stream_of(qint64 bytes)
{
    QByteArray out = event("message_start", ojson{{"type", "message_start"},
                                                  {"message",
                                                   {{"id", "msg_bench"},
                                                    {"type", "message"},
                                                    {"role", "assistant"},
                                                    {"content", ojson::array()},
                                                    {"stop_reason", nullptr}}}});
    out += event(
        "content_block_start",
        ojson{{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
    const std::string piece = "검토 결과 예산 항목이 ";  // 30 bytes of UTF-8
    for (qint64 n = 0; n < bytes; n += qint64(piece.size()))
        out += event(
            "content_block_delta",
            ojson{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", piece}}}});
    out += event("content_block_stop", ojson{{"type", "content_block_stop"}, {"index", 0}});
    out += event("message_delta", ojson{{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}});
    out += event("message_stop", ojson{{"type", "message_stop"}});
    return out;
}

constexpr qsizetype WRITE = 16 * 1024;  // what one network read hands over

// As shipped: the reader, the text passed on, the final message's text read out.
qsizetype shipped(const QByteArray &bytes)
{
    QString shown;
    MessageStreamReader reader([&](const QString &t) { shown += t; });
    for (qsizetype at = 0; at < bytes.size(); at += WRITE) reader.feed(bytes.mid(at, WRITE));
    reader.finish();
    const ojson &m = reader.message();
    return shown.size() + qsizetype(m["content"][0]["text"].get_ref<const std::string &>().size());
}

// Bare: every data line parsed, its delta text appended, nothing kept besides.
qsizetype bare(const QByteArray &bytes)
{
    QString shown;
    std::string whole;
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype end = bytes.indexOf("\r\n", from);
        if (end < 0) end = bytes.size();
        if (bytes.at(from) == 'd' && bytes.mid(from, 6) == "data: ") {
            const ojson d = json::parse_or(bytes.mid(from + 6, end - from - 6), nullptr);
            if (d.is_object() && d.value("type", "") == "content_block_delta") {
                const std::string &t = d["delta"]["text"].get_ref<const std::string &>();
                shown += QString::fromStdString(t);
                whole += t;
            }
        }
        from = end + 2;
    }
    return shown.size() + qsizetype(whole.size());
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<double> sizes;
    int rounds = 5;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--rounds" && i + 1 < args.size()) rounds = std::max(1, args[++i].toInt());
        else if (args[i].toDouble() > 0) sizes << args[i].toDouble();
    }
    if (sizes.isEmpty()) sizes = {0.5, 2, 5};

    std::printf("%-8s %12s %12s %8s   (ms, median of %d alternated rounds; low-high)\n", "MB", "shipped", "bare",
                "ratio", rounds);
    for (double mb : sizes) {
        const QByteArray bytes = stream_of(qint64(mb * 1024 * 1024));
        QList<double> a, b;
        qsizetype check_a = 0, check_b = 0;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            check_a = shipped(bytes);
            a << t.nsecsElapsed() / 1e6;
            t.restart();
            check_b = bare(bytes);
            b << t.nsecsElapsed() / 1e6;
        }
        const Stats sa = stats_of(a), sb = stats_of(b);
        std::printf("%-8.1f %7.1f (%.0f-%.0f) %7.1f (%.0f-%.0f) %8.2f%s\n", mb, sa.median, sa.low, sa.high, sb.median,
                    sb.low, sb.high, sb.median > 0 ? sa.median / sb.median : 0.0,
                    check_a == check_b ? "" : "   (texts differ!)");
    }
    return 0;
}
