/*
 * Turns a work record into an agent definition, checks definitions and writes them out as an agent
 * file or as JSON for the command line. template_agent builds the JSON object, and the later
 * functions read it through text_member and tool_names, which turn missing or wrongly typed
 * members into empty values. The two output functions do no checking themselves, so validate or
 * header_problem has to run before them. install gets its path from agent_file_path, which makes
 * that check, and then resolves links folder by folder before it writes.
 */
#include "base/agents/agents.h"
#include "base/core/record_extra.h"
#include "base/platform/fs_replace.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

namespace agents {

namespace {

// A missing member and a null one both read as empty text, so callers need only one test.
QString text_of(const QVariantMap &rec, const char *key)
{
    const QVariant v = rec.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

bool blank(const QString &s) { return s.trimmed().isEmpty(); }

}  // namespace

// "Weekly Report!" becomes "weekly-report-" and then "weekly-report". A title without Latin
// letters or digits shrinks to nothing and takes the fallback, which is returned as given.
QString slugify(const QString &text, const QString &fallback)
{
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    QString s = text.toLower();
    s.replace(other, QStringLiteral("-"));
    while (s.startsWith(QLatin1Char('-'))) s.remove(0, 1);
    while (s.endsWith(QLatin1Char('-'))) s.chop(1);
    return s.size() >= 3 ? s.left(50) : fallback;
}

QStringList field_lines(const QString &text)
{
    QStringList out;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        if (blank(raw)) continue;
        QString line = raw.trimmed();
        // Marks are removed only while they stand next to each other: "-- a" gives "a", but "- *
        // a" stops at the space and gives "* a".
        while (!line.isEmpty()
               && (line[0] == QLatin1Char('-') || line[0] == QChar(0x2022) || line[0] == QLatin1Char('*')))
            line.remove(0, 1);
        out << line.trimmed();
    }
    return out;
}

// Gathers the prompt's sections in parts and joins them with an empty line between. A section
// whose value is blank is left out together with its heading, so a nearly empty record still gives
// a prompt with the opening sentence and the working rules.
ojson template_agent(const QVariantMap &rec)
{
    QString title = text_of(rec, "title");
    if (title.isEmpty()) title = QStringLiteral("업무 워크플로우");

    QStringList parts;
    parts << QStringLiteral("당신은 \"") + title
                 + QStringLiteral("\" 업무를 수행하는 전담 에이전트입니다. 아래 5W2H 업무 정의에 따라 일합니다.");
    static const std::pair<const char *, const char *> sections[] = {
        {"why", "목적 (Why)"},        {"who", "담당·관련자 (Who)"},        {"what", "해야 할 일 (What)"},
        {"when", "일정·시점 (When)"}, {"where", "작업 환경·위치 (Where)"},
    };
    for (const auto &[key, name] : sections) {
        const QString v = text_of(rec, key);
        if (!blank(v)) parts << QStringLiteral("## ") + QString::fromUtf8(name) + QLatin1Char('\n') + v.trimmed();
    }
    // field_lines has removed the user's own list marks, so "- open\n- save" becomes "1. open" and
    // "2. save" without doubled marks.
    const QStringList steps = field_lines(text_of(rec, "how"));
    if (!steps.isEmpty()) {
        QString part = QStringLiteral("## 작업 절차 (How)");
        for (int i = 0; i < steps.size(); ++i)
            part += QLatin1Char('\n') + QString::number(i + 1) + QStringLiteral(". ") + steps.at(i);
        parts << part;
    }
    const QString how_much = text_of(rec, "how_much");
    if (!blank(how_much))
        parts << QStringLiteral("## 기준·한도 (How much)\n") + how_much.trimmed()
                     + QStringLiteral("\n이 한도(비용·시간·분량)를 넘어야 하면 진행 전에 사용자에게 확인하세요.");
    QString refs;
    for (const auto &[name, value] : extra_from_variant(rec.value(QStringLiteral("extra"))))
        if (!blank(value)) refs += QStringLiteral("\n- ") + name + QStringLiteral(": ") + value;
    if (!refs.isEmpty()) parts << QStringLiteral("## 참고 정보") + refs;
    const QString notes = text_of(rec, "notes");
    if (!blank(notes)) parts << QStringLiteral("## 비고·주의사항\n") + notes.trimmed();
    parts << QStringLiteral("## 작업 원칙\n"
                            "1. 작업 절차를 순서대로 따르고, 각 단계를 마칠 때마다 무엇을 했는지 짧게 보고합니다.\n"
                            "2. 정보가 부족하거나 위 정의와 상충하는 요청은 추측하지 말고 사용자에게 확인합니다.\n"
                            "3. 파일을 삭제하거나 되돌리기 어려운 작업은 실행 전에 확인을 받습니다.\n"
                            "4. 마지막에 결과물, 남은 일, 확인이 필요한 사항을 정리해 보고합니다.");

    QString description = QLatin1Char('\'') + title + QStringLiteral("' 업무 워크플로우를 수행합니다.");
    // Only the first line of `what` goes into the description, in brackets, which keeps it short
    // however long the field is.
    const QStringList what = field_lines(text_of(rec, "what"));
    if (!what.isEmpty()) description += QStringLiteral(" (") + what.first() + QLatin1Char(')');

    const QVariant id = rec.value(QStringLiteral("id"));
    // Ids of zero or below count as not stored. A stored record with id 7 gets the fallback
    // "workflow-agent-7", so two records whose titles give no usable slug still get different
    // names.
    const bool stored = id.isValid() && !id.isNull() && id.toLongLong() > 0;
    const QString fallback = stored ? QStringLiteral("workflow-agent-") + QString::number(id.toLongLong())
                                    : QStringLiteral("workflow-agent");

    ojson agent = ojson::object();
    agent["name"] = slugify(title, fallback).toStdString();
    agent["title"] = title.toStdString();
    agent["description"] = description.toStdString();
    // An empty tool list and the model "inherit" are both left out by to_markdown and to_cli_json,
    // so a fresh definition names neither tools nor model there.
    agent["tools"] = ojson::array();
    agent["model"] = "inherit";
    agent["prompt"] = parts.join(QStringLiteral("\n\n")).toStdString();
    agent["record_id"] = stored ? ojson(id.toLongLong()) : ojson(nullptr);
    return agent;
}

const std::vector<std::pair<QString, QString>> &AGENT_TOOLS()
{
    static const std::vector<std::pair<QString, QString>> tools{
        {QStringLiteral("Read"), QStringLiteral("파일 읽기")},
        {QStringLiteral("Glob"), QStringLiteral("파일 찾기")},
        {QStringLiteral("Grep"), QStringLiteral("내용 검색")},
        {QStringLiteral("Write"), QStringLiteral("파일 만들기")},
        {QStringLiteral("Edit"), QStringLiteral("파일 수정")},
        {QStringLiteral("Bash"), QStringLiteral("명령 실행(Bash)")},
        {QStringLiteral("PowerShell"), QStringLiteral("명령 실행(PowerShell)")},
        {QStringLiteral("WebSearch"), QStringLiteral("웹 검색")},
        {QStringLiteral("WebFetch"), QStringLiteral("웹 페이지 읽기")},
    };
    return tools;
}

const std::vector<std::pair<QString, QString>> &AGENT_MODELS()
{
    static const std::vector<std::pair<QString, QString>> models{
        {QStringLiteral("inherit"), QStringLiteral("기본 (현재 세션 모델)")},
        {QStringLiteral("opus"), QStringLiteral("Opus")},
        {QStringLiteral("sonnet"), QStringLiteral("Sonnet")},
        {QStringLiteral("haiku"), QStringLiteral("Haiku")},
    };
    return models;
}

// \A and \z bind the match to the whole text; with ^ and $ a name ending in a line break would
// pass, and the name goes into a path and a header line. One leading character plus 1 to 62 more
// gives the length of 2 to 63.
bool valid_name(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("\\A[a-z0-9][a-z0-9-]{1,62}\\z"));
    return re.match(name).hasMatch();
}

