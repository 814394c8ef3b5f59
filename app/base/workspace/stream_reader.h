#pragma once
// Claude Code's standard output read on a thread of its own: cut into lines and
// each line read into its event there (its UTF-8, its JSON, its text), handed back
// in the order of the output, so that a line of megabytes never holds up the
// interface. The conversation's state stays with the caller (StreamDecoder::apply).
#include "base/workspace/claude_stream.h"
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <optional>

namespace claude_code {

class StreamReader : public QObject {
    Q_OBJECT
public:
    // What the reader hands back, in the order of the output.
    struct Item {
        enum class Kind { Event, Dropped, End };
        Kind kind = Kind::Event;
        LineEvent event;  // Event: a line that shows or changes something
        int dropped = 0;  // Dropped: lines left out for their length (LineBuffer::LINE_LIMIT)
    };

    explicit StreamReader(QObject *parent = nullptr);
    // Waits for the line being read, if any.
    ~StreamReader() override;

    // A new turn whose tool paths are shown relative to `cwd`; whatever of an
    // earlier one is queued, read or waiting is dropped.
    void begin(const QString &cwd);
    void feed(const QByteArray &bytes);
    // The output ended: what follows its last line feed is read as a line too,
    // then End is handed back.
    void finish();
    // Nothing more of this turn is read or handed back.
    void cancel();
    // The next item, or none while the thread has nothing more yet.
    std::optional<Item> next();

signals:
    // Items wait in next(): sent for the first one that came after next() had none.
    void ready();

private:
    void start_locked();
    // Whatever of the turn is queued, read or waiting is dropped.
    void drop_turn_locked();
    void run();
    // Hands `item` back, unless its turn is over.
    void hand_back(quint64 turn, Item &&item);

    QMutex m_lock;
    std::atomic<quint64> m_turn{0};
    QString m_cwd;
    std::deque<QByteArray> m_in;
    bool m_finish = false;
    std::deque<Item> m_out;
    bool m_running = false;  // a job runs or is queued; never two at once
    bool m_told = false;     // ready() is on its way, and next() has not run dry since
    // The job's alone (one job at a time): the lines of the turn it reads.
    LineBuffer m_lines;
    quint64 m_linesTurn = 0;
    QThreadPool m_pool;
};

}  // namespace claude_code
