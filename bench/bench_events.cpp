// The schedule at 1,000, 20,000 and 100,000 stored events (a quarter repeating,
// bench_events_gen.h), in four parts:
// 1. the event model alone: the month after a load and again after a recompute,
//    beside one pass that reads every row's date;
// 2. the schedule page as the user meets it, beside a bare peer: the first open (the
//    page built, activate, the switch to it and its paint, in the week view it opens
//    with); the read of every event that the first search, edit or secretary request
//    makes (the page itself reads only what its month grids can show); then in the
//    week and the month view opening the tab again (activate, the
//    switch and its paint), the same after an event was saved elsewhere (the page
//    reads the store again) and one step (refresh and paint); the peer reads every
//    event through the SQLite C API, expands it over the month grid and paints the
//    month grid, or the week's visible hours with overlap lanes. Page and peer take turns, medians shown;
// 3. the reminder check of the 20-second timer: the first one, the quiet ones after,
//    the one after an event was saved and the first of each next day;
// 4. the heap the page holds once open, beside the event rows it is made of and the
//    dashboard over the same store.
// Every other table holds as many rows as the events (bench_seed.h).
//   bench_events [rounds] [sizes…]        (offscreen unless QT_QPA_PLATFORM says otherwise)
//   bench_events first [rounds] [sizes…]  the first open alone, for a profile
#include "base/core/clock.h"
#include "base/schedule/event_model.h"
#include "base/settings/settings.h"
#include "base/store/db.h"
#include "bench/bench_events_gen.h"
#include "bench/bench_seed.h"
#include "bench/bench_stats.h"
#include "ui/dashboard/dashboard.h"
#include "ui/schedule/calendar_views.h"
#include "ui/schedule/reminders.h"
#include "ui/schedule/schedule_view.h"
#include "ui/theme/theme.h"
#include "../tests/fakes/fake_hub.h"
#include <sqlite3.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include "ui/common/page_stack.h"
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

using namespace schedule;

