#pragma once
// The Claude Code pane of the work tab: one child process of the Claude Code
// command line per turn, its stream-json output shown as Markdown as it arrives,
// an attachable sub-agent and the items blocks handed to the main window.
#include "base/core/json.h"
#include "ui/common/safe_browser.h"
#include <QByteArray>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class EditorPane;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTemporaryDir;
class Settings;
namespace clipboard_ui { class CopyButton; }

namespace claude_code {

// (value, label) of the permission box, in order.
const QList<QPair<QString, QString>> &PERMISSION_MODES();
const QStringList &WEB_TOOLS();
// The system-prompt addition that teaches the items block.
const QString &ITEM_PROMPT();
inline const QString INSTALL_COMMAND = QStringLiteral("npm install -g @anthropic-ai/claude-code");

// The setting's path when that exists, else `claude` on the search path, else
// ~/.local/bin/claude; a .cmd/.ps1/.bat launcher gives way to the program beside it.
std::optional<QString> find_claude(const QString &override_path);
// One Korean sentence for a failure text (`code`: the exit code, when known).
QString claude_error_summary(const QString &text, std::optional<int> code);
QString claude_error_md(const QString &text, std::optional<int> code);

// A session id from Claude Code's output goes back onto its command line: only
// letters, digits and "-" are taken.
bool valid_session_id(const QString &id);

struct TurnSetup {
    QString permission;           // a value of PERMISSION_MODES
    bool item_prompt = false;     // an item sink is set
    QString agents_file;          // empty without an attached agent
    QString agent_name;
    QStringList agent_tools;
    QString resume;               // session to continue, or empty
};
// The command line of one turn, in the order Claude Code is given it.
QStringList turn_arguments(const TurnSetup &setup);

// The one-line note of a tool call: icon, bold name and the main argument.
QString tool_line(const QString &name, const ojson &input, const QString &cwd);

// Items blocks cut out of an answer text.
struct ItemBlocks {
    QString text;          // the answer without the blocks
    QStringList blocks;    // each block's inside, without its fences
};
ItemBlocks cut_item_blocks(const QString &text);
// A block's registration list; none when it is not JSON.
std::optional<QVariantList> block_items(const QString &block);

// Standard output split at line feeds. A line longer than LINE_LIMIT bytes is
// dropped as it arrives (it is counted), so no answer can take the memory.
class LineBuffer {
public:
    static constexpr qsizetype LINE_LIMIT = 32 * 1024 * 1024;
    void append(const QByteArray &bytes);
    // The next complete line without its line feed, or none.
    std::optional<QByteArray> next();
    // What follows the last line feed; the buffer is empty afterwards.
    QByteArray take_rest();
    // Lines dropped for their length since the last call.
    int take_dropped();
    void clear();

private:
    QByteArray m_buf;
    qsizetype m_pos = 0;   // start of the unread part
    qsizetype m_scan = 0;  // no line feed between m_pos and here
    bool m_skipping = false;
    int m_dropped = 0;
};

// Past this many characters a chunk is shown as its beginning and its size:
// text layout grows too slow for one block of that size (above all without blanks).
inline constexpr qsizetype SHOWN_BLOCK = 20000;
// Past this many characters in all, the oldest chunks are left out of the view.
inline constexpr qsizetype SHOWN_TOTAL = 120000;
// The Markdown shown for one chunk: the chunk, or its first `limit` characters
// (an open code fence closed) and a line with its whole size.
QString shown_block(const QString &md, qsizetype limit = SHOWN_BLOCK);

} // namespace claude_code

// The prompt box: Enter sends, Shift+Enter breaks the line; dropped entities
// and files are announced instead of pasted.
class ChatInput : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ChatInput(QWidget *parent = nullptr);

    // Public so that a drop on the pane and tests can hand data over directly.
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

