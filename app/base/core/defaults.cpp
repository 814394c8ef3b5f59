/*
 * Holds the fixed words of a record, its 5W2H fields, statuses and priorities, and the colours
 * that go with them. Field keys, labels and hints are all derived from the one list in
 * FIELDS_5W2H. Status and priority colours are matched to their words by position, and unknown
 * words get a fallback colour.
 */
#include "base/core/defaults.h"
#include <QRegularExpression>

namespace defaults {

const QList<Field> &FIELDS_5W2H()
{
    static const QList<Field> fields = {
        {"who", "누가", "WHO", "담당자, 관련자, 이해관계자"},
        {"what", "무엇을", "WHAT", "대상, 주제, 해야 할 일"},
        {"when", "언제", "WHEN", "시작일, 마감일, 일정"},
        {"where", "어디서", "WHERE", "장소, 부서, 시스템"},
        {"why", "왜", "WHY", "목적, 배경, 기대 효과"},
        {"how", "어떻게", "HOW", "방법, 절차, 수단"},
        {"how_much", "얼마나", "HOW MUCH", "비용, 수량, 소요 시간"},
    };
    return fields;
}

const QStringList &FIELD_KEYS()
{
    static const QStringList keys = [] {
        QStringList k;
        for (const Field &f : FIELDS_5W2H()) k << f.key;
        return k;
    }();
    return keys;
}

// Points into the static list, so the result stays valid and must not be deleted; null for an
// unknown key.
const Field *field(const QString &key)
{
    for (const auto &f : FIELDS_5W2H())
        if (f.key == key) return &f;
    return nullptr;
}

QString field_label(const QString &key, bool compact)
{
    const Field *f = field(key);
    if (!f) return {};
    return f->ko + (compact ? QStringLiteral("(") : QStringLiteral(" (")) + f->en + QLatin1Char(')');
}

QString default_hint(const QString &key)
{
    const Field *f = field(key);
    return f ? f->hint : QString();
}

const QStringList STATUSES = {"초안", "진행중", "검토중", "완료", "보류"};
const QStringList PRIORITIES = {"낮음", "보통", "높음", "긴급"};

QString status_color(const QString &s)
{
    // Runs parallel to STATUSES: "완료" is at index 3 and takes "#2E8B57". Adding or moving a status
    // needs the same change here.
    static const QStringList colors = {"#8A94A6", "#2F6FED", "#B7791F", "#2E8B57", "#C0392B"};
    const int i = STATUSES.indexOf(s);
    return i < 0 ? QStringLiteral("#4A5568") : colors[i];
}

QString category_color(const QString &stored)
{
    static const QRegularExpression rgb(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return rgb.match(stored).hasMatch() ? stored : QStringLiteral("#4A5568");
}

QString priority_color(const QString &p)
{
    static const QStringList colors = {"#8A94A6", "#4A5568", "#D97706", "#C0392B"};
    const int i = PRIORITIES.indexOf(p);
    // An unknown priority takes the colour of "보통", index 1.
    return i < 0 ? colors[1] : colors[i];
}

const QStringList LEGACY_TEMPLATE_NAMES = {"일반", "학습", "부동산", "AI 연구", "업무 워크플로우"};

}  // namespace defaults
