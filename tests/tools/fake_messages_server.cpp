// Runs the fake Messages API by hand, e.g. to point a real client at it:
//   fake_messages_server [seconds [error-status]]   then   ANTHROPIC_BASE_URL=<printed address> ...
// Prints every request it receives (credential headers masked).
#include "fakes/fake_messages_api.h"
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

// The event loop drives everything after setup: a timer polls the fake for recorded requests and a
// single shot ends the run. The address goes to stdout and the request log to stderr, so a script
// can capture the address by itself.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number becomes 0, which quits as soon as the loop starts.
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 120;
    FakeMessagesApi fake;
    if (argc > 2) {
        const int status = QByteArray(argv[2]).toInt();
        // `status` is captured by value because the handler outlives this block.
        fake.set_handler([status](const RecordedRequest &) {
            return FakeMessagesApi::error(status, QStringLiteral("fake failure %1").arg(status));
        });
    }
    std::printf("%s\n", qPrintable(fake.base_url()));
    // A piped stdout is buffered, so without the flush a reader would wait for the address until
    // exit.
    std::fflush(stdout);
    // Index of the first request not yet printed: after a poll that saw 3 requests it is 3, and a
    // poll that sees 5 prints only entries 3 and 4.
    int shown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QList<RecordedRequest> reqs = fake.requests();
        for (; shown < reqs.size(); ++shown) {
            const RecordedRequest &r = reqs[shown];
            std::fprintf(stderr, "=== %s %s\n", r.method.constData(), r.target.constData());
            for (const auto &h : r.headers) {
                const bool secret = h.first == "x-api-key" || h.first == "authorization";
                std::fprintf(stderr, "  %s: %s\n", h.first.constData(), secret ? "***" : h.second.constData());
            }
            std::fprintf(stderr, "  body: %s\n", r.body.left(600).constData());
        }
        std::fflush(stderr);
    });
    poll.start(100);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
