#pragma once
// What the main window hands the Claude Code pane: the agent skill behind a
// dropped agent, and the confirmation of the items Claude Code asks to register.
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

class Database;
class QWidget;

namespace claude_hooks {

// (agent definition, skill name) of an agent skill; none for a missing skill, one
// of another kind, or a definition that does not parse.
std::optional<QPair<QVariantMap, QString>> resolve_agent(const Database &db, qint64 skill_id);

// The question shown before registering `items` (the maps among them).
QString register_question(const QVariantList &items);

// Asks, then registers: one (icon, message) per request. Declining stores nothing
// and answers each request with "⏭". `registered` is called with the number of
// requests saved or merged when there was any.
QList<QPair<QString, QString>> confirm_and_register(Database &db, QWidget *parent, const QVariantList &items,
                                                    const std::function<void(int)> &registered);

} // namespace claude_hooks
