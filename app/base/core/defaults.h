#pragma once
// Vocabulary shared by the screens and the store.
#include <QString>
#include <QStringList>
#include <QList>

namespace defaults {

// The seven 5W2H fields in form order: the one list every screen, prompt and store
// column reads. Functions, so no other file's static initialisation can see them empty.
struct Field {
    QString key, ko, en, hint;
};
const QList<Field> &FIELDS_5W2H();
const QStringList &FIELD_KEYS();
QString default_hint(const QString &key);
const Field *field(const QString &key);
// "누가 (WHO)", or "누가(WHO)" when `compact`; empty for a key that is not a 5W2H key.
QString field_label(const QString &key, bool compact = false);

extern const QStringList STATUSES;
// The record status of work under way (one of STATUSES).
inline const QString STATUS_IN_PROGRESS = QStringLiteral("진행중");
// The record status of finished work (one of STATUSES).
inline const QString STATUS_DONE = QStringLiteral("완료");
extern const QStringList PRIORITIES;
QString status_color(const QString &status);
// A category's stored colour when it is "#rrggbb", else "#4A5568": the value goes
// into style sheets and the printed form, where anything else could change them.
QString category_color(const QString &stored);
QString priority_color(const QString &priority);
inline const QString DEFAULT_STATUS = QStringLiteral("초안");
inline const QString DEFAULT_PRIORITY = QStringLiteral("보통");

extern const QStringList LEGACY_TEMPLATE_NAMES;

inline constexpr int EXP_PER_LEVEL = 100;
// A new skill's level and highest level, where a row or an answer gives none.
inline constexpr int SKILL_START_LEVEL = 1;
inline constexpr int SKILL_MAX_LEVEL = 10;
inline constexpr int XP_INSERT = 10;
inline constexpr int XP_AGENT = 20;
inline constexpr int XP_QUEST = 50;

inline const QString ADJUST_CATEGORY = QStringLiteral("잔액 조정");
inline const QString DELIVERY_CATEGORY = QStringLiteral("납품 대금");

}  // namespace defaults
