// The schedule tab's AI secretary: cleaning of the model's answer, proposals as
// cards and ghosts, applying with the stale and vanished checks, auto mode,
// undo of events and quests, local chips, attachments and the road through the
// loopback Messages API.
#include "base/ai/claude_client.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/world/entity_payload.h"
#include "base/schedule/planners.h"
#include "ui/schedule/schedule_view.h"
#include "ui/schedule/secretary.h"
#include "base/schedule/secretary_ops.h"
#include "ui/schedule/toast.h"
#include "ai_testutil.h"
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace schedule;

namespace {

QVariantMap ev_row(const QString &date, double start, double end, const QString &title, const QString &kind = "work",
                   const QString &rep = "none")
{
    return {{"date", date}, {"start", start}, {"end", end}, {"title", title},
            {"kind", kind}, {"rep", rep},     {"place", ""}};
}

// One cleaned change as a line: type, id, then the event fields.
QString line_of(const QVariantMap &op)
{
    QStringList parts{op.value("type").toString(), op.value("id").isValid() ? op.value("id").toString() : "-"};
    const QVariantMap ev = op.value("ev").toMap();
    if (!ev.isEmpty()) {
        parts << ev.value("date").toString()
              << fmt(ev.value("start").toDouble()) + "-" + fmt(ev.value("end").toDouble())
              << (ev.value("all_day").toBool() ? "종일" : "시간") << ev.value("title").toString()
              << ev.value("kind").toString() << "[" + ev.value("place").toString() + "]" << ev.value("rep").toString();
    }
    return parts.join(' ');
}

QStringList lines_of(const QVariantList &ops)
{
    QStringList out;
    for (const QVariant &o : ops) out << line_of(o.toMap());
    return out;
}

// The text of the request's user message, its text blocks joined.
QString prompt_of(const RecordedRequest &req)
{
    const ojson content = req.json()["messages"][0]["content"];
    if (content.is_string()) return QString::fromStdString(content.get<std::string>());
    QString out;
    for (const ojson &b : content)
        if (b.value("type", "") == "text") out += QString::fromStdString(b.value("text", ""));
    return out;
}

ai_ops::SchedulePlan answer(const QByteArray &json)
{
    return ai_ops::read_schedule_plan(ojson::parse(json.constData()));
}

}  // namespace

class TestSecretary : public AiDialogTest {
    Q_OBJECT

    std::unique_ptr<Database> m_db;
    std::unique_ptr<ScheduleView> m_view;
    int m_questHooks = 0;
    qint64 m_meeting = 0, m_lunch = 0;  // stored on Thursday 2025-01-16

    ScheduleView &view()
    {
        if (!m_view) {
            m_view = std::make_unique<ScheduleView>(*m_db, *m_settings);
            m_view->on_quests_changed = [this] { ++m_questHooks; };
            m_view->resize(1300, 860);
            m_view->show();
            QApplication::setActiveWindow(m_view.get());
            (void)QTest::qWaitForWindowExposed(m_view.get());
            m_view->_set_tab("ai");
        }
        return *m_view;
    }
    // Proposals from a plan given directly, as a planner's answer arrives.
    QStringList propose(const QVariantList &ops, const QString &reply = "제안입니다.")
    {
        const qsizetype before = view().model()._all_ops().size();
        view()._ai_done({{"reply", reply}, {"ops", ops}});
        QStringList oids;
        const Entries all = view().model()._all_ops();
        for (qsizetype i = before; i < all.size(); ++i) oids << all[i].value("oid").toString();
        return oids;
    }
    QVariantMap op_of(const QString &oid)
    {
        for (const QVariantMap &op : view().model()._all_ops())
            if (op.value("oid").toString() == oid) return op;
        return {};
    }
    QString status_of(const QString &oid) { return op_of(oid).value("status").toString(); }
    OpCard *card_of(const QString &oid)
    {
        for (OpCard *c : std::as_const(view().secretary()->cards()))
            if (c->oid() == oid) return c;
        return nullptr;
    }
    QString last_reply() { return view().model().msgs.last().toMap().value("text").toString(); }
    void wait_idle() { QTRY_VERIFY_WITH_TIMEOUT(!view().secretary()->busy(), 20000); }
    QVariantMap update_op(qint64 id, QVariantMap ev, const QString &reason = {})
    {
        return {{"type", "update"}, {"id", id}, {"ev", ev}, {"reason", reason}};
    }

private slots:
    void initTestCase() { qRegisterMetaType<ai_ops::SchedulePlan>(); }
    void init()
    {
        // Today is Wednesday 2025-01-15, 10:10; the shown week runs from the 12th.
        clock_::set_now([] { return QDateTime(QDate(2025, 1, 15), QTime(10, 10)); });
        open_ai();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_settings->update(ojson{{"ai_mode", "own_key"}, {"anthropic_api_key", "sk-ant-api03-T"}});
        m_meeting = m_db->ev_save(ev_row("2025-01-16", 10, 11, "주간 회의"));
        m_lunch = m_db->ev_save(ev_row("2025-01-16", 12, 13, "점심 약속", "personal"));
        m_questHooks = 0;
    }
    void cleanup()
    {
        m_view.reset();
        m_db.reset();
        close_ai();
        clock_::set_now({});
    }

    // ---------------------------------------------------------------- cleaning

