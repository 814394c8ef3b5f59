#pragma once
// The main window's agent flows: a record made into a Claude Code agent, the agent
// actions of the skill panel (attach, edit, install), and what the Claude Code pane
// hands back (the agent of a skill id, the items it asks to register, finished turns).
#include "base/core/json.h"
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

class Database;
class Settings;
class Hub;
class RecordsPage;
class WorkPage;
class QWidget;

class AgentFlows : public QObject {
    Q_OBJECT
public:
    // The agent definition dialog run modally: the accepted definition, or none when it
    // was cancelled. `rec` is the stored record in convert mode, none when editing.
    using AgentEditor =
        std::function<std::optional<ojson>(const ojson &agent, const std::optional<QVariantMap> &rec,
                                           const QStringList &extra_fields, Settings &settings, QWidget *parent)>;
    struct Hooks {
        std::function<void()> show_work;     // asks the gate when leaving the records page
        std::function<bool()> work_current;  // the work page is the one shown
        std::function<void(qint64 skill_id, qint64 xp)> grant_xp;
    };

    AgentFlows(Database &db, Settings &settings, Hub &hub, std::function<RecordsPage *()> records,
               std::function<WorkPage *()> work, QWidget *window, Hooks hooks);

    // The agent dialog, run through the prompts: only a checked definition leaves it.
    static std::optional<ojson> dialog_editor(const ojson &agent, const std::optional<QVariantMap> &rec,
                                              const QStringList &extra_fields, Settings &settings, QWidget *parent);
    AgentEditor editor = &AgentFlows::dialog_editor;

    void convert_to_agent();
    // Writes the agent skill (over `existing` when given) and returns its id.
    qint64 _save_agent(const ojson &agent, const QVariantMap &existing = {});
    // The agent definition of an agent skill and the skill's name; none for anything else.
    std::optional<QPair<ojson, QString>> _resolve_agent(qint64 skill_id) const;

    void wm_attach_agent(qint64 skill_id);
    void wm_edit_agent(qint64 skill_id);
    void wm_install_agent(qint64 skill_id);

    // The Claude Code pane's item sink: asks, then registers; one line per request.
    QList<QPair<QString, QString>> _register_items(const QVariantList &items);
    // After each Claude Code turn (`ok`: it succeeded): experience for the attached agent's skill.
    void _on_claude_turn(bool ok);

    // Selects the group "에이전트" in the skill panel and refreshes it.
    void show_agents_group(bool open);

private:
    Database &m_db;
    Settings &m_settings;
    Hub &m_hub;
    std::function<RecordsPage *()> m_records;  // the page is built when first needed
    std::function<WorkPage *()> m_work;        // built when first needed, like the records page
    QWidget *m_window = nullptr;
    Hooks m_hooks;
};
