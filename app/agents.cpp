/*
 * Builds the first definition of an agent from a record held as a variant map, using string work
 * alone. template_agent reads fields through text_of, writes the prompt as a list of parts joined
 * by blank lines, then fills an ordered JSON object. field_lines splits multi-line fields into
 * clean items, and slugify turns the title into an ASCII name. The wording of the prompt and of
 * the description is Korean. A missing or blank field leaves out its section instead of raising an
 * error.
 */
#include "app/agents.h"
#include "app/record_extra.h"
#include <QRegularExpression>

namespace agents {

namespace {

QString text_of(const QVariantMap &rec, const char *key)
{
    // A missing key and a null value both end up as an empty string, so callers need just one
    // blank test.
    const QVariant v = rec.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

bool blank(const QString &s) { return s.trimmed().isEmpty(); }

} // namespace

QString slugify(const QString &text, const QString &fallback)
{
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    QString s = text.toLower();
    s.replace(other, QStringLiteral("-"));
    while (s.startsWith(QLatin1Char('-'))) s.remove(0, 1);
    while (s.endsWith(QLatin1Char('-'))) s.chop(1);
    // A title written wholly in Korean shrinks to "-" and then to nothing, so it takes the
    // fallback. "Daily Report (v2)" becomes "daily-report-v2".
    return s.size() >= 3 ? s.left(50) : fallback;
}

QStringList field_lines(const QString &text)
{
    QStringList out;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        if (blank(raw)) continue;
        QString line = raw.trimmed();
        // Takes off repeated marks such as "--", and stops at the first other character, a space
        // included.
        while (!line.isEmpty() && (line[0] == QLatin1Char('-') || line[0] == QChar(0x2022) || line[0] == QLatin1Char('*')))
            line.remove(0, 1);
        out << line.trimmed();
    }
    return out;
}

ojson template_agent(const QVariantMap &rec)
{
    QString title = text_of(rec, "title");
    if (title.isEmpty()) title = QStringLiteral("업무 워크플로우");

    QStringList parts;
    parts << QStringLiteral("당신은 \"") + title +
                 QStringLiteral("\" 업무를 수행하는 전담 에이전트입니다. 아래 5W2H 업무 정의에 따라 일합니다.");
    // The order here is the order in the prompt. The headings hold non-ASCII text and so go
    // through fromUtf8.
    static const std::pair<const char *, const char *> sections[] = {
        {"why", "목적 (Why)"},
        {"who", "담당·관련자 (Who)"},
        {"what", "해야 할 일 (What)"},
        {"when", "일정·시점 (When)"},
        {"where", "작업 환경·위치 (Where)"},
    };
    for (const auto &[key, name] : sections) {
        const QString v = text_of(rec, key);
        if (!blank(v)) parts << QStringLiteral("## ") + QString::fromUtf8(name) + QLatin1Char('\n') + v.trimmed();
    }
    // Numbers come from the position after blank lines are dropped: "- open", an empty line and "-
    // check" give "1. open" and "2. check".
    const QStringList steps = field_lines(text_of(rec, "how"));
    if (!steps.isEmpty()) {
        QString part = QStringLiteral("## 작업 절차 (How)");
        for (int i = 0; i < steps.size(); ++i)
            part += QLatin1Char('\n') + QString::number(i + 1) + QStringLiteral(". ") + steps.at(i);
        parts << part;
    }
    const QString how_much = text_of(rec, "how_much");
    if (!blank(how_much))
        parts << QStringLiteral("## 기준·한도 (How much)\n") + how_much.trimmed() +
                     QStringLiteral("\n이 한도(비용·시간·분량)를 넘어야 하면 진행 전에 사용자에게 확인하세요.");
    QString refs;
    for (const auto &[name, value] : extra_from_variant(rec.value(QStringLiteral("extra"))))
        if (!blank(value)) refs += QStringLiteral("\n- ") + name + QStringLiteral(": ") + value;
    if (!refs.isEmpty()) parts << QStringLiteral("## 참고 정보") + refs;
    const QString notes = text_of(rec, "notes");
    if (!blank(notes)) parts << QStringLiteral("## 비고·주의사항\n") + notes.trimmed();
    parts << QStringLiteral(
        "## 작업 원칙\n"
        "1. 작업 절차를 순서대로 따르고, 각 단계를 마칠 때마다 무엇을 했는지 짧게 보고합니다.\n"
        "2. 정보가 부족하거나 위 정의와 상충하는 요청은 추측하지 말고 사용자에게 확인합니다.\n"
        "3. 파일을 삭제하거나 되돌리기 어려운 작업은 실행 전에 확인을 받습니다.\n"
        "4. 마지막에 결과물, 남은 일, 확인이 필요한 사항을 정리해 보고합니다.");

    QString description = QLatin1Char('\'') + title + QStringLiteral("' 업무 워크플로우를 수행합니다.");
    const QStringList what = field_lines(text_of(rec, "what"));
    // The first item of `what` is enough to make the one-line description specific.
    if (!what.isEmpty()) description += QStringLiteral(" (") + what.first() + QLatin1Char(')');

    const QVariant id = rec.value(QStringLiteral("id"));
    // An id counts when it is above zero. It then makes the fallback name distinct and fills
    // record_id, which is null otherwise.
    const bool stored = id.isValid() && !id.isNull() && id.toLongLong() > 0;
    const QString fallback =
        stored ? QStringLiteral("workflow-agent-") + QString::number(id.toLongLong()) : QStringLiteral("workflow-agent");

    ojson agent = ojson::object();
    agent["name"] = slugify(title, fallback).toStdString();
    agent["title"] = title.toStdString();
    agent["description"] = description.toStdString();
    agent["tools"] = ojson::array();
    agent["model"] = "inherit";
    agent["prompt"] = parts.join(QStringLiteral("\n\n")).toStdString();
    agent["record_id"] = stored ? ojson(id.toLongLong()) : ojson(nullptr);
    return agent;
}

} // namespace agents
