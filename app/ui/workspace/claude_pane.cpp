/*
 * Runs a chat with an external command-line program, one process per turn, and shows the
 * conversation as Markdown. send() turns the input, open file and attachments into a prompt,
 * starts the process and writes the prompt to it. The output goes through m_reader to drain(),
 * which turns events into text blocks in m_chunks, and render() refills the view from those.
 * busy() is simply whether m_proc is set, so a turn is over only once end_process() has cleared
 * it. A turn that ran ends in finish_turn(), reached by the reader's End event or, after a close,
 * by m_finishPending; one that failed to start ends in on_error().
 */
#include "ui/workspace/claude_pane.h"
#include "base/core/size_text.h"
#include "ui/common/plain_label.h"
#include "ui/common/restyle.h"
#include "base/agents/agents.h"
#include "ui/common/ui_text.h"
#include "ui/common/clipboard_ui.h"
#include "base/world/entity_payload.h"
#include "base/platform/fs_replace.h"
#include "base/platform/process_tree.h"
#include "ui/common/prompts.h"
#include "ui/common/safe_browser.h"
#include "base/settings/settings.h"
#include "base/core/errors.h"
#include "base/core/worker.h"
#include "ui/workspace/editor_pane.h"
#include "ui/workspace/pane_header.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

using namespace claude_code;

// ---- ChatInput

ChatInput::ChatInput(QWidget *parent) : QPlainTextEdit(parent) {}

// QPlainTextEdit asks this before it takes a paste or a drop, so entity and file data must be let
// through here or insertFromMimeData() would not get to see them.
bool ChatInput::canInsertFromMimeData(const QMimeData *source) const
{
    if (source && (source->hasFormat(MIME_ENTITY) || source->hasUrls())) return true;
    return QPlainTextEdit::canInsertFromMimeData(source);
}

// Tries the data as an entity, then as files, then as ordinary text. The input changes nothing
// itself for the first two: it emits a signal and the pane decides.
void ChatInput::insertFromMimeData(const QMimeData *source)
{
    const std::optional<QVariantMap> payload = read_mime(source);
    if (payload) {
        const QString path = payload->value(QStringLiteral("path")).toString();
        // An entity whose path exists is not reported as an entity; it falls through, so that
        // drop_paths() can hand it on as a file.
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

// Return and keypad Enter send the message; with Shift held the key goes to the base class, which
// breaks the line.
void ChatInput::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & Qt::ShiftModifier)) {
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

}  // namespace

// The title, the run status and the tool buttons.
QFrame *ClaudePane::_build_header()
{
    auto head = workspace::_pane_header(QStringLiteral("Claude Code"), QStringLiteral("claude"));
    head.frame->setParent(this);
    m_status = new QLabel(QStringLiteral("● 대기"), head.frame);
    m_status->setObjectName(QStringLiteral("PaneSub"));
    head.row->insertWidget(head.frame->after_title(), m_status);
    m_copyBtn = new clipboard_ui::CopyButton(
        [this]() -> std::optional<QString> {
            // Copies from m_chunks and not from shown_parts(), so blocks cut from the view are
            // still included, as the notice shown above a shortened conversation promises.
            if (m_chunks.isEmpty()) return std::nullopt;
            return m_chunks.join(QStringLiteral("\n\n"));
        },
        QStringLiteral("대화 전체 복사"), head.frame);
    head.row->addWidget(m_copyBtn);
    m_newBtn = workspace::_tool_btn(QStringLiteral("새 대화"), QStringLiteral("대화 초기화"), [this] { new_chat(); });
    m_stopBtn = workspace::_tool_btn(QStringLiteral("■ 중지"), QStringLiteral("실행 중지"), [this] { stop(); });
    // set_busy() enables this while a turn runs and disables the send button for the same time.
    m_stopBtn->setEnabled(false);
    head.row->addWidget(m_newBtn);
    head.row->addWidget(m_stopBtn);
    return head.frame;
}

