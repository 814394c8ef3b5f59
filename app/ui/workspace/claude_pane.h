#pragma once
// The Claude Code pane of the work tab: one child process of the Claude Code
// command line per turn, its stream-json output shown as Markdown as it arrives,
// an attachable sub-agent and the items blocks handed to the main window.
#include "base/workspace/markdown_cut.h"
#include "base/core/json.h"
#include "base/workspace/claude_command.h"
#include "base/workspace/claude_stream.h"
#include "base/workspace/stream_reader.h"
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
#include <QTimer>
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
namespace clipboard_ui {
class CopyButton;
}

namespace claude_code {

// Past this many characters in all, the oldest chunks are left out of the view.
inline constexpr qsizetype SHOWN_TOTAL = 120000;

}  // namespace claude_code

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
    // The outcome of the turn being finished, while turnFinished is sent; false
    // otherwise. Receivers take the signal's argument.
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
    QString session_id() const { return m_stream.session_id(); }
    double total_cost() const { return m_stream.total_cost(); }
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
    // `ok`: the turn ended with a result that was no error.
    void turnFinished(bool ok);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // What the view shows: the chunks (each bounded, the oldest left out past
    // SHOWN_TOTAL) and the working line.
    QList<MarkdownPart> shown_parts() const;
    // The first chunk that the newest ones within `budget` characters begin with.
    qsizetype first_within(qsizetype budget) const;
    mutable qsizetype m_shownFirst = 0;  // the oldest chunk shown
    void render();
    QFrame *_build_header();
    QFrame *_build_info_strip();
    QFrame *_build_missing_strip();
    QFrame *_build_chat_box();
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
    // Handles the events read so far, a slice of time at a time, so that a flood
    // of output leaves the interface (and ■ 중지) answering.
    void drain();
    void queue_drain();
    static constexpr int DRAIN_SLICE_MS = 50;
    QTimer m_drainTimer;
    // A setting the pane stores; a failure to save is told here, and the value
    // holds until the program ends.
    void store_setting(const QString &key, const ojson &value, const QString &failed);
    bool handle_event(const claude_code::LineEvent &event);
    QString registration_report(const claude_code::ItemBlocks &cut);
    void finish_turn();
    void end_process();

    Settings &m_settings;
    QPointer<EditorPane> m_editor;

    QString m_cwd;
    QString m_sessionCwd;
    QStringList m_chunks;
    QPointer<QProcess> m_proc;
    // Standard output, cut into lines and read into events on a thread of its own.
    claude_code::StreamReader m_reader;
    // The pane closes mid-turn: nothing more of the turn's output is read or shown.
    bool m_stopped = false;
    // Standard error, its last ERR_LIMIT bytes.
    QByteArray m_err;
    static constexpr qsizetype ERR_LIMIT = 1024 * 1024;
    // Session, cost and the turn's outcome as the output tells them.
    claude_code::StreamDecoder m_stream;
    QStringList m_attached;
    std::optional<QString> m_program;
    QStringList m_lastArgs;
    std::unique_ptr<QTemporaryDir> m_agentsDir;
    // Output is read one handling at a time: the item sink may ask the user while
    // more output and the process's end arrive, and those wait for it.
    bool m_handling = false;
    // The turn ends without waiting for the rest of its output (the pane closes).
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
