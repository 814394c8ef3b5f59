/*
 * Runs small jobs on worker threads and checks what reaches the test thread: chunks in order, then
 * a result or a failure, then the end, or nothing more once the worker is cancelled. A typical
 * test creates a worker, guards it with a QPointer, attaches a log before starting it, and
 * compares the log after the guard has turned null. The worker deletes itself through its
 * registry, so the raw pointer must not be used after that wait. Deliveries need the test thread's
 * event loop, and several tests depend on when it does or does not run. The last test covers the
 * shared settings notifier instead.
 */
#include <QtTest>
#include "base/core/worker.h"
#include "base/core/errors.h"
#include "base/settings/settings_signals.h"
#include "testutil.h"
#include "ui/main_window/startup.h"
#include <atomic>
#include <stdexcept>

namespace {
// Records what a worker delivers, in order.
struct Log {
    // A plain list without a lock. The connections below have no context object, so their lambdas
    // run in the thread that emits; this works as long as the worker emits on the test thread. The
    // log must also outlive the worker, because the lambdas hold its address.
    QStringList events;
    void attach(Worker *w)
    {
        QObject::connect(w, &Worker::chunk, [this](const QString &t) { events << "chunk:" + t; });
        QObject::connect(w, &Worker::done,
                         [this](const QVariant &v) { events << "done:" + (v.isValid() ? v.toString() : "<none>"); });
        QObject::connect(w, &Worker::failed, [this](const QString &t) { events << "failed:" + t; });
        QObject::connect(w, &Worker::ended, [this] { events << "ended"; });
    }
};

// Waits on the test thread until the worker leaves the registry.
bool released(const QPointer<Worker> &w)
{
    // Runs the event loop while waiting, which the deliveries and the deletion need; a plain sleep
    // would time out. Gives false after 5 seconds.
    return QTest::qWaitFor([&] { return w.isNull(); }, 5000);
}
}  // namespace

class TestWorker : public QObject {
    Q_OBJECT
private slots:
    void deliversInOrderThenReleases()
    {
        Log log;
        auto *w = new Worker(
            [](Worker &self) {
                self.emit_chunk("a");
                self.emit_chunk("b");
                self.emit_chunk("c");
                return QVariant(QStringLiteral("result"));
            },
            this, true);
        QPointer<Worker> guard(w);
        log.attach(w);
        w->start();
        // Cannot race with a quick job: the worker leaves the registry through the event loop,
        // which has not run since start().
        QVERIFY(Worker::alive().contains(w));
        QVERIFY(released(guard));  // not destroyed by its ignored parent, only by the registry
        QCOMPARE(log.events, QStringList({"chunk:a", "chunk:b", "chunk:c", "done:result", "ended"}));
        QVERIFY(Worker::alive().isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty result") << 0 << QStringList({"done:<none>", "ended"});
        // AIError and CloudError pass their text on unchanged, while the two rows after them
        // expect the type name in front, as in "FileError: 못 읽음".
        QTest::newRow("AIError as is") << 1 << QStringList({"failed:키가 없습니다.", "ended"});
        QTest::newRow("CloudError as is") << 2 << QStringList({"failed:서버 오류", "ended"});
        QTest::newRow("other AppError") << 3 << QStringList({"failed:FileError: 못 읽음", "ended"});
        QTest::newRow("std exception") << 4 << QStringList({"failed:std::runtime_error: boom", "ended"});
        // Thrown by the job without a call to cancel(): neither done nor failed comes, but ended
        // still does. After a real cancel(), ended is missing too.
        QTest::newRow("Cancelled swallowed") << 5 << QStringList({"ended"});
    }
    void failures()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        Log log;
        // The return type is spelled out because "return {}" gives the compiler nothing to deduce
        // it from.
        auto *w = new Worker([kind](Worker &) -> QVariant {
            switch (kind) {
            case 1: throw AIError("키가 없습니다.");
            case 2: throw CloudError("서버 오류");
            case 3: throw FileError("못 읽음");
            case 4: throw std::runtime_error("boom");
            case 5: throw Cancelled("stop");
            default: return {};
            }
        });
        QPointer<Worker> guard(w);
        log.attach(w);
        w->start();
        QVERIFY(released(guard));
        QCOMPARE(log.events, expected);
    }

