#include "ui/workspace/claude_pane.h"
#include "base/agents/agents.h"
#include "ui/common/ui_text.h"
#include "ui/common/clipboard_ui.h"
#include "base/world/entity_payload.h"
#include "base/platform/fs_replace.h"
#include "base/platform/process_tree.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "ui/common/safe_browser.h"
#include "base/settings/settings.h"
#include "base/core/worker.h"
#include "ui/workspace/editor_pane.h"
#include "ui/workspace/pane_header.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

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
        "이 세션은 'Quenlay' 앱 안에서 실행됩니다. 앱에는 아이템창(인벤토리)이 있고, 답변에 아래 형식의 블록을 넣으면 앱이 그 내용을 아이템창에 자동으로 등록합니다.\n"
        "\n"
        "<5w2h-items>\n"
        "[\n"
        "  {\"kind\": \"what\", \"name\": \"표시 이름\", \"path\": \"파일 또는 폴더의 절대 경로\", \"value\": \"\", \"description\": \"한 줄 설명\"},\n"
        "  {\"kind\": \"who\", \"name\": \"사람 이름\", \"path\": \"\", \"value\": \"소속·직함·연락처\", \"description\": \"요약 메모\"}\n"
        "]\n"
        "</5w2h-items>\n"
        "\n"
        "언제 쓰는가:\n"
        "- 사용자가 파일이나 폴더를 아이템으로 등록해 달라고 하면: 먼저 실제 경로를 확인하고(필요하면 Glob 등으로 찾아서) kind \"what\"으로, path에 절대 경로를 넣습니다. 여러 개면 배열에 모두 넣습니다.\n"
        "- 사용자가 고객과의 대화(채팅, 메일, 통화 기록, 상담 메모)를 붙여 넣으면: 상대방인 고객을 kind \"who\"로 등록합니다. value에는 대화에 나온 소속·직함·연락처만, description에는 고객의 요청·관심사·다음 할 일을 1~3줄로 적습니다. 사용자 본인이나 사용자 쪽 직원은 등록하지 않습니다.\n"
        "- 사람, 회사, 조직을 등록해 달라고 하면 kind \"who\", 장소(사무실, 매장, 미팅 장소, 주소)는 kind \"where\"로 하고 value에 주소를 넣습니다.\n"
        "\n"
        "규칙:\n"
        "- 사용자의 언어(보통 한국어)로 답합니다.\n"
        "- 대화나 파일에 없는 이름이나 연락처를 지어내지 않습니다. 이름을 모르면 \"OO사 구매 담당자\"처럼 확인할 수 있는 사실로 부릅니다.\n"
        "- 블록은 답변 끝에 한 번만 넣고, 무엇을 등록했는지 블록 밖에서 한 문장으로 말합니다.\n"
        "- 등록할 것이 없으면 블록을 넣지 않고, 등록을 위해 파일을 만들거나 고치지 않습니다.");
    return prompt;
}