namespace {

double ms_of(QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

double time_ms(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return ms_of(t);
}

qsizetype month(const ScheduleModel &m)
{
    const MonthGrid g = m.month_grid();
    qsizetype shown = 0;
    for (int i = 0; i < g.rows * 7; ++i) shown += m.items_of(g.first.addDays(i)).size();
    return shown;
}

// ---------------------------------------------------------------- the bare peer

namespace bare {

enum Rep { None, Daily, Weekdays, Weekly, Monthly, Other };

struct Ev {
    qint64 id = 0;
    qint64 day = 0;  // Julian day of `date`, 0 when it is no day
    double start = 9, end = 10;
    bool allDay = false, holiday = false;
    Rep rep = None;
    qint64 until = 0;  // Julian day, 0 for no end
    std::vector<qint64> skip;
    std::string title;
};

qint64 julian(const unsigned char *s, int n)
{
    if (!s || n != 10 || s[4] != '-' || s[7] != '-') return 0;
    auto num = [&](int from, int len) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    const QDate d(num(0, 4), num(5, 2), num(8, 2));
    return d.isValid() ? d.toJulianDay() : 0;
}

bool is(const unsigned char *s, int n, const char *word) { return s && int(strlen(word)) == n && !memcmp(s, word, n); }

std::vector<Ev> read(sqlite3 *c)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(c,
                       "SELECT id, date, start_h, end_h, all_day, title, kind, rep, skip, until FROM events"
                       " ORDER BY date, start_h, id",
                       -1, &st, nullptr);
    std::vector<Ev> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Ev e;
        e.id = sqlite3_column_int64(st, 0);
        e.day = julian(sqlite3_column_text(st, 1), sqlite3_column_bytes(st, 1));
        e.start = sqlite3_column_type(st, 2) == SQLITE_NULL ? 9 : sqlite3_column_double(st, 2);
        e.end = sqlite3_column_type(st, 3) == SQLITE_NULL ? 10 : sqlite3_column_double(st, 3);
        e.allDay = sqlite3_column_int(st, 4) != 0;
        e.title.assign(reinterpret_cast<const char *>(sqlite3_column_text(st, 5)), size_t(sqlite3_column_bytes(st, 5)));
        e.holiday = is(sqlite3_column_text(st, 6), sqlite3_column_bytes(st, 6), "holiday");
        const unsigned char *rep = sqlite3_column_text(st, 7);
        const int rn = sqlite3_column_bytes(st, 7);
        e.rep = (!rn || is(rep, rn, "none")) ? None
                : is(rep, rn, "daily")       ? Daily
                : is(rep, rn, "weekdays")    ? Weekdays
                : is(rep, rn, "weekly")      ? Weekly
                : is(rep, rn, "monthly")     ? Monthly
                                             : Other;
        if (e.rep != None) {
            const unsigned char *skip = sqlite3_column_text(st, 8);
            const int sn = sqlite3_column_bytes(st, 8);
            for (int i = 0; i + 10 <= sn; i += 11) e.skip.push_back(julian(skip + i, 10));
            e.until = julian(sqlite3_column_text(st, 9), sqlite3_column_bytes(st, 9));
        }
        out.push_back(std::move(e));
    }
    sqlite3_finalize(st);
    return out;
}

int dow(qint64 jd) { return int((jd + 1) % 7); }  // Sunday 0

bool on(const Ev &e, qint64 d, const std::unordered_set<qint64> &hol)
{
    if (!e.day) return false;
    if (e.rep != None) {
        if (std::find(e.skip.begin(), e.skip.end(), d) != e.skip.end()) return false;
        if (e.until && d > e.until) return false;
    }
    if (d == e.day) return true;
    if (d < e.day) return false;
    switch (e.rep) {
    case Daily: return true;
    case Weekdays: return dow(d) >= 1 && dow(d) <= 5 && !hol.count(d);
    case Weekly: return dow(d) == dow(e.day);
    case Monthly: return QDate::fromJulianDay(d).day() == QDate::fromJulianDay(e.day).day();
    default: return false;
    }
}

struct Grid {
    QDate first;
    int rows = 0;
    int month = 0;
    std::vector<std::vector<int>> days;  // per shown day: event positions in shown order
};

Grid expand(const std::vector<Ev> &evs, const QDate &anchor)
{
    Grid g;
    const QDate first(anchor.year(), anchor.month(), 1);
    const int offset = first.dayOfWeek() % 7;
    g.first = first.addDays(-offset);
    g.rows = (offset + int(first.daysTo(first.addMonths(1))) + 6) / 7;
    g.month = anchor.month();
    g.days.resize(size_t(g.rows * 7));
    std::unordered_set<qint64> hol;
    static const int fixed[][2] = {{1, 1}, {3, 1}, {5, 5}, {6, 6}, {8, 15}, {10, 3}, {10, 9}, {12, 25}};
    for (int y = anchor.year() - 1; y <= anchor.year() + 1; ++y)
        for (const auto &f : fixed) hol.insert(QDate(y, f[0], f[1]).toJulianDay());
    for (const Ev &e : evs)
        if (e.holiday && e.day) hol.insert(e.day);
    const qint64 from = g.first.toJulianDay(), to = from + qint64(g.days.size()) - 1;
    for (int i = 0; i < int(evs.size()); ++i) {
        const Ev &e = evs[size_t(i)];
        if (!e.day || e.day > to) continue;
        qint64 last = to;
        if (e.rep != None && e.until) last = std::min(last, e.until);
        const qint64 begin = std::max(e.day, from);
        qint64 step = 1, d = begin;
        if (e.rep == None || e.rep == Other) {
            if (e.day < from) continue;
            last = e.day;
        } else if (e.rep == Weekly) {
            d = begin + (dow(e.day) - dow(begin) + 7) % 7;
            step = 7;
        } else if (e.rep == Monthly) {
            const int dom = QDate::fromJulianDay(e.day).day();
            for (QDate m = QDate::fromJulianDay(begin); m.toJulianDay() <= last; m = m.addMonths(1)) {
                const QDate hit(m.year(), m.month(), dom);
                if (hit.isValid() && hit.toJulianDay() >= begin && hit.toJulianDay() <= last
                    && on(e, hit.toJulianDay(), hol))
                    g.days[size_t(hit.toJulianDay() - from)].push_back(i);
            }
            continue;
        }
        for (; d <= last; d += step)
            if (on(e, d, hol)) g.days[size_t(d - from)].push_back(i);
    }
    for (auto &day : g.days)
        std::stable_sort(day.begin(), day.end(), [&](int a, int b) {
            const Ev &x = evs[size_t(a)], &y = evs[size_t(b)];
            if (x.allDay != y.allDay) return x.allDay;
            if (x.start != y.start) return x.start < y.start;
            return x.id < y.id;
        });
    return g;
}

// The month grid as the month view draws it: day numbers, a dot, the time and the
// title of as many entries as fit, and the overflow line.
void paint(QImage &img, const std::vector<Ev> &evs, const Grid &g)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(img.rect(), Qt::white);
    const double cw = img.width() / 7.0, ch = (img.height() - 28.0) / g.rows;
    QFont f = p.font();
    f.setPointSizeF(8.5);
    p.setFont(f);
    const QFontMetricsF fm(f);
    const double lh = fm.height() + 3;
    static const QString dows = QStringLiteral("일월화수목금토");
    for (int i = 0; i < 7; ++i)
        p.drawText(QRectF(i * cw + 12, 0, cw, 28), Qt::AlignLeft | Qt::AlignVCenter, dows.mid(i, 1));
    for (int k = 0; k < g.rows * 7; ++k) {
        const QDate day = g.first.addDays(k);
        const QRectF cell((k % 7) * cw, 28 + (k / 7) * ch, cw, ch);
        p.setPen(QColor(0xE5, 0xE7, 0xEB));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell);
        p.setPen(day.month() == g.month ? Qt::black : Qt::gray);
        p.drawText(QRectF(cell.left() + 8, cell.top() + 6, 26, 26), Qt::AlignCenter, QString::number(day.day()));
        const std::vector<int> &items = g.days[size_t(k)];
        double y = cell.top() + 36;
        const int room = std::max(0, int((cell.bottom() - y) / lh));
        const int shown = int(items.size()) <= room ? int(items.size()) : std::max(0, room - 1);
        for (int j = 0; j < shown; ++j, y += lh) {
            const Ev &e = evs[size_t(items[size_t(j)])];
            p.setBrush(QColor(0x4F, 0x46, 0xE5));
            p.drawEllipse(QPointF(cell.left() + 13, y + lh / 2), 3.2, 3.2);
            double x = cell.left() + 22;
            if (!e.allDay) {
                const QString t =
                    QString::asprintf("%02d:%02d", int(e.start), int((e.start - int(e.start)) * 60 + 0.5));
                p.drawText(QRectF(x, y, 40, lh), Qt::AlignLeft | Qt::AlignVCenter, t);
                x += fm.horizontalAdvance(t) + 5;
            }
            const QString title = QString::fromUtf8(e.title.data(), qsizetype(e.title.size()));
            p.drawText(QRectF(x, y, cell.right() - 4 - x, lh), Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(title, Qt::ElideRight, cell.right() - 4 - x));
        }
        if (shown < int(items.size()))
            p.drawText(QRectF(cell.left() + 10, y, cw - 14, lh), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("+%1개 더").arg(int(items.size()) - shown));
    }
}

