/*
 * Locates the Claude Code program, builds the argument list of one turn and puts failure text into
 * a Korean message. The fixed lists and the prompt are function-local statics, built on the first
 * call and handed out by reference. Failure text is matched against an ordered table of keywords;
 * the Markdown form puts the resulting sentence above the end of the raw text. Session ids and
 * folder paths are checked or normalised here before they are reused or compared.
 */
#include "base/workspace/claude_command.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

namespace claude_code {

const QList<QPair<QString, QString>> &PERMISSION_MODES()
{
    static const QList<QPair<QString, QString>> modes{
        {QStringLiteral("plan"), QStringLiteral("읽기 전용 (계획만)")},
        {QStringLiteral("acceptEdits"), QStringLiteral("편집 자동 승인")},
    };
    return modes;
}

const QStringList &WEB_TOOLS()
{
    static const QStringList tools{QStringLiteral("WebSearch"), QStringLiteral("WebFetch")};
    return tools;
}

const QString &ITEM_PROMPT()
{
    static const QString prompt = QStringLiteral(
        "이 세션은 'Quenlay' 앱 안에서 실행됩니다. 앱에는 아이템창(인벤토리)이 있고, 답변에 아래 형식의 블록을 넣으면 "
        "앱이 그 내용을 아이템창에 자동으로 등록합니다.\n"
        "\n"
        "<5w2h-items>\n"
        "[\n"
        "  {\"kind\": \"what\", \"name\": \"표시 이름\", \"path\": \"파일 또는 폴더의 절대 경로\", \"value\": \"\", "
        "\"description\": \"한 줄 설명\"},\n"
        "  {\"kind\": \"who\", \"name\": \"사람 이름\", \"path\": \"\", \"value\": \"소속·직함·연락처\", "
        "\"description\": \"요약 메모\"}\n"
        "]\n"
        "</5w2h-items>\n"
        "\n"
        "언제 쓰는가:\n"
        "- 사용자가 파일이나 폴더를 아이템으로 등록해 달라고 하면: 먼저 실제 경로를 확인하고(필요하면 Glob 등으로 "
        "찾아서) kind \"what\"으로, path에 절대 경로를 넣습니다. 여러 개면 배열에 모두 넣습니다.\n"
        "- 사용자가 고객과의 대화(채팅, 메일, 통화 기록, 상담 메모)를 붙여 넣으면: 상대방인 고객을 kind \"who\"로 "
        "등록합니다. value에는 대화에 나온 소속·직함·연락처만, description에는 고객의 요청·관심사·다음 할 일을 1~3줄로 "
        "적습니다. 사용자 본인이나 사용자 쪽 직원은 등록하지 않습니다.\n"
        "- 사람, 회사, 조직을 등록해 달라고 하면 kind \"who\", 장소(사무실, 매장, 미팅 장소, 주소)는 kind \"where\"로 "
        "하고 value에 주소를 넣습니다.\n"
        "\n"
        "규칙:\n"
        "- 사용자의 언어(보통 한국어)로 답합니다.\n"
        "- 대화나 파일에 없는 이름이나 연락처를 지어내지 않습니다. 이름을 모르면 \"OO사 구매 담당자\"처럼 확인할 수 "
        "있는 사실로 부릅니다.\n"
        "- 블록은 답변 끝에 한 번만 넣고, 무엇을 등록했는지 블록 밖에서 한 문장으로 말합니다.\n"
        "- 등록할 것이 없으면 블록을 넣지 않고, 등록을 위해 파일을 만들거나 고치지 않습니다.");
    return prompt;
}

namespace {

bool is_file(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// Swaps a launcher script for the program installed below its folder: C:/npm/claude.cmd gives
// C:/npm/node_modules/@anthropic-ai/claude-code/bin/claude.exe if that file exists. Any other
// path, or a script without that program, comes back unchanged, so the result always holds a
// value.
std::optional<QString> prefer_program(const QString &found)
{
    const QString lower = found.toLower();
    if (lower.endsWith(QLatin1String(".cmd")) || lower.endsWith(QLatin1String(".ps1"))
        || lower.endsWith(QLatin1String(".bat"))) {
        const QString exe = QFileInfo(found).absoluteDir().filePath(
            QStringLiteral("node_modules/@anthropic-ai/claude-code/bin/claude.exe"));
        if (is_file(exe)) return exe;
    }
    return found;
}

struct ErrorGroup {
    QStringList keys;
    QString message;
};

// The order of the groups decides: the first one with a matching key wins, so a text with both
// "enoent" and "timed out" is reported as a network failure. Keys are plain substrings and must be
// lower case, because the text is lowered before the search.
const QList<ErrorGroup> &CLAUDE_ERR()
{
    static const QList<ErrorGroup> groups{
        {{"not logged in", "please run /login", "/login", "authenticate", "authentication", "invalid api key",
          "api key", "oauth", "unauthorized", "401"},
         QStringLiteral("Claude 로그인이 필요합니다. 터미널(명령 프롬프트)에서 claude 를 한 번 실행해 로그인한 뒤 다시 "
                        "시도하세요.")},
        {{"credit balance", "billing", "usage limit", "rate limit", "quota", "429"},
         QStringLiteral("Claude 사용 한도나 크레딧이 부족합니다. Claude 계정의 사용량·결제 상태를 확인한 뒤 잠시 후 "
                        "다시 시도하세요.")},
        {{"eacces", "eperm", "permission denied", "access is denied", "operation not permitted"},
         QStringLiteral(
             "권한이 없어 작업하지 못했습니다. 작업 폴더의 쓰기 권한이나 패널의 권한 설정(읽기 전용)을 확인하세요.")},
        {{"enotfound", "econnrefused", "econnreset", "etimedout", "network", "timed out", "socket hang up",
          "getaddrinfo"},
         QStringLiteral("인터넷에 연결할 수 없습니다. 네트워크 연결을 확인한 뒤 다시 시도하세요.")},
        {{"is not recognized", "cannot find module", "enoent", "node:", "no such file"},
         QStringLiteral("Claude Code가 제대로 설치되지 않은 것 같습니다. Node.js와 Claude Code를 다시 설치해 보세요.")},
    };
    return groups;
}

QString fence(const QString &text)
{
    // A fence longer than any backtick run inside keeps the text in its block.
    int longest = 0, run = 0;
    for (const QChar c : text) {
        run = c == QLatin1Char('`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // A text with a run of three backticks gets a fence of four; one without backticks gets the
    // minimum of three that Markdown asks for.
    const QString f(std::max(3, longest + 1), QLatin1Char('`'));
    return f + QLatin1Char('\n') + text + QLatin1Char('\n') + f;
}

}  // namespace

std::optional<QString> find_claude(const QString &override_path)
{
    // The setting's path is returned as given, without the launcher swap applied to a found
    // program. A path that does not exist is passed over silently and the search goes on.
    if (!override_path.isEmpty() && QFileInfo::exists(override_path)) return override_path;
    QString found = QStandardPaths::findExecutable(QStringLiteral("claude"));
    if (found.isEmpty()) {
#ifdef Q_OS_WIN
        const QString local = QDir::home().filePath(QStringLiteral(".local/bin/claude.exe"));
#else
        const QString local = QDir::home().filePath(QStringLiteral(".local/bin/claude"));
#endif
        if (!is_file(local)) return std::nullopt;
        found = local;
    }
    return prefer_program(found);
}

QString claude_error_summary(const QString &text, std::optional<int> code)
{
    const QString lower = text.toLower();
    for (const ErrorGroup &g : CLAUDE_ERR())
        for (const QString &k : g.keys)
            if (lower.contains(k)) return g.message;
    QString s = QStringLiteral("Claude Code가 오류로 끝났습니다");
    if (code) s += QStringLiteral(" (종료 코드 %1)").arg(*code);
    return s + QStringLiteral(". 아래 자세한 내용을 확인하세요.");
}

QString claude_error_md(const QString &text, std::optional<int> code)
{
    QString md = QStringLiteral("⚠️ **") + claude_error_summary(text, code) + QStringLiteral("**");
    const QString detail = text.trimmed();
    // Only the last 1500 characters are quoted, while the summary searched the whole text, so the
    // words that chose the summary may not appear in the quoted part.
    if (!detail.isEmpty())
        md += QStringLiteral("\n\n*자세히 (문의할 때 함께 보내 주세요)*\n\n") + fence(detail.right(1500));
    return md;
}

bool valid_session_id(const QString &id)
{
    // \A and \z tie the pattern to the whole string; a closing $ would also accept an id followed
    // by a line feed. An empty id fails, as does one over 128 characters.
    static const QRegularExpression re(QStringLiteral("\\A[A-Za-z0-9-]{1,128}\\z"));
    return re.match(id).hasMatch();
}

// Each option and its value are separate entries, so no quoting is added here. An option whose
// setting is empty is left out altogether rather than passed with an empty value.
QStringList turn_arguments(const TurnSetup &s)
{
    QStringList args{QStringLiteral("-p"),        QStringLiteral("--output-format"),   QStringLiteral("stream-json"),
                     QStringLiteral("--verbose"), QStringLiteral("--permission-mode"), s.permission};
    if (s.item_prompt) args << QStringLiteral("--append-system-prompt") << ITEM_PROMPT();
    if (!s.agents_file.isEmpty()) {
        args << QStringLiteral("--agents") << s.agents_file << QStringLiteral("--agent") << s.agent_name;
        // Of the agent's tools only the web ones are named: Read and WebFetch give "--allowedTools
        // WebFetch", and an agent without web tools gets no such option.
        QStringList web;
        for (const QString &t : s.agent_tools)
            if (WEB_TOOLS().contains(t)) web << t;
        if (!web.isEmpty()) args << QStringLiteral("--allowedTools") << web.join(QLatin1Char(','));
    }
    if (!s.resume.isEmpty()) args << QStringLiteral("--resume") << s.resume;
    return args;
}

// Both paths of a comparison must pass through here. On Windows "C:\Work\a\..\b\" becomes
// "c:/work/b"; elsewhere the case is kept. This works on the text alone, so a symbolic link and
// its target give different keys.
QString same_folder_key(const QString &path)
{
    QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
#ifdef Q_OS_WIN
    p = p.toLower();
#endif
    return p;
}

}  // namespace claude_code
