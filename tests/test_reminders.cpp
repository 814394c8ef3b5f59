// The reminder service: when an occurrence is announced and with what text, once per
// occurrence across restarts (also beyond 300 announced keys), the settings it keeps,
// and desktop notifications through a fake notification server on a private bus.
#include <QtTest>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <memory>
#include <optional>
#include <csignal>
#include <cstdio>
#include <sys/types.h>

#include "base/core/clock.h"
#include "base/store/db.h"
#include "ui/schedule/reminders.h"
#include "base/settings/settings.h"
#include "fake_prompts.h"
#include "plain_user_testutil.h"
#include "event_testutil.h"
#include "testutil.h"

using namespace schedule;

namespace {

// A private session bus for the whole run, started before the application so that
// the program's session connection reaches it.
struct PrivateBus {
    QByteArray address;
    pid_t pid = 0;
    PrivateBus()
    {
        FILE *p = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!p) return;
        char line[512];
        if (fgets(line, sizeof line, p)) address = QByteArray(line).trimmed();
        if (fgets(line, sizeof line, p)) pid = pid_t(QByteArray(line).trimmed().toLongLong());
        pclose(p);
        if (!address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    ~PrivateBus()
    {
        if (pid > 0) kill(pid, SIGTERM);
    }
};
PrivateBus *g_bus = nullptr;

}  // namespace

// A notification server that records what it was asked.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Note {
        QString app, summary, body;
        QStringList actions;
        int timeout = 0;
        uint id = 0;
    };
    QStringList caps{"body", "body-markup", "actions"};
    QList<Note> notes;
    uint last = 40;

public slots:
    QStringList GetCapabilities() { return caps; }
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replaces);
        Q_UNUSED(icon);
        Q_UNUSED(hints);
        notes << Note{app, summary, body, actions, timeout, ++last};
        return last;
    }
};

class TestReminders : public QObject {
    Q_OBJECT

    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Reminders> m_rem;
    std::unique_ptr<QSignalSpy> m_spy;

    void open()
    {
        m_data = std::make_unique<TempData>();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        m_settings->set("remind_sound", false);
    }
    // A new service over settings read afresh from the file, as after a restart; its
    // timers are stopped so that only the checks the test makes run.
    Reminders &start()
    {
        m_spy.reset();
        m_rem.reset();
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        m_rem = std::make_unique<Reminders>(*m_db, *m_settings, nullptr);
        m_rem->timer.stop();
        m_rem->first_check.stop();
        m_spy = std::make_unique<QSignalSpy>(m_rem.get(), &Reminders::shown);
        return *m_rem;
    }
    // What was shown since the last call, as "title|body".
    QStringList shown()
    {
        QStringList out;
        for (const QList<QVariant> &args : *m_spy) out << args.value(0).toString() + "|" + args.value(1).toString();
        m_spy->clear();
        return out;
    }
    QStringList stored()
    {
        QStringList out;
        for (const ojson &k : m_settings->get("reminded")) out << QString::fromStdString(k.get<std::string>());
        return out;
    }

private slots:
    void cleanup()
    {
        m_spy.reset();
        m_rem.reset();
        m_settings.reset();
        m_db.reset();
        m_data.reset();
        clock_::set_now({});
    }

