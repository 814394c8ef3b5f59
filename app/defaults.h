/*
 * Declares the field, status and priority lists, their colour lookups and the fixed words and
 * numbers that go with them.
 */
#pragma once
// Vocabulary shared by the screens and the store.
#include <QString>
#include <QStringList>
#include <QList>

namespace defaults {

struct Field { QString key, ko, en, hint; };
// The extern lists are defined in a source file, so static initialisers elsewhere must not read
// them: the order between source files is not fixed.
extern const QList<Field> FIELDS_5W2H;
extern const QStringList FIELD_KEYS;  // the seven keys in order
QString default_hint(const QString &key);
const Field *field(const QString &key);

extern const QStringList STATUSES;
extern const QStringList PRIORITIES;
QString status_color(const QString &status);
QString priority_color(const QString &priority);
inline const QString DEFAULT_STATUS = QStringLiteral("초안");
inline const QString DEFAULT_PRIORITY = QStringLiteral("보통");

extern const QStringList LEGACY_TEMPLATE_NAMES;

inline constexpr int EXP_PER_LEVEL = 100;
inline constexpr int XP_INSERT = 10;
inline constexpr int XP_AGENT = 20;
inline constexpr int XP_QUEST = 50;

inline const QString ADJUST_CATEGORY = QStringLiteral("잔액 조정");
inline const QString DELIVERY_CATEGORY = QStringLiteral("납품 대금");

} // namespace defaults