namespace {

bool is_file(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

std::optional<QString> prefer_program(const QString &found)
{
    const QString lower = found.toLower();
    if (lower.endsWith(QLatin1String(".cmd")) || lower.endsWith(QLatin1String(".ps1")) ||
        lower.endsWith(QLatin1String(".bat"))) {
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

const QList<ErrorGroup> &CLAUDE_ERR()
{
    static const QList<ErrorGroup> groups{
        {{"not logged in", "please run /login", "/login", "authenticate", "authentication", "invalid api key",
          "api key", "oauth", "unauthorized", "401"},
         QStringLiteral("Claude 로그인이 필요합니다. 터미널(명령 프롬프트)에서 claude 를 한 번 실행해 로그인한 뒤 다시 시도하세요.")},
        {{"credit balance", "billing", "usage limit", "rate limit", "quota", "429"},
         QStringLiteral("Claude 사용 한도나 크레딧이 부족합니다. Claude 계정의 사용량·결제 상태를 확인한 뒤 잠시 후 다시 시도하세요.")},
        {{"eacces", "eperm", "permission denied", "access is denied", "operation not permitted"},
         QStringLiteral("권한이 없어 작업하지 못했습니다. 작업 폴더의 쓰기 권한이나 패널의 권한 설정(읽기 전용)을 확인하세요.")},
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
    const QString f(std::max(3, longest + 1), QLatin1Char('`'));
    return f + QLatin1Char('\n') + text + QLatin1Char('\n') + f;
}


// The member when `o` is an object that has it, else a null value.
const ojson &member(const ojson &o, const char *key)
{
    static const ojson none;
    if (!o.is_object()) return none;
    const auto it = o.find(key);
    return it != o.end() ? *it : none;
}

bool is_true(const ojson &o, const char *key)
{
    const ojson &v = member(o, key);
    return v.is_boolean() && v.get<bool>();
}

} // namespace

std::optional<QString> find_claude(const QString &override_path)
{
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
    if (!detail.isEmpty())
        md += QStringLiteral("\n\n*자세히 (문의할 때 함께 보내 주세요)*\n\n") + fence(detail.right(1500));
    return md;
}

bool valid_session_id(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("\\A[A-Za-z0-9-]{1,128}\\z"));
    return re.match(id).hasMatch();
}

QStringList turn_arguments(const TurnSetup &s)
{
    QStringList args{QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                     QStringLiteral("--verbose"), QStringLiteral("--permission-mode"), s.permission};
    if (s.item_prompt) args << QStringLiteral("--append-system-prompt") << ITEM_PROMPT();
    if (!s.agents_file.isEmpty()) {
        args << QStringLiteral("--agents") << s.agents_file << QStringLiteral("--agent") << s.agent_name;
        QStringList web;
        for (const QString &t : s.agent_tools)
            if (WEB_TOOLS().contains(t)) web << t;
        if (!web.isEmpty()) args << QStringLiteral("--allowedTools") << web.join(QLatin1Char(','));
    }
    if (!s.resume.isEmpty()) args << QStringLiteral("--resume") << s.resume;
    return args;
}

QString tool_line(const QString &name, const ojson &input, const QString &cwd)
{
    static const char *const keys[] = {"file_path", "notebook_path", "path", "pattern", "command", "url", "query",
                                       "description"};
    QString arg;
    for (const char *k : keys) {
        arg = agents::text_member(input, k);
        if (!arg.isEmpty()) break;
    }
    const bool path_like = input.is_object() &&
                           (input.contains("file_path") || input.contains("notebook_path") || input.contains("path"));
    if (path_like && !arg.isEmpty() && QDir::isAbsolutePath(arg)) {
        const QString rel = QDir(cwd).relativeFilePath(arg);
        if (!rel.isEmpty() && !QDir::isAbsolutePath(rel)) arg = QDir::toNativeSeparators(rel);
    }
    arg.replace(QLatin1Char('`'), QLatin1Char('\''));
    arg.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    arg.replace(QLatin1Char('\n'), QLatin1Char(' '));
    arg.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (arg.size() > 90) arg = arg.left(87) + QStringLiteral("…");

    static const QHash<QString, QString> icons{
        {"Read", "📖"},      {"Write", "📝"},     {"Edit", "✏️"},  {"MultiEdit", "✏️"}, {"Bash", "💻"},
        {"PowerShell", "💻"}, {"Glob", "🔎"},      {"Grep", "🔎"},   {"WebFetch", "🌐"},   {"WebSearch", "🌐"},
        {"Task", "🤖"},
    };
    QString line = icons.value(name, QStringLiteral("🔧")) + QStringLiteral(" **") + name + QStringLiteral("**");
    if (!arg.isEmpty()) line += QStringLiteral(" `") + arg + QLatin1Char('`');
    return line;
}

ItemBlocks cut_item_blocks(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("<5w2h-items>\\s*(.*?)\\s*</5w2h-items>"),
                                       QRegularExpression::DotMatchesEverythingOption);
    ItemBlocks out;
    qsizetype from = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.text += text.mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        QString block = m.captured(1).trimmed();
        static const QRegularExpression open(QStringLiteral("\\A```(?:json)?\\s*"));
        static const QRegularExpression close(QStringLiteral("\\s*```\\z"));
        block.remove(open);
        block.remove(close);
        out.blocks << block;
    }
    out.text += text.mid(from);
    return out;
}

std::optional<QVariantList> block_items(const QString &block)
{
    ojson j;
    try {
        j = json::parse(block);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (j.is_object()) {
        const auto it = j.find("items");
        if (it != j.end() && !(it->is_null() || (it->is_array() && it->empty()) ||
                               (it->is_object() && it->empty()) || (it->is_string() && it->get<std::string>().empty())))
            j = *it;
        else
            j = ojson::array({j});
    }
    if (!j.is_array()) return QVariantList{};
    return json::to_variant(j).toList();
}

} // namespace claude_code

using namespace claude_code;

// ---- ChatInput

ChatInput::ChatInput(QWidget *parent) : QPlainTextEdit(parent) {}

bool ChatInput::canInsertFromMimeData(const QMimeData *source) const
{
    if (source && (source->hasFormat(MIME_ENTITY) || source->hasUrls())) return true;
    return QPlainTextEdit::canInsertFromMimeData(source);
}

void ChatInput::insertFromMimeData(const QMimeData *source)
{
    const std::optional<QVariantMap> payload = read_mime(source);
    if (payload) {
        const QString path = payload->value(QStringLiteral("path")).toString();
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            emit entityDropped(*payload);
            return;
        }
    }
    const QStringList paths = drop_paths(source);
    if (!paths.isEmpty()) {
        emit filesDropped(paths);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void ChatInput::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        emit submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---- ClaudePane

namespace {

// The head of a user's turn; the view sets such turns apart in a box of their own.
const QString USER_HEAD = QStringLiteral("**🙋 나**");

QString same_folder_key(const QString &path)
{
    QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
#ifdef Q_OS_WIN
    p = p.toLower();
#endif
    return p;
}

QString number3(double v) { return QString::number(v, 'f', 3); }

} // namespace

ClaudePane::ClaudePane(Settings &settings, EditorPane *editor, QWidget *parent)
    : QFrame(parent), m_settings(settings), m_editor(editor)
{
    setObjectName(QStringLiteral("WorkPane"));
    setAcceptDrops(true);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // 1. header
    auto head = workspace::_pane_header(QStringLiteral("Claude Code"), QStringLiteral("claude"));
    head.frame->setParent(this);
    m_status = new QLabel(QStringLiteral("● 대기"), head.frame);
    m_status->setObjectName(QStringLiteral("PaneSub"));
    head.row->insertWidget(head.frame->after_title(), m_status);
    m_copyBtn = new clipboard_ui::CopyButton(
        [this]() -> std::optional<QString> {
            if (m_chunks.isEmpty()) return std::nullopt;
            return m_chunks.join(QStringLiteral("\n\n"));
        },
        QStringLiteral("대화 전체 복사"), head.frame);
    head.row->addWidget(m_copyBtn);
    m_newBtn = workspace::_tool_btn(QStringLiteral("새 대화"), QStringLiteral("대화 초기화"), [this] { new_chat(); });
    m_stopBtn = workspace::_tool_btn(QStringLiteral("■ 중지"), QStringLiteral("실행 중지"), [this] { stop(); });
    m_stopBtn->setEnabled(false);
    head.row->addWidget(m_newBtn);
    head.row->addWidget(m_stopBtn);
    lay->addWidget(head.frame);

    // 2. information strip
    auto *info = new QFrame(this);
    info->setObjectName(QStringLiteral("ClaudeInfo"));
    auto *infoLay = new QVBoxLayout(info);
    infoLay->setContentsMargins(12, 6, 12, 6);
    infoLay->setSpacing(4);
    m_cwdLabel = new QLabel(info);
    m_cwdLabel->setObjectName(QStringLiteral("PaneSub"));
    m_cwdLabel->setTextFormat(Qt::PlainText);
    infoLay->addWidget(m_cwdLabel);
    auto *permRow = new QHBoxLayout;
    permRow->setSpacing(6);
    auto *permLabel = new QLabel(QStringLiteral("권한"), info);
    permLabel->setObjectName(QStringLiteral("PaneSub"));
    m_perm = new QComboBox(info);
    for (const auto &[value, label] : PERMISSION_MODES()) m_perm->addItem(label, value);
    QString mode = m_settings.get_str(QStringLiteral("claude_permission"));
    if (mode.isEmpty()) mode = QStringLiteral("acceptEdits");
    int idx = m_perm->findData(mode);
    if (idx < 0) {
        idx = m_perm->findData(QStringLiteral("acceptEdits"));
        m_settings.set(QStringLiteral("claude_permission"), "acceptEdits");
    }
    m_perm->setCurrentIndex(idx);
    connect(m_perm, &QComboBox::activated, this, [this](int i) {
        m_settings.set(QStringLiteral("claude_permission"), m_perm->itemData(i).toString().toStdString());
    });
    permRow->addWidget(permLabel);
    permRow->addWidget(m_perm);
    permRow->addStretch(1);
    infoLay->addLayout(permRow);
    lay->addWidget(info);

    // 3. missing-program strip
    m_missing = new QFrame(this);
    m_missing->setObjectName(QStringLiteral("ClaudeInfo"));
    auto *missLay = new QHBoxLayout(m_missing);
    missLay->setContentsMargins(12, 6, 12, 6);
    auto *missText = new QLabel(QStringLiteral("⚠ Claude Code CLI를 찾지 못했습니다"), m_missing);
    missText->setObjectName(QStringLiteral("PaneSub"));
    missLay->addWidget(missText, 1);
    auto *again = workspace::_tool_btn(QStringLiteral("다시 찾기"), QStringLiteral("설치한 뒤 눌러 Claude Code를 다시 찾습니다"),
                                       [this] { refind(false); });
    auto *choose = workspace::_tool_btn(QStringLiteral("경로 지정…"), QStringLiteral("claude.exe 위치를 직접 지정합니다"),
                                        [this] { pick_program(); });
    again->setParent(m_missing);
    choose->setParent(m_missing);
    missLay->addWidget(again);
    missLay->addWidget(choose);
    lay->addWidget(m_missing);

    // 4. conversation
    m_view = new SafeBrowser(this);
    m_view->setObjectName(QStringLiteral("ChatView"));
    lay->addWidget(m_view, 1);
    watch_view_end();

    // 5. chat box
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("ChatBox"));
    auto *boxLay = new QVBoxLayout(box);
    boxLay->setContentsMargins(10, 8, 10, 10);
    boxLay->setSpacing(6);
    m_chip = new QFrame(box);
    m_chip->setObjectName(QStringLiteral("AgentChip"));
    auto *chipLay = new QHBoxLayout(m_chip);
    chipLay->setContentsMargins(10, 4, 4, 4);
    m_chipText = new QLabel(m_chip);
    m_chipText->setObjectName(QStringLiteral("AgentChipText"));
    m_chipText->setTextFormat(Qt::PlainText);
    chipLay->addWidget(m_chipText, 1);
    auto *unchip = workspace::_tool_btn(QStringLiteral("✕"), QStringLiteral("에이전트 연결 해제"), [this] { detach_agent(); });
    unchip->setParent(m_chip);
    unchip->setFixedWidth(26);
    chipLay->addWidget(unchip);
    m_chip->hide();
    boxLay->addWidget(m_chip);
    m_attachRow = new QHBoxLayout;
    m_attachRow->setSpacing(4);
    boxLay->addLayout(m_attachRow);
    m_input = new ChatInput(box);
    m_input->setObjectName(QStringLiteral("ChatInput"));
    m_input->setFixedHeight(78);
    m_input->setPlaceholderText(QStringLiteral("Claude Code에게 요청하세요  (Enter 전송 · Shift+Enter 줄바꿈)\n"
                                               "예) 이 폴더 구조를 설명해줘 / 열린 파일의 버그를 고쳐줘"));
    connect(m_input, &ChatInput::submitted, this, &ClaudePane::send);
    connect(m_input, &ChatInput::entityDropped, this, &ClaudePane::entity_drop);
    connect(m_input, &ChatInput::filesDropped, this, &ClaudePane::add_attachments);
    boxLay->addWidget(m_input);
    auto *sendRow = new QHBoxLayout;
    m_sendOpen = new QCheckBox(QStringLiteral("열린 파일 함께 보내기"), box);
    m_sendOpen->setChecked(true);
    m_sendBtn = new QPushButton(QStringLiteral("전송"), box);
    m_sendBtn->setObjectName(QStringLiteral("Primary"));
    connect(m_sendBtn, &QPushButton::clicked, this, &ClaudePane::send);
    sendRow->addWidget(m_sendOpen);
    sendRow->addStretch(1);
    sendRow->addWidget(m_sendBtn);
    boxLay->addLayout(sendRow);
    lay->addWidget(box);

    // 6.
    m_program = find_claude(m_settings.get_str(QStringLiteral("claude_path")));
    m_missing->setVisible(!m_program);
    render();
    set_cwd(QString(), false);
}

ClaudePane::~ClaudePane()
{
    if (m_proc) {
        m_proc->disconnect(this);
        platform::kill_process_tree(*m_proc);
        m_proc->waitForFinished(3000);
    }
}

bool ClaudePane::busy() const { return m_proc && m_proc->state() != QProcess::NotRunning; }

qint64 ClaudePane::process_id() const { return m_proc ? m_proc->processId() : 0; }

QString ClaudePane::conversation_markdown() const
{
    QString md;
    if (!m_chunks.isEmpty()) {
        md = m_chunks.join(QStringLiteral("\n\n"));
    } else if (m_program) {
        md = QStringLiteral(
            "### Claude Code\n\n"
            "왼쪽 탐색기의 **작업 폴더**에서 Claude Code가 동작합니다.\n\n"
            "- 파일 읽기·수정, 코드 작성, 문서 정리 등을 요청하세요\n"
            "- 수정된 파일은 편집기에 자동으로 다시 불러와집니다\n"
            "- \"이 폴더를 아이템으로 등록해줘\"라고 하면 아이템창 '아이템' 탭에 등록됩니다\n"
            "- 고객과의 대화를 붙여 넣으면 그 고객이 아이템창 '인물/조직' 탭에 등록됩니다\n"
            "- 권한: *읽기 전용* → 계획만 / *편집 자동 승인* → 파일 수정 허용(명령 실행은 거부)");
    } else {
        md = QStringLiteral(
                 "### Claude Code를 찾을 수 없습니다\n\n"
                 "작업 탭의 AI는 Claude Code 프로그램을 사용합니다. 아래 순서로 한 번만 설치하면 됩니다.\n\n"
                 "1. **Node.js 설치** — [Node.js 내려받기](https://nodejs.org/)에서 LTS 버전을 받아 설치합니다.\n"
                 "2. **Claude Code 설치** — 명령 프롬프트(cmd)를 열고 아래 명령을 붙여 넣어 실행합니다.\n\n"
                 "   ```\n   ") +
             INSTALL_COMMAND +
             QStringLiteral("\n   ```\n\n"
                            "3. **로그인** — 같은 창에서 `claude` 를 한 번 실행해 Claude 계정으로 로그인합니다.\n"
                            "4. 위의 **다시 찾기**를 누릅니다. (설치 위치를 직접 알려 주려면 **경로 지정…**)");
    }
    if (busy()) md += QStringLiteral("\n\n*⏳ 작업 중…*");
    return md;
}

void ClaudePane::render()
{
    // The view follows the end while it was within 40 px of it; m_follow keeps that
    // across changes of the view's height (the agent chip, attachments, a resize),
    // which move the end without a new render.
    QScrollBar *bar = m_view->verticalScrollBar();
    const bool follow = m_follow;
    const int old = bar->value();
    m_rendering = true;
    QList<MarkdownPart> parts;
    if (m_chunks.isEmpty()) {
        parts << MarkdownPart{conversation_markdown(), false};
    } else {
        for (const QString &c : std::as_const(m_chunks)) parts << MarkdownPart{c, c.startsWith(USER_HEAD)};
        if (busy()) parts << MarkdownPart{QStringLiteral("*⏳ 작업 중…*"), false};
    }
    m_view->setMarkdownParts(parts);
    auto place = [this, view = QPointer<SafeBrowser>(m_view), follow, old] {
        if (!view) return;
        m_rendering = true;
        QScrollBar *b = view->verticalScrollBar();
        b->setValue(follow ? b->maximum() : old);
        m_rendering = false;
    };
    place();
    QTimer::singleShot(0, m_view, place);
}

void ClaudePane::watch_view_end()
{
    QScrollBar *bar = m_view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
        if (!m_rendering) m_follow = bar->maximum() - bar->value() <= FOLLOW_PX;
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        if (m_follow && !m_rendering) {
            m_rendering = true;
            bar->setValue(bar->maximum());
            m_rendering = false;
        }
    });
}