    void leadWindow_data()
    {
        QTest::addColumn<int>("lead");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a second early") << 15 << "2026-03-05 14:14:59"
                                        << "";
        QTest::newRow("lead time") << 15 << "2026-03-05 14:15:00"
                                   << "⏰ 15분 후 · 회의|14:30–15:30";
        QTest::newRow("later check") << 15 << "2026-03-05 14:22:10"
                                     << "⏰ 8분 후 · 회의|14:30–15:30";
        QTest::newRow("half a minute: even") << 15 << "2026-03-05 14:29:30"
                                             << "⏰ 지금 시작 · 회의|14:30–15:30";
        QTest::newRow("seconds before") << 15 << "2026-03-05 14:29:45"
                                        << "⏰ 지금 시작 · 회의|14:30–15:30";
        QTest::newRow("at the start") << 15 << "2026-03-05 14:30:00"
                                      << "";
        QTest::newRow("an hour ahead") << 60 << "2026-03-05 13:30:00"
                                       << "⏰ 60분 후 · 회의|14:30–15:30";
        QTest::newRow("lead 0 reads 15") << 0 << "2026-03-05 14:14:00"
                                         << "";
        QTest::newRow("lead 0 at 15 minutes") << 0 << "2026-03-05 14:15:00"
                                              << "⏰ 15분 후 · 회의|14:30–15:30";
        QTest::newRow("yesterday's event") << 15 << "2026-03-06 14:20:00"
                                           << "";
    }
    void leadWindow()
    {
        QFETCH(int, lead);
        QFETCH(QString, now);
        QFETCH(QString, shown);
        open();
        m_settings->set("remind_lead", lead);
        const qint64 id = m_db->ev_save(ev("2026-03-05", 14.5, 15.5, "회의"));
        start().check(at(now));
        QCOMPARE(this->shown(), shown.isEmpty() ? QStringList() : QStringList{shown});
        QCOMPARE(stored(), shown.isEmpty() ? QStringList() : QStringList{QString::number(id) + "@2026-03-05 14:30"});
        // Once per occurrence.
        if (!shown.isEmpty()) {
            m_rem->check(at(now).addSecs(5));
            QCOMPARE(this->shown(), QStringList());
        }
    }

    void texts()
    {
        open();
        QVariantMap placed = ev("2026-03-05", 14.5, 15.5, "고객 미팅");
        placed.insert("place", "강남역");
        m_db->ev_save(placed);
        QVariantMap allDay = ev("2026-03-05", 9, 10, "워크숍");
        allDay.insert("all_day", true);
        allDay.insert("place", "본사");
        m_db->ev_save(allDay);
        Reminders &r = start();
        r.check(at("2026-03-05 08:59:59"));
        QCOMPARE(shown(), QStringList());
        r.check(at("2026-03-05 09:00"));
        QCOMPARE(shown(), QStringList{"📅 오늘 · 워크숍|종일 일정 · 본사"});
        r.check(at("2026-03-05 14:20"));
        QCOMPARE(shown(), QStringList{"⏰ 10분 후 · 고객 미팅|14:30–15:30 · 강남역"});
        r.test();
        QCOMPARE(shown(), QStringList{"⏰ 알림 테스트 · Quenlay|일정 시작 전에 이렇게 알려 드립니다"});
    }

    // An all-day event is announced only between 09:00 and 10:00.
    void allDayLateStart()
    {
        open();
        QVariantMap allDay = ev("2026-03-05", 9, 10, "워크숍");
        allDay.insert("all_day", true);
        m_db->ev_save(allDay);
        start().check(at("2026-03-05 10:00"));
        QCOMPARE(shown(), QStringList());
        m_rem->check(at("2026-03-05 09:59:59"));
        QCOMPARE(shown().size(), 1);
    }

    // Shortly after midnight: announced before midnight under a key of tomorrow.
    void pastMidnight()
    {
        open();
        m_settings->set("remind_lead", 30);
        const qint64 id = m_db->ev_save(ev("2026-03-06", 0 + 10.0 / 60, 1, "야간 배포"));
        Reminders &r = start();
        r.check(at("2026-03-05 23:39:59"));
        QCOMPARE(shown(), QStringList());
        r.check(at("2026-03-05 23:40"));
        QCOMPARE(shown(), QStringList{"⏰ 30분 후 · 야간 배포|00:10–01:00"});
        QCOMPARE(stored(), QStringList{QString::number(id) + "@2026-03-06 00:10"});
        r.check(at("2026-03-06 00:00:30"));
        QCOMPARE(shown(), QStringList());
    }