// The working folder and the permission mode.
QFrame *ClaudePane::_build_info_strip()
{
    auto *info = new QFrame(this);
    info->setObjectName(QStringLiteral("ClaudeInfo"));
    auto *infoLay = new QVBoxLayout(info);
    infoLay->setContentsMargins(12, 6, 12, 6);
    infoLay->setSpacing(4);
    m_cwdLabel = plain_label({}, QStringLiteral("PaneSub"), info);
    infoLay->addWidget(m_cwdLabel);
    auto *permRow = new QHBoxLayout;
    permRow->setSpacing(6);
    auto *permLabel = new QLabel(QStringLiteral("권한"), info);
    permLabel->setObjectName(QStringLiteral("PaneSub"));
    m_perm = new QComboBox(info);
    // The mode value is stored as item data and the label is only for display; the lookup below,
    // the saved setting and send() all use the value.
    for (const auto &[value, label] : PERMISSION_MODES()) m_perm->addItem(label, value);
    QString mode = m_settings.get_str(settings_key::claude_permission);
    // An empty setting takes this default in the box without being written; only a value the list
    // does not hold is replaced in the settings below.
    if (mode.isEmpty()) mode = QStringLiteral("acceptEdits");
    int idx = m_perm->findData(mode);
    if (idx < 0) {
        idx = m_perm->findData(QStringLiteral("acceptEdits"));
        try {
            m_settings.set(settings_key::claude_permission, "acceptEdits");
        } catch (const std::exception &) {
            // The box shows the replacement all the same; the next start corrects the file again.
        }
    }
    m_perm->setCurrentIndex(idx);
    // activated fires for a choice by the user and not for setCurrentIndex() above, so restoring
    // the mode does not save it again. send() reads the box itself, so a choice that could not be
    // saved still applies to the next turn.
    connect(m_perm, &QComboBox::activated, this, [this](int i) {
        store_setting(settings_key::claude_permission, m_perm->itemData(i).toString().toStdString(),
                      QStringLiteral("권한 설정을 저장하지 못했습니다. 이번 실행 동안에만 적용됩니다."));
    });
    permRow->addWidget(permLabel);
    permRow->addWidget(m_perm);
    permRow->addStretch(1);
    infoLay->addLayout(permRow);
    return info;
}

// Shown while no claude program is found.
QFrame *ClaudePane::_build_missing_strip()
{
    m_missing = new QFrame(this);
    m_missing->setObjectName(QStringLiteral("ClaudeInfo"));
    auto *missLay = new QHBoxLayout(m_missing);
    missLay->setContentsMargins(12, 6, 12, 6);
    auto *missText = new QLabel(QStringLiteral("⚠ Claude Code CLI를 찾지 못했습니다"), m_missing);
    missText->setObjectName(QStringLiteral("PaneSub"));
    missLay->addWidget(missText, 1);
    auto *again =
        workspace::_tool_btn(QStringLiteral("다시 찾기"), QStringLiteral("설치한 뒤 눌러 Claude Code를 다시 찾습니다"),
                             [this] { refind(false); });
    auto *choose = workspace::_tool_btn(
        QStringLiteral("경로 지정…"), QStringLiteral("claude.exe 위치를 직접 지정합니다"), [this] { pick_program(); });
    again->setParent(m_missing);
    choose->setParent(m_missing);
    missLay->addWidget(again);
    missLay->addWidget(choose);
    return m_missing;
}

// The agent chip, the attachments, the input and the send row.
QFrame *ClaudePane::_build_chat_box()
{
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("ChatBox"));
    auto *boxLay = new QVBoxLayout(box);
    boxLay->setContentsMargins(10, 8, 10, 10);
    boxLay->setSpacing(6);
    m_chip = new QFrame(box);
    m_chip->setObjectName(QStringLiteral("AgentChip"));
    auto *chipLay = new QHBoxLayout(m_chip);
    chipLay->setContentsMargins(10, 4, 4, 4);
    m_chipText = plain_label({}, QStringLiteral("AgentChipText"), m_chip);
    chipLay->addWidget(m_chipText, 1);
    auto *unchip =
        workspace::_tool_btn(QStringLiteral("✕"), QStringLiteral("에이전트 연결 해제"), [this] { detach_agent(); });
    unchip->setParent(m_chip);
    unchip->setFixedWidth(26);
    chipLay->addWidget(unchip);
    // Hidden until attach_agent() fills it in; detach_agent() hides it again.
    m_chip->hide();
    boxLay->addWidget(m_chip);
    // Stays empty until rebuild_attachments() fills it, which also empties it before each refill.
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
    return box;
}

