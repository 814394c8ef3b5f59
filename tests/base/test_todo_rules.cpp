// The to-do list's rules without the list: the due label of a date seen from today,
// and the order of the open to-dos.
#include <QtTest>
#include "base/schedule/todo_rules.h"

using namespace schedule;

namespace {

QVariantMap td(qint64 id, const QString &text, const QString &due = {}, bool star = false, qint64 order = 0,
               bool done = false)
{
    // The keys are the ones the ordering rules are tested on; an empty due text stands for no due
    // date.
    return {{"id", id}, {"text", text}, {"due", due}, {"star", star}, {"order", order}, {"done", done}};
}

// Reduces the list to its texts, so that a failed comparison shows the order in readable form.
QStringList texts(const QList<QVariantMap> &todos)
{
    QStringList out;
    for (const QVariantMap &t : todos) out << t.value("text").toString();
    return out;
}

}  // namespace

class TestTodoRules : public QObject {
    Q_OBJECT
private slots:
    // All rows are seen from Thursday, 5 March 2026, the day passed in below, so the results do
    // not depend on the clock.
    void dueLabels_data()
    {
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("state");
        QTest::newRow("yesterday") << "2026-03-04"
                                   << "1일 지남"
                                   << "over";
        // 25 days remain in February after the 3rd, and 5 more in March make 30.
        QTest::newRow("a month past") << "2026-02-03"
                                      << "30일 지남"
                                      << "over";
        QTest::newRow("today") << "2026-03-05"
                               << "오늘"
                               << "today";
        QTest::newRow("tomorrow") << "2026-03-06"
                                  << "내일"
                                  << "soon";
        QTest::newRow("in two days") << "2026-03-07"
                                     << "토요일"
                                     << "soon";
        // Six days ahead is the last day shown by its weekday name. A week ahead would have the
        // same name as today, so from there on the label is month/day.
        QTest::newRow("in six days") << "2026-03-11"
                                     << "수요일"
                                     << "soon";
        QTest::newRow("in seven days") << "2026-03-12"
                                       << "3/12"
                                       << "later";
        // The label carries no year, even for a date in the next one.
        QTest::newRow("next year") << "2027-01-02"
                                   << "1/2"
                                   << "later";
        QTest::newRow("none") << ""
                              << ""
                              << "";
        // The form is right but the day does not exist, so it is treated like no date: empty
        // label, empty state.
        QTest::newRow("no such day") << "2026-02-30"
                                     << ""
                                     << "";
        QTest::newRow("not a date") << "내일까지"
                                    << ""
                                    << "";
    }
    void dueLabels()
    {
        QFETCH(QString, due);
        const DueLabel d = due_label(due, QDate(2026, 3, 5));
        QTEST(d.label, "label");
        QTEST(d.state, "state");
    }

    // Starred first, then the earlier due date, none last, then the order of adding,
    // then the id; an unreadable due date sorts by its text; done ones are left out.
    void openOrder()
    {
        // Ids 3 and 10 share due date and order, so the id decides. Id 7 sorts after "2026-03-20"
        // because "99" follows "03" as text. Id 8 would lead the unstarred ones by its date, so
        // its absence shows that done ones are dropped.
        const QList<QVariantMap> todos{td(1, "later", "2026-03-20", false, 1),
                                       td(2, "no due", "", false, 2),
                                       td(3, "today", "2026-03-05", false, 3),
                                       td(4, "starred, no due", "", true, 4),
                                       td(5, "today too", "2026-03-05", false, 5),
                                       td(6, "starred later", "2026-04-01", true, 6),
                                       td(7, "odd due", "2026-99-01", false, 7),
                                       td(8, "done", "2026-03-01", false, 0, true),
                                       td(10, "same order, higher id", "2026-03-05", false, 3)};
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(texts(open_todos(todos)),
                 (QStringList{"starred later", "starred, no due", "today", "same order, higher id", "today too",
                              "later", "odd due", "no due"}));
    }
};

QTEST_GUILESS_MAIN(TestTodoRules)
#include "test_todo_rules.moc"
