#pragma once
// The Claude Code command line as the work tab runs it: where the program is,
// the arguments of one turn, and its failures in one Korean sentence.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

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
// A folder as a session is bound to it: a session resumes only in the same folder.
QString same_folder_key(const QString &path);

struct TurnSetup {
    QString permission;        // a value of PERMISSION_MODES
    bool item_prompt = false;  // an item sink is set
    QString agents_file;       // empty without an attached agent
    QString agent_name;
    QStringList agent_tools;
    QString resume;  // session to continue, or empty
};
// The command line of one turn, in the order Claude Code is given it.
QStringList turn_arguments(const TurnSetup &setup);

}  // namespace claude_code