    // Holiday events are never announced; a weekday series skips fixed and stored
    // holidays; skipped dates and the end date of a series hold.
    void holidaysAndRules()
    {
        open();
        m_db->ev_save(
            {{"date", "2027-03-03"}, {"start", 10.0}, {"end", 11.0}, {"title", "창립기념일"}, {"kind", "holiday"}});
        m_db->ev_save(ev("2027-02-22", 10, 11, "스탠드업", "weekdays"));
        QVariantMap skipped = ev("2027-02-22", 12, 13, "점심 약속", "daily");
        skipped.insert("skip", "2027-03-02");
        m_db->ev_save(skipped);
        QVariantMap ended = ev("2027-02-22", 15, 16, "지난 스터디", "daily");
        ended.insert("until", "2027-03-01");
        m_db->ev_save(ended);
        Reminders &r = start();
        QStringList seen;
        for (const char *day : {"2027-03-01", "2027-03-02", "2027-03-03", "2027-03-04"})
            for (const char *time : {"09:50", "11:50", "14:50"}) {
                r.check(at(QString(day) + " " + time));
                for (const QString &s : shown()) seen << QString(day) + " " + s.section('|', 0, 0);
            }
        QCOMPARE(seen, (QStringList{"2027-03-01 ⏰ 10분 후 · 점심 약속", "2027-03-01 ⏰ 10분 후 · 지난 스터디",
                                    "2027-03-02 ⏰ 10분 후 · 스탠드업", "2027-03-03 ⏰ 10분 후 · 점심 약속",
                                    "2027-03-04 ⏰ 10분 후 · 스탠드업", "2027-03-04 ⏰ 10분 후 · 점심 약속"}));
    }

    // Only what can be due is looked at, and each occurrence inside its lead time is
    // announced once: a series begun long ago, one of today, one just after midnight,
    // and one saved while its window is already open; changes between checks included.
    void dueInsideLeadOnce()
    {
        open();
        m_settings->set("remind_lead", 30);
        QVariantMap series = ev("2025-11-03", 14.5, 15, "스탠드업", "weekdays");
        series.insert("skip", "2026-03-04");
        m_db->ev_save(series);
        m_db->ev_save(ev("2026-03-05", 14.75, 15.5, "고객 통화"));
        m_db->ev_save(ev("2026-03-06", 0.25, 1, "자정 배포"));
        QVariantMap ended = ev("2025-11-03", 14.5, 15, "끝난 스터디", "daily");
        ended.insert("until", "2026-03-04");
        m_db->ev_save(ended);
        for (int i = 0; i < 50; ++i)  // far from today: never read
            m_db->ev_save(ev(QStringLiteral("2026-05-%1").arg(1 + i % 28, 2, 10, QChar('0')), 14.5, 15, "먼 일정"));
        QCOMPARE(m_db->ev_between(QDate(2026, 3, 5), QDate(2026, 3, 6)).size(), 3);
        Reminders &r = start();
        QStringList seen;
        auto at_ = [&](const QString &time) {
            r.check(at(time));
            for (const QString &s : shown()) seen << time.mid(11, 5) + " " + s.section('|', 0, 0);
        };
        at_("2026-03-05 14:00:30");
        at_("2026-03-05 14:10");
        m_db->ev_save(ev("2026-03-05", 14.5, 15, "방금 잡은 회의"));  // inside its window already
        m_db->ev_save(ev("2026-03-09", 9, 10, "다음 주 일"));
        at_("2026-03-05 14:20");
        at_("2026-03-05 14:29:50");
        at_("2026-03-05 14:40");
        at_("2026-03-05 23:40");
        at_("2026-03-05 23:50");
        at_("2026-03-06 00:10");
        QCOMPARE(seen, (QStringList{"14:00 ⏰ 30분 후 · 스탠드업", "14:20 ⏰ 10분 후 · 방금 잡은 회의",
                                    "14:20 ⏰ 25분 후 · 고객 통화", "23:50 ⏰ 25분 후 · 자정 배포"}));
    }

