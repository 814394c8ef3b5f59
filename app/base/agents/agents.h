#pragma once
// Claude Code sub-agents: the agent definition made from a record without AI.
// A definition is an ordered JSON object: name, title, description, tools,
// model, prompt, record_id (further members are kept as they are).
#include "base/core/json.h"
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <utility>
#include <vector>

namespace agents {

// Lower case; every run of characters other than a-z and 0-9 becomes one
// hyphen, hyphens at both ends go; under 3 characters gives the fallback,
// else the first 50 characters.
QString slugify(const QString &text, const QString &fallback = QStringLiteral("workflow-agent"));

// The non-blank lines of a field, without surrounding blanks and leading
// list marks ("-", "•", "*").
QStringList field_lines(const QString &text);

// The first definition of a record: every filled 5W2H part under its heading,
// the steps of `how` numbered, the working rules last. No store access.
ojson template_agent(const QVariantMap &record);

// The tool names a definition may hold, with their labels, in dialog order.
const std::vector<std::pair<QString, QString>> &AGENT_TOOLS();
// Model keys with their labels; "inherit" keeps the running session's model.
const std::vector<std::pair<QString, QString>> &AGENT_MODELS();
// An agent ID as a whole: 2 to 63 of a-z, 0-9 and "-", not starting with "-".
bool valid_name(const QString &name);

// A text member of a definition (or any JSON object), empty when missing or not text.
QString text_member(const ojson &agent, const char *key);
// The text entries of the definition's `tools`, in order.
QStringList tool_names(const ojson &agent);

// The first reason the definition may not be saved, or an empty text: the ID, the
// description and the prompt, then the header members below.
QString validate(const ojson &agent);
// The first reason the members that become part of a path, the agent file's header or
// Claude Code's arguments are unfit, or an empty text: the ID, every tool a name of
// AGENT_TOOLS, the model empty or a key of AGENT_MODELS. Stored definitions are checked
// with it before every install and every turn.
QString header_problem(const ojson &agent);
// The agent file text (line feeds; front matter, an empty line, the trimmed prompt).
QString to_markdown(const ojson &agent);
// `{name: {description, prompt[, tools][, model]}}` for one turn's --agents.
ojson to_cli_json(const ojson &agent);
// `folder`/.claude/agents/<name>.md. Throws a Korean std::runtime_error for a bad
// name, tool or model (checked before any path is built) or a path that leaves that folder.
QString agent_file_path(const ojson &agent, const QString &folder);
// Writes the agent file, replacing one of the same name, making the folders it
// needs; returns its path. Throws std::runtime_error with a Korean text on failure.
QString install(const ojson &agent, const QString &folder);

}  // namespace agents
