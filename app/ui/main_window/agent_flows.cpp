/*
 * Carries an agent between a record, the skill table and Claude Code. A record or a stored skill
 * is turned into a JSON definition, goes through the editor function and comes back through
 * _save_agent, which writes the skill row that _resolve_agent later reads for attaching, editing
 * and installing. In the other direction, items handed over by Claude Code are checked, shown in a
 * question and registered, and a successful turn pays experience to the skill noted on the pane
 * when its agent was attached. Store errors in the convert, edit and install flows end in a
 * notice, while _register_items rethrows its own.
 */
#include "ui/main_window/agent_flows.h"
#include "ui/ai/agent_dialog.h"
#include "base/core/worker.h"
#include "base/agents/agents.h"
#include "base/store/db.h"
#include "base/core/defaults.h"
#include "base/core/errors.h"
#include "base/world/file_items.h"
#include "base/workspace/claude_stream.h"
#include "ui/records/form_view.h"
#include "ui/common/hub.h"
#include "ui/records/records_page.h"
#include "base/platform/paths.h"
#include "ui/common/prompts.h"
#include "ui/world/game_window.h"
#include "ui/world/skill_window.h"
#include "base/world/world_tables.h"
#include "ui/workspace/work_page.h"
#include <QFileInfo>

namespace {

// The table behind _resolve_agent and _save_agent. Its rows are not all agents: the column "kind"
// tells them apart.
const QString SKILLS = QStringLiteral("wm_skills");
// Both the group given to a saved agent that has none and the one show_agents_group selects, so a
// new agent appears in the group that is opened after the save.
const QString AGENT_GROUP = QStringLiteral("에이전트");
// Limit for the items without a file, which are listed by name alone. With 13 of them the question
// names 10 and ends with "…외 3개".
constexpr int REGISTER_LINES = 10;
// File paths the question lists before it sums up the rest.
constexpr int REGISTER_FILE_LINES = 40;

// Names and paths come from Claude Code: a line break inside one must not pass for a
// line of the question.
QString one_line(const QString &text)
{
    // Works on a copy and replaces one character by one blank, so the length stays the same:
    // "a\r\nb" becomes "a", two blanks and "b". U+2028 and U+2029 are the Unicode line and
    // paragraph separators.
    QString out = text;
    for (QChar &c : out)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char(' ');
    return out;
}

}  // namespace

AgentFlows::AgentFlows(Database &db, Settings &settings, Hub &hub, std::function<RecordsPage *()> records,
                       std::function<WorkPage *()> work, QWidget *window, Hooks hooks)
    : QObject(window), m_db(db), m_settings(settings), m_hub(hub), m_records(std::move(records)),
      m_work(std::move(work)), m_window(window), m_hooks(std::move(hooks))
{}

std::optional<ojson> AgentFlows::dialog_editor(const ojson &agent, const std::optional<QVariantMap> &rec,
                                               const QStringList &extra_fields, Settings &settings, QWidget *parent)
{
    // The dialog lives on the stack and edits its own `agent` member, which is read only after
    // acceptance. This is the default value of the `editor` member; the flows call through that
    // member, so another function can take its place.
    AgentDialog dlg(agent, rec, extra_fields, &settings, parent);
    if (prompts().exec(dlg) != QDialog::Accepted) return std::nullopt;
    return dlg.agent;
}

// ---- resolving and saving