// The week as the time grid draws it: per day the timed entries in start order, the
// overlap lanes, and a block with its title and time for each in the visible hours.
struct Block {
    int ev, lane, n;
};

std::vector<std::vector<Block>> week(const std::vector<Ev> &evs, const Grid &g, const QDate &sunday)
{
    std::vector<std::vector<Block>> out(7);
    const qint64 first = sunday.toJulianDay() - g.first.toJulianDay();
    for (int c = 0; c < 7; ++c) {
        std::vector<Block> &day = out[size_t(c)];
        for (int i : g.days[size_t(first + c)])
            if (!evs[size_t(i)].allDay) day.push_back({i, 0, 1});
        std::vector<double> laneEnds;
        size_t begin = 0;
        double maxEnd = -1;
        auto close = [&](size_t from, size_t to) {
            laneEnds.clear();
            for (size_t k = from; k < to; ++k) {
                const Ev &e = evs[size_t(day[k].ev)];
                size_t lane = 0;
                while (lane < laneEnds.size() && laneEnds[lane] > e.start) ++lane;
                if (lane == laneEnds.size()) laneEnds.push_back(e.end);
                else laneEnds[lane] = e.end;
                day[k].lane = int(lane);
            }
            for (size_t k = from; k < to; ++k) day[k].n = int(laneEnds.size());
        };
        for (size_t k = 0; k < day.size(); ++k) {
            const Ev &e = evs[size_t(day[k].ev)];
            if (k > begin && e.start >= maxEnd) {
                close(begin, k);
                begin = k;
                maxEnd = -1;
            }
            maxEnd = std::max(maxEnd, e.end);
        }
        close(begin, day.size());
    }
    return out;
}