namespace {

// A JSON string literal with every non-control character as it is.
QString json_literal(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        default:
            if (c.unicode() < 32) out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else out += c;
        }
    }
    return out + QLatin1Char('"');
}

}  // namespace

// A member of the wrong type reads as empty, so a number stored as the name fails valid_name just
// as a missing name does.
QString text_member(const ojson &agent, const char *key)
{
    if (!agent.is_object()) return {};
    const auto it = agent.find(key);
    return it != agent.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QStringList tool_names(const ojson &agent)
{
    QStringList out;
    if (!agent.is_object()) return out;
    const auto it = agent.find("tools");
    if (it == agent.end() || !it->is_array()) return out;
    // Entries that are not text are skipped silently here; tools_model_problem is the place that
    // refuses them.
    for (const auto &t : *it)
        if (t.is_string()) out << QString::fromStdString(t.get<std::string>());
    return out;
}

namespace {

const QString &name_message()
{
    static const QString m =
        QStringLiteral("이름은 영문 소문자·숫자·하이픈(-)만, 2~63자로 입력하세요. 예) weekly-report-agent");
    return m;
}

// Tools and model are written into the agent file's header and handed to Claude Code
// as they are stored: a line break there would add header lines, an unknown tool
// would be allowed. Only the names of the two lists pass.
QString tools_model_problem(const ojson &agent)
{
    if (!agent.is_object()) return {};
    // The value as the message shows it: quoted and escaped, so a line break is seen.
    const auto shown = [](const ojson &v) {
        // Text is cut to 80 characters before it is quoted, so the closing quote stays even for
        // long values. Other types are shown as their JSON form, cut after the conversion.
        return v.is_string() ? json_literal(QString::fromStdString(v.get<std::string>()).left(80))
                             : QString::fromStdString(v.dump()).left(80);
    };
    // A missing, null or empty tool list passes, as no entry is left to refuse.
    if (const auto it = agent.find("tools"); it != agent.end() && !it->is_null()) {
        if (!it->is_array()) return QStringLiteral("사용 도구 목록이 올바르지 않습니다. 사용 도구를 다시 고르세요.");
        for (const auto &t : *it) {
            // An entry that is not text is looked up as an empty name, which no listed tool has,
            // so it is refused like an unknown tool.
            const QString name = t.is_string() ? QString::fromStdString(t.get<std::string>()) : QString();
            const bool known = std::any_of(AGENT_TOOLS().begin(), AGENT_TOOLS().end(),
                                           [&](const auto &tool) { return tool.first == name; });
            if (!known)
                return QStringLiteral("도구 %1은(는) 쓸 수 없는 도구입니다. 사용 도구를 다시 고르세요.").arg(shown(t));
        }
    }
    if (const auto it = agent.find("model"); it != agent.end() && !it->is_null()) {
        const QString model = it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        // The type is tested again because a number or an object also leaves `model` empty, and
        // only real empty text may pass.
        const bool known = (it->is_string() && model.isEmpty())
                           || std::any_of(AGENT_MODELS().begin(), AGENT_MODELS().end(),
                                          [&](const auto &m) { return m.first == model; });
        if (!known) return QStringLiteral("모델 %1은(는) 쓸 수 없는 모델입니다. 모델을 다시 고르세요.").arg(shown(*it));
    }
    return {};
}

}  // namespace

// Stops at the first problem, so the user sees one message at a time. The checks on tools and
// model are shared with header_problem and cannot drift apart.
QString validate(const ojson &agent)
{
    if (!valid_name(text_member(agent, "name"))) return name_message();
    if (blank(text_member(agent, "description")))
        return QStringLiteral("설명(언제 이 에이전트를 쓰는지)을 입력하세요.");
    if (blank(text_member(agent, "prompt"))) return QStringLiteral("지시문(시스템 프롬프트)을 입력하세요.");
    return tools_model_problem(agent);
}

// Leaves out the description and prompt checks of validate: neither text becomes part of a path,
// and to_markdown quotes the description and puts the prompt below the header.
QString header_problem(const ojson &agent)
{
    if (!valid_name(text_member(agent, "name"))) return name_message();
    return tools_model_problem(agent);
}

// The description is free text, so it is written as a quoted literal, where a line break becomes
// \n and cannot start a new header line. Name, tools and model are written bare and rely on
// header_problem having passed.
QString to_markdown(const ojson &agent)
{
    QStringList lines{QStringLiteral("---"), QStringLiteral("name: ") + text_member(agent, "name"),
                      QStringLiteral("description: ") + json_literal(text_member(agent, "description"))};
    const QStringList tools = tool_names(agent);
    if (!tools.isEmpty()) lines << QStringLiteral("tools: ") + tools.join(QStringLiteral(", "));
    const QString model = text_member(agent, "model");
    if (!model.isEmpty() && model != QLatin1String("inherit")) lines << QStringLiteral("model: ") + model;
    // The empty entry gives the blank line between the header and the prompt.
    lines << QStringLiteral("---") << QString() << text_member(agent, "prompt").trimmed();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

ojson to_cli_json(const ojson &agent)
{
    ojson body = ojson::object();
    body["description"] = text_member(agent, "description").toStdString();
    body["prompt"] = text_member(agent, "prompt").toStdString();
    const QStringList tools = tool_names(agent);
    if (!tools.isEmpty()) {
        ojson list = ojson::array();
        for (const QString &t : tools) list.push_back(t.toStdString());
        body["tools"] = list;
    }
    const QString model = text_member(agent, "model");
    if (!model.isEmpty() && model != QLatin1String("inherit")) body["model"] = model.toStdString();
    ojson out = ojson::object();
    // The name serves as the key and is not repeated in the body. The title and record_id are not
    // passed on either.
    out[text_member(agent, "name").toStdString()] = body;
    return out;
}

// Builds the path from text alone and creates nothing. Links inside the folder are not resolved
// here; install does that before writing.
QString agent_file_path(const ojson &agent, const QString &folder)
{
    // The name comes from stored data: check it before it becomes part of a path.
    const QString name = text_member(agent, "name");
    if (!valid_name(name))
        throw std::runtime_error(
            QStringLiteral("에이전트 ID '%1'은(는) 파일 이름으로 쓸 수 없습니다.").arg(name.left(80)).toStdString());
    // The name has passed by now, so this call can only report the tools or the model.
    if (const QString bad = header_problem(agent); !bad.isEmpty()) throw std::runtime_error(bad.toStdString());
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        throw std::runtime_error(QStringLiteral("폴더를 찾을 수 없습니다: %1").arg(folder).toStdString());
    const QString dir = QDir(folder).absoluteFilePath(QStringLiteral(".claude/agents"));
    return QDir(dir).absoluteFilePath(name + QStringLiteral(".md"));
}

// Walks from the resolved root through .claude and agents, and creates, resolves and checks each
// level before going down to the next. The returned path is the resolved one, so it can differ
// from the result of agent_file_path when a link lies on the way.
QString install(const ojson &agent, const QString &folder)
{
    const QString path = agent_file_path(agent, folder);
    const QString dir = QFileInfo(path).absolutePath();
    // .claude or agents may be links elsewhere: each is checked before anything is made
    // in it, so that nothing is created outside the chosen folder.
    const QString real_root = QFileInfo(folder).canonicalFilePath();
    if (real_root.isEmpty())
        throw std::runtime_error(QStringLiteral("폴더를 만들 수 없습니다: %1").arg(dir).toStdString());
    QString real_dir = real_root;
    for (const QString &part : {QStringLiteral(".claude"), QStringLiteral("agents")}) {
        const QString step = QDir(real_dir).filePath(part);
        const QFileInfo fi(step);
        // A link with a missing target does not exist for exists() but is still a link. No folder
        // is made for it; its canonical path comes back empty and the next check refuses it.
        if (!fi.exists() && !fi.isSymLink() && !QDir(real_dir).mkdir(part))
            throw std::runtime_error(QStringLiteral("폴더를 만들 수 없습니다: %1").arg(dir).toStdString());
        // From here on the resolved folder is used, so the next level is made inside the place
        // that was checked and not through the link's name.
        real_dir = QFileInfo(step).canonicalFilePath();
        // The added slash makes the comparison end at a folder boundary: without it /work/ab would
        // count as lying inside /work/a.
        if (real_dir.isEmpty() || !(real_dir + QLatin1Char('/')).startsWith(real_root + QLatin1Char('/')))
            throw std::runtime_error(
                QStringLiteral("에이전트 폴더가 고른 폴더 밖을 가리킵니다: %1").arg(dir).toStdString());
        // A plain file that bears the folder's name exists and resolves inside the root, so it is
        // caught only here.
        if (!QFileInfo(real_dir).isDir())
            throw std::runtime_error(QStringLiteral("폴더를 만들 수 없습니다: %1").arg(dir).toStdString());
    }
    const QString target = QDir(real_dir).absoluteFilePath(QFileInfo(path).fileName());
    // The loop covers the folders but not the last part of the path, so a link in place of the
    // agent file itself needs its own check.
    if (QFileInfo(target).isSymLink())
        throw std::runtime_error(
            QStringLiteral("에이전트 파일이 다른 곳을 가리키는 링크입니다: %1").arg(target).toStdString());
    QString text = to_markdown(agent);
#ifdef Q_OS_WIN
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    const platform::FsResult r = platform::atomic_write(target, text.toUtf8());
    if (!r.ok())
        throw std::runtime_error(
            QStringLiteral("에이전트 파일을 저장하지 못했습니다: %1\n%2").arg(target, r.reason).toStdString());
    return target;
}

}  // namespace agents
