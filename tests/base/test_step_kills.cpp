// A step the user sees as one survives a kill whole or not at all: a helper runs
// series cuts, their undo, quest completions with reward and payment, and group
// renames on one store file, and is killed with SIGKILL at random moments; after
// every kill the store is opened and each step found in it must be whole.
#include <QtTest>
#include <QProcess>
#include <QRandomGenerator>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <csignal>
#include "base/schedule/event_model.h"
#include "base/store/db.h"
#include "base/store/world_words.h"
#include "testutil.h"

namespace {

// The part of a title after its kind ("s|", "r|", "q|", "b|").
QStringList parts(const QString &title) { return title.split('|'); }

// Every series cut is found with its replacement, every reward with its completion,
// every payment with its booking, every renamed group in one piece.
void check_store(const QString &path, int &cuts, int &paid, int &renamed)
{
    Database db(path);

    // ---- series: a skipped Monday has its single replacement; an ended series has its continuation
    QMap<QString, QVariantMap> series;
    QMultiMap<QString, QStringList> replacements;  // tag → {scope, occurrence}
    for (const QVariantMap &e : db.ev_list()) {
        const QStringList p = parts(e.value("title").toString());
        if (p.value(0) == "s") series.insert(p.value(1), e);
        else if (p.value(0) == "r") replacements.insert(p.value(1), {p.value(2), p.value(3)});
    }
    for (auto it = replacements.begin(); it != replacements.end(); ++it)
        QVERIFY2(series.contains(it.key()), qPrintable("a replacement without its series: " + it.key()));
    for (auto it = series.begin(); it != series.end(); ++it) {
        QStringList ones, futures;
        for (const QStringList &r : replacements.values(it.key())) (r.value(0) == "one" ? ones : futures) << r.value(1);
        QStringList skipped = schedule::skips(it.value()).values();
        skipped.sort();
        ones.sort();
        QCOMPARE(skipped, ones);
        const QString until = it.value().value("until").toString();
        const QStringList continued =
            until.isEmpty() ? QStringList() : QStringList{schedule::iso(schedule::pk(until).addDays(1))};
        QCOMPARE(futures, continued);
        cuts += int(ones.size() + futures.size());
    }

    // ---- quests: done means rewarded, a stamp of payment means one booking of the fee
    const Rows txs = db.tx_list();
    qint64 balance = 0, rewardedA = 0;
    for (const QVariantMap &t : txs)
        balance +=
            t.value("kind").toString() == TX_INCOME ? t.value("amount").toLongLong() : -t.value("amount").toLongLong();
    QCOMPARE(db.cash(), balance);
    QMap<QString, QStringList> groups;  // rename batch → the groups its quests are in
    for (const QVariantMap &q : db.wm_list("wm_quests")) {
        const QString name = q.value("name").toString();
        const QStringList p = parts(name);
        if (p.value(0) == "b") {
            QStringList &g = groups[p.value(1)];
            if (!g.contains(q.value("group_name").toString())) g << q.value("group_name").toString();
            continue;
        }
        const bool rewarded = !q.value("rewarded_at").toString().isEmpty();
        const bool isPaid = !q.value("paid_at").toString().isEmpty();
        if (q.value("status").toString() == QUEST_DONE) QVERIFY2(rewarded, qPrintable(name + " done without reward"));
        if (isPaid) QVERIFY2(rewarded, qPrintable(name + " paid before its completion"));
        int bookings = 0;
        for (const QVariantMap &t : txs)
            if (t.value("memo").toString() == "납품: " + name) {
                ++bookings;
                QCOMPARE(t.value("amount").toLongLong(), q.value("fee").toLongLong());
            }
        QCOMPARE(bookings, isPaid ? 1 : 0);
        if (rewarded) ++rewardedA;
        paid += bookings;
    }
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        QVERIFY2(it.value().size() == 1, qPrintable("group split: " + it.value().join(", ")));
        if (it.value().first().endsWith("|y")) ++renamed;
    }
    // Each reward gave both skills their points once, in the same step as its stamp.
    for (const QString &skill : {QStringLiteral("A"), QStringLiteral("B")}) {
        for (const QVariantMap &s : db.wm_list("wm_skills", {{"name", skill}})) {
            const qint64 points = (s.value("level").toLongLong() - 1) * 100 + s.value("exp").toLongLong();
            QCOMPARE(points, 50 * rewardedA);
        }
    }
}

}  // namespace

class TestStepKills : public QObject {
    Q_OBJECT

private slots:
    void killedStepsStayWhole()
    {
        TempData dir;
        const QString path = dir.file("five_w2h.db");
        {
            Database db(path);
            for (const char *name : {"A", "B"})
                db.wm_save("wm_skills", {{"name", name}, {"level", 1}, {"max_level", 1000000}, {"exp", 0}});
        }
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator rng(seed);
        constexpr int KILLS = 30;
        int cuts = 0, paid = 0, renamed = 0;
        for (int k = 0; k < KILLS; ++k) {
            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(QString::fromUtf8(QUENLAY_STORE_STEPS), {path, QString::number(seed % 100000 * 100 + k)});
            QVERIFY(child.waitForStarted());
            // Let it run a random number of whole steps, then kill it at a random moment
            // of the next one: the delay is drawn over the steps' own length on this machine.
            const int steps = int(rng.bounded(1, 8));
            int seen = 0;
            bool ready = false;
            QElapsedTimer clock;
            while (!ready || seen < steps) {
                if (!child.canReadLine() && !child.waitForReadyRead(60000)) break;
                while (child.canReadLine()) {
                    const QByteArray line = child.readLine().trimmed();
                    if (line == "ready") {
                        ready = true;
                        clock.start();
                    } else if (line == "step") {
                        ++seen;
                    }
                }
            }
            QVERIFY2(ready && seen >= steps, child.readAllStandardError().constData());
            const qint64 stepUs = std::max<qint64>(1, clock.nsecsElapsed() / 1000 / seen);
            // Not a wait for a result: the pause places the kill at a random moment inside
            // the next step, the moment a torn step would happen; what follows waits for
            // the child's end before anything is checked.
            QThread::usleep(rng.bounded(quint64(stepUs * 3 / 2)));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(60000));
            // Killed by us, not ended by a failure of its own.
            QVERIFY2(child.exitStatus() == QProcess::CrashExit, child.readAllStandardError().constData());
            cuts = paid = renamed = 0;
            check_store(path, cuts, paid, renamed);
            if (QTest::currentTestFailed()) {
                qWarning("after kill %d", k + 1);
                return;
            }
        }
        // The kills did land among steps of every kind.
        QVERIFY(cuts > 0);
        QVERIFY(paid > 0);
        QVERIFY(renamed > 0);
    }
};

QTEST_GUILESS_MAIN(TestStepKills)
#include "test_step_kills.moc"