void ClaudePane::add_chunk(const QString &md, bool show)
{
    m_chunks << md;
    if (show) render();
}

void ClaudePane::set_busy(bool on)
{
    m_status->setText(on ? QStringLiteral("● 작업 중…") : QStringLiteral("● 대기"));
    m_status->setProperty("busy", on);
    m_status->style()->unpolish(m_status);
    m_status->style()->polish(m_status);
    m_sendBtn->setEnabled(!on);
    m_stopBtn->setEnabled(on);
}

void ClaudePane::refind(bool quiet)
{
    m_program = find_claude(m_settings.get_str(QStringLiteral("claude_path")));
    m_missing->setVisible(!m_program);
    if (!m_program && !quiet)
        prompts().notice(this, QMessageBox::Information, QStringLiteral("Claude Code"),
                         QStringLiteral("아직 찾지 못했습니다.\n설치가 끝났는지 확인하거나 [경로 지정…]으로 claude.exe를 선택하세요.\n\n") +
                             INSTALL_COMMAND);
    if (m_chunks.isEmpty()) render();
}

void ClaudePane::pick_program()
{
#ifdef Q_OS_WIN
    const QString filter = QStringLiteral("실행 파일 (*.exe *.cmd *.bat);;모든 파일 (*)");
#else
    const QString filter = QStringLiteral("모든 파일 (*)");
#endif
    const QStringList picked =
        prompts().open_files(this, QStringLiteral("Claude Code 실행 파일 선택"), QDir::homePath(), filter, false);
    if (picked.isEmpty() || picked.first().isEmpty()) return;
    if (!run_or_tell(this, QStringLiteral("Claude Code"), QStringLiteral("선택한 경로를 설정에 저장하지 못했습니다."), [&] {
            m_settings.set(QStringLiteral("claude_path"),
                           QDir::toNativeSeparators(QDir::cleanPath(picked.first())).toStdString());
        }))
        return;
    refind(false);
}