// Builds the strips from top to bottom, giving the spare height to the view. The widgets must
// exist before the last lines, since the program search shows or hides the missing strip, render()
// fills the view and set_cwd() writes the folder label.
ClaudePane::ClaudePane(Settings &settings, EditorPane *editor, QWidget *parent)
    : QFrame(parent), m_settings(settings), m_editor(editor)
{
    setObjectName(QStringLiteral("WorkPane"));
    setAcceptDrops(true);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(_build_header());
    lay->addWidget(_build_info_strip());
    lay->addWidget(_build_missing_strip());
    m_view = new SafeBrowser(this);
    m_view->setObjectName(QStringLiteral("ChatView"));
    lay->addWidget(m_view, 1);
    watch_view_end();
    lay->addWidget(_build_chat_box());

    // A single shot of 0 ms merges many ready signals into one drain() per pass of the event loop.
    m_drainTimer.setSingleShot(true);
    m_drainTimer.setInterval(0);
    connect(&m_drainTimer, &QTimer::timeout, this, &ClaudePane::drain);
    connect(&m_reader, &StreamReader::ready, this, &ClaudePane::queue_drain);
    // Items blocks go to the sink while there is one; without, they stay in the text.
    m_stream.items = [this](const ItemBlocks &cut) -> std::optional<QString> {
        if (!item_sink) return std::nullopt;
        return registration_report(cut);
    };

    // The search comes before render(), because the text of an empty conversation depends on
    // whether a program was found.
    m_program = find_claude(m_settings.get_str(settings_key::claude_path));
    m_missing->setVisible(!m_program);
    render();
    // An empty path means the home folder; nothing is announced, as there is no session yet to
    // break off.
    set_cwd(QString(), false);
}

// Disconnecting comes first: waitForFinished() can emit the process's signals, and their slots
// would then run on a pane that is being destroyed. The wait is limited to three seconds so that
// closing cannot hang on a process that does not end.
ClaudePane::~ClaudePane()
{
    if (m_proc) {
        m_proc->disconnect(this);
        platform::kill_process_tree(*m_proc);
        m_proc->waitForFinished(3000);
    }
}

// From the start of the process until its finish has been handled, output included.
bool ClaudePane::busy() const { return !m_proc.isNull(); }

// 0 when no turn is running.
qint64 ClaudePane::process_id() const { return m_proc ? m_proc->processId() : 0; }

// Gives what the view shows, within the same display budget, or the introduction while there are
// no blocks. The introduction is chosen by m_program: usage hints when it is set, installation
// steps when it is not.
QString ClaudePane::conversation_markdown() const
{
    if (!m_chunks.isEmpty()) {
        QStringList texts;
        // shown_parts() already ends with the working note during a turn, which is why only the
        // introduction below adds it by hand.
        for (const MarkdownPart &p : shown_parts()) texts << p.text;
        return texts.join(QStringLiteral("\n\n"));
    }
    QString md;
    if (m_program) {
        md = QStringLiteral("### Claude Code\n\n"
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
                 "   ```\n   ")
             + INSTALL_COMMAND
             + QStringLiteral("\n   ```\n\n"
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
    // Both values are taken before the update, since new contents change the scroll range and can
    // move the bar. m_rendering keeps the handlers of watch_view_end() from taking those moves for
    // the user's scrolling.
    const bool follow = m_follow;
    const int old = bar->value();
    m_rendering = true;
    m_view->updateMarkdownParts(m_chunks.isEmpty()
                                    ? QList<MarkdownPart>{MarkdownPart{conversation_markdown(), false}}
                                    : shown_parts());
    // Goes to the end if the view was following it, else back to the old position. It runs once
    // now and once from the event loop, because the range can still change when the layout
    // settles.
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

// Returns the index of the oldest block that fits the budget, each block counting for SHOWN_BLOCK
// at most. With short blocks of 50, 40 and 30 characters and a budget of 80, the totals going back
// are 30 and 70; 120 would be too much, so it returns 1. An empty conversation gives 0.
qsizetype ClaudePane::first_within(qsizetype budget) const
{
    qsizetype total = 0;
    qsizetype first = m_chunks.size();
    // From the newest back while the budget lasts; the newest is always shown.
    while (first > 0) {
        const qsizetype size = std::min(m_chunks.at(first - 1).size(), SHOWN_BLOCK);
        if (first < m_chunks.size() && total + size > budget) break;
        total += size;
        --first;
    }
    return first;
}

// Although const, this moves m_shownFirst forward, which remembers across calls where the shown
// part starts.
QList<MarkdownPart> ClaudePane::shown_parts() const
{
    QList<MarkdownPart> parts;
    // Past the budget the oldest go by a quarter of it at once, so that the view
    // drops from its top now and then rather than at every batch.
    if (m_shownFirst > m_chunks.size()) m_shownFirst = 0;
    // If the budget were 100 and every block 10 long, the eleventh block would move the start to
    // 4, leaving seven blocks. The start then stays at 4 up to the fourteenth block, and the
    // fifteenth moves it to 8.
    qsizetype first = first_within(SHOWN_TOTAL);
    if (first > m_shownFirst) m_shownFirst = std::max(first, first_within(SHOWN_TOTAL * 3 / 4));
    first = m_shownFirst;
    // The index of the first shown block is also the number of hidden ones, so it goes into the
    // notice as it is.
    if (first > 0)
        parts << MarkdownPart{
            QStringLiteral(
                "*✂️ 대화가 길어 앞의 %1개 블록은 여기에 보이지 않습니다. 위의 **대화 "
                "전체 복사**로 모두 복사할 수 있습니다.*")
                .arg(first),
            false};
    for (qsizetype i = first; i < m_chunks.size(); ++i) {
        const QString &c = m_chunks.at(i);
        parts << MarkdownPart{shown_block(c), c.startsWith(USER_HEAD)};
    }
    if (busy()) parts << MarkdownPart{QStringLiteral("*⏳ 작업 중…*"), false};
    return parts;
}

// Connects the scroll bar so that m_follow records what the user wants: scrolling up ends the
// following, scrolling back near the end resumes it. Were FOLLOW_PX 40, a value of 970 out of 1000
// would follow and 950 would not.
void ClaudePane::watch_view_end()
{
    QScrollBar *bar = m_view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
        if (!m_rendering) m_follow = bar->maximum() - bar->value() <= FOLLOW_PX;
    });
    // A range change outside render() moves the end away from the view, so the bar is sent after
    // it. During render() this does nothing, because place() sets the position there.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        if (m_follow && !m_rendering) {
            m_rendering = true;
            bar->setValue(bar->maximum());
            m_rendering = false;
        }
    });
}