    void cleanOps_data()
    {
        QTest::addColumn<QByteArray>("ops");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("dropped");  // changes counted as unusable
        QTest::newRow("add, stripped, with defaults")
            << QByteArray(R"([{"type":"add","id":0,"date":"2025-01-17","title":"  새 일  ","place":" 본사 "}])")
            << QStringList{"add - 2025-01-17 09:00-10:00 시간 새 일 work [본사] none"} << 0;
        QTest::newRow("add with unreadable or impossible dates")
            << QByteArray(R"([{"type":"add","date":"1/17","title":"a"},{"type":"add","date":"2025-02-30","title":"b"},
                             {"type":"add","title":"c"},{"type":"add","date":20250117,"title":"d"}])")
            << QStringList{} << 4;
        QTest::newRow("add with an empty title")
            << QByteArray(R"([{"type":"add","date":"2025-01-17","title":"   "},{"type":"add","date":"2025-01-17"}])")
            << QStringList{} << 2;
        QTest::newRow("unknown id, missing id, holiday, other type, id as text")
            << QByteArray(R"([{"type":"update","id":999,"title":"x"},{"type":"delete"},{"type":"delete","id":HOL},
                             {"type":"move","id":1},{"type":"update","id":"1"},{"type":"delete","id":998}])")
            << QStringList{} << 6;
        QTest::newRow("update keeps what it leaves out")
            << QByteArray(R"([{"type":"update","id":1,"start":14,"end":15.5,"reason":"오후로"}])")
            << QStringList{"update 1 2025-01-16 14:00-15:30 시간 주간 회의 work [] none"} << 0;
        QTest::newRow("update with a bad kind falls back to the event")
            << QByteArray(R"([{"type":"update","id":2,"kind":"holiday","rep":"yearly","title":""}])")
            << QStringList{"update 2 2025-01-16 12:00-13:00 시간 점심 약속 personal [] none"} << 0;
        // A date given but not readable never leaves the event on its old day.
        QTest::newRow("update with a bad date is unusable")
            << QByteArray(R"([{"type":"update","id":2,"date":"next week"},{"type":"update","id":2,"date":"2025-02-30"},
                             {"type":"update","id":1,"date":"2025/01/18"},{"type":"update","id":1,"date":18}])")
            << QStringList{} << 4;
        QTest::newRow("hours rounded to half hours, ties to even")
            << QByteArray(R"([{"type":"add","date":"2025-01-17","title":"a","start":9.25,"end":9.75},
                             {"type":"add","date":"2025-01-17","title":"b","start":10.74,"end":11.76}])")
            << QStringList{"add - 2025-01-17 09:00-10:00 시간 a work [] none",
                           "add - 2025-01-17 10:30-12:00 시간 b work [] none"} << 0;
        QTest::newRow("end not after start")
            << QByteArray(R"([{"type":"add","date":"2025-01-17","title":"a","start":15,"end":15},
                             {"type":"add","date":"2025-01-17","title":"b","start":24,"end":3}])")
            << QStringList{"add - 2025-01-17 15:00-16:00 시간 a work [] none",
                           "add - 2025-01-17 23:30-24:00 시간 b work [] none"} << 0;
        // An hour as text or outside 0-24 never becomes a default or a clamped time.
        QTest::newRow("hours as text or outside the day")
            << QByteArray(R"([{"type":"add","date":"2025-01-17","title":"오후 2시 통화","start":"14","end":"15"},
                             {"type":"add","date":"2025-01-17","title":"b","start":25.5},
                             {"type":"add","date":"2025-01-17","title":"c","start":-3},
                             {"type":"add","date":"2025-01-17","title":"d","start":22,"end":25},
                             {"type":"update","id":1,"start":"9"}])")
            << QStringList{} << 5;
        QTest::newRow("all-day keeps its hours")
            << QByteArray(R"([{"type":"add","date":"2025-01-17","title":"휴가","all_day":1,"start":0,"end":0}])")
            << QStringList{"add - 2025-01-17 00:00-00:00 종일 휴가 work [] none"} << 0;
        QTest::newRow("delete, and several changes of one event")
            << QByteArray(R"([{"type":"delete","id":1,"title":"ignored"},{"type":"update","id":1,"rep":"weekly"},
                             {"type":"update","id":1,"start":8}])")
            << QStringList{"delete 1", "update 1 2025-01-16 10:00-11:00 시간 주간 회의 work [] weekly",
                           "update 1 2025-01-16 08:00-11:00 시간 주간 회의 work [] none"} << 0;
        QTest::newRow("a change named twice is one")
            << QByteArray(R"([{"type":"add","date":"2025-01-17","title":"통화","start":14},
                             {"type":"add","date":"2025-01-17","title":" 통화 ","start":14,"reason":"again"},
                             {"type":"delete","id":2},{"type":"delete","id":2}])")
            << QStringList{"add - 2025-01-17 14:00-15:00 시간 통화 work [] none", "delete 2"} << 0;
    }
    void cleanOps()
    {
        QFETCH(QByteArray, ops);
        QFETCH(QStringList, kept);
        QFETCH(int, dropped);
        const qint64 holiday = m_db->ev_save(ev_row("2025-01-20", 0, 24, "대체 휴일", "holiday"));
        ops.replace("HOL", QByteArray::number(holiday));
        QCOMPARE(m_meeting, qint64(1));
        int left_out = -1;
        const QVariantList out =
            _clean_ops(answer(R"({"reply":"","ops":)" + ops + "}").ops, m_db->ev_list(), &left_out);
        QCOMPARE(lines_of(out), kept);
        QCOMPARE(left_out, dropped);
        QStringList fields = EV_FIELDS;
        fields.sort();
        for (const QVariant &o : out)
            if (o.toMap().contains("ev")) QCOMPARE(o.toMap().value("ev").toMap().keys(), fields);
    }

    void cleanQuests()
    {
        m_db->wm_save("wm_quests", {{"group_name", "리뉴얼"}, {"name", "시안"}, {"status", "진행중"}});
        m_db->wm_save("wm_quests", {{"group_name", "리뉴얼"}, {"name", "끝난 일"}, {"status", "완료"}});
        const ai_ops::SchedulePlan plan = answer(R"({"reply":"", "ops":[], "quests":[
            {"group":" 리뉴얼 ","name":" 시안 ","purpose":"","objectives":[],"reason":""},
            {"group":"리뉴얼","name":"끝난 일","purpose":"  다시 ","objectives":[
                {"text":" 초안 ","goal":0},{"text":"  ","goal":3},{"text":"검토","goal":2.7},{"text":"발송"}],"reason":"r"},
            {"group":"","name":"   ","purpose":"","objectives":[],"reason":""},
            {"group":"","name":"정리","purpose":"","objectives":[],"reason":""},
            {"group":"","name":"정리","purpose":"","objectives":[],"reason":""},
            {"group":"","name":"여섯째","purpose":"","objectives":[],"reason":""}]})");
        const QVariantList out = _clean_quests(plan.quests, m_db->wm_list("wm_quests"));
        QStringList got;
        for (const QVariant &v : out) {
            const QVariantMap op = v.toMap();
            QCOMPARE(op.value("type").toString(), QString("quest"));
            QVERIFY(!op.contains("id") && !op.contains("ev"));
            const QVariantMap q = op.value("q").toMap();
            QStringList objs;
            for (const QVariant &o : q.value("objectives").toList())
                objs << o.toMap().value("text").toString() + ":" + o.toMap().value("cur").toString() + "/"
                            + o.toMap().value("goal").toString();
            got << q.value("group_name").toString() + "/" + q.value("name").toString() + " <"
                       + q.value("purpose").toString() + "> " + objs.join(',');
        }
        // An open quest is not proposed again, a finished one may be; the sixth is never read.
        QCOMPARE(got, (QStringList{"리뉴얼/끝난 일 <다시> 초안:0/1,검토:0/2,발송:0/1", "/정리 <> ", "/정리 <> "}));
    }

    void opTexts_data()
    {
        QTest::addColumn<QVariantMap>("op");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        const QVariantMap snap = ev_row("2025-05-03", 10, 11, "회의");
        QTest::newRow("same-day move") << QVariantMap{{"type", "update"},
                                                      {"snap", snap},
                                                      {"ev", ev_row("2025-05-03", 14, 15, "회의 (오후)")}}
                                       << "회의 (오후)"
                                       << "5월 3일 (토) 10:00–11:00 → 14:00–15:00";
        QTest::newRow("other day") << QVariantMap{{"type", "update"},
                                                  {"snap", snap},
                                                  {"ev", ev_row("2025-05-05", 9, 10, "회의")}}
                                   << "회의"
                                   << "5월 3일 (토) 10:00–11:00 → 5월 5일 (월) 09:00–10:00";
        QVariantMap allDay = ev_row("2025-05-03", 0, 24, "회의");
        allDay.insert("all_day", true);
        QTest::newRow("to all-day") << QVariantMap{{"type", "update"}, {"snap", snap}, {"ev", allDay}} << "회의"
                                    << "5월 3일 (토) 10:00–11:00 → 5월 3일 (토) 종일";
        QTest::newRow("delete") << QVariantMap{{"type", "delete"}, {"snap", snap}} << "회의"
                                << "5월 3일 (토) 10:00–11:00";
        QTest::newRow("delete without snapshot") << QVariantMap{{"type", "delete"}} << ""
                                                 << "";
        QTest::newRow("quest") << QVariantMap{{"type", "quest"},
                                              {"q",
                                               QVariantMap{{"group_name", ""},
                                                           {"name", "정리"},
                                                           {"purpose", "마감 전"},
                                                           {"objectives", QVariantList{QVariantMap{{"text", "a"}}}}}}}
                               << "정리"
                               << "📜 그룹 없음 · 목표 1개 · 마감 전";
    }
    void opTexts()
    {
        QFETCH(QVariantMap, op);
        QFETCH(QString, title);
        QFETCH(QString, line);
        const auto [t, l] = op_text(op);
        QCOMPARE(t, title);
        QCOMPARE(l, line);
    }

    // ---------------------------------------------------------------- applying

    void staleAndFailed()
    {
        ScheduleView &v = view();
        const qint64 gone = m_db->ev_save(ev_row("2025-01-17", 9, 10, "사라질 일"));
        v.reload();
        const QStringList oids =
            propose({update_op(m_meeting, ev_row("2025-01-16", 14, 15, "주간 회의")),
                     update_op(m_lunch, ev_row("2025-01-16", 15, 16, "점심 약속", "personal")),
                     QVariantMap{{"type", "delete"}, {"id", m_lunch}}, QVariantMap{{"type", "delete"}, {"id", gone}}});
        QCOMPARE(oids.size(), 4);
        QVERIFY(!op_of(oids[0]).value("snap").toMap().isEmpty());

        // Meanwhile the user renames the meeting, moves lunch and deletes the other.
        QVariantMap meeting = m_db->ev_get(m_meeting);
        meeting.insert("title", "팀 회의");
        m_db->ev_save(meeting);
        QVariantMap lunch = m_db->ev_get(m_lunch);
        lunch.insert("start", 12.5);
        m_db->ev_save(lunch);
        m_db->ev_delete(gone);

        v.apply_ops(oids);
        QCOMPARE(status_of(oids[0]), QString("applied"));
        QCOMPARE(status_of(oids[1]), QString("stale"));
        QCOMPARE(status_of(oids[2]), QString("stale"));
        QCOMPARE(status_of(oids[3]), QString("failed"));
        // The move is laid over the renamed event; lunch stays as the user left it.
        const QVariantMap m = m_db->ev_get(m_meeting);
        QCOMPARE(m.value("title").toString(), QString("팀 회의"));
        QCOMPARE(m.value("start").toDouble(), 14.0);
        QCOMPARE(m_db->ev_get(m_lunch).value("start").toDouble(), 12.5);
        QCOMPARE(v.toast->text(), QString("AI 제안 1건을 적용했습니다."));
        QCOMPARE(card_of(oids[1])->status_label()->text(), QString("제안 뒤에 일정이 바뀌어 건너뜀"));
        QCOMPARE(card_of(oids[3])->status_label()->text(), QString("대상 일정이 없어 건너뜀"));

        // Applying again finds nothing pending.
        v.apply_ops(oids);
        QCOMPARE(v.toast->text(), QString("적용할 수 있는 제안이 없습니다."));
        QVERIFY(!v.toast->has_undo());
    }

    void updateKeepsSkipAndUntil()
    {
        QVariantMap weekly = ev_row("2025-01-13", 9, 10, "스탠드업", "work", "weekly");
        weekly.insert("skip", "2025-01-20");
        weekly.insert("until", "2025-03-31");
        const qint64 id = m_db->ev_save(weekly);
        view().reload();
        const QStringList oids =
            propose({update_op(id, ev_row("2025-01-13", 9.5, 10.5, "스탠드업", "work", "weekly"))});
        m_prompts->on_choose = [](const FakePrompts::Asked &a) { return int(a.choices.indexOf("반복 전체")); };
        view().apply_ops(oids);
        const QVariantMap e = m_db->ev_get(id);
        QCOMPARE(e.value("start").toDouble(), 9.5);
        QCOMPARE(e.value("skip").toString(), QString("2025-01-20"));
        QCOMPARE(e.value("until").toString(), QString("2025-03-31"));
    }

    // The model's change to a repeating event waits for the user in both modes, says
    // that it concerns a repeating event, and asks the repeat scope as the event
    // dialog does; "이 일정만" moves that occurrence alone.
    void seriesChangeAsksTheScope_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("rows");  // the series' rows afterwards
        QTest::addColumn<QString>("status");
        const QString series = "2025-01-02 08:00-09:00 weekly skip=%1 until=%2";
        QTest::newRow("suggest, this one")
            << "suggest"
            << "update"
            << "이 일정만 (1월 16일 (목))"
            << QStringList{series.arg("2025-01-16", ""), "2025-01-17 08:00-09:00 none skip= until="} << "applied";
        QTest::newRow("auto, this one") << "auto"
                                        << "update"
                                        << "이 일정만 (1월 16일 (목))"
                                        << QStringList{series.arg("2025-01-16", ""),
                                                       "2025-01-17 08:00-09:00 none skip= until="}
                                        << "applied";
        QTest::newRow("from this one on")
            << "suggest"
            << "update"
            << "이후 모두" << QStringList{series.arg("", "2025-01-15"), "2025-01-17 08:00-09:00 weekly skip= until="}
            << "applied";
        QTest::newRow("the whole series")
            << "suggest"
            << "update"
            << "반복 전체" << QStringList{"2025-01-03 08:00-09:00 weekly skip= until="} << "applied";
        QTest::newRow("cancelled") << "auto"
                                   << "update"
                                   << "취소" << QStringList{series.arg("", "")} << "pending";
        QTest::newRow("auto, deleting this one")
            << "auto"
            << "delete"
            << "이 일정만 (1월 16일 (목))" << QStringList{series.arg("2025-01-16", "")} << "applied";
    }
    void seriesChangeAsksTheScope()
    {
        QFETCH(QString, mode);
        QFETCH(QString, type);
        QFETCH(QString, choice);
        QFETCH(QStringList, rows);
        QFETCH(QString, status);
        const qint64 id = m_db->ev_save(ev_row("2025-01-02", 8, 9, "스탠드업", "work", "weekly"));
        const auto series_rows = [this] {
            QStringList out;
            for (const QVariantMap &e : m_db->ev_list())
                if (e.value("title") == "스탠드업")
                    out << QString("%1 %2-%3 %4 skip=%5 until=%6")
                               .arg(e.value("date").toString(), fmt(e.value("start").toDouble()),
                                    fmt(e.value("end").toDouble()), e.value("rep").toString(),
                                    e.value("skip").toString(), e.value("until").toString());
            out.sort();
            return out;
        };
        const QStringList before = series_rows();
        // The meeting of Thursday the 16th moved to Friday.
        m_api->push(FakeMessagesApi::message(
            QString(R"({"reply":"옮겼습니다.","ops":[{"type":"%1","id":%2,"date":"2025-01-17","start":8,"end":9,
                "all_day":false,"title":"스탠드업","kind":"work","place":"","rep":"weekly","reason":""}],"quests":[]})")
                .arg(type)
                .arg(id)));
        ScheduleView &v = view();
        if (mode == "auto") v.secretary()->auto_button()->click();
        v.send(QString("내일 스탠드업을 금요일로 옮겨줘"));
        wait_idle();

        // Nothing has moved before the user applies it.
        QCOMPARE(v.secretary()->cards().size(), 1);
        OpCard *card = v.secretary()->cards()[0];
        QCOMPARE(series_rows(), before);
        QVERIFY(card->pending() && card->apply_button());
        QCOMPARE(card->line_label()->text(),
                 type == "update" ? QString("반복 일정(매주) · 1월 16일 (목) 08:00–09:00 → 1월 17일 (금) 08:00–09:00")
                                  : QString("반복 일정(매주) · 1월 16일 (목) 08:00–09:00"));
        QVERIFY(m_prompts->asked.isEmpty());

        m_prompts->on_choose = [&](const FakePrompts::Asked &a) { return int(a.choices.indexOf(choice)); };
        QTest::mouseClick(card->apply_button(), Qt::LeftButton);
        QCOMPARE(m_prompts->asked.size(), 1);
        QCOMPARE(m_prompts->last().title, type == "update" ? QString("반복 일정 변경") : QString("반복 일정 삭제"));
        QCOMPARE(m_prompts->last().choices.value(0), QString("이 일정만 (1월 16일 (목))"));
        QCOMPARE(series_rows(), rows);
        const QString oid = v.model()._all_ops().last().value("oid").toString();
        QCOMPARE(status_of(oid), status);
        // The other events stay as they were.
        QCOMPARE(m_db->ev_get(m_meeting).value("start").toDouble(), 10.0);
        if (status == "applied") {
            QVERIFY(v.toast->has_undo());
            v.toast->findChild<QPushButton *>()->click();
            QCOMPARE(series_rows(), before);
        }
    }

    // An answer with nothing of the schedule plan's shape is told as unusable.
    void offSchemaAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("wrong types throughout")
            << R"({"reply": 5, "ops": {"type": "add", "date": "2025-01-17", "title": "x"}, "quests": "없음"})";
        QTest::newRow("entries of the wrong type") << R"({"reply": "", "ops": [1, {"type": 3}], "quests": [null]})";
    }
    void offSchemaAnswers()
    {
        QFETCH(QString, answer);
        m_api->push(FakeMessagesApi::message(answer));
        view().send(QString("정리해줘"));
        wait_idle();
        QCOMPARE(last_reply(), FAILED_REPLY + ai_ops::UNUSABLE_ANSWER_MSG);
        QVERIFY(view().secretary()->cards().isEmpty());
        QCOMPARE(m_db->ev_list().size(), 2);
        QVERIFY(view().secretary()->input()->isEnabled());
    }

    void autoModeNeverDeletes()
    {
        ScheduleView &v = view();
        v.secretary()->auto_button()->click();
        QCOMPARE(v.secretary()->ai_mode(), QString("auto"));
        const QStringList oids = propose({QVariantMap{{"type", "add"}, {"ev", ev_row("2025-01-17", 15, 16, "검토")}},
                                          QVariantMap{{"type", "delete"}, {"id", m_lunch}}});
        QCOMPARE(status_of(oids[0]), QString("applied"));
        QCOMPARE(status_of(oids[1]), QString("pending"));
        QCOMPARE(m_db->ev_list().size(), 3);
        QVERIFY(card_of(oids[1])->apply_button() && card_of(oids[1])->reject_button());
        QCOMPARE(v.tab_button("ai")->text(), QString("✨ AI 비서  (1)"));
        // The deletion's ghost is in the calendar until it is clicked.
        bool ghost = false;
        for (const QVariantMap &e : v.model().items_of(QDate(2025, 1, 16)))
            ghost = ghost || (e.value("ghost") == "del" && e.value("oid") == oids[1]);
        QVERIFY(ghost);
        QTest::mouseClick(card_of(oids[1])->apply_button(), Qt::LeftButton);
        QVERIFY(m_db->ev_get(m_lunch).isEmpty());
        QCOMPARE(v.tab_button("ai")->text(), QString("✨ AI 비서"));

        // The mode was never stored.
        QVERIFY(!read_all(m_data->file("settings.json")).contains("\"auto\""));
        m_view.reset();
        QCOMPARE(view().secretary()->ai_mode(), QString("suggest"));
        QVERIFY(view().secretary()->suggest_button()->isChecked());
    }

    // "바로 적용" writes what the answer said and nothing else: a change that cannot be
    // used is counted and told, a repeat is one change, the toast counts what was stored.
    void autoModeAppliesOnlyWhatWasSaid()
    {
        const QByteArray json = QString(R"({"reply":"회의를 내일로 옮기고 금요일 일정은 지웠습니다.","ops":[
            {"type":"add","date":"2025-01-17","start":"14","end":"15","title":"오후 2시 통화"},
            {"type":"add","date":"2025-01-17","start":25.5,"title":"늦은 일"},
            {"type":"update","id":999,"date":"2025-01-17","title":"없는 일정"},
            {"type":"delete","id":998},
            {"type":"add","date":"2026-02-30","title":"없는 날"},
            {"type":"update","id":%1,"date":"2026/12/18"},
            {"type":"update","id":"%1","start":15},
            {"type":"add","date":"2025-01-17","start":16,"end":17,"title":"검토"},
            {"type":"add","date":"2025-01-17","start":16,"end":17,"title":"검토"}],"quests":[]})")
                                    .arg(m_meeting)
                                    .toUtf8();
        m_api->push(FakeMessagesApi::message(QString::fromUtf8(json)));
        ScheduleView &v = view();
        v.secretary()->auto_button()->click();
        const Rows before = m_db->ev_list();
        v.secretary()->input()->setText("회의 옮기고 통화 잡아줘");
        QTest::keyClick(v.secretary()->input(), Qt::Key_Return);
        wait_idle();

        const Rows after = m_db->ev_list();
        QCOMPARE(after.size(), before.size() + 1);  // only the one readable addition, once
        QStringList added;
        for (const QVariantMap &e : after)
            if (e.value("title").toString() == u"검토")
                added << e.value("date").toString() + " " + fmt(e.value("start").toDouble()) + "–"
                             + fmt(e.value("end").toDouble());
        QCOMPARE(added, QStringList{"2025-01-17 16:00–17:00"});
        QCOMPARE(m_db->ev_get(m_meeting), before[0]);  // the unusable updates left it alone
        QCOMPARE(last_reply(), "회의를 내일로 옮기고 금요일 일정은 지웠습니다.\n\n" + dropped_text(7));
        QCOMPARE(v.secretary()->cards().size(), 1);
        QCOMPARE(v.toast->text(), QString("AI 제안 1건을 적용했습니다."));
        v.resize(1100, 760);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        save_shot(v.grab().toImage(), "secretary_dropped.png");
    }

    // A reply of any size is shown by its beginning, and copied whole.
    void longReplyShownBounded()
    {
        const QString reply = QString(1250000, QChar('x'));
        m_api->push(FakeMessagesApi::message(
            QString::fromStdString(ojson{{"reply", reply.toStdString()}, {"ops", ojson::array()}, {"quests", ojson::array()}}.dump())));
        ScheduleView &v = view();
        v.secretary()->input()->setText("정리해줘");
        QTest::keyClick(v.secretary()->input(), Qt::Key_Return);
        wait_idle();
        QCOMPARE(last_reply(), reply);
        qsizetype longest = 0;
        for (QLabel *l : v.findChildren<QLabel *>("MsgText")) longest = std::max(longest, l->text().size());
        QVERIFY(longest < 21000);
        QVERIFY(longest > 20000);
        QVERIFY(v.chat_text()->contains(reply));
    }

    void undoRestoresEventsAndQuests()
    {
        ScheduleView &v = view();
        const QVariantMap quest{
            {"type", "quest"},
            {"reason", "다음 단계"},
            {"q", QVariantMap{{"group_name", "리뉴얼"},
                              {"name", "시안 검토"},
                              {"purpose", ""},
                              {"objectives", QVariantList{QVariantMap{{"text", "검토"}, {"cur", 0}, {"goal", 2}}}}}}};
        const QStringList oids =
            propose({update_op(m_meeting, ev_row("2025-01-17", 14, 15, "주간 회의")), quest,
                     QVariantMap{{"type", "add"}, {"ev", ev_row("2025-01-18", 9, 10, "토요 정리")}}});
        const Rows before = m_db->ev_list();
        QCOMPARE(v.secretary()->all_rows().size(), 2);
        QCOMPARE(v.secretary()->all_rows()[0]->text(), QString("제안 3건 모두 적용"));
        v.secretary()->all_rows()[0]->click();

        const Rows quests = m_db->wm_list("wm_quests");
        QCOMPARE(quests.size(), 1);
        QCOMPARE(quests[0].value("status").toString(), QString("대기"));
        QCOMPARE(quests[0].value("objectives").toList().size(), 1);
        QCOMPARE(op_of(oids[1]).value("qid").toLongLong(), quests[0].value("id").toLongLong());
        QCOMPARE(m_questHooks, 1);
        QCOMPARE(m_db->ev_list().size(), 3);
        QCOMPARE(v.toast->text(), QString("AI 제안 3건을 적용했습니다."));

        v.toast->undo();
        QCOMPARE(m_db->ev_list(), before);
        QVERIFY(m_db->wm_list("wm_quests").isEmpty());
        QCOMPARE(m_questHooks, 2);
        for (const QString &oid : oids) QCOMPARE(status_of(oid), QString("pending"));
        QVERIFY(!op_of(oids[1]).contains("qid"));
        QCOMPARE(v.toast->text(), QString("되돌렸습니다."));
    }

    void rejecting()
    {
        ScheduleView &v = view();
        const QStringList oids = propose(
            {QVariantMap{{"type", "delete"}, {"id", m_meeting}}, QVariantMap{{"type", "delete"}, {"id", m_lunch}}});
        v.secretary()->all_rows()[1]->click();
        QCOMPARE(status_of(oids[0]), QString("rejected"));
        QCOMPARE(status_of(oids[1]), QString("rejected"));
        QCOMPARE(m_db->ev_list().size(), 2);
        QCOMPARE(card_of(oids[0])->status_label()->text(), QString("거절함"));
        QVERIFY(v.secretary()->all_rows().isEmpty());
    }

    // ---------------------------------------------------------------- highlighting

    void hoverReveals()
    {
        ScheduleView &v = view();
        const QStringList oids = propose({QVariantMap{{"type", "add"}, {"ev", ev_row("2025-02-04", 9, 10, "먼 일")}},
                                          QVariantMap{{"type", "quest"}, {"q", QVariantMap{{"name", "다음 일"}}}}});
        v.set_view("month");
        v.set_hover_op(oids[1], true);
        QCOMPARE(v.anchor(), QDate(2025, 1, 15));
        QCOMPARE(v.view(), QString("month"));
        QVERIFY(card_of(oids[1])->property("hot").toBool());
        // Entering the card of a proposal in another week brings that week.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(card_of(oids[0]), &enter);
        QCOMPARE(v.hover_op, oids[0]);
        QCOMPARE(v.view(), QString("week"));
        QCOMPARE(v.days().first(), QDate(2025, 2, 2));
        QCOMPARE(v.title_label()->text(), QString("2025년 2월 2일 – 8일"));
        QVERIFY(card_of(oids[0])->property("hot").toBool());
        QVERIFY(!card_of(oids[1])->property("hot").toBool());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(card_of(oids[0]), &leave);
        QVERIFY(v.hover_op.isEmpty());
        QVERIFY(!card_of(oids[0])->property("hot").toBool());
        // A ghost's click brings its card forward without moving the calendar.
        v.step(1);
        v.focus_op(oids[0]);
        QCOMPARE(v.hover_op, oids[0]);
        QCOMPARE(v.days().first(), QDate(2025, 2, 9));
    }

    // ---------------------------------------------------------------- the road to Claude

    void modelRoad()
    {
        m_db->wm_save("wm_quests", {{"group_name", "리뉴얼"},
                                    {"name", "시안"},
                                    {"status", "진행중"},
                                    {"objectives", QVariantList{QVariantMap{{"text", "a"}, {"cur", 2}, {"goal", 2}},
                                                                QVariantMap{{"text", "b"}, {"cur", 0}, {"goal", 1}}}}});
        m_db->todo_save({{"text", "견적서 보내기"}, {"due", "2025-01-17"}, {"star", true}});
        const QByteArray json = QString(R"({"reply":"<b>두 가지</b>를 제안합니다.","ops":[
            {"type":"update","id":%1,"date":"2025-01-16","start":14,"end":15,"all_day":false,"title":"주간 회의",
             "kind":"work","place":"","rep":"none","reason":"오전 집중"},
            {"type":"delete","id":424242,"date":"","start":0,"end":0,"all_day":false,"title":"","kind":"","place":"","rep":"","reason":""}],
            "quests":[{"group":"리뉴얼","name":"시안 검토","purpose":"피드백","objectives":[{"text":"검토","goal":1}],"reason":"다음 단계"}]})")
                                    .arg(m_meeting)
                                    .toUtf8();
        // The answer arrives in awkward pieces, as a slow connection delivers it.
        FakeReply reply = FakeMessagesApi::message(QString::fromUtf8(json));
        reply.parts = FakeMessagesApi::awkward_chunks(reply.parts.join());
        reply.chunked = true;
        reply.gap_ms = 2;
        m_api->push(reply);

        ScheduleView &v = view();
        v.secretary()->input()->setText("  회의를 오후로 옮겨줘 ");
        QTest::keyClick(v.secretary()->input(), Qt::Key_Return);
        QVERIFY(v.secretary()->busy());
        QVERIFY(!v.secretary()->input()->isEnabled() && !v.secretary()->send_button()->isEnabled());
        QVERIFY(v.secretary()->chips()[0]->isEnabled());
        QVERIFY(v.secretary()->input()->text().isEmpty());
        wait_idle();

        const QString sent = prompt_of(m_api->last());
        for (const char *part : {"<events>", "<todos>", "<quests>", "<user_request>\n회의를 오후로 옮겨줘\n",
                                 "2025-01-15(수요일) 10:10", "견적서 보내기 (마감 2025-01-17) ★중요",
                                 "\"progress\": \"1/2\"", "\"id\": \"hol-2025-01-01\"", "\"skip\": \"\""})
            QVERIFY2(sent.contains(QString::fromUtf8(part)), part);
        QVERIFY(v.secretary()->input()->isEnabled());
        // The deletion of an event that does not exist is left out, and said so.
        QCOMPARE(last_reply(), "<b>두 가지</b>를 제안합니다.\n\n" + dropped_text(1));
        // Two cards survive the cleaning: the move and the quest.
        QCOMPARE(v.secretary()->cards().size(), 2);
        QCOMPARE(v.secretary()->cards()[0]->line_label()->text(), QString("1월 16일 (목) 10:00–11:00 → 14:00–15:00"));
        QCOMPARE(v.secretary()->cards()[1]->title_label()->text(), QString("시안 검토"));
        // The reply is shown as plain text, never as markup.
        bool plain = false;
        for (QLabel *l : v.findChildren<QLabel *>("MsgText"))
            plain = plain || (l->text().startsWith("<b>") && l->textFormat() == Qt::PlainText);
        QVERIFY(plain);
        QVERIFY(v.model().msgs.last().toMap().value("ops").toList()[0].toMap().value("oid").toString().contains(
            QRegularExpression("^o101000-\\d+$")));

        QTest::mouseClick(v.secretary()->cards()[0]->apply_button(), Qt::LeftButton);
        QCOMPARE(m_db->ev_get(m_meeting).value("start").toDouble(), 14.0);
        const QString chat = *v.chat_text();
        QVERIFY(chat.startsWith("AI 비서: 현재 일정"));
        QVERIFY(chat.contains("\n\n나: 회의를 오후로 옮겨줘\n\nAI 비서: <b>두 가지</b>를 제안합니다.\n\n"
                              + dropped_text(1) + "\n"
                              "  - [수정] 주간 회의 — 오전 집중 (적용됨)\n  - [퀘스트] 시안 검토 — 다음 단계 (대기)"));
    }

    void failureMessages_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("text");
        QTest::newRow("no key") << false << NO_CLAUDE_KEY + " [AI 설정]에서 AI 사용 방식을 확인하세요.";
        QTest::newRow("not JSON") << true << BAD_ANSWER_MSG;
    }
    void failureMessages()
    {
        QFETCH(bool, withKey);
        QFETCH(QString, text);
        if (!withKey) m_settings->update(ojson{{"anthropic_api_key", ""}});
        m_api->push(FakeMessagesApi::message("일정을 정리했어요"));
        view().send(QString("내일 일정 정리해줘"));
        wait_idle();
        QCOMPARE(last_reply(), "요청을 처리하지 못했습니다. " + text);
        QVERIFY(view().secretary()->cards().isEmpty());
        QVERIFY(view().secretary()->input()->isEnabled());
        QCOMPARE(m_api->count(), withKey ? 1 : 0);
    }

    void localChips_data()
    {
        QTest::addColumn<int>("chip");
        QTest::addColumn<QString>("key");
        QTest::newRow("conflicts") << 1 << "conflicts";
        QTest::newRow("focus") << 2 << "focus";
        QTest::newRow("postpone") << 3 << "postpone";
    }
    void localChips()
    {
        QFETCH(int, chip);
        QFETCH(QString, key);
        m_db->ev_save(ev_row("2025-01-16", 10.5, 11.5, "겹친 통화"));
        m_db->ev_save(ev_row("2025-01-15", 15, 16, "오후 통화"));
        ScheduleView &v = view();
        QCOMPARE(v.secretary()->chips()[chip]->text(), CHIPS[chip].text);
        const QVariantMap expected = key == u"conflicts" ? plan_conflicts(v.model())
                                     : key == u"focus"   ? plan_focus(v.model())
                                                         : plan_postpone(v.model());
        QVERIFY(!expected.value("ops").toList().isEmpty());
        v.secretary()->chips()[chip]->click();
        QVERIFY(v.secretary()->busy());
        QVERIFY(v.secretary()->cards().isEmpty());
        // A planner that has yet to answer holds nothing up.
        QVERIFY(v.maybe_close());
        QVERIFY(m_prompts->asked.isEmpty());
        wait_idle();
        QCOMPARE(m_api->count(), 0);
        QCOMPARE(last_reply(), expected.value("reply").toString());
        QCOMPARE(v.secretary()->cards().size(), expected.value("ops").toList().size());
    }

    // A file name with "&" shows on its chip as it is, with no shortcut letter.
    void fileChipShowsAnAmpersand()
    {
        ScheduleView &v = view();
        const QString file = m_data->file("R&D.txt");
        write_all(file, "메모");
        v.secretary()->add_files({file});
        QCOMPARE(v.secretary()->file_chips().size(), 1);
        QVERIFY2(v.secretary()->file_chips()[0]->text().startsWith("📎 R&&D.txt  "),
                 qPrintable(v.secretary()->file_chips()[0]->text()));
        QVERIFY(QKeySequence::mnemonic(v.secretary()->file_chips()[0]->text()).isEmpty());
    }

    // Many attachments, and long names: the chips wrap within the chat box and keep
    // their size and "×"; the sent message's file names stay within the panel.
    void attachmentsStayInsideThePanel()
    {
        ScheduleView &v = view();
        QStringList paths;
        for (const QString &name :
             QStringList{"notes.txt", "회의록_2025_상반기_최종_정리본.md", "budget.txt", "미팅 메모.txt", "a.txt",
              "very-long-file-name-of-the-quarterly-planning-meeting-notes-final-v2.txt", "b.txt", "c.txt"}) {
            paths << m_data->file(name);
            write_all(paths.last(), "메모");
        }
        v.secretary()->add_files(paths);
        QCOMPARE(v.secretary()->file_chips().size(), 8);
        QWidget *box = v.secretary()->input()->parentWidget();
        const auto inside = [](QWidget *w, QWidget *area) {
            const QRect r(w->mapTo(area, QPoint(0, 0)), w->size());
            return r.left() >= 0 && r.right() < area->width();
        };
        for (QPushButton *chip : std::as_const(v.secretary()->file_chips())) {
            QTRY_VERIFY2(chip->isVisible() && inside(chip, box), qPrintable(chip->text()));
            QVERIFY2(chip->text().endsWith("  ×") && chip->text().contains("  1KB  "), qPrintable(chip->text()));
            QVERIFY2(chip->fontMetrics().horizontalAdvance(chip->text()) < chip->width(), qPrintable(chip->text()));
        }
        // The long name is cut in its middle, the short ones not at all.
        QVERIFY(v.secretary()->file_chips()[5]->text().contains(QChar(0x2026)));
        QVERIFY(v.secretary()->file_chips()[5]->text().startsWith("📎 very-"));
        QVERIFY(v.secretary()->file_chips()[4]->text().startsWith("📎 a.txt  "));
        QVERIFY(box->width() <= v.secretary()->scroll()->width());

        m_api->push(FakeMessagesApi::message(R"({"reply":"확인했습니다.","ops":[],"quests":[]})"));
        v.send(QString("첨부한 자료 보고 정리해줘"));
        wait_idle();
        QWidget *viewport = v.secretary()->scroll()->viewport();
        const QList<QLabel *> tags = v.secretary()->scroll()->widget()->findChildren<QLabel *>("FileTag");
        QCOMPARE(tags.size(), 8);
        QTRY_VERIFY(v.secretary()->scroll()->widget()->width() <= viewport->width());
        for (QLabel *tag : tags) QTRY_VERIFY2(inside(tag, viewport), qPrintable(tag->text()));
        for (QLabel *text : v.secretary()->scroll()->widget()->findChildren<QLabel *>("MsgText"))
            if (text->isVisible()) QVERIFY2(inside(text, viewport), qPrintable(text->text()));
        QCOMPARE(v.secretary()->scroll()->horizontalScrollBar()->maximum(), 0);
    }

    void chipWithFile()
    {
        ScheduleView &v = view();
        // With a file waiting, the chip's text goes to the model together with the file.
        const QString notes = m_data->file("notes.txt");
        write_all(notes, "금요일 오후는 비워 두기");
        v.secretary()->add_files({notes, notes});
        QCOMPARE(v.secretary()->files().size(), 1);
        QCOMPARE(v.secretary()->file_chips().size(), 1);
        QVERIFY(v.secretary()->file_chips()[0]->text().startsWith("📎 notes.txt  "));
        m_api->push(FakeMessagesApi::message(R"({"reply":"","ops":[],"quests":[]})"));
        v.secretary()->chips()[1]->click();
        QVERIFY(v.secretary()->files().isEmpty());
        wait_idle();
        QCOMPARE(m_api->count(), 1);
        const QString sent = prompt_of(m_api->last());
        QVERIFY(sent.contains("이번 주 겹치는 일정 정리해줘") && sent.contains("금요일 오후는 비워 두기"));
        QCOMPARE(last_reply(), QString("제안을 준비했습니다."));
        QCOMPARE(v.model().msgs[v.model().msgs.size() - 2].toMap().value("files").toStringList(),
                 QStringList{"notes.txt"});
    }

    void attachments()
    {
        ScheduleView &v = view();
        const QString notes = m_data->file("회의록.md");
        write_all(notes, "# 회의록");
        const QString binary = m_data->file("data.bin");
        write_all(binary, QByteArray("\0\1\2", 3));
        m_prompts->on_open = [&](const FakePrompts::Asked &) { return QStringList{notes, binary}; };
        v.secretary()->attach_button()->click();
        QCOMPARE(m_prompts->last().title, QString("파일 첨부"));
        QCOMPARE(v.secretary()->files().size(), 1);
        QVERIFY(v.toast->text().startsWith("첨부하지 못했습니다: data.bin ("));
        // A chip takes its file back.
        v.secretary()->file_chips()[0]->click();
        QVERIFY(v.secretary()->files().isEmpty());

        // Only files: the request says so.
        v.secretary()->add_files({notes});
        m_api->push(FakeMessagesApi::message(R"({"reply":"확인했습니다.","ops":[],"quests":[]})"));
        v.send();
        QCOMPARE(v.model().msgs[1].toMap().value("text").toString(), FILES_ONLY_TEXT);
        wait_idle();
        QVERIFY(prompt_of(m_api->last()).contains("# 회의록"));
        // Nothing to send: nothing happens.
        const qsizetype n = v.model().msgs.size();
        v.secretary()->input()->setText("   ");
        v.send();
        QCOMPARE(v.model().msgs.size(), n);
    }

    // Dropping on the input: an item without a file adds its text, a file item its file.
    void drops()
    {
        ScheduleView &v = view();
        v.secretary()->input()->setText(" 회의 ");
        auto drop = [&](const QVariantMap &item) {
            std::unique_ptr<QMimeData> md(make_mime(item_payload(item)));
            QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, md.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(v.secretary()->input(), &enter);
            QDropEvent ev(QPointF(3, 3), Qt::CopyAction, md.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(v.secretary()->input(), &ev);
        };
        drop({{"id", 1},
              {"kind", "where"},
              {"name", "강남 사무실"},
              {"icon", "📍"},
              {"value", ""},
              {"description", ""},
              {"path", ""}});
        QVERIFY(v.secretary()->input()->text().startsWith("회의 ")
                && v.secretary()->input()->text().contains("강남 사무실"));
        QVERIFY(v.secretary()->files().isEmpty());
        const QString brief = m_data->file("brief.txt");
        write_all(brief, "일정 메모");
        drop({{"id", 2},
              {"kind", "what"},
              {"name", "brief"},
              {"icon", "📄"},
              {"value", ""},
              {"description", ""},
              {"path", brief}});
        QCOMPARE(v.secretary()->files().size(), 1);
        QCOMPARE(v.secretary()->files()[0].value("name").toString(), QString("brief.txt"));
    }

    // The greeting counts the shown week's overlaps; the copied chat leaves that out.
    void greetingCountsOverlaps()
    {
        m_db->ev_save(ev_row("2025-01-16", 10.5, 11.5, "겹친 통화"));
        ScheduleView &v = view();
        const QList<QLabel *> texts = v.findChildren<QLabel *>("MsgText");
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](QLabel *l) {
            return l->isVisible() && l->text() == GREETING + " 지금 보고 계신 주에 겹치는 일정이 1건 있습니다.";
        }));
        QCOMPARE(*v.chat_text(), "AI 비서: " + GREETING);
        QCOMPARE(v.secretary()->note()->text(),
                 QString("일정 3개 · 할 일 0개 · 퀘스트 0개를 참고합니다. 제안은 캘린더에 점선으로 먼저 "
                         "표시되며, 적용 후에도 되돌릴 수 있습니다."));
    }

    void quitWhileAsking()
    {
        FakeReply silent;
        silent.silent = true;
        m_api->push(silent);
        ScheduleView &v = view();
        QVERIFY(v.maybe_close());
        v.send(QString("다음 주 정리해줘"));
        QVERIFY(m_api->wait_requests(1, 20000));
        m_prompts->answers = {QMessageBox::No};
        QVERIFY(!v.maybe_close());
        QCOMPARE(m_prompts->last().text, QString("AI 비서가 응답을 기다리는 중입니다. 그래도 닫을까요?"));
        QVERIFY(v.secretary()->busy() && v.secretary()->worker());
        m_prompts->answers = {QMessageBox::Yes};
        QVERIFY(v.maybe_close());
        QVERIFY(!v.secretary()->busy() && !v.secretary()->worker());
        QCOMPARE(m_prompts->asked.size(), 2);
        // The cancelled request delivers nothing.
        QTRY_VERIFY_WITH_TIMEOUT(Worker::alive().isEmpty(), 20000);
        QCOMPARE(last_reply(), QString("다음 주 정리해줘"));
    }

    void picture()
    {
        ScheduleView &v = view();
        propose(
            {update_op(m_meeting, ev_row("2025-01-16", 14, 15, "주간 회의"), "오전엔 집중 시간을 둡니다."),
             QVariantMap{{"type", "delete"}, {"id", m_lunch}, {"reason", "취소된 약속"}},
             QVariantMap{{"type", "add"}, {"ev", ev_row("2025-01-17", 15, 17, "집중 작업")}},
             QVariantMap{{"type", "quest"},
                         {"q", QVariantMap{{"group_name", "리뉴얼"}, {"name", "시안 검토"}, {"purpose", "피드백"}}}}},
            "회의를 오후로 옮기고 금요일에 집중 시간을 잡았습니다.");
        v.set_hover_op(v.secretary()->cards()[0]->oid(), true);
        // The four cards do not fit: the chat scrolls, to its end.
        QScrollBar *bar = v.secretary()->scroll()->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && bar->value() == bar->maximum(), 10000);
        save_shot(v.grab().toImage(), "secretary.png");
        QVERIFY(!v.grab().isNull());
        // Settled cards, in the dark theme.
        v.reject_ops({v.secretary()->cards()[1]->oid()});
        v.apply_ops({v.secretary()->cards()[2]->oid()});
        theme::apply(*qApp, "dark");
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && bar->value() == bar->maximum(), 10000);
        save_shot(v.grab().toImage(), "secretary_dark.png");
        QCOMPARE(v.secretary()->cards()[1]->status_label()->text(), QString("거절함"));
        theme::apply(*qApp, "light");
    }
};

QTEST_MAIN(TestSecretary)
#include "test_secretary.moc"