// ---- folder, agents, attachments

void ClaudePane::set_cwd(const QString &path, bool announce)
{
    const QString folder = path.isEmpty() ? QDir::homePath() : path;
    if (announce && !m_sessionId.isEmpty() && same_folder_key(folder) != same_folder_key(m_cwd)) {
        m_sessionId.clear();
        add_chunk(QStringLiteral("*작업 폴더가 `") + QString(folder).replace(QLatin1Char('`'), QLatin1Char('\'')) +
                  QStringLiteral("`(으)로 바뀌어 새 대화로 시작합니다.*"));
    }
    m_cwd = folder;
    const QString line = QStringLiteral("작업 폴더: ") + QDir::toNativeSeparators(folder);
    m_cwdLabel->setToolTip(line);
    m_cwdLabel->setText(m_cwdLabel->fontMetrics().elidedText(line, Qt::ElideMiddle, 380));
}

bool ClaudePane::attach_agent(const QVariantMap &a, const QString &title)
{
    if (busy()) {
        prompts().notice(this, QMessageBox::Information, QStringLiteral("에이전트"),
                         QStringLiteral("Claude Code 작업이 끝난 뒤에 연결하세요."));
        return false;
    }
    QVariantMap copy = a;
    QString t = title;
    if (t.isEmpty()) t = a.value(QStringLiteral("title")).toString();
    if (t.isEmpty()) t = a.value(QStringLiteral("name")).toString();
    copy[QStringLiteral("title")] = t;
    agent = copy;
    m_sessionId.clear();
    const QStringList tools = copy.value(QStringLiteral("tools")).toStringList();
    const QString description = copy.value(QStringLiteral("description")).toString();
    add_chunk(QStringLiteral("🤖 **에이전트 '") + t + QStringLiteral("' 연결됨** (`") +
                  copy.value(QStringLiteral("name")).toString() + QStringLiteral("` · 도구: ") +
                  (tools.isEmpty() ? QStringLiteral("모든 도구") : tools.join(QStringLiteral(", "))) +
                  QStringLiteral(")\n\n*") + description + QStringLiteral("*\n\n이제 요청하면 이 에이전트의 지침대로 작업합니다."),
              false);
    m_chipText->setText(QStringLiteral("🤖  ") + t + QStringLiteral("  ·  에이전트로 실행"));
    m_chip->setToolTip(ui_text::plain_tip(description));
    m_chip->show();
    render();
    m_input->setFocus();
    return true;
}