signals:
    void submitted();
    void entityDropped(const QVariantMap &payload);
    void filesDropped(const QStringList &paths);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class ClaudePane : public QFrame {
    Q_OBJECT
public:
    // skill id → (agent definition, skill name), or none.
    using AgentResolver = std::function<std::optional<QPair<QVariantMap, QString>>(qint64 skill_id)>;
    // registration list → (icon, message) per handled request; may ask the user.
    using ItemSink = std::function<QList<QPair<QString, QString>>(const QVariantList &requests)>;

    ClaudePane(Settings &settings, EditorPane *editor, QWidget *parent = nullptr);
    ~ClaudePane() override;

    AgentResolver agent_resolver;
    ItemSink item_sink;
    std::optional<QVariantMap> agent;
    bool turn_ok = false;
    std::optional<qint64> agent_skill_id;

    void send();
    void stop();
    void new_chat();
    bool attach_agent(const QVariantMap &agent, const QString &title);
    void detach_agent();
    void add_attachments(const QStringList &paths);
    void set_cwd(const QString &path, bool announce = true);
    bool maybe_close();
    // Looks for the program again; a search that is not quiet says when it found nothing.
    void refind(bool quiet);

    bool busy() const;
    QString cwd() const { return m_cwd; }
    QString session_id() const { return m_sessionId; }
    double total_cost() const { return m_totalCost; }
    const QStringList &chunks() const { return m_chunks; }
    const QStringList &attachments() const { return m_attached; }
    std::optional<QString> program() const { return m_program; }
    // The command line of the running or last started turn.
    const QStringList &last_arguments() const { return m_lastArgs; }
    // The running turn's process id, 0 when idle.
    qint64 process_id() const;

    // For tests and the work page.
    ChatInput *input() const { return m_input; }
    SafeBrowser *view() const { return m_view; }
    QLabel *status_label() const { return m_status; }
    QLabel *cwd_label() const { return m_cwdLabel; }
    QComboBox *permission_box() const { return m_perm; }
    QFrame *missing_strip() const { return m_missing; }
    QFrame *agent_chip() const { return m_chip; }
    QLabel *agent_chip_text() const { return m_chipText; }
    QCheckBox *send_open_file() const { return m_sendOpen; }
    QPushButton *send_button() const { return m_sendBtn; }
    QPushButton *stop_button() const { return m_stopBtn; }
    QPushButton *new_button() const { return m_newBtn; }
    QList<QPushButton *> attachment_chips() const { return m_chipButtons; }

    // The Markdown the conversation view shows now.
    QString conversation_markdown() const;

signals:
    void turnFinished();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // What the view shows: the chunks (each bounded, the oldest left out past
    // SHOWN_TOTAL) and the working line.
    QList<MarkdownPart> shown_parts() const;
    void render();
    void watch_view_end();
    // Within this distance of the end the view follows new output.
    static constexpr int FOLLOW_PX = 40;
    bool m_follow = true;
    bool m_rendering = false;
    void add_chunk(const QString &md, bool show = true);
    void set_busy(bool on);
    void pick_program();
    void entity_drop(const QVariantMap &payload);
    void rebuild_attachments();
    QString build_prompt(const QString &text, std::optional<QString> *open_file) const;
    std::optional<QString> write_agents_file();

    void on_stdout();
    void on_stderr();
    void on_finished(int code, QProcess::ExitStatus status);
    void on_error(QProcess::ProcessError error);
    // Handles the complete lines read so far, a slice of time at a time, so that a
    // flood of output leaves the interface (and ■ 중지) answering.
    void drain();
    static constexpr int DRAIN_SLICE_MS = 50;
    bool m_drainQueued = false;
    // A setting the pane stores; a failure to save is told here, and the value
    // holds until the program ends.
    void store_setting(const QString &key, const ojson &value, const QString &failed);
    bool handle_line(const QByteArray &line);
    QString assistant_chunk(const ojson &event);
    QString registration_report(const claude_code::ItemBlocks &cut);
    void finish_turn();
    void end_process();

    Settings &m_settings;
    QPointer<EditorPane> m_editor;

    QString m_cwd;
    QString m_sessionId;
    QString m_sessionCwd;
    QStringList m_chunks;
    QPointer<QProcess> m_proc;
    claude_code::LineBuffer m_out;
    // Standard error, its last ERR_LIMIT bytes.
    QByteArray m_err;
    static constexpr qsizetype ERR_LIMIT = 1024 * 1024;
    bool m_sawResult = false;
    double m_totalCost = 0.0;
    QStringList m_attached;
    std::optional<QString> m_program;
    QStringList m_lastArgs;
    std::unique_ptr<QTemporaryDir> m_agentsDir;
    // Output is read one handling at a time: the item sink may ask the user while
    // more output and the process's end arrive, and those wait for it.
    bool m_handling = false;
    bool m_finishPending = false;
    int m_exitCode = 0;

    QLabel *m_status = nullptr;
    clipboard_ui::CopyButton *m_copyBtn = nullptr;
    QPushButton *m_newBtn = nullptr;
    QPushButton *m_stopBtn = nullptr;
    QLabel *m_cwdLabel = nullptr;
    QComboBox *m_perm = nullptr;
    QFrame *m_missing = nullptr;
    SafeBrowser *m_view = nullptr;
    QFrame *m_chip = nullptr;
    QLabel *m_chipText = nullptr;
    QHBoxLayout *m_attachRow = nullptr;
    QList<QPushButton *> m_chipButtons;
    ChatInput *m_input = nullptr;
    QCheckBox *m_sendOpen = nullptr;
    QPushButton *m_sendBtn = nullptr;
};
