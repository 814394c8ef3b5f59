#pragma once
// Claude Code sub-agents: the agent definition made from a record without AI.
// A definition is an ordered JSON object: name, title, description, tools,
// model, prompt, record_id (further members are kept as they are).
#include "app/json.h"
#include <QString>
#include <QStringList>
#include <QVariantMap>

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

} // namespace agents