void ClaudePane::detach_agent()
{
    if (!agent || busy()) return;
    add_chunk(QStringLiteral("*에이전트 '") + agent->value(QStringLiteral("title")).toString() +
                  QStringLiteral("' 연결을 해제했습니다. 새 대화로 시작합니다.*"),
              false);
    agent.reset();
    m_sessionId.clear();
    m_chip->hide();
    render();
}

void ClaudePane::new_chat()
{
    if (busy()) return;
    m_sessionId.clear();
    m_chunks.clear();
    if (agent)
        m_chunks << QStringLiteral("🤖 **에이전트 '") + agent->value(QStringLiteral("title")).toString() +
                        QStringLiteral("'** 로 새 대화를 시작합니다.");
    m_totalCost = 0.0;
    render();
}

void ClaudePane::add_attachments(const QStringList &paths)
{
    for (const QString &p : paths) {
        if (p.isEmpty()) continue;
        const QString n = QDir::cleanPath(QFileInfo(p).absoluteFilePath());
        if (!m_attached.contains(n)) m_attached << n;
    }
    rebuild_attachments();
    m_input->setFocus();
}

void ClaudePane::rebuild_attachments()
{
    while (QLayoutItem *it = m_attachRow->takeAt(0)) {
        if (QWidget *w = it->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete it;
    }
    m_chipButtons.clear();
    for (const QString &p : std::as_const(m_attached)) {
        const QFileInfo fi(p);
        auto *chip = new QPushButton((fi.isDir() ? QStringLiteral("📁 ") : QStringLiteral("📎 ")) +
                                         (fi.fileName().isEmpty() ? p : fi.fileName()) + QStringLiteral("  ×"),
                                     this);
        chip->setObjectName(QStringLiteral("Chip"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setToolTip(ui_text::plain_tip(QDir::toNativeSeparators(p) + QStringLiteral("\n눌러서 첨부 취소")));
        connect(chip, &QPushButton::clicked, this, [this, p] {
            m_attached.removeAll(p);
            // Removing deletes this very button: rebuild after its click returns.
            QTimer::singleShot(0, this, &ClaudePane::rebuild_attachments);
        });
        m_attachRow->addWidget(chip);
        m_chipButtons << chip;
    }
    if (!m_attached.isEmpty()) m_attachRow->addStretch(1);
}

// ---- drops

void ClaudePane::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(MIME_ENTITY) || event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ClaudePane::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(MIME_ENTITY) || event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ClaudePane::dropEvent(QDropEvent *event)
{
    const std::optional<QVariantMap> payload = read_mime(event->mimeData());
    const QStringList paths = drop_paths(event->mimeData());
    const QString type = payload ? payload->value(QStringLiteral("type")).toString() : QString();
    if (payload && (type == QLatin1String("agent") || type == QLatin1String("skill")))
        entity_drop(*payload);
    else if (!paths.isEmpty())
        add_attachments(paths);
    else if (payload)
        entity_drop(*payload);
    else
        return;
    event->acceptProposedAction();
}

void ClaudePane::entity_drop(const QVariantMap &payload)
{
    const QString path = payload.value(QStringLiteral("path")).toString();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        add_attachments({path});
        return;
    }
    const QString type = payload.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("agent") && agent_resolver) {
        bool ok = false;
        const qint64 sid = payload.value(QStringLiteral("skill_id")).toLongLong(&ok);
        if (!ok) return;
        const auto found = agent_resolver(sid);
        if (found && attach_agent(found->first, found->second)) agent_skill_id = sid;
        return;
    }
    if (type == QLatin1String("skill")) {
        QString line = QStringLiteral("[스킬: ") + payload.value(QStringLiteral("name")).toString() + QLatin1Char(']');
        const QString d = payload.value(QStringLiteral("description")).toString();
        if (!d.isEmpty()) line += QLatin1Char(' ') + d;
        m_input->insertPlainText(line + QLatin1Char('\n'));
    } else {
        m_input->insertPlainText(payload.value(QStringLiteral("text")).toString() + QLatin1Char('\n'));
    }
    m_input->setFocus();
}

// ---- sending

QString ClaudePane::build_prompt(const QString &text, std::optional<QString> *open_file) const
{
    QString prompt;
    std::optional<QString> current = m_editor ? m_editor->current_path() : std::nullopt;
    if (m_sendOpen->isChecked() && current && !current->isEmpty()) {
        *open_file = *current;
        prompt = QStringLiteral("[현재 편집기에 열린 파일: ") + QDir::toNativeSeparators(*current) + QLatin1Char(']');
        const QString sel = m_editor->selected_text();
        if (!sel.isEmpty())
            prompt += QStringLiteral("\n[선택한 부분]\n```\n") + sel.left(6000) + QStringLiteral("\n```");
        prompt += QStringLiteral("\n\n") + text;
    } else {
        prompt = text;
    }
    if (!m_attached.isEmpty()) {
        prompt += QStringLiteral("\n\n[첨부 파일 — 필요하면 읽어서 참고하세요]");
        for (const QString &p : m_attached) prompt += QStringLiteral("\n- ") + QDir::toNativeSeparators(p);
    }
    return prompt;
}

std::optional<QString> ClaudePane::write_agents_file()
{
    const ojson def = json::from_variant(*agent);
    const QString name = agent->value(QStringLiteral("name")).toString();
    // The name becomes a file name, tools and model Claude Code's arguments: only the
    // agent ID's own characters and the names of the tool and model lists.
    if (const QString bad = agents::header_problem(def); !bad.isEmpty()) {
        add_chunk(QStringLiteral("⚠️ **에이전트 정의가 올바르지 않아 실행하지 못했습니다.** ") + bad);
        return std::nullopt;
    }
    // A folder of this user's alone (0700), made for this turn and removed after it:
    // a shared temporary folder would let others read or swap the agent's prompt.
    auto dir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("quenlay_agents-XXXXXX")));
    if (!dir->isValid()) {
        add_chunk(QStringLiteral("⚠️ **에이전트 파일을 만들지 못했습니다.** ") + dir->errorString());
        return std::nullopt;
    }
    const QString file = dir->filePath(name + QStringLiteral(".json"));
    const platform::FsResult r = platform::atomic_write(file, json::dump_line(agents::to_cli_json(def)));
    if (!r.ok()) {
        add_chunk(QStringLiteral("⚠️ **에이전트 파일을 만들지 못했습니다.** ") + r.reason);
        return std::nullopt;
    }
    m_agentsDir = std::move(dir);
    return file;
}