    void cancelStreamingBetweenFragments()
    {
        Log log;
        // Shared by both threads, hence atomic. firstSent and goOn hold the job between its two
        // chunks until the test has cancelled it.
        std::atomic_bool firstSent{false}, goOn{false}, sawCancel{false};
        auto *w = new Worker(
            [&](Worker &self) {
                self.emit_chunk("one");
                firstSent = true;
                while (!goOn) QThread::msleep(5);
                try {
                    self.emit_chunk("two");
                } catch (const Cancelled &) {
                    sawCancel = true;
                    // Passed on so that the worker learns of the cancellation; swallowed here, the
                    // job would go on to return "never".
                    throw;
                }
                return QVariant("never");
            },
            nullptr, true);
        QPointer<Worker> guard(w);
        log.attach(w);
        w->start();
        QTRY_VERIFY(firstSent.load());
        // The first chunk must be delivered before the cancel, which would otherwise drop it from
        // the queue.
        QTRY_COMPARE(log.events, QStringList({"chunk:one"}));
        w->cancel();
        QVERIFY(w->cancelled());
        // Set after cancel(), so the second emit_chunk is sure to find the worker cancelled and
        // throw.
        goOn = true;
        QVERIFY(released(guard));
        QVERIFY(sawCancel.load());
        QCOMPARE(log.events, QStringList({"chunk:one"}));  // no done, failed or ended
    }

    void cancelPlainJobRunsToEndAndStaysAlive()
    {
        Log log;
        std::atomic_bool running{false}, release{false}, finished{false};
        auto *w = new Worker([&](Worker &) {
            running = true;
            while (!release) QThread::msleep(5);
            finished = true;
            return QVariant(1);
        });
        QPointer<Worker> guard(w);
        log.attach(w);
        w->start();
        // May come before the job has begun. The job runs all the same and is not interrupted; its
        // result is dropped.
        w->cancel();
        QTRY_VERIFY(running.load());
        QVERIFY(drain_posted());  // whatever the cancel posted has run
        QVERIFY(guard);
        QVERIFY(w->isRunning());
        QVERIFY(Worker::alive().contains(w));
        // Up to here the job is held in its loop, so the checks above see a cancelled worker that
        // is still running.
        release = true;
        QVERIFY(released(guard));
        QVERIFY(finished.load());
        QVERIFY(log.events.isEmpty());
    }

    void valueQueuedBeforeCancelIsDropped()
    {
        Log log;
        auto *w = new Worker(
            [](Worker &self) {
                self.emit_chunk("x");
                return QVariant("y");
            },
            nullptr, true);
        QPointer<Worker> guard(w);
        log.attach(w);
        w->start();
        // wait() blocks without running the event loop, so the chunk and the result stay queued
        // for the cancel to overtake.
        QVERIFY(w->wait(5000));  // everything is queued, nothing delivered yet
        w->cancel();
        QVERIFY(released(guard));
        QVERIFY(log.events.isEmpty());
    }

    void cancelFlagVisibleToJob()
    {
        std::atomic_bool seen{false};
        auto *w = new Worker([&seen](Worker &self) {
            // Bounded to 1000 rounds of 5 ms, about 5 seconds, so a flag that stays unset fails
            // the test instead of hanging the thread.
            for (int i = 0; i < 1000 && !self.cancel_flag().load(); ++i) QThread::msleep(5);
            seen = self.cancel_flag().load();
            return QVariant();
        });
        QPointer<Worker> guard(w);
        w->start();
        w->cancel();
        QVERIFY(released(guard));
        QVERIFY(seen.load());
    }

    void shutdownTerminatesAStuckJob()
    {
        std::atomic_bool quickDone{false};
        auto *quick = new Worker([&](Worker &) {
            quickDone = true;
            return QVariant();
        });
        // Does not look at the cancel flag and has no way out of its loop, so terminating the
        // thread is all that can end it.
        auto *stuck = new Worker([](Worker &) -> QVariant {
            for (;;) QThread::msleep(10);  // ignores cancel
        });
        QPointer<Worker> q(quick), s(stuck);
        quick->start();
        stuck->start();
        // Makes sure the quick job has done its work before the stop, so both a finished and a
        // stuck worker are met.
        QTRY_VERIFY(quickDone.load());
        startup::stop_workers(200, 60000);  // the end of a terminated thread is slow under load
        // Read through the raw pointer, so this has to stay ahead of the waits below, after which
        // the worker is deleted.
        QVERIFY(stuck->cancelled());
        QVERIFY(!stuck->isRunning());
        QVERIFY(released(q));
        QVERIFY(released(s));
    }

    void settingsNotifierIsOneObject()
    {
        QStringList keys;
        // Disconnected at the end because the lambda writes to the local keys, while the notifier
        // and this test object both outlive the function.
        auto c = connect(&settings_signals(), &SettingsSignals::changed, this, [&](const QString &k) { keys << k; });
        emit settings_signals().changed("show_work_tab");
        // Two calls must give the same address; with separate objects, a change emitted in one
        // place would not reach listeners connected in another.
        QCOMPARE(&settings_signals(), &settings_signals());
        QCOMPARE(keys, QStringList({"show_work_tab"}));
        disconnect(c);
    }
};

QTEST_MAIN(TestWorker)
#include "test_worker.moc"
