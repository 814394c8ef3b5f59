/*
 * Turns raw output bytes into a queue of parsed items on one worker thread. feed() and finish()
 * queue input under m_lock and start run() unless a job is already there. run() cuts lines and
 * parses them without holding the lock, then hands_back() fills m_out, which the caller empties
 * with next() after ready(). begin() and cancel() raise m_turn, by which items of an older turn
 * are recognised and dropped.
 */
#include "base/workspace/stream_reader.h"
#include <QMutexLocker>
#include <utility>

namespace claude_code {

StreamReader::StreamReader(QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    // The thread stays for a while between reads rather than one per read.
    m_pool.setExpiryTimeout(30000);
}

StreamReader::~StreamReader()
{
    // Cancelling first leaves the job nothing beyond the line at hand. The wait must end before
    // the members go, since run() uses them.
    cancel();
    m_pool.waitForDone();
}

void StreamReader::begin(const QString &cwd)
{
    QMutexLocker lock(&m_lock);
    drop_turn_locked();
    m_cwd = cwd;
}

void StreamReader::cancel()
{
    QMutexLocker lock(&m_lock);
    drop_turn_locked();
}

void StreamReader::drop_turn_locked()
{
    ++m_turn;
    m_in.clear();
    m_out.clear();
    m_finish = false;
    m_told = false;  // next() may never have run dry
}

void StreamReader::feed(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return;
    QMutexLocker lock(&m_lock);
    m_in.push_back(bytes);
    start_locked();
}

void StreamReader::finish()
{
    QMutexLocker lock(&m_lock);
    m_finish = true;
    start_locked();
}

void StreamReader::start_locked()
{
    if (m_running) return;
    // Set under the lock under which run() clears it, so bytes that arrive while a job is ending
    // still get a new one.
    m_running = true;
    m_pool.start([this] { run(); });
}

std::optional<StreamReader::Item> StreamReader::next()
{
    QMutexLocker lock(&m_lock);
    if (m_out.empty()) {
        // Only an empty answer allows the next ready(), so a caller has to call next() until it
        // gets none.
        m_told = false;
        return std::nullopt;
    }
    Item item = std::move(m_out.front());
    m_out.pop_front();
    return item;
}

void StreamReader::hand_back(quint64 turn, Item &&item)
{
    QMutexLocker lock(&m_lock);
    if (turn != m_turn) return;
    m_out.push_back(std::move(item));
    if (m_told) return;
    m_told = true;
    // Dropped with this object when it has gone before the call arrives.
    QMetaObject::invokeMethod(this, [this] { emit ready(); }, Qt::QueuedConnection);
}

void StreamReader::run()
{
    for (;;) {
        QByteArray bytes;
        bool end = false;
        quint64 turn = 0;
        QString cwd;
        {
            QMutexLocker lock(&m_lock);
            // m_finish counts only once m_in is empty, which puts End behind all queued bytes.
            if (m_in.empty() && !m_finish) {
                m_running = false;
                return;
            }
            turn = m_turn;
            cwd = m_cwd;
            if (!m_in.empty()) {
                bytes = std::move(m_in.front());
                m_in.pop_front();
            } else {
                end = true;
                m_finish = false;
            }
        }
        // Without this, half a line left from the previous turn would be joined to the first bytes
        // of the new one.
        if (m_linesTurn != turn) {
            m_lines.clear();
            m_linesTurn = turn;
        }
        auto read = [&](const QByteArray &line) {
            LineEvent ev = read_event(line, cwd);
            if (ev.kind != LineEvent::Kind::Nothing) hand_back(turn, Item{Item::Kind::Event, std::move(ev), 0});
        };
        if (!end) {
            m_lines.append(bytes);
            bytes = QByteArray();
            while (const std::optional<QByteArray> line = m_lines.next()) {
                // This look without the lock only saves work; hand_back() decides under the lock.
                if (m_turn != turn) break;  // stopped or a new turn: the rest is not wanted
                read(*line);
            }
        } else if (const QByteArray rest = m_lines.take_rest(); !rest.isEmpty()) {
            // A last line without its line feed.
            read(rest);
        }
        if (const int dropped = m_lines.take_dropped()) hand_back(turn, Item{Item::Kind::Dropped, {}, dropped});
        if (end) hand_back(turn, Item{Item::Kind::End, {}, 0});
    }
}

}  // namespace claude_code