void ClaudePane::send()
{
    QString text = m_input->toPlainText().trimmed();
    if (text.isEmpty() && !m_attached.isEmpty()) text = QStringLiteral("첨부한 파일을 확인해줘");
    if (text.isEmpty() || busy()) return;
    if (!m_program) refind(true);
    if (!m_program) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("Claude Code"),
                         QStringLiteral("Claude Code CLI를 찾을 수 없습니다.\n설치한 뒤 [다시 찾기]를 누르거나 [경로 지정…]으로 위치를 알려 주세요.\n\n") +
                             INSTALL_COMMAND);
        return;
    }

    std::optional<QString> openFile;
    const QString prompt = build_prompt(text, &openFile);
    m_input->clear();
    QString mine = USER_HEAD + QStringLiteral("\n\n") + text;
    if (openFile) mine += QStringLiteral("\n\n*📄 ") + QFileInfo(*openFile).fileName() + QLatin1Char('*');
    if (!m_attached.isEmpty()) {
        QStringList names;
        for (const QString &p : std::as_const(m_attached))
            names << (QFileInfo(p).fileName().isEmpty() ? p : QFileInfo(p).fileName());
        mine += QStringLiteral("\n\n*📎 ") + names.join(QStringLiteral(", ")) + QLatin1Char('*');
    }
    m_chunks << mine;
    m_attached.clear();
    rebuild_attachments();

    TurnSetup setup;
    setup.permission = m_perm->currentData().toString();
    setup.item_prompt = static_cast<bool>(item_sink);
    if (agent) {
        const std::optional<QString> file = write_agents_file();
        if (!file) {
            render();
            return;
        }
        setup.agents_file = *file;
        setup.agent_name = agent->value(QStringLiteral("name")).toString();
        setup.agent_tools = agent->value(QStringLiteral("tools")).toStringList();
    }
    if (!m_sessionId.isEmpty() && same_folder_key(m_sessionCwd) == same_folder_key(m_cwd))
        setup.resume = m_sessionId;
    m_lastArgs = turn_arguments(setup);

    m_sessionCwd = m_cwd;
    m_outTail.clear();
    m_err.clear();
    m_sawResult = false;
    m_finishPending = false;
    turn_ok = false;

    auto *proc = new QProcess(this);
    m_proc = proc;
    proc->setProgram(*m_program);
    proc->setArguments(m_lastArgs);
    proc->setWorkingDirectory(m_cwd);
    platform::own_process_group(*proc);
    connect(proc, &QProcess::readyReadStandardOutput, this, &ClaudePane::on_stdout);
    connect(proc, &QProcess::readyReadStandardError, this, [this, proc] { m_err += proc->readAllStandardError(); });
    connect(proc, &QProcess::finished, this, &ClaudePane::on_finished);
    connect(proc, &QProcess::errorOccurred, this, &ClaudePane::on_error);
    proc->start();
    if (m_proc && m_proc->state() != QProcess::NotRunning) {
        proc->write(prompt.toUtf8());
        proc->closeWriteChannel();
        set_busy(true);
    }
    render();
}

