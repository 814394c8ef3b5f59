/*
 * Picks the event for today's card and turns it into three texts. next_of chooses it, and
 * card_text then words it, with fixed texts when there is none; both measure against now_h in
 * hours.
 */
#include "base/schedule/overview_card.h"
#include "base/schedule/event_model.h"
#include <cmath>

using namespace Qt::StringLiterals;

namespace schedule {

std::optional<QVariantMap> next_of(const QList<QVariantMap> &today, double now_h)
{
    for (const QVariantMap &e : today) {
        // The test is on the end, so an event already under way still counts; the list's order
        // decides which match is first.
        if (!e.value(u"all_day"_s).toBool() && e.value(u"end"_s).toDouble() > now_h) return e;
    }
    return std::nullopt;
}

CardText card_text(const std::optional<QVariantMap> &next, double now_h)
{
    if (!next)
        return {QStringLiteral("오늘"), QStringLiteral("남은 일정이 없습니다"),
                QStringLiteral("빈 시간을 눌러 일정을 추가하세요")};
    const double start = next->value("start").toDouble();
    CardText t;
    if (start <= now_h) {
        t.kicker = QStringLiteral("진행 중");
    } else {
        // From 13.0 to 14.5 gives 90, shown as 1시간 30분; exactly 60 leaves out the minutes.
        const long m = std::lround((start - now_h) * 60.0);
        t.kicker = QStringLiteral("다음 일정 · ");
        if (m < 60) {
            t.kicker += QStringLiteral("%1분 후").arg(m);
        } else {
            t.kicker += QStringLiteral("%1시간 ").arg(m / 60);
            if (m % 60) t.kicker += QStringLiteral("%1분 ").arg(m % 60);
            t.kicker += QStringLiteral("후");
        }
    }
    t.title = next->value("title").toString();
    t.meta = fmt(start) + QStringLiteral(" – ") + fmt(next->value("end").toDouble());
    const QString place = next->value("place").toString();
    if (!place.isEmpty()) t.meta += QStringLiteral(" · ") + place;
    return t;
}

}  // namespace schedule