    // Two weeks of checks: what was read for a week carries the days on, an event saved
    // meanwhile is seen at the next check, and what lies beyond the week is found when
    // the store is read again.
    void daysOnFromWhatWasRead()
    {
        open();
        m_settings->set("remind_lead", 15);
        m_db->ev_save(ev("2026-03-08", 10, 11, "사흘 뒤"));
        m_db->ev_save(ev("2026-03-10", 9, 10, "주간 회의", "weekly"));
        m_db->ev_save(ev("2026-03-14", 11, 12, "아흐레 뒤"));
        Reminders &r = start();
        QStringList seen;
        for (QDate d(2026, 3, 5); d <= QDate(2026, 3, 18); d = d.addDays(1)) {
            for (const QTime t : {QTime(8, 50), QTime(9, 50), QTime(10, 50)}) {
                r.check(QDateTime(d, t));
                for (const QString &s : shown()) seen << d.toString("MM-dd ") + s.section('|', 0, 0);
            }
            if (d == QDate(2026, 3, 6)) m_db->ev_save(ev("2026-03-07", 10, 11, "새 일정"));
        }
        QCOMPARE(seen,
                 (QStringList{"03-07 ⏰ 10분 후 · 새 일정", "03-08 ⏰ 10분 후 · 사흘 뒤", "03-10 ⏰ 10분 후 · 주간 회의",
                              "03-14 ⏰ 10분 후 · 아흐레 뒤", "03-17 ⏰ 10분 후 · 주간 회의"}));
    }

