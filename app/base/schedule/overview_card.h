#pragma once
// The schedule overview's card: the next event of today and what the card says of it.
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace schedule {

struct CardText {
    QString kicker, title, meta;
};
// The card's texts for the next event (none: the empty card) at `now_h` hours.
CardText card_text(const std::optional<QVariantMap> &next, double now_h);
// The first timed entry of `today` whose end is later than `now_h`.
std::optional<QVariantMap> next_of(const QList<QVariantMap> &today, double now_h);

}  // namespace schedule