void paint_week(QImage &img, int top, int width, const std::vector<Ev> &evs,
                const std::vector<std::vector<Block>> &days)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(img.rect(), Qt::white);
    p.translate(0, -top);
    const QRectF seen(0, top, img.width(), img.height());
    QFont f = p.font();
    f.setPointSizeF(8.5);
    QFont bold = f;
    bold.setBold(true);
    const QFontMetricsF fm(f), bm(bold);
    auto y_of = [](double h) { return 8 + 48 * h; };
    for (int h = 0; h <= 24; ++h) {
        p.setPen(QColor(0xE5, 0xE7, 0xEB));
        p.drawLine(QPointF(60, y_of(h)), QPointF(width, y_of(h)));
    }
    const double cw = (width - 60) / 7.0;
    for (int c = 0; c < 7; ++c) {
        const double x = 60 + c * cw;
        for (const Block &b : days[size_t(c)]) {
            const Ev &e = evs[size_t(b.ev)];
            const QRectF r(x + b.lane * cw / b.n + 3, y_of(e.start) + 2, cw / b.n - 6,
                           std::max(14.0, (e.end - e.start) * 48 - 4));
            if (r.width() <= 0 || !r.intersects(seen)) continue;
            p.setPen(QColor(0x4F, 0x46, 0xE5));
            p.setBrush(QColor(0xEE, 0xF2, 0xFF));
            p.drawRoundedRect(r, 5, 5);
            const QRectF area = r.adjusted(7, 3, -5, -2);
            if (area.width() < 1) continue;
            p.save();
            p.setClipRect(r);
            p.setFont(bold);
            p.setPen(Qt::black);
            const QString title = QString::fromUtf8(e.title.data(), qsizetype(e.title.size()));
            p.drawText(QRectF(area.left(), area.top(), area.width(), bm.height()), Qt::AlignLeft | Qt::AlignTop,
                       bm.elidedText(title, Qt::ElideRight, area.width()));
            p.setFont(f);
            const QString t =
                QString::asprintf("%02d:%02d–%02d:%02d", int(e.start), int((e.start - int(e.start)) * 60 + 0.5),
                                  int(e.end), int((e.end - int(e.end)) * 60 + 0.5));
            p.drawText(QRectF(area.left(), area.top() + bm.height() + 1, area.width(), fm.height()),
                       Qt::AlignLeft | Qt::AlignTop, fm.elidedText(t, Qt::ElideRight, area.width()));
            p.restore();
        }
    }
}