// Callers pass show as false when they have more state to change first and call render()
// themselves, so that the view is filled once with the final state.
void ClaudePane::add_chunk(const QString &md, bool show)
{
    m_chunks << md;
    if (show) render();
}

// Changes only the label and the buttons; busy() depends on m_proc. At the end of a turn
// end_process() therefore has to run as well.
void ClaudePane::set_busy(bool on)
{
    m_status->setText(on ? QStringLiteral("● 작업 중…") : QStringLiteral("● 대기"));
    m_status->setProperty("busy", on);
    // The style sheet does not look at a changed property by itself, so the label is polished
    // again.
    repolish(m_status);
    m_sendBtn->setEnabled(!on);
    m_stopBtn->setEnabled(on);
}

// send() asks for a quiet search because it shows a notice of its own when the program is still
// missing.
void ClaudePane::refind(bool quiet)
{
    m_program = find_claude(m_settings.get_str(settings_key::claude_path));
    m_missing->setVisible(!m_program);
    if (!m_program && !quiet)
        prompts().notice(
            this, QMessageBox::Information, QStringLiteral("Claude Code"),
            QStringLiteral(
                "아직 찾지 못했습니다.\n설치가 끝났는지 확인하거나 [경로 지정…]으로 claude.exe를 선택하세요.\n\n")
                + INSTALL_COMMAND);
    // Only the introduction depends on m_program; once there are blocks the view would stay the
    // same.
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
    // An empty list or name means that nothing was chosen, so the setting is left alone.
    if (picked.isEmpty() || picked.first().isEmpty()) return;
    // Has to be stored before refind(), which reads the path back from the settings.
    store_setting(settings_key::claude_path, QDir::toNativeSeparators(QDir::cleanPath(picked.first())).toStdString(),
                  QStringLiteral("Claude Code 위치를 저장하지 못했습니다. 이번 실행 동안에만 적용됩니다."));
    refind(false);
}

// A failed save ends here in a warning with the caller's sentence and the error text; the caller
// carries on either way.
void ClaudePane::store_setting(const QString &key, const ojson &value, const QString &failed)
{
    try {
        m_settings.set(key, value);
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("Claude Code"),
                         failed + QStringLiteral("\n\n") + error_text(e));
    }
}

// ---- folder, agents, attachments

void ClaudePane::set_cwd(const QString &path, bool announce)
{
    const QString folder = path.isEmpty() ? QDir::homePath() : path;
    // Compared before m_cwd is overwritten. A session belongs to its folder, so a move to another
    // one drops it; two spellings with the same key do not count as a move.
    if (announce && !m_stream.session_id().isEmpty() && same_folder_key(folder) != same_folder_key(m_cwd)) {
        m_stream.forget_session();
        // The folder stands in a Markdown code span, which a backtick in its name would end early,
        // so a`b is shown as a'b.
        add_chunk(QStringLiteral("*작업 폴더가 `") + QString(folder).replace(QLatin1Char('`'), QLatin1Char('\''))
                  + QStringLiteral("`(으)로 바뀌어 새 대화로 시작합니다.*"));
    }
    m_cwd = folder;
    const QString line = QStringLiteral("작업 폴더: ") + QDir::toNativeSeparators(folder);
    m_cwdLabel->setToolTip(ui_text::plain_tip(line));
    // Shortened in the middle so that both the drive or root and the last folder stay readable;
    // the tooltip holds the full path.
    m_cwdLabel->setText(m_cwdLabel->fontMetrics().elidedText(line, Qt::ElideMiddle, 380));
}

