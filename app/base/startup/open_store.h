#pragma once
// Opening the store at start: a store another program holds locked is waited for and
// asked about; a damaged or missing one is offered the newest backup not dated after
// today. The questions themselves are the caller's.
#include <QList>
#include <QString>
#include <functional>

struct BackupEntry;

namespace startup {

// The backup a restore offers, as a place in `found` (newest first): the newest not
// dated after today; one written while the clock ran ahead only when there is no other.
struct BackupOffer {
    int chosen = 0;
    int passed_over = 0;  // backups dated after today that were not chosen
    QString text;         // the question's lines about it
};
// `found` must not be empty.
BackupOffer backup_offer(const QList<BackupEntry> &found);

// `open` opens the store at a path and may throw DatabaseCorrupt or DatabaseBusy.
// `ask` answers a Yes/No question (true for Yes), `tell` shows a critical box. A store
// that another program holds locked is no damage: it is tried again for `busy_wait_ms`
// with the event loop running, then `retry` asks whether to try again (true) or to
// quit. Returns false when the process must end with status 1. A restored copy that is
// damaged too throws its DatabaseCorrupt.
using OpenFn = std::function<void(const QString &path)>;
using AskFn = std::function<bool(const QString &title, const QString &text)>;
using TellFn = std::function<void(const QString &title, const QString &text)>;
using RetryFn = std::function<bool(const QString &title, const QString &text)>;
bool open_store(const QString &dbPath, const OpenFn &open, const AskFn &ask, const TellFn &tell, const RetryFn &retry,
                int busy_wait_ms = 5000);

}  // namespace startup