// What the peer does for one open: read every event, expand the month grid and paint
// the week's visible hours (from `top`, the grid `width` wide) or the month grid.
void open(sqlite3 *c, const QDate &anchor, bool inWeek, QImage &img, int top, int width)
{
    const std::vector<Ev> evs = read(c);
    const Grid g = expand(evs, anchor);
    if (inWeek) paint_week(img, top, width, evs, week(evs, g, anchor.addDays(-(anchor.dayOfWeek() % 7))));
    else paint(img, evs, g);
}

}  // namespace bare

void model_part(const Entries &events, int n)
{
    QList<double> first, again, floor;
    qsizetype shown = 0;
    volatile qsizetype sink = 0;
    for (int r = 0; r < 7; ++r) {
        QElapsedTimer t;
        t.start();
        qsizetype valid = 0;
        for (const QVariantMap &e : events) valid += pk(e.value("date").toString()).isValid();
        sink = sink + valid;
        floor.push_back(ms_of(t));

        ScheduleModel m;
        m.anchor = QDate(2025, 6, 15);
        t.start();
        m.load(events, Entries{});
        shown = month(m);
        first.push_back(ms_of(t));

        t.start();
        m._recompute();
        shown = month(m);
        again.push_back(ms_of(t));
    }
    const Stats a = stats_of(again);
    std::printf("model  %8d %10lld %12.2f %12.2f %12.2f %6.2f-%.2f\n", n, (long long)shown, stats_of(first).median,
                a.median, stats_of(floor).median, a.low, a.high);
    std::fflush(stdout);
}