// Returns false and changes nothing while a turn is running; entity_drop() relies on this to
// record the skill ID only for an agent that was really attached.
bool ClaudePane::attach_agent(const QVariantMap &a, const QString &title)
{
    if (busy()) {
        prompts().notice(this, QMessageBox::Information, QStringLiteral("에이전트"),
                         QStringLiteral("Claude Code 작업이 끝난 뒤에 연결하세요."));
        return false;
    }
    QVariantMap copy = a;
    QString t = title;
    // The title falls back from the argument to the agent's own title and then to its name. The
    // result is written into the copy, because detach_agent() and new_chat() read it from there.
    if (t.isEmpty()) t = a.value(QStringLiteral("title")).toString();
    if (t.isEmpty()) t = a.value(QStringLiteral("name")).toString();
    copy[QStringLiteral("title")] = t;
    agent = copy;
    // The next turn must not resume a conversation that was held without this agent.
    m_stream.forget_session();
    const QStringList tools = copy.value(QStringLiteral("tools")).toStringList();
    const QString description = copy.value(QStringLiteral("description")).toString();
    add_chunk(QStringLiteral("🤖 **에이전트 '") + t + QStringLiteral("' 연결됨** (`")
                  + copy.value(QStringLiteral("name")).toString() + QStringLiteral("` · 도구: ")
                  + (tools.isEmpty() ? QStringLiteral("모든 도구") : tools.join(QStringLiteral(", ")))
                  + QStringLiteral(")\n\n*") + description
                  + QStringLiteral("*\n\n이제 요청하면 이 에이전트의 지침대로 작업합니다."),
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
    // The note needs the title, so it is added before the agent is reset; the view is refilled
    // only after the chip has gone.
    add_chunk(QStringLiteral("*에이전트 '") + agent->value(QStringLiteral("title")).toString()
                  + QStringLiteral("' 연결을 해제했습니다. 새 대화로 시작합니다.*"),
              false);
    agent.reset();
    m_stream.forget_session();
    m_chip->hide();
    render();
}

// Clears the conversation, the session and the cost but keeps the agent, so a new chat with one
// attached starts with a note about it and not with the introduction.
void ClaudePane::new_chat()
{
    if (busy()) return;
    m_stream.forget_session();
    m_chunks.clear();
    m_shownFirst = 0;
    if (agent)
        m_chunks << QStringLiteral("🤖 **에이전트 '") + agent->value(QStringLiteral("title")).toString()
                        + QStringLiteral("'** 로 새 대화를 시작합니다.");
    m_stream.reset_cost();
    render();
}

void ClaudePane::add_attachments(const QStringList &paths)
{
    for (const QString &p : paths) {
        if (p.isEmpty()) continue;
        // Made absolute and cleaned so that one file is attached once: in /home/u, both b.txt and
        // x/../b.txt become /home/u/b.txt. The comparison itself is by plain text.
        const QString n = QDir::cleanPath(QFileInfo(p).absoluteFilePath());
        if (!m_attached.contains(n)) m_attached << n;
    }
    rebuild_attachments();
    m_input->setFocus();
}

void ClaudePane::rebuild_attachments()
{
    // takeAt() hands over the layout item, which is deleted here, but not its widget. Buttons are
    // hidden at once and deleted later; the stretch at the end has no widget.
    while (QLayoutItem *it = m_attachRow->takeAt(0)) {
        if (QWidget *w = it->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete it;
    }
    m_chipButtons.clear();
    for (const QString &p : std::as_const(m_attached)) {
        // The file name is empty for a root such as C:/, in which case the button shows the whole
        // path.
        const QFileInfo fi(p);
        auto *chip = new QPushButton((fi.isDir() ? QStringLiteral("📁 ") : QStringLiteral("📎 "))
                                         + (fi.fileName().isEmpty() ? p : fi.fileName()) + QStringLiteral("  ×"),
                                     this);
        chip->setObjectName(QStringLiteral("Chip"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setToolTip(ui_text::plain_tip(QDir::toNativeSeparators(p) + QStringLiteral("\n눌러서 첨부 취소")));
        // The path is captured by value: a reference into m_attached would not survive the
        // removal.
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

// Agents and skills come first even when the data also carries files; for other entities the files
// win. Data that is none of these leaves the event unaccepted.
void ClaudePane::dropEvent(QDropEvent *event)
{
    const std::optional<QVariantMap> payload = read_mime(event->mimeData());
    const QStringList paths = drop_paths(event->mimeData());
    const QString type = payload ? payload->value(QStringLiteral("type")).toString() : QString();
    if (payload && (type == QLatin1String("agent") || type == QLatin1String("skill"))) entity_drop(*payload);
    else if (!paths.isEmpty()) add_attachments(paths);
    else if (payload) entity_drop(*payload);
    else return;
    event->acceptProposedAction();
}

// An existing path is looked at before the type, so an entity that stands for a real file or
// folder is always attached as one. Otherwise an agent is connected, and a skill or other entity
// becomes text in the input.
void ClaudePane::entity_drop(const QVariantMap &payload)
{
    const QString path = payload.value(QStringLiteral("path")).toString();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        add_attachments({path});
        return;
    }
    const QString type = payload.value(QStringLiteral("type")).toString();
    // Without a resolver an agent is treated like other entities, and its text goes into the
    // input.
    if (type == QLatin1String("agent") && agent_resolver) {
        bool ok = false;
        const qint64 sid = payload.value(QStringLiteral("skill_id")).toLongLong(&ok);
        // A missing or non-numeric ID ends the drop without a message.
        if (!ok) return;
        const auto found = agent_resolver(sid);
        if (found && attach_agent(found->first, found->second)) agent_skill_id = sid;
        return;
    }
    if (type == QLatin1String("skill")) {
        // A skill named review with the description Checks code is inserted at the cursor as "[스킬:
        // review] Checks code" and a line break.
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
    // The editor may be null, in which case there is no open file. The calls on m_editor further
    // down are reached only when this gave a path.
    std::optional<QString> current = m_editor ? m_editor->current_path() : std::nullopt;
    if (m_sendOpen->isChecked() && current && !current->isEmpty()) {
        *open_file = *current;
        prompt = QStringLiteral("[현재 편집기에 열린 파일: ") + QDir::toNativeSeparators(*current) + QLatin1Char(']');
        // At most the first 6000 characters of the selection are sent, which bounds the prompt
        // however much is selected.
        const QString sel = m_editor->selected_text();
        if (!sel.isEmpty())
            prompt += QStringLiteral("\n[선택한 부분]\n```\n") + sel.left(6000) + QStringLiteral("\n```");
        prompt += QStringLiteral("\n\n") + text;
    } else {
        prompt = text;
    }
    // Attachments are named by path only; their contents are not read here, and it is left to the
    // program to open them.
    if (!m_attached.isEmpty()) {
        prompt += QStringLiteral("\n\n[첨부 파일 — 필요하면 읽어서 참고하세요]");
        for (const QString &p : m_attached) prompt += QStringLiteral("\n- ") + QDir::toNativeSeparators(p);
    }
    return prompt;
}

// Needs an attached agent. On failure it leaves a note in the conversation and returns nothing,
// and send() then gives the turn up before a process exists.
std::optional<QString> ClaudePane::write_agents_file()
{
    const ojson def = json::from_variant(*agent);
    const QString name = agent->value(QStringLiteral("name")).toString();
    // The name becomes a file name, tools and model Claude Code's arguments: only the
    // agent ID's own characters and the names of the tool and model lists.
    if (const QString bad = agents::header_problem(def); !bad.isEmpty()) {
        add_chunk(QStringLiteral("⚠️ **에이전트 정의가 올바르지 않아 실행하지 못했습니다.** ")
                  + bad);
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
    // Kept only on success, since the folder has to last as long as the process that reads it;
    // end_process() removes it. On the early returns above, the local object deletes the folder as
    // it goes out of scope.
    m_agentsDir = std::move(dir);
    return file;
}

void ClaudePane::send()
{
    QString text = m_input->toPlainText().trimmed();
    // Attachments alone are enough to send; a standard request then takes the place of the text.
    if (text.isEmpty() && !m_attached.isEmpty()) text = QStringLiteral("첨부한 파일을 확인해줘");
    if (text.isEmpty() || busy()) return;
    // Looks once more without a notice, so a program installed since the last search is found
    // without a click.
    if (!m_program) refind(true);
    if (!m_program) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("Claude Code"),
                         QStringLiteral("Claude Code CLI를 찾을 수 없습니다.\n설치한 뒤 [다시 찾기]를 누르거나 [경로 "
                                        "지정…]으로 위치를 알려 주세요.\n\n")
                             + INSTALL_COMMAND);
        return;
    }

    std::optional<QString> openFile;
    // Built before m_attached is cleared below, because the list of attachments in the prompt is
    // read from it.
    const QString prompt = build_prompt(text, &openFile);
    m_input->clear();
    // The conversation shows the typed text with the names of the files, not the longer prompt
    // that is sent.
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
    // Follows the same condition as the m_stream.items handler: items are mentioned to the program
    // only when there is a sink to take them.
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
    // Resumes only in the folder of the previous turn, so a folder changed without an announcement
    // also starts a new session. m_sessionCwd is updated only after this comparison.
    if (!m_stream.session_id().isEmpty() && same_folder_key(m_sessionCwd) == same_folder_key(m_cwd))
        setup.resume = m_stream.session_id();
    m_lastArgs = turn_arguments(setup);

    m_sessionCwd = m_cwd;
    m_reader.begin(m_cwd);
    m_err.clear();
    m_stream.begin_turn(m_cwd);
    // The state of the last turn is reset before the start, because signals of the new process can
    // arrive from within start().
    m_finishPending = false;
    m_stopped = false;
    turn_ok = false;

    auto *proc = new QProcess(this);
    // Set before start(): a failed start can call on_error() at once, which needs m_proc to clean
    // up.
    m_proc = proc;
    proc->setProgram(*m_program);
    proc->setArguments(m_lastArgs);
    proc->setWorkingDirectory(m_cwd);
    platform::own_process_group(*proc);
    connect(proc, &QProcess::readyReadStandardOutput, this, &ClaudePane::on_stdout);
    connect(proc, &QProcess::readyReadStandardError, this, &ClaudePane::on_stderr);
    connect(proc, &QProcess::finished, this, &ClaudePane::on_finished);
    connect(proc, &QProcess::errorOccurred, this, &ClaudePane::on_error);
    proc->start();
    // After an immediate failure on_error() has already cleared m_proc, and there is nothing to
    // write to or to mark as busy.
    if (m_proc && m_proc->state() != QProcess::NotRunning) {
        proc->write(prompt.toUtf8());
        // QProcess still writes out what is buffered before it closes the channel; the program
        // then sees the end of its input and knows the prompt is complete.
        proc->closeWriteChannel();
        set_busy(true);
    }
    render();
}

void ClaudePane::on_error(QProcess::ProcessError error)
{
    // QProcess emits no finished signal when the start fails, so this one case has to clean up
    // here.
    if (error != QProcess::FailedToStart) return;  // the rest ends in on_finished
    add_chunk(QStringLiteral("⚠️ **Claude Code를 실행하지 못했습니다.** 설치가 끝났는지 확인하고 위의 "
                             "**다시 "
                             "찾기**를 눌러 보세요.\n\n*자세히: ")
                  + QDir::toNativeSeparators(m_program.value_or(QString())) + QLatin1Char('*'),
              false);
    // Comes before render(), or busy() would still be true and the working note would stay in the
    // view.
    end_process();
    set_busy(false);
    render();
}

// Lets go of everything that belongs to the running turn; from here on busy() is false. It can be
// called from one of the process's own signals, hence deleteLater() and not delete.
void ClaudePane::end_process()
{
    m_reader.cancel();
    if (m_proc) {
        m_proc->disconnect(this);
        m_proc->deleteLater();
    }
    m_proc.clear();
    m_agentsDir.reset();
}

// Only ends the process. The pane stays busy until on_finished() and the reader have brought the
// turn to its usual end.
void ClaudePane::stop()
{
    if (!busy()) return;
    platform::kill_process_tree(*m_proc);
    // What the process wrote before it ended is still read and shown, as at any end.
    add_chunk(QStringLiteral("*■ 사용자가 중지했습니다.*"));
}

// Returns whether the pane may close: true when idle or once the process was told to end, false
// when the user declines.
bool ClaudePane::maybe_close()
{
    if (!busy()) return true;
    if (!prompts().confirm(this, QMessageBox::Question, QStringLiteral("Claude Code"),
                           QStringLiteral("Claude Code가 작업 중입니다. 중지하고 닫을까요?")))
        return false;
    // Tested again because the turn can finish while the question is open.
    if (m_proc) {
        // The turn ends with the process: the output still being read is not wanted.
        m_stopped = true;
        m_reader.cancel();
        platform::kill_process_tree(*m_proc);
        m_proc->waitForFinished(3000);
    }
    return true;
}

// ---- reading the output

void ClaudePane::on_stdout()
{
    if (!m_proc) return;
    const QByteArray bytes = m_proc->readAllStandardOutput();
    // Once closing has begun the bytes are still taken from the process but thrown away.
    if (!m_stopped) m_reader.feed(bytes);
}

void ClaudePane::on_stderr()
{
    if (!m_proc) return;
    // Keeps the latest part, which failure_chunk() gets at the end. If ERR_LIMIT were 100, the
    // text could grow to 200 bytes, and at 201 the first 101 would go.
    m_err += m_proc->readAllStandardError();
    // Cut back now and then, not on every read.
    if (m_err.size() > 2 * ERR_LIMIT) m_err.remove(0, m_err.size() - ERR_LIMIT);
}

void ClaudePane::drain()
{
    // Handling an event can open a question with its own event loop, and the timer can fire inside
    // it. A second run there would handle later events before the current one is done.
    if (m_handling) return;  // the handling under way picks the new events up
    m_handling = true;
    QElapsedTimer clock;
    clock.start();
    bool added = false;
    bool more = false;
    bool ended = false;
    while (std::optional<StreamReader::Item> item = m_reader.next()) {
        if (item->kind == StreamReader::Item::Kind::End) {
            ended = true;
            break;
        }
        if (item->kind == StreamReader::Item::Kind::Dropped) {
            m_chunks << QStringLiteral("*⚠️ 출력 줄 %1개가 너무 길어(한 줄에 %2 넘음) 읽지 않고 "
                                       "건너뛰었습니다.*")
                            .arg(item->dropped)
                            .arg(limit_text(LineBuffer::LINE_LIMIT));
            added = true;
        } else {
            // handle_event() stands first so that it runs for each event; the other way round, ||
            // would skip it once something had been added.
            added = handle_event(item->event) || added;
        }
        // After this slice the loop stops even with events left, so that a long output does not
        // freeze the window.
        if (clock.elapsed() >= DRAIN_SLICE_MS) {
            more = true;
            break;
        }
    }
    m_handling = false;
    // m_finishPending may have been set by on_finished() while an event was being handled; the
    // turn then ends without the events still waiting. finish_turn() renders, so blocks added
    // above are not lost.
    if (ended || m_finishPending) {
        finish_turn();
        return;
    }
    if (added) render();
    // The rest after the events that wait, a click on ■ 중지 among them.
    if (more) queue_drain();
}

void ClaudePane::queue_drain()
{
    // Through a timer rather than at once: the reader hands back faster than the view
    // takes the lines in, and the window's own events and timers go in between.
    if (!m_drainTimer.isActive()) m_drainTimer.start();
}

bool ClaudePane::handle_event(const LineEvent &event)
{
    // Events with nothing to show give no block. A retry note replaces the last block if that is
    // one too: three in a row leave only the third, while another block in between starts a new
    // note.
    std::optional<QString> chunk = m_stream.apply(event);
    if (!chunk) return false;
    // Retries count up in one note rather than one line each.
    if (chunk->startsWith(RETRY_MARK) && !m_chunks.isEmpty() && m_chunks.last().startsWith(RETRY_MARK))
        m_chunks.last() = *chunk;
    else m_chunks << *chunk;
    return true;
}

// Hands each block to the sink and gathers one line per result. A block that cannot be read or
// that throws adds a line of its own and does not stop the blocks after it.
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
            for (const auto &[icon, message] : result)
                lines << QStringLiteral("- ") + icon + QLatin1Char(' ') + message;
        } catch (...) {
            if (!self) return {};
            lines << QStringLiteral("- ⚠️ 등록 중 오류: ") + Worker::failure_text(std::current_exception());
        }
    }
    // Reached when the blocks were readable but gave no result, so that the report is not a bare
    // heading.
    if (lines.isEmpty()) lines << QStringLiteral("- 등록할 항목이 없었습니다");
    return QStringLiteral("📦 **아이템창 자동 등록**\n\n") + lines.join(QLatin1Char('\n'));
}

void ClaudePane::on_finished(int code, QProcess::ExitStatus)
{
    // Kept for finish_turn(), which may run much later, once the reader has passed on the
    // remaining lines.
    m_exitCode = code;
    // Collects what the process wrote just before it ended; the reader must have these bytes
    // before finish() is called on it.
    on_stdout();
    on_stderr();
    if (m_stopped) {
        // Closed: the turn ends now, whatever of its output is still being read.
        m_finishPending = true;
        // If an event is being handled, the drain() under way sees m_finishPending when it is done
        // and ends the turn itself.
        if (!m_handling) drain();
        return;
    }
    // The end comes after the last line; while an answer is being handled (the
    // sink's question is open) it waits for it.
    m_reader.finish();
}

void ClaudePane::finish_turn()
{
    m_finishPending = false;
    // A failure is worked out from the error output and exit code only when the stream brought no
    // result of its own.
    if (!m_stream.saw_result())
        if (std::optional<QString> failed = failure_chunk(m_err, m_exitCode)) m_chunks << *failed;
    // Clears m_proc before the view is filled and the signal goes out, so the working note
    // disappears and a receiver of turnFinished can already send the next message.
    end_process();
    set_busy(false);
    render();
    turn_ok = m_stream.ok();
    emit turnFinished(turn_ok);
    // turn_ok holds the result only while the signal is being delivered; at other times it reads
    // false.
    turn_ok = false;
}
