// Runs the store's whole user steps on a store file, over and over, until it is
// killed: a series cut with its replacement from the dialog or a drag, its undo, a
// quest's completion with its reward and then its payment, reopening, and a group
// rename. It says "ready" once the store is open and "step" after every step, so
// that its killer can pick a moment. test_step_kills checks what is left.
//
// Usage: store_steps STORE_FILE RUN_NUMBER
#include "base/core/defaults.h"
#include "base/schedule/event_edit.h"
#include "base/schedule/event_model.h"
#include "base/store/db.h"
#include "base/store/world_words.h"
#include <QCoreApplication>
#include <QRandomGenerator>
#include <cstdio>
#include <exception>

namespace {

void say(const char *word)
{
    std::puts(word);
    std::fflush(stdout);
}

qint64 skill_id(Database &db, const QString &name)
{
    for (const QVariantMap &s : db.wm_list(QStringLiteral("wm_skills")))
        if (s.value("name").toString() == name) return s.value("id").toLongLong();
    return 0;
}

// A weekly series cut at one of its later Mondays, its replacement made as the dialog
// or a drag makes it, and now and then the toast's undo of it.
void series_step(Database &db, QRandomGenerator &rng, const QString &tag)
{
    using namespace schedule;
    const QDate first(2025, 1, 6);
    QVariantMap series{{"date", iso(first)}, {"start", 10.0}, {"end", 11.0}, {"title", "s|" + tag}, {"rep", "weekly"}};
    series.insert("id", db.ev_save(series));
    series = db.ev_get(series.value("id").toLongLong());
    const QDate occ = first.addDays(7 * (1 + rng.bounded(6)));
    const QString scope = rng.bounded(2) ? QStringLiteral("one") : QStringLiteral("future");
    QVariantMap replacement = series;
    replacement.insert("title", "r|" + tag + "|" + scope + "|" + iso(occ));
    if (rng.bounded(2)) {
        // A drag: an hour later and a day on.
        replacement.insert("start", 11.0);
        replacement.insert("end", 12.0);
        replacement.insert("date", iso(occ.addDays(1)));
    } else {
        replacement.insert("date", iso(occ));
        replacement.insert("place", QStringLiteral("회의실"));
    }
    const bool undo = rng.bounded(3) == 0;
    const Rows before = undo ? db.ev_list() : Rows();
    const SeriesCut cut = cut_series(series, occ, scope, replacement);
    Rows rows{cut.series};
    if (cut.insert) rows << *cut.insert;
    db.ev_save_all(rows);
    if (undo) db.ev_replace_all(before);
}

// A quest completed through its status, the fee booked on a "yes", and now and then
// reopened and completed again.
void quest_step(Database &db, QRandomGenerator &rng, const QString &tag, const QVariantList &skills)
{
    const QString name = "q|" + tag;
    const qint64 fee = 1000 * (1 + rng.bounded(9));
    const qint64 id = db.wm_save(
        QStringLiteral("wm_quests"),
        {{"name", name}, {"group_name", "g|" + tag}, {"status", QUEST_ACTIVE}, {"fee", fee}, {"skill_ids", skills}});
    const QString stamp = QStringLiteral("2026-06-01 10:30");
    db.quest_step({{"id", id}, {"status", QUEST_DONE}}, defaults::XP_QUEST, stamp);
    if (rng.bounded(3)) {
        const QVariantMap tx{{"date", "2026-06-01"},  {"kind", TX_INCOME},
                             {"amount", fee},         {"category", defaults::DELIVERY_CATEGORY},
                             {"project", "g|" + tag}, {"memo", "납품: " + name}};
        db.quest_record_payment(id, tx, stamp);
    }
    if (rng.bounded(3) == 0) {
        db.quest_step({{"id", id}, {"status", QUEST_ACTIVE}}, defaults::XP_QUEST, stamp);
        db.quest_step({{"id", id}, {"status", QUEST_DONE}}, defaults::XP_QUEST, stamp);
    }
}

// Three quests of one group, and the group renamed twice.
void rename_step(Database &db, const QString &tag)
{
    const QString group = "b|" + tag;
    for (int i = 0; i < 3; ++i)
        db.wm_save(QStringLiteral("wm_quests"),
                   {{"name", group + "|" + QString::number(i)}, {"group_name", group}, {"status", QUEST_WAITING}});
    db.quest_rename_group(group, group + "|x");
    db.quest_rename_group(group + "|x", group + "|y");
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: store_steps STORE_FILE RUN_NUMBER\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString run = QString::fromLocal8Bit(argv[2]);
    try {
        Database db(path);
        const QVariantList skills{skill_id(db, "A"), skill_id(db, "B")};
        QRandomGenerator rng(run.toUInt());
        say("ready");
        for (int i = 0;; ++i) {
            const QString tag = run + "-" + QString::number(i);
            switch (rng.bounded(4)) {
            case 0:
            case 1: series_step(db, rng, tag); break;
            case 2: quest_step(db, rng, tag, skills); break;
            default: rename_step(db, tag); break;
            }
            say("step");
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "store_steps: %s\n", e.what());
        return 1;
    }
}