std::optional<QPair<ojson, QString>> AgentFlows::_resolve_agent(qint64 skill_id) const
{
    // An id of zero or less is answered before the store is asked. A store error further down also
    // gives none, so callers have just one case of failure to handle.
    if (skill_id <= 0) return std::nullopt;
    QVariantMap row;
    try {
        row = m_db.wm_get(SKILLS, skill_id);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // A skill of another kind ends here, as does an id for which the store gave an empty row.
    if (row.isEmpty() || row_text(row, "kind") != QLatin1String("agent")) return std::nullopt;
    // Text that does not parse becomes null, which the next test refuses together with arrays and
    // plain values: callers can rely on getting a JSON object.
    const ojson def = json::parse_or(row_text(row, "agent_json").toUtf8(), nullptr);
    if (!def.is_object()) return std::nullopt;
    return QPair<ojson, QString>(def, row_text(row, "name"));
}

qint64 AgentFlows::_save_agent(const ojson &agent, const QVariantMap &existing)
{
    // The row is read afresh: experience may have come in while the dialog was open.
    QVariantMap old;
    // Only the id of `existing` is used. Without one, `old` stays empty and the row below is built
    // as a new skill with the start level, the maximum level and the default group.
    if (const qint64 id = existing.value(QStringLiteral("id")).toLongLong(); id > 0) old = m_db.wm_get(SKILLS, id);
    QString group = row_text(old, "group_name");
    if (group.isEmpty()) group = AGENT_GROUP;
    // The skill's name is the definition's title, or its "name" when the title is empty or only
    // blanks.
    QString title = json::str(agent, "title");
    if (title.trimmed().isEmpty()) title = json::str(agent, "name");
    QVariantMap row{
        {QStringLiteral("group_name"), group},
        {QStringLiteral("name"), title},
        {QStringLiteral("icon"), QStringLiteral("🤖")},
        {QStringLiteral("level"), old.isEmpty() ? QVariant(defaults::SKILL_START_LEVEL) : old.value(QStringLiteral("level"))},
        {QStringLiteral("max_level"), old.isEmpty() ? QVariant(defaults::SKILL_MAX_LEVEL) : old.value(QStringLiteral("max_level"))},
        {QStringLiteral("description"), json::str(agent, "description")},
        {QStringLiteral("kind"), QStringLiteral("agent")},
        {QStringLiteral("agent_json"), json::dump_line_text(agent)},
    };
    // The record link comes from the definition if it holds an integer there, else from the old
    // row, so editing a definition without the link does not cut the skill off from its record.
    const auto rid = agent.find("record_id");
    if (rid != agent.end() && rid->is_number_integer()) row.insert(QStringLiteral("record_id"), rid->get<qint64>());
    else if (!old.isEmpty()) row.insert(QStringLiteral("record_id"), old.value(QStringLiteral("record_id")));
    // The id goes in only when the old row was really read. It is what makes the save an update of
    // that skill instead of a new one.
    if (!old.isEmpty()) row.insert(QStringLiteral("id"), old.value(QStringLiteral("id")));
    return m_db.wm_save(SKILLS, row);
}

void AgentFlows::show_agents_group(bool open)
{
    // Without a window manager or a skill panel there is nothing to show and the call does
    // nothing. The group is set before the open or refresh, since that is when the panel reads its
    // rows.
    WindowManager *wm = m_hub.hub_wm();
    auto *panel = wm ? qobject_cast<SkillWindow *>(wm->window(QStringLiteral("skill"))) : nullptr;
    if (!panel) return;
    panel->group = AGENT_GROUP;
    if (open) wm->open(QStringLiteral("skill"));  // refreshes and brings it to the front
    else panel->refresh();
}

// ---- the record made into an agent

void AgentFlows::convert_to_agent()
{
    const QString title = QStringLiteral("에이전트로 변환");
    // Calling m_records() builds the records page if it does not exist yet, so the form is there
    // from here on.
    FormView *form = m_records()->form();
    const QVariantMap draft = form->collect();
    // One of the two fields is enough; blanks alone count as empty. The test uses the form's
    // present content, saved or not.
    if (draft.value(QStringLiteral("what")).toString().trimmed().isEmpty()
        && draft.value(QStringLiteral("how")).toString().trimmed().isEmpty()) {
        prompts().notice(m_window, QMessageBox::Information, title,
                         QStringLiteral("'무엇을'이나 '어떻게' 칸에 업무 내용을 먼저 적어 주세요."));
        return;
    }
    // The definition is made from the stored record, not from the form, so unsaved edits must be
    // written first. A record that has no id yet is saved even when the form counts as unchanged.
    if (form->dirty() || !m_records()->current_id()) {
        if (!prompts().confirm(m_window, QMessageBox::Question, title,
                               QStringLiteral("변환하기 전에 문서를 저장합니다. 계속할까요?")))
            return;
        if (!m_records()->save_record()) return;
    }
    // Asked for again after the save, because a new record gets its id only there.
    const std::optional<qint64> rid = m_records()->current_id();
    if (!rid) return;

    QVariantMap record, existing;
    try {
        record = m_db.record(*rid);
        existing = m_db.agent_of_record(*rid);
    } catch (const std::exception &e) {
        prompts().notice(m_window, QMessageBox::Warning, title,
                         QStringLiteral("문서를 읽지 못했습니다.\n") + error_text(e));
        return;
    }
    if (record.isEmpty()) return;
    // The definition for a first conversion. If the record already has an agent, the answer below
    // decides whether this or the stored definition goes to the editor.
    ojson def = agents::template_agent(record);

    if (!existing.isEmpty()) {
        const QString name = row_text(existing, "name");
        const auto answer =
            prompts().ask(m_window, QMessageBox::Question, title,
                          QStringLiteral("이 문서로 만든 에이전트 '%1'가 이미 있습니다.\n\n"
                                         "[Yes] 문서 내용으로 다시 변환 (ID는 유지)\n[No] 기존 에이전트 정의 편집")
                              .arg(name),
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Cancel, or closing the box, leaves both the record and the agent as they are.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No) return;
        // A stored text that does not parse gives nothing to keep: the new definition stands.
        const ojson stored = json::parse_or(row_text(existing, "agent_json").toUtf8(), nullptr);
        // "No" edits the stored definition, "Yes" keeps the fresh one. In both cases the stored
        // "name" is carried over, because it is the agent's identifier that the question promises
        // to keep.
        if (stored.is_object()) {
            if (answer == QMessageBox::No) def = stored;
            const QString keep = json::str(stored, "name");
            if (!keep.isEmpty()) def["name"] = keep.toStdString();
        }
        // The skill's name wins over the title in either definition, so a skill renamed since does
        // not fall back to its earlier title on saving.
        def["title"] = name.toStdString();
    }

    const std::optional<ojson> accepted = editor(def, record, form->extra_field_names(), m_settings, m_window);
    if (!accepted) return;
    try {
        // An empty `existing` adds a skill; a filled one overwrites that skill, with its level
        // taken from the store.
        _save_agent(*accepted, existing);
    } catch (const std::exception &e) {
        prompts().notice(m_window, QMessageBox::Warning, title,
                         QStringLiteral("에이전트를 저장하지 못했습니다.\n") + error_text(e));
        return;
    }
    show_agents_group(true);
    m_hub.show_status(
        QStringLiteral("에이전트 '%1'를 스킬창에 등록했습니다 — 작업 탭의 Claude Code 패널로 끌어다 놓으면 실행됩니다")
            .arg(json::str(*accepted, "title")),
        6000);
}

// ---- agent actions of the skill panel

void AgentFlows::wm_attach_agent(qint64 skill_id)
{
    const auto resolved = _resolve_agent(skill_id);
    if (!resolved) return;
    // show_work may be turned down at the question about unsaved edits, so the page is tested
    // again before anything is attached to a pane the user cannot see.
    if (!m_hooks.work_current()) m_hooks.show_work();
    if (!m_hooks.work_current()) return;
    ClaudePane *pane = m_work()->claude;
    // The skill id is noted only after the pane has taken the agent. _on_claude_turn pays
    // experience to that id, so a refused attachment must not change it.
    if (!pane->attach_agent(json::to_variant(resolved->first).toMap(), resolved->second)) return;
    pane->agent_skill_id = skill_id;
    m_hub.show_status(QStringLiteral("에이전트 '%1'를 Claude Code에 연결했습니다").arg(resolved->second), 4000);
}

void AgentFlows::wm_edit_agent(qint64 skill_id)
{
    auto resolved = _resolve_agent(skill_id);
    if (!resolved) return;
    ojson def = resolved->first;
    // The dialog starts from the skill's name as title, since _save_agent writes the title back as
    // the name.
    def["title"] = resolved->second.toStdString();
    const std::optional<ojson> accepted = editor(def, std::nullopt, {}, m_settings, m_window);
    if (!accepted) return;
    try {
        // The id alone is enough here: _save_agent reads level, group and record link from the
        // store itself.
        _save_agent(*accepted, {{QStringLiteral("id"), skill_id}});
    } catch (const std::exception &e) {
        prompts().notice(m_window, QMessageBox::Warning, QStringLiteral("에이전트 편집"),
                         QStringLiteral("에이전트를 저장하지 못했습니다.\n") + error_text(e));
        return;
    }
    // Refreshes the panel without opening it or bringing it forward.
    show_agents_group(false);
}

void AgentFlows::wm_install_agent(qint64 skill_id)
{
    const auto resolved = _resolve_agent(skill_id);
    if (!resolved) return;
    const ojson &def = resolved->first;
    const QString title = QStringLiteral("설치");
    // The folder open in the explorer is taken without asking; the folder picker comes up only
    // when there is none, and cancelling it ends the installation.
    QString folder = m_work()->explorer->root();
    if (folder.isEmpty()) {
        folder = prompts().pick_folder(m_window, QStringLiteral("에이전트를 설치할 작업 폴더"), QString());
        if (folder.isEmpty()) return;
    }
    // The name comes from stored data: it is checked before it becomes part of a path.
    QString path;
    try {
        path = agents::agent_file_path(def, folder);
    } catch (const std::exception &e) {
        prompts().notice(m_window, QMessageBox::Warning, title, error_text(e));
        return;
    }
    // The path was worked out before installing just so that an existing file can be named in this
    // question.
    if (QFileInfo::exists(path)
        && !prompts().confirm(m_window, QMessageBox::Question, title,
                              QStringLiteral("이미 있는 파일을 덮어쓸까요?\n") + path))
        return;
    QString written;
    try {
        written = agents::install(def, folder);
    } catch (const std::exception &e) {
        prompts().notice(m_window, QMessageBox::Warning, title,
                         QStringLiteral("에이전트를 설치하지 못했습니다.\n") + error_text(e));
        return;
    }
    prompts().notice(
        m_window, QMessageBox::Information, QStringLiteral("설치 완료"),
        QStringLiteral(
            "에이전트를 설치했습니다.\n%1\n\n이 폴더에서 Claude Code를 실행하면 '%2' 에이전트를 쓸 수 있습니다.")
            .arg(written, json::str(def, "name")));
}

// ---- what Claude Code hands back

QList<QPair<QString, QString>> AgentFlows::_register_items(const QVariantList &items)
{
    // A file path is taken literally, relative to the work folder: what a file Claude
    // read puts in the block can name no secret through a variable, nor a kernel view.
    const WorkPage *work = m_work ? m_work() : nullptr;
    // An empty work folder is passed on when there is no work page or pane.
    const QString work_dir = work && work->claude ? work->claude->cwd() : QString();
    QVariantList kept;
    QList<QPair<QString, QString>> refused;
    for (const QVariant &v : items) {
        // An entry that is not a map is dropped without a result line, as it has neither a name
        // nor a path to report.
        if (v.metaType().id() != QMetaType::QVariantMap) continue;
        QVariantMap e = v.toMap();
        const QString kind = e.value(QStringLiteral("kind")).toString();
        const QVariant raw = e.value(QStringLiteral("path"));
        // People ("who") and places ("where") keep whatever path they carry; for the other kinds a
        // non-blank string is treated as a file path and checked.
        const bool file = kind != QLatin1String("who") && kind != QLatin1String("where")
                          && raw.typeId() == QMetaType::QString && !raw.toString().trimmed().isEmpty();
        if (file) {
            const claude_code::ItemPath ip = claude_code::item_path(raw.toString(), work_dir);
            if (!ip.refused.isEmpty()) {
                const QString name = e.value(QStringLiteral("name")).toString();
                refused << qMakePair(QStringLiteral("⏭"),
                                     QStringLiteral("'%1' — %2").arg(one_line(name.isEmpty() ? raw.toString() : name),
                                                                     one_line(ip.refused)));
                continue;
            }
            // The checked path replaces the one received, so the question and the registration
            // below both work with the same path.
            e.insert(QStringLiteral("path"), ip.path);
        }
        kept << e;
    }
    if (kept.isEmpty()) return refused;

    // Every file it will register is named with its path; other items by name, the first few.
    QStringList files, others;
    int more_files = 0, more_others = 0;
    for (const QVariant &v : std::as_const(kept)) {
        const QVariantMap e = v.toMap();
        const QString path = e.value(QStringLiteral("path")).toString();
        const QString name = e.value(QStringLiteral("name")).toString();
        const bool file = !path.isEmpty() && e.value(QStringLiteral("kind")).toString() != QLatin1String("who")
                          && e.value(QStringLiteral("kind")).toString() != QLatin1String("where");
        if (file) {
            // Beyond the limit files are only counted: of 45 files, 40 are listed with their paths
            // and the line "…외 파일 5개" stands for the rest.
            if (files.size() >= REGISTER_FILE_LINES) {
                ++more_files;
                continue;
            }
            QString line = QStringLiteral("·  ") + one_line(name.isEmpty() ? path : name)
                           + QStringLiteral("\n     ") + one_line(path);
            if (paths::is_executable(path)) line += QStringLiteral("  ⚠ 실행 파일");
            files << line;
        } else if (others.size() < REGISTER_LINES) {
            others << QStringLiteral("·  ") + one_line(name);
        } else {
            ++more_others;
        }
    }
    QStringList lines = files;
    if (more_files > 0) lines << QStringLiteral("…외 파일 %1개").arg(more_files);
    lines << others;
    if (more_others > 0) lines << QStringLiteral("…외 %1개").arg(more_others);
    const QString text =
        QStringLiteral("Claude Code가 아이템 %1개를 아이템창에 등록하려고 합니다.\n\n%2\n\n등록할까요?")
            .arg(kept.size())
            .arg(lines.join(QLatin1Char('\n')));
    if (prompts().ask(m_window, QMessageBox::Question, QStringLiteral("아이템 등록"), text,
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        != QMessageBox::Yes) {
        // A refusal still answers for the items it covers, one line each, followed by those turned
        // down earlier for their paths.
        QList<QPair<QString, QString>> out;
        for (const QVariant &v : kept) {
            const QVariantMap e = v.toMap();
            QString name = e.value(QStringLiteral("name")).toString();
            if (name.isEmpty()) name = e.value(QStringLiteral("path")).toString();
            out << qMakePair(QStringLiteral("⏭"), QStringLiteral("'%1' — 사용자가 등록하지 않음").arg(name));
        }
        return out + refused;
    }

    WindowManager *wm = m_hub.hub_wm();
    auto refresh_items = [wm] {
        if (GameWindow *w = wm ? wm->built(QStringLiteral("item")) : nullptr; w && w->isVisible()) w->refresh();
    };
    QList<RegistrationLine> result;
    try {
        result = register_items(m_db, kept);
    } catch (const AppError &e) {
        // One transaction: nothing of the block was kept, and the pane says so.
        throw DatabaseError(QStringLiteral("아이템을 하나도 등록하지 않았습니다. ") + e.message());
    }
    int registered = 0;
    // A line marked ⏭ stands for an item that was skipped, so it does not count: three lines with
    // one ⏭ give 2. With none registered, neither the panel nor the status bar changes.
    for (const RegistrationLine &l : result)
        if (l.first != QLatin1String("⏭")) ++registered;
    if (registered > 0) {
        refresh_items();
        m_hub.show_status(QStringLiteral("아이템 %1개를 아이템창에 등록했습니다 — I 키로 확인").arg(registered), 5000);
    }
    return result + refused;
}

void AgentFlows::_on_claude_turn(bool ok)
{
    // Experience needs a successful turn, an attached agent and a known skill id; an agent
    // attached without an id earns nothing.
    const ClaudePane *pane = m_work()->claude;
    if (pane->agent && ok && pane->agent_skill_id && m_hooks.grant_xp)
        m_hooks.grant_xp(*pane->agent_skill_id, defaults::XP_AGENT);
}
