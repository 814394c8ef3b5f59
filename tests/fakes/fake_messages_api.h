#pragma once
// A loopback fake of Anthropic's Messages API: plain answers, server-sent event
// streams split across writes with CRLF line ends, error answers, model lookup.
#include "fake_http.h"
#include <QStringList>

class FakeMessagesApi : public FakeHttpServer {
public:
    // Without pushed replies it answers every /v1/messages call with `default_text`
    // (streamed when the request asks for a stream) and every model lookup.
    FakeMessagesApi();

    QString default_text = QStringLiteral("안녕하세요. 테스트 응답입니다.");

    // A whole message as the plain answer.
    static FakeReply message(const QString &text, const QString &stop_reason = QStringLiteral("end_turn"),
                             const QString &model = QStringLiteral("claude-sonnet-5-5"));
    static ojson message_object(const QStringList &texts, const QString &stop_reason, const QString &model);
    // The event stream of an answer made of these text fragments. The bytes are
    // cut inside events and between CR and LF, one chunk per write.
    static FakeReply stream(const QStringList &fragments, const QString &stop_reason = QStringLiteral("end_turn"),
                            int gap_ms = 5, const QString &model = QStringLiteral("claude-sonnet-5-5"));
    // The stream's events as text, CRLF line ends.
    static QByteArray stream_bytes(const QStringList &fragments, const QString &stop_reason, const QString &model,
                                   bool finished = true);
    // Anthropic's error answer: {"type":"error","error":{"type":..,"message":..}}.
    static FakeReply error(int status, const QString &message, const QString &type = {});
    static FakeReply model(const QString &id, const QString &display_name);
    // Cuts bytes into awkward chunks: inside lines and between "\r" and "\n".
    static QList<QByteArray> awkward_chunks(const QByteArray &bytes);
};