    // The timer's checks against settings that cannot be written: one notice in a
    // minute, each occurrence still announced once, and the keys stored by the first
    // check after it works again. A read-only file is met as an ordinary user (root
    // writes it); a directory in the file's place fails for anyone.
    void timerWriteFails_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-only file") << true;
        QTest::newRow("a directory in its place") << false;
    }
    void timerWriteFails()
    {
        QFETCH(bool, readOnly);
        open();
        FakePrompts prompts;
        const qint64 id = m_db->ev_save(ev("2026-03-05", 14.5, 15.5, "회의"));
        m_db->ev_save(ev("2026-03-05", 14.75, 15.5, "통화"));
        QDateTime now = at("2026-03-05 14:20");
        clock_::set_now([&now] { return now; });
        Reminders &r = start();
        std::optional<PlainUser> user;
        if (readOnly) {
            user.emplace(QStringList{m_data->path()});
            if (!user->why_not().isEmpty()) QSKIP(qPrintable(user->why_not()));
            QVERIFY(QFile::setPermissions(m_settings->path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else {
            QVERIFY(QFile::remove(m_settings->path()));
            QVERIFY(QDir().mkdir(m_settings->path()));
        }
        for (int i = 0; i < 3; ++i) {  // a minute of the 20-second timer
            QVERIFY(QMetaObject::invokeMethod(&r.timer, "timeout"));
            QCoreApplication::processEvents();
            now = now.addSecs(20);
        }
        QCOMPARE(shown(), QStringList{"⏰ 10분 후 · 회의|14:30–15:30"});
        QCOMPARE(prompts.boxes().size(), 1);
        QCOMPARE(prompts.last().title, "일정 알림");
        QVERIFY2(prompts.last().text.startsWith("알린 일정을 설정 파일에 기록하지 못했습니다."),
                 qPrintable(prompts.last().text));
        if (readOnly) {
            QVERIFY(QFile::setPermissions(m_settings->path(), QFile::ReadOwner | QFile::WriteOwner));
            user.reset();
        } else {
            QVERIFY(QDir().rmdir(m_settings->path()));
        }
        // Writable again: the next check stores the key, quietly.
        now = at("2026-03-05 14:31");
        QVERIFY(QMetaObject::invokeMethod(&r.timer, "timeout"));
        QCoreApplication::processEvents();
        QCOMPARE(shown(), QStringList{"⏰ 14분 후 · 통화|14:45–15:30"});
        QCOMPARE(prompts.boxes().size(), 1);
        const auto onDisk = Settings::read_object(m_settings->path());
        QVERIFY(onDisk);
        QCOMPARE(QString::fromStdString(onDisk->value("reminded", ojson::array()).dump()),
                 QStringLiteral("[\"%1@2026-03-05 14:30\",\"%2@2026-03-05 14:45\"]").arg(id).arg(id + 1));
        // Nor does a restart inside the window announce what the failing checks did.
        start().check(at("2026-03-05 14:40"));
        QCOMPARE(shown(), QStringList{});

        // A store that cannot be read is told once as well, and the checks go on (a
        // fortnight on, when the week read before is over).
        m_db->exec("DROP TABLE events");
        now = at("2026-03-19 09:00");
        for (int i = 0; i < 3; ++i) {
            QVERIFY(QMetaObject::invokeMethod(&m_rem->timer, "timeout"));
            QCoreApplication::processEvents();
            now = now.addSecs(20);
        }
        QCOMPARE(prompts.boxes().size(), 2);
        QVERIFY(prompts.last().text.startsWith("일정을 읽지 못해 알림을 확인하지 못했습니다."));
    }

    void sameStart()
    {
        open();
        const qint64 a = m_db->ev_save(ev("2026-03-05", 14.5, 15, "가"));
        const qint64 b = m_db->ev_save(ev("2026-03-05", 14.5, 16, "나"));
        start().check(at("2026-03-05 14:20"));
        QCOMPARE(shown().size(), 2);
        const QStringList keys = stored();
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
                 (QSet<QString>{QString::number(a) + "@2026-03-05 14:30", QString::number(b) + "@2026-03-05 14:30"}));
    }

    // Moving an event gives its occurrence a new key, announced again in its window.
    void movedEvent()
    {
        open();
        const qint64 id = m_db->ev_save(ev("2026-03-05", 14.5, 15.5, "회의"));
        start().check(at("2026-03-05 14:20"));
        QCOMPARE(shown().size(), 1);
        QVariantMap moved = m_db->ev_get(id);
        moved.insert("start", 15.0);
        moved.insert("end", 16.0);
        m_db->ev_save(moved);
        m_rem->check(at("2026-03-05 14:44"));
        QCOMPARE(shown(), QStringList());
        m_rem->check(at("2026-03-05 14:45"));
        QCOMPARE(shown(), QStringList{"⏰ 15분 후 · 회의|15:00–16:00"});
    }

    // What was read before a change is not what is told after it: a renamed event is
    // told under its new title, a deleted one not at all.
    void changedAfterRead()
    {
        open();
        m_settings->set("remind_lead", 15);
        const qint64 a = m_db->ev_save(ev("2026-03-05", 14.5, 15, "회의"));
        const qint64 b = m_db->ev_save(ev("2026-03-05", 14.75, 15.5, "통화"));
        m_db->ev_save(ev("2026-03-05", 16, 17, "그대로"));
        start().check(at("2026-03-05 14:00"));
        QCOMPARE(shown(), QStringList());
        QVariantMap renamed = m_db->ev_get(a);
        renamed.insert("title", "고객 회의");
        m_db->ev_save(renamed);
        m_db->ev_delete(b);
        m_rem->check(at("2026-03-05 14:20"));
        QCOMPARE(shown(), QStringList{"⏰ 10분 후 · 고객 회의|14:30–15:00"});
        m_rem->check(at("2026-03-05 14:35"));
        QCOMPARE(shown(), QStringList());
        m_rem->check(at("2026-03-05 15:50"));
        QCOMPARE(shown(), QStringList{"⏰ 10분 후 · 그대로|16:00–17:00"});
    }

    void restart()
    {
        open();
        m_db->ev_save(ev("2026-03-05", 14.5, 15.5, "회의"));
        start().check(at("2026-03-05 14:20"));
        QCOMPARE(shown().size(), 1);
        start().check(at("2026-03-05 14:21"));
        QCOMPARE(shown(), QStringList());
        // Kept a day longer than the occurrence's day, against a clock set back;
        // dropped by the first check after that.
        m_rem->check(at("2026-03-06 00:00:10"));
        QCOMPARE(stored().size(), 1);
        start().check(at("2026-03-07 00:00:10"));
        QCOMPARE(stored(), QStringList());
    }

    // More than 300 announced keys: pruning goes by occurrence, oldest first, and never
    // drops an occurrence that could still be announced, so a restart repeats nothing.
    void manyKeysAcrossRestart()
    {
        open();
        QList<qint64> ids;
        for (int i = 0; i < 320; ++i)
            ids << m_db->ev_save(ev("2026-03-05", 14.5, 15.5, QStringLiteral("작업 %1").arg(i)));
        ojson old = ojson::array();
        for (int i = 0; i < 40; ++i) old.push_back(QStringLiteral("%1@2026-03-04 10:00").arg(9000 + i).toStdString());
        for (int i = 0; i < 30; ++i) old.push_back(QStringLiteral("%1@2026-03-05 08:00").arg(9100 + i).toStdString());
        m_settings->set("reminded", old);

        start().check(at("2026-03-05 14:20"));
        QCOMPARE(shown().size(), 320);
        QStringList keys = stored();
        QCOMPARE(keys.size(), 320);  // every still-open occurrence kept, the past ones dropped
        QVERIFY(keys.filter("@2026-03-05 14:30").size() == 320);
        start().check(at("2026-03-05 14:25"));
        QCOMPARE(shown(), QStringList());

        // Later the 14:30 occurrences are over; ten new ones come.
        QList<qint64> late;
        for (int i = 0; i < 10; ++i)
            late << m_db->ev_save(ev("2026-03-05", 16.5, 17, QStringLiteral("늦은 작업 %1").arg(i)));
        start().check(at("2026-03-05 16:20"));
        QCOMPARE(shown().size(), 10);
        keys = stored();
        QCOMPARE(keys.size(), REMINDED_KEEP);
        QCOMPARE(keys.first(), QString::number(ids[30]) + "@2026-03-05 14:30");
        for (qint64 id : late) QVERIFY(keys.contains(QString::number(id) + "@2026-03-05 16:30"));
        start().check(at("2026-03-05 16:21"));
        QCOMPARE(shown(), QStringList());
    }

    // A check made while the clock runs a day (or two) ahead, then the clock back: an
    // occurrence announced before the jump and still due is not announced again, in
    // the same run or after a start with the stored keys.
    void clockJumpAheadAndBack_data()
    {
        QTest::addColumn<QString>("ahead");
        QTest::addColumn<bool>("restart");
        QTest::newRow("a day ahead") << "2026-03-06 14:21" << false;
        QTest::newRow("two days ahead") << "2026-03-07 09:00" << false;
        QTest::newRow("a day ahead, then a start") << "2026-03-06 14:21" << true;
    }
    void clockJumpAheadAndBack()
    {
        QFETCH(QString, ahead);
        QFETCH(bool, restart);
        open();
        m_db->ev_save(ev("2026-03-05", 14.5, 15.5, "회의"));
        Reminders &r = start();
        r.check(at("2026-03-05 14:20"));
        QCOMPARE(shown().size(), 1);
        r.check(at(ahead));
        QCOMPARE(shown(), QStringList());
        if (restart) start();
        m_rem->check(at("2026-03-05 14:22"));
        QCOMPARE(shown(), QStringList());
    }

    void keptKeys()
    {
        const QSet<QString> keys{"12@2026-03-05 14:30", "7@2026-03-05 14:30", "3@2026-03-04 10:00", "junk",
                                 "x@2026-03-05 10:00",  "5@2026-03-06 00:10", "9@2026-03-05 09:00"};
        QCOMPARE(kept_keys(keys, at("2026-03-05 14:00")), (QStringList{"9@2026-03-05 09:00", "7@2026-03-05 14:30",
                                                                       "12@2026-03-05 14:30", "5@2026-03-06 00:10"}));
    }

    void disabled()
    {
        open();
        m_db->ev_save(ev("2026-03-05", 14.5, 15.5, "회의"));
        m_settings->update({{"remind_enabled", false}, {"reminded", ojson::array({"77@2026-03-01 10:00"})}});
        const QByteArray before = read_all(m_settings->path());
        start().check(at("2026-03-05 14:20"));
        QCOMPARE(shown(), QStringList());
        QCOMPARE(read_all(m_settings->path()), before);
        m_rem->test();
        QCOMPARE(shown().size(), 1);
        // Switched on, the open window is announced at the next check.
        m_settings->set("remind_enabled", true);
        m_rem->check(at("2026-03-05 14:21"));
        QCOMPARE(shown().size(), 1);
    }

    void sound()
    {
        open();
        m_db->ev_save(ev("2026-03-05", 14.5, 15.5, "회의"));
        Reminders &r = start();
        r.check(at("2026-03-05 14:20"));
        QCOMPARE(r.sounds_played(), 0);
        m_settings->set("remind_sound", true);
        r.test();
        QCOMPARE(r.sounds_played(), 1);
    }

    // Built as the main window builds it: the first check comes by itself soon after.
    void firstCheckComesAlone()
    {
        open();
        clock_::set_now([] { return at("2026-03-05 14:20"); });
        m_db->ev_save(ev("2026-03-05", 14.5, 15.5, "회의"));
        Reminders r(*m_db, *m_settings, nullptr);
        QCOMPARE(r.timer.interval(), CHECK_MS);
        QVERIFY(r.timer.isActive() && !r.timer.isSingleShot());
        QVERIFY(r.first_check.isSingleShot() && r.first_check.interval() == 3000);
        QSignalSpy spy(&r, &Reminders::shown);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 20000);
        QCOMPARE(spy[0][0].toString(), "⏰ 10분 후 · 회의");
    }

    // Without a tray the reminder goes to the desktop's notification server: titles
    // plain, the body escaped for a server that reads markup, a click opening the schedule.
    void desktopNotification()
    {
        if (!g_bus || g_bus->address.isEmpty()) QSKIP("no dbus-daemon to run a private session bus");
        QDBusConnection server = QDBusConnection::connectToBus(QString::fromUtf8(g_bus->address), "fake-notifications");
        QVERIFY(server.isConnected());
        FakeNotifications fake;
        QVERIFY(server.registerObject("/org/freedesktop/Notifications", &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService("org.freedesktop.Notifications"));

        open();
        QVariantMap e = ev("2026-03-05", 14.5, 15.5, "<b>A&B</b>");
        e.insert("place", "<i>회의실</i>");
        m_db->ev_save(e);
        Reminders &r = start();
        int opened = 0;
        r.on_open = [&opened] { ++opened; };
        r.check(at("2026-03-05 14:20"));
        QTRY_COMPARE(fake.notes.size(), 1);
        const FakeNotifications::Note n = fake.notes[0];
        QCOMPARE(n.app, "Quenlay");
        QCOMPARE(n.summary, "⏰ 10분 후 · <b>A&B</b>");
        QCOMPARE(n.body, "14:30–15:30 · &lt;i&gt;회의실&lt;/i&gt;\n(눌러서 일정 보기)");
        QCOMPARE(n.actions, (QStringList{"default", "열기"}));
        QCOMPARE(n.timeout, 15000);

        auto invoke = [&server](uint id) {
            QDBusMessage sig = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                          "org.freedesktop.Notifications", "ActionInvoked");
            sig << id << QStringLiteral("default");
            server.send(sig);
        };
        // The answer to Notify (our id) went out on this connection before the clicks do,
        // and the bus keeps one sender's messages in order.
        invoke(n.id + 100);  // somebody else's
        invoke(n.id);
        QTRY_COMPARE(opened, 1);

        // A server without markup and actions gets the text as it is, with no click hint.
        fake.caps = {"body"};
        Reminders &plain = start();
        plain.test();
        QTRY_COMPARE(fake.notes.size(), 2);
        QCOMPARE(fake.notes[1].body, "일정 시작 전에 이렇게 알려 드립니다");
        QCOMPARE(fake.notes[1].actions, QStringList());
        QCOMPARE(opened, 1);

        m_rem.reset();
        server.unregisterService("org.freedesktop.Notifications");
        server.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus("fake-notifications");
    }
};

int main(int argc, char **argv)
{
    PrivateBus bus;
    g_bus = &bus;
    QApplication app(argc, argv);
    TestReminders t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_reminders.moc"