// What the user waits for after a click: the posted work of the turn, old widgets
// deleted, and the paint of what changed.
void settle()
{
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The main window's page stack at its size, another page shown, settled.
void show_host(PageStack &host)
{
    host.resize(1480, 900);
    host.addWidget(new QWidget);
    host.show();
    settle();
}

// Opening the tab and stepping once in `view` ("week" or "month"), page and peer in
// turn. The page stands in a stack beside another page, as in the main window: the
// tab opens with `activate` and the switch to it, which paints the whole page.
void page_view(PageStack &host, ScheduleView &view, Database &db, const char *which, int n, int rounds)
{
    view.set_view(which);
    settle();
    const bool week = QByteArray(which) == "week";
    const QSize peerSize = week ? view.grid_scroll()->viewport()->size() : view.month_view()->size();
    QImage peerImg(peerSize, QImage::Format_ARGB32_Premultiplied);
    QList<double> open, changed, step, peer;
    int dir = 1;
    int turn = 0;
    auto opening = [&] {
        host.setCurrentIndex(0);
        settle();
        return time_ms([&] {
            view.activate();
            host.setCurrentWidget(&view);
            settle();
        });
    };
    for (int r = 0; r < rounds; ++r) {
        auto program_open = [&] { open << opening(); };
        // The same after an event was saved elsewhere, so the page reads the store again.
        auto program_changed = [&] {
            db.ev_save(
                {{"date", "2025-06-18"}, {"title", QString("바뀐 일정 %1").arg(turn++)}, {"start", 6.0}, {"end", 6.5}});
            changed << opening();
        };
        auto program_step = [&] {
            step << time_ms([&] {
                view.step(dir);
                settle();
            });
            dir = -dir;
        };
        auto bare_side = [&] {
            peer << time_ms([&] {
                bare::open(db.conn(), view.anchor(), week, peerImg, view.grid_scroll()->verticalScrollBar()->value(),
                           view.grid()->width());
            });
        };
        // The order turns every round.
        const std::function<void()> sides[] = {program_open, bare_side, program_step, program_changed};
        for (int k = 0; k < 4; ++k) sides[(k + r) % 4]();
    }
    const Stats o = stats_of(open), c = stats_of(changed), s = stats_of(step), b = stats_of(peer);
    std::printf("%-6s %7d  re-open %8.1f [%7.1f-%7.1f]  after a change %8.1f [%7.1f-%7.1f]  step %8.1f [%7.1f-%7.1f]"
                "  peer %8.1f [%7.1f-%7.1f]  re-open/peer %5.2f  changed/peer %5.2f  step/peer %5.2f\n",
                which, n, o.median, o.low, o.high, c.median, c.low, c.high, s.median, s.low, s.high, b.median, b.low,
                b.high, o.median / b.median, c.median / b.median, s.median / b.median);
    std::fflush(stdout);
}

// The reminder check of the 20-second timer in the evening, when nothing is due (the
// events start by 18:30): the first of a day, the ones after while nothing changes,
// one after an event was saved, and the first of each of the next days.
void reminder_part(Database &db, Settings &settings, int n)
{
    settings.set("remind_sound", false);
    Reminders rem(db, settings, nullptr);
    rem.timer.stop();
    rem.first_check.stop();
    QDateTime now(QDate(2025, 6, 18), QTime(20, 0));
    const double first = time_ms([&] { rem.check(now); });
    QList<double> quiet;
    for (int i = 0; i < 15; ++i) {
        now = now.addSecs(20);
        quiet << time_ms([&] { rem.check(now); });
    }
    db.ev_save({{"date", "2025-06-18"}, {"title", "새 일정"}, {"start", 23.0}, {"end", 23.5}});
    now = now.addSecs(20);
    const double changed = time_ms([&] { rem.check(now); });
    // The first check of the next days, from what was read before.
    QList<double> days;
    for (int i = 0; i < 5; ++i) {
        now = now.addDays(1);
        days << time_ms([&] { rem.check(now); });
    }
    const Stats q = stats_of(quiet), d = stats_of(days);
    std::printf("remind %7d  first check %8.2f ms   quiet checks %8.3f ms [%7.3f-%7.3f]   after a change %8.2f ms"
                "   a new day %8.2f ms [%7.2f-%7.2f]\n",
                n, first, q.median, q.low, q.high, changed, d.median, d.low, d.high);
    std::fflush(stdout);
}

// The first open, as the main window makes it: the page built into the stack beside
// the page on screen, `activate`, the switch to it and its paint, ending on the week
// it opens with; the peer reads, expands and paints that week. They take turns after
// one untimed open of each, which also gives the peer the page's sizes.
void first_open_part(PageStack &host, Database &db, Settings &settings, int n, int rounds)
{
    QImage peerImg;
    int top = 0, width = 0;
    auto program_open = [&] {
        host.setCurrentIndex(0);
        settle();
        std::unique_ptr<ScheduleView> view;
        const double ms = time_ms([&] {
            view = std::make_unique<ScheduleView>(db, settings, &host);
            host.addWidget(view.get());
            view->activate();
            host.setCurrentWidget(view.get());
            settle();
        });
        if (peerImg.isNull())
            peerImg = QImage(view->grid_scroll()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        top = view->grid_scroll()->verticalScrollBar()->value();
        width = view->grid()->width();
        host.setCurrentIndex(0);
        view.reset();
        settle();
        return ms;
    };
    auto bare_open = [&] {
        return time_ms([&] { bare::open(db.conn(), clock_::today(), true, peerImg, top, width); });
    };
    program_open();
    bare_open();
    QList<double> first, peer;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) peer << bare_open();
        first << program_open();
        if (!(r % 2)) peer << bare_open();
    }
    const Stats f = stats_of(first), b = stats_of(peer);
    std::printf("first  %7d  first open %8.1f [%7.1f-%7.1f]  peer %8.1f [%7.1f-%7.1f]  first/peer %5.2f"
                "  per round %5.2f\n",
                n, f.median, f.low, f.high, b.median, b.low, b.high, f.median / b.median, paired_ratio(first, peer));
    std::fflush(stdout);
}