void ClaudePane::on_error(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart) return;  // the rest ends in on_finished
    add_chunk(QStringLiteral("⚠️ **Claude Code를 실행하지 못했습니다.** 설치가 끝났는지 확인하고 위의 **다시 찾기**를 눌러 보세요.\n\n*자세히: ") +
                  QDir::toNativeSeparators(m_program.value_or(QString())) + QLatin1Char('*'),
              false);
    end_process();
    set_busy(false);
    render();
}

void ClaudePane::end_process()
{
    if (m_proc) {
        m_proc->disconnect(this);
        m_proc->deleteLater();
    }
    m_proc.clear();
    m_agentsDir.reset();
}

void ClaudePane::stop()
{
    if (!busy()) return;
    platform::kill_process_tree(*m_proc);
    add_chunk(QStringLiteral("*■ 사용자가 중지했습니다.*"));
}

bool ClaudePane::maybe_close()
{
    if (!busy()) return true;
    if (!prompts().confirm(this, QMessageBox::Question, QStringLiteral("Claude Code"),
                           QStringLiteral("Claude Code가 작업 중입니다. 중지하고 닫을까요?")))
        return false;
    if (m_proc) {
        platform::kill_process_tree(*m_proc);
        m_proc->waitForFinished(3000);
    }
    return true;
}

// ---- reading the output

void ClaudePane::on_stdout()
{
    if (!m_proc) return;
    m_outTail += m_proc->readAllStandardOutput();
    drain(false);
}

void ClaudePane::drain(bool final_line)
{
    if (m_handling) return;  // the handling under way picks the new bytes up
    m_handling = true;
    bool added = false;
    for (;;) {
        const qsizetype nl = m_outTail.indexOf('\n');
        QByteArray line;
        if (nl >= 0) {
            line = m_outTail.left(nl);
            m_outTail.remove(0, nl + 1);
        } else if (final_line && !m_outTail.isEmpty()) {
            line = m_outTail;
            m_outTail.clear();
        } else {
            break;
        }
        added = handle_line(line) || added;
    }
    m_handling = false;
    if (added) render();
    if (m_finishPending) finish_turn();
}

