// An event's kinds and repetitions are one list: what the schedule knows, the
// secretary's schema offers and its answer check keeps, and the store reads back.
#include <QtTest>
#include "base/ai/operations.h"
#include "base/schedule/event_model.h"
#include "base/schedule/secretary_ops.h"
#include "base/store/db.h"
#include "testutil.h"

namespace {
QStringList enum_of(const ojson &schema, const char *field)
{
    // The change's properties, wherever the schema nests them.
    QStringList out;
    std::function<void(const ojson &)> walk = [&](const ojson &j) {
        if (j.is_object()) {
            if (j.contains("properties") && j["properties"].contains(field) && j["properties"][field].contains("enum"))
                for (const auto &v : j["properties"][field]["enum"]) out << QString::fromStdString(v.get<std::string>());
            for (const auto &[k, v] : j.items()) walk(v);
        } else if (j.is_array()) {
            for (const auto &v : j) walk(v);
        }
    };
    walk(schema);
    out.removeDuplicates();
    return out;
}
}  // namespace

class TestEventWords : public QObject {
    Q_OBJECT
private slots:
    void schemaOffersWhatTheModelKnows()
    {
        const ojson schema = ai_ops::schedule_schema();
        QStringList reps;
        for (const auto &p : schedule::REP) reps << p.first;
        QCOMPARE(enum_of(schema, "rep"), reps);
        QStringList kinds;
        for (const auto &p : schedule::KINDS)
            if (p.first != QLatin1String("holiday")) kinds << p.first;
        QCOMPARE(enum_of(schema, "kind"), kinds);
    }

    // Every repetition the model knows survives the answer check and the store.
    void everyRepetitionIsKept()
    {
        TempData data;
        Database db(data.file("five_w2h.db"));
        for (const auto &[word, label] : schedule::REP) {
            ai_ops::PlannedChange c;
            c.type = "add";
            c.date = "2026-03-05";
            c.start = 9;
            c.end = 10;
            c.title = label;
            c.kind = "personal";
            c.rep = word;
            const auto ev = schedule::_clean_ev(c, nullptr);
            QVERIFY2(ev, qPrintable(word));
            QCOMPARE(ev->value("rep").toString(), word);
            QCOMPARE(ev->value("kind").toString(), QString("personal"));
            const qint64 id = db.ev_save(*ev);
            bool found = false;
            for (const QVariantMap &e : db.ev_list())
                if (e.value("id").toLongLong() == id) found = e.value("rep").toString() == word;
            QVERIFY2(found, qPrintable(word));
        }
    }
};

QTEST_GUILESS_MAIN(TestEventWords)
#include "test_event_words.moc"