// The page holds only the events its month grids show; the first search, edit or
// secretary request reads every event once. That read beside the peer's plain read.
void whole_read_part(PageStack &host, Database &db, Settings &settings, int n, int rounds)
{
    QList<double> whole, peer;
    for (int r = 0; r < rounds; ++r) {
        auto page = [&] {
            ScheduleView view(db, settings, &host);
            whole << time_ms([&] { (void)view.all_events(); });
        };
        auto bare_read = [&] { peer << time_ms([&] { (void)bare::read(db.conn()); }); };
        if (r % 2) {
            bare_read();
            page();
        } else {
            page();
            bare_read();
        }
    }
    const Stats w = stats_of(whole), b = stats_of(peer);
    std::printf("whole  %7d  every event, first read %8.1f [%7.1f-%7.1f]  peer read %8.1f [%7.1f-%7.1f]  ratio %5.2f\n",
                n, w.median, w.low, w.high, b.median, b.low, b.high, w.median / b.median);
    std::fflush(stdout);
}

void page_part(Database &db, Settings &settings, int n, int rounds)
{
    const double heap0 = heap_mb();
    double rowsMb = 0;
    {
        const Rows rows = db.ev_list();
        rowsMb = heap_mb() - heap0;
    }
    PageStack host;
    show_host(host);
    const double heap1 = heap_mb();
    QElapsedTimer built;
    built.start();
    auto view = std::make_unique<ScheduleView>(db, settings);
    host.addWidget(view.get());
    host.setCurrentWidget(view.get());
    settle();
    const double buildMs = ms_of(built);
    const double pageMb = heap_mb() - heap1;
    std::printf("build  %7d  the page built, read and painted once: %.1f ms\n", n, buildMs);
    first_open_part(host, db, settings, n, rounds);
    whole_read_part(host, db, settings, n, rounds);
    page_view(host, *view, db, "week", n, rounds);
    page_view(host, *view, db, "month", n, rounds);
    view.reset();
    const double heap2 = heap_mb();
    double dashMb = 0;
    {
        FakeHub hub;
        Dashboard dash(db, hub);
        dash.resize(1480, 900);
        dash.show();
        dash.refresh();
        QCoreApplication::processEvents();
        QImage dimg(dash.size(), QImage::Format_ARGB32_Premultiplied);
        dash.render(&dimg);
        dashMb = heap_mb() - heap2;
    }
    std::printf("heap   %7d  event rows %7.1f MB   schedule page open %7.1f MB   dashboard %6.1f MB\n", n, rowsMb,
                pageMb, dashMb);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // No desktop to notify: a reminder that falls due is not sent anywhere.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quenlay-bench-bus");
    QApplication app(argc, argv);
    theme::apply(app, "light");
    int arg = 1;
    const bool firstOnly = argc > 1 && QByteArray(argv[1]) == "first";
    if (firstOnly) ++arg;
    const int rounds = argc > arg ? std::max(1, atoi(argv[arg])) : 7;
    QList<int> sizes;
    for (int i = arg + 1; i < argc; ++i) sizes << atoi(argv[i]);
    if (sizes.isEmpty()) sizes = {1000, 20000, 100000};
    QTemporaryDir dir;
    qputenv("FIVEW2H_DATA", dir.path().toUtf8());
    clock_::set_now([] { return QDateTime(QDate(2025, 6, 18), QTime(14, 0)); });
    std::printf("model  %8s %10s %12s %12s %12s %10s\n", "events", "shown", "first (ms)", "again (ms)", "floor (ms)",
                "spread");
    for (const int n : sizes) {
        Database db(dir.filePath(QString("ev%1.db").arg(n)));
        // Every other table as full as the events (the secretary's note counts the quests).
        seed_every_table(db, n, false);
        fill_events(db, n);
        Settings settings(dir.filePath(QString("settings%1.json").arg(n)));
        settings.set("onboarded", true);
        if (firstOnly) {
            PageStack host;
            show_host(host);
            first_open_part(host, db, settings, n, rounds);
            continue;
        }
        model_part(db.ev_list(), n);
        reminder_part(db, settings, n);
        page_part(db, settings, n, rounds);
    }
    return 0;
}