bool ClaudePane::handle_line(const QByteArray &raw)
{
    const QByteArray line = raw.trimmed();
    if (line.isEmpty()) return false;
    ojson ev;
    try {
        ev = json::parse(QString::fromUtf8(line));
    } catch (const std::exception &) {
        return false;
    }
    if (!ev.is_object()) return false;
    const QString type = agents::text_member(ev, "type");
    auto take_session = [this, &ev] {
        const QString sid = agents::text_member(ev, "session_id");
        if (valid_session_id(sid)) m_sessionId = sid;
    };
    if (type == QLatin1String("system")) {
        if (agents::text_member(ev, "subtype") == QLatin1String("init")) take_session();
        return false;
    }
    if (type == QLatin1String("assistant")) {
        const QString chunk = assistant_chunk(ev);
        if (chunk.isEmpty()) return false;
        m_chunks << chunk;
        return true;
    }
    if (type == QLatin1String("user")) {
        const ojson &content = member(member(ev, "message"), "content");
        if (!content.is_array()) return false;
        for (const ojson &b : content) {
            if (agents::text_member(b, "type") != QLatin1String("tool_result") || !is_true(b, "is_error")) continue;
            const ojson &c = member(b, "content");
            QString msg;
            if (c.is_string()) {
                msg = QString::fromStdString(c.get<std::string>());
            } else if (c.is_array()) {
                QStringList parts;
                for (const ojson &p : c) {
                    const QString t = agents::text_member(p, "text");
                    if (!t.isEmpty()) parts << t;
                }
                msg = parts.join(QLatin1Char(' '));
            }
            msg = msg.trimmed();
            msg.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            msg.replace(QLatin1Char('\n'), QLatin1Char(' '));
            msg.replace(QLatin1Char('\r'), QLatin1Char(' '));
            m_chunks << QStringLiteral("⛔ *") + msg.left(160) + QLatin1Char('*');
            return true;
        }
        return false;
    }
    if (type == QLatin1String("result")) {
        m_sawResult = true;
        const bool is_error = is_true(ev, "is_error");
        turn_ok = !is_error;
        take_session();
        const ojson &cost_v = member(ev, "total_cost_usd");
        const double cost = cost_v.is_number() ? cost_v.get<double>() : 0.0;
        m_totalCost += cost;
        if (is_error) {
            QString text = agents::text_member(ev, "result");
            if (text.isEmpty()) text = agents::text_member(ev, "subtype");
            m_chunks << claude_error_md(text, std::nullopt);
        } else {
            const ojson &turns_v = member(ev, "num_turns");
            const qint64 turns = turns_v.is_number() ? turns_v.get<qint64>() : 0;
            m_chunks << QStringLiteral("*완료 · %1턴 · $%2 (누적 $%3)*").arg(turns).arg(number3(cost), number3(m_totalCost));
        }
        return true;
    }
    return false;
}

QString ClaudePane::assistant_chunk(const ojson &ev)
{
    const ojson &content = member(member(ev, "message"), "content");
    if (!content.is_array()) return {};
    QStringList parts;
    for (const ojson &b : content) {
        if (!b.is_object()) continue;
        const QString btype = agents::text_member(b, "type");
        if (btype == QLatin1String("text")) {
            QString text = agents::text_member(b, "text");
            if (text.trimmed().isEmpty()) continue;
            QString report;
            if (item_sink) {
                const ItemBlocks cut = cut_item_blocks(text);
                if (!cut.blocks.isEmpty()) report = registration_report(cut);
                text = cut.text;
            }
            if (!text.trimmed().isEmpty()) parts << text.replace(QLatin1Char('~'), QStringLiteral("\\~"));
            if (!report.isEmpty()) parts << report;
        } else if (btype == QLatin1String("tool_use")) {
            parts << tool_line(agents::text_member(b, "name"), member(b, "input"), m_cwd);
        }
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString ClaudePane::registration_report(const ItemBlocks &cut)
{
    QStringList lines;
    for (const QString &block : cut.blocks) {
        const std::optional<QVariantList> items = block_items(block);
        if (!items) {
            lines << QStringLiteral("- ⚠️ 등록 목록을 해석하지 못했습니다");
            continue;
        }
        // The sink asks the user: a modal question runs its own loop while we wait.
        const QPointer<ClaudePane> self(this);
        try {
            const QList<QPair<QString, QString>> result = item_sink(*items);
            if (!self) return {};
            for (const auto &[icon, message] : result) lines << QStringLiteral("- ") + icon + QLatin1Char(' ') + message;
        } catch (...) {
            if (!self) return {};
            lines << QStringLiteral("- ⚠️ 등록 중 오류: ") + Worker::failure_text(std::current_exception());
        }
    }
    if (lines.isEmpty()) lines << QStringLiteral("- 등록할 항목이 없었습니다");
    return QStringLiteral("📦 **아이템창 자동 등록**\n\n") + lines.join(QLatin1Char('\n'));
}

void ClaudePane::on_finished(int code, QProcess::ExitStatus)
{
    m_exitCode = code;
    if (m_proc) m_outTail += m_proc->readAllStandardOutput();
    if (m_proc) m_err += m_proc->readAllStandardError();
    m_finishPending = true;
    // While an answer is being handled (the sink's question is open) the end waits for it.
    if (!m_handling) drain(true);
}

void ClaudePane::finish_turn()
{
    m_finishPending = false;
    // A last line without its line feed.
    if (!m_outTail.isEmpty()) {
        m_handling = true;
        const QByteArray rest = m_outTail;
        m_outTail.clear();
        handle_line(rest);
        m_handling = false;
    }
    if (!m_sawResult) {
        QStringList kept;
        for (const QString &l : QString::fromUtf8(m_err).split(QLatin1Char('\n')))
            if (!l.contains(QLatin1String("connectors are disabled"))) kept << l;
        const QString err = kept.join(QLatin1Char('\n')).trimmed();
        if (!err.isEmpty()) m_chunks << claude_error_md(err, m_exitCode);
    }
    end_process();
    set_busy(false);
    render();
    emit turnFinished();
    turn_ok = false;
}
