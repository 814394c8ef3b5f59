/*
 * Fills a panel with stored skills and agents as draggable cards in two columns under group tabs,
 * and edits them. A refresh reads the group names and the rows, remakes the tabs if the groups
 * changed, then filters the rows in memory and resets the grid, which asks back for a card or an
 * add button by cell index. A card works on its own copy of a row and hands edits, deletions and
 * level steps to the panel, which saves, then refreshes. Rows are read when the panel is shown and
 * dropped when it hides, so the cached lists must be refilled together.
 */
#include "ui/world/skill_window.h"
#include "ui/common/plain_label.h"
#include "ui/common/flow_row.h"
#include "ui/common/line_fill.h"
#include "base/store/db.h"
#include "base/core/defaults.h"
#include "base/world/entity_payload.h"
#include "ui/common/hub.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "ui/common/elided_label.h"
#include "ui/world/panel_kit.h"
#include "ui/world/virtual_grid.h"
#include "base/world/world_tables.h"
#include "ui/common/deferred_delete.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The store calls and the restore offer in this panel must name the same table, or a deleted row
// would be offered back to another one.
const QString SKILLS = QStringLiteral("wm_skills");

// The fallback stands in only for a missing or null value. A stored 0 stays 0, so a skill at level
// 0 is not lifted to the start level, and a text that is no number also gives 0.
qint64 row_int(const QVariantMap &row, const char *key, qint64 fallback = 0)
{
    const QVariant v = row.value(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? v.toLongLong() : fallback;
}

// Escaping comes first: the other way round, the inserted breaks would be escaped too and show as
// text.
QString html_lines(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

// The label lets mouse events through to the card beneath, so a press or double click on the icon
// or the level text acts on the card itself.
QLabel *passive_label(const QString &text, const char *hook, QWidget *parent)
{
    auto *l = plain_label(text, QString::fromLatin1(hook), parent);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// The group tabs, 3 px apart: whole while they fit; where they do not, the long names
// share what the short ones leave, elided; a tab that would keep fewer than a few
// letters goes to a new line instead.
FlowRow *tab_flow(QWidget *parent)
{
    auto *row = new FlowRow(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->setShareLine(80);  // px: a tab's text keeps four or five letters
    return row;
}

}  // namespace

// ---- card

SkillCard::SkillCard(const QVariantMap &skill, SkillWindow *panel, QWidget *parent)
    : QFrame(parent), DragMixin(panel->hub), m_skill(skill), m_panel(panel)
{
    // m_agent is set exactly for rows of kind "agent", and the rest of the card tells the two
    // kinds apart by it. A definition that does not parse, or is no object, becomes an empty
    // object, so the row still counts as an agent and the hover text falls back to its defaults.
    if (row_text(skill, "kind") == QLatin1String("agent")) {
        const ojson def = json::parse_or(row_text(skill, "agent_json").toUtf8(), ojson::object());
        m_agent = def.is_object() ? def : ojson::object();
    }
    setObjectName(QStringLiteral("SkillCard"));
    // The same 62 px is given to the grid and to the add cells. Change the three together, or the
    // rows no longer line up.
    setFixedHeight(62);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    // Without tracking, Qt sends mouse moves only while a button is held; with it, hover_event
    // also gets the plain ones.
    setMouseTracking(true);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 5, 6, 5);
    row->setSpacing(8);
    QLabel *icon = passive_label(drag_icon(), "SkillIcon", this);
    icon->setFixedSize(46, 46);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon);

    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    auto *name = new ElidedLabel(row_text(skill, "name"), this);
    name->setObjectName(QStringLiteral("SkillName"));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    col->addWidget(name);
    auto *line = new QHBoxLayout;
    line->setSpacing(4);
    const qint64 level = row_int(skill, "level", defaults::SKILL_START_LEVEL);
    const qint64 max = row_int(skill, "max_level", defaults::SKILL_MAX_LEVEL);
    const qint64 exp = row_int(skill, "exp");
    // A level above the maximum counts as mastered too, which can happen when the maximum is
    // lowered later. The bar is then shown full and the experience numbers give way to the word.
    const bool mastered = level >= max;
    m_level = passive_label(QStringLiteral("Lv.%1").arg(level), "SkillLevel", this);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("SkillBar"));
    m_bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bar->setRange(0, defaults::EXP_PER_LEVEL);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setMinimumWidth(12);  // its own minimum is as wide as its text would be
    // QProgressBar ignores a value outside its range, so one that is too high would leave the bar
    // unfilled instead of full. Clamping happens in 64 bits, before the cast to int. The label
    // beside the bar shows the stored number unclamped.
    m_bar->setValue(mastered ? defaults::EXP_PER_LEVEL : int(std::clamp<qint64>(exp, 0, defaults::EXP_PER_LEVEL)));
    m_exp = passive_label(mastered ? QStringLiteral("마스터")
                                   : QStringLiteral("%1/%2").arg(exp).arg(defaults::EXP_PER_LEVEL),
                          "SkillExp", this);
    line->addWidget(m_level);
    line->addWidget(m_bar, 1);
    line->addWidget(m_exp);
    col->addLayout(line);
    row->addLayout(col, 1);

    if (m_agent) {
        m_badge = passive_label(QStringLiteral("에이전트"), "AgentBadge", this);
        // The badge is in no layout and is placed by hand, so its size must be known now.
        // Polishing applies the style sheet first; otherwise the width would be measured with the
        // unstyled font and padding. If the Korean word is wider than the 46 px icon, the shorter
        // text is used. A badge 40 px wide lands at x = 6 + (46 - 40) / 2 = 9, where 6 is the
        // card's left margin.
        m_badge->ensurePolished();
        m_badge->adjustSize();
        if (m_badge->width() > 46) {
            m_badge->setText(QStringLiteral("AGENT"));
            m_badge->adjustSize();
        }
        // Centred on the icon, over its lower part.
        m_badge->move(6 + (46 - m_badge->width()) / 2, 44);
        m_badge->raise();
    }
    // Comes after m_skill and m_agent are set, since the text is built from both. The text is not
    // made again when the row changes in the store; a refresh makes new cards instead.
    m_hover = build_hover();
}

// The constructor calls this while the card is still being built, so it may rely only on m_skill,
// which the initializer list has already set.
QString SkillCard::drag_icon() const
{
    const QString icon = row_text(m_skill, "icon");
    return icon.isEmpty() ? SKILL_ICON : icon;
}

std::optional<QVariantMap> SkillCard::payload() const { return skill_payload(m_skill); }

// Rich text breaks lines badly inside a styled span that follows a rule: every line
// gets a span of its own and the breaks stand between them.
QString SkillCard::build_hover() const
{
    const QString level = QString::number(row_int(m_skill, "level", defaults::SKILL_START_LEVEL));
    const QString exp = QString::number(row_int(m_skill, "exp"));
    const QString per = QString::number(defaults::EXP_PER_LEVEL);
    const QString name = row_text(m_skill, "name").toHtmlEscaped();
    // Both helpers insert their argument as ready HTML. Stored text must be escaped before it is
    // passed in, as the group name and the tool list are below.
    auto blue = [](const QString &html) {
        return QStringLiteral("<span style=\"color: #93C5FD;\">%1</span>").arg(html);
    };
    auto grey = [](const QString &html) {
        return QStringLiteral("<span style=\"color: #9CA3AF; font-size: 8pt;\">%1</span>").arg(html);
    };
    QStringList parts;
    // A plain skill is finished inside this branch and returns from it; the code after it may
    // therefore dereference m_agent.
    if (!m_agent) {
        const QString desc = row_text(m_skill, "description");
        parts << QStringLiteral("<p align=\"center\" style=\"font-size: 12pt;\"><b>%1</b></p>").arg(name);
        // The texts go in through one arg() call, which replaces the markers in a single pass.
        // With chained calls, a "%3" inside a text inserted earlier would be taken for a marker.
        parts << QStringLiteral("<table><tr><td style=\"font-size: 26pt; padding-right: 10px;\">%1</td>"
                                "<td><span style=\"color: #FCD34D;\">[마스터 레벨 : %2]</span><br>%3</td></tr></table>")
                     .arg(drag_icon().toHtmlEscaped(), QString::number(row_int(m_skill, "max_level", defaults::SKILL_MAX_LEVEL)),
                          desc.isEmpty() ? QStringLiteral("<i>설명 없음</i>") : html_lines(desc));
        QString now = QStringLiteral("[현재 레벨 %1]&nbsp; EXP %2 / %3").arg(level, exp, per);
        const QString group = row_text(m_skill, "group_name");
        if (!group.isEmpty()) now += QStringLiteral("&nbsp; ·&nbsp; 그룹: ") + group.toHtmlEscaped();
        parts << QStringLiteral("<hr>")
                     + QStringList{blue(now),
                                   grey(QStringLiteral("경험치: 문서에 넣기 +%1 · 퀘스트 완료 +%2")
                                            .arg(defaults::XP_INSERT)
                                            .arg(defaults::XP_QUEST)),
                                   grey(QStringLiteral("드래그 → '어떻게' 칸에 놓기"))}
                           .join(QStringLiteral("<br>"));
        // The outer table gives the rich text a fixed width, so a long description wraps instead
        // of stretching the hover card.
        return QStringLiteral("<table width=\"260\"><tr><td>%1</td></tr></table>").arg(parts.join(QString()));
    }
    const ojson &def = *m_agent;
    QStringList tools;
    // Entries that are not strings are skipped. A missing list, an empty one and one without any
    // string all end up as "모든 도구" below.
    if (const auto it = def.find("tools"); it != def.end() && it->is_array())
        for (const ojson &t : *it)
            if (t.is_string()) tools << QString::fromStdString(t.get<std::string>());
    QString model = json::str(def, "model");
    if (model.isEmpty()) model = QStringLiteral("inherit");
    // Two names appear here: the bold one is the row's, the one in brackets comes from the agent's
    // definition, and they may differ.
    parts << QStringLiteral("<table><tr><td style=\"font-size: 26pt; padding-right: 10px;\">🤖</td>"
                            "<td><b style=\"font-size: 12pt;\">%1</b><br>"
                            "<span style=\"color: #FCD34D;\">[에이전트 · %2]</span></td></tr></table>")
                 .arg(name, json::str(def, "name").toHtmlEscaped());
    const QString desc = json::str(def, "description");
    if (!desc.isEmpty()) parts << html_lines(desc);
    parts << QStringLiteral("<hr>")
                 + QStringList{blue(QStringLiteral("도구: ")
                                    + (tools.isEmpty() ? QStringLiteral("모든 도구")
                                                       : tools.join(QStringLiteral(", ")).toHtmlEscaped())),
                               blue(QStringLiteral("모델: ") + model.toHtmlEscaped()),
                               blue(QStringLiteral("[레벨 %1]&nbsp; EXP %2 / %3").arg(level, exp, per)),
                               grey(QStringLiteral("경험치: 실행 완료 +%1 · 문서에 넣기 +%2 · 퀘스트 완료 +%3")
                                        .arg(defaults::XP_AGENT)
                                        .arg(defaults::XP_INSERT)
                                        .arg(defaults::XP_QUEST)),
                               grey(QStringLiteral(
                                   "드래그 → 작업 탭 Claude Code 패널 · 더블클릭 → Claude Code에서 실행")),
                               grey(QStringLiteral("드래그 → 5W2H '어떻게' 칸에 이름 넣기"))}
                       .join(QStringLiteral("<br>"));
    return QStringLiteral("<table width=\"280\"><tr><td>%1</td></tr></table>").arg(parts.join(QString()));
}

bool SkillCard::event(QEvent *e)
{
    // A handler below may rebuild the panel (a dialog, a menu, a drag, an insertion):
    // the card then stays alive until the handler has returned.
    NestedLoopGuard guard;
    // Hover handling runs first so that it also sees the events the drag handling consumes. When
    // drag_event returns true, QFrame::event is skipped, and with it the key, double-click and
    // menu handlers below, which it dispatches.
    hover_event(this, e);
    if (drag_event(this, e)) return true;
    return QFrame::event(e);
}

void SkillCard::activate()
{
    // An agent is passed on by its id alone, while a plain skill travels as a payload made from
    // the card's copy of the row.
    const qint64 id = row_int(m_skill, "id");
    if (m_agent) hub.wm_attach_agent(id);
    else hub.wm_insert(skill_payload(m_skill));
}

void SkillCard::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) activate();
    else QFrame::mouseDoubleClickEvent(e);
}

void SkillCard::keyPressEvent(QKeyEvent *e)
{
    // Editing and deleting end in a refresh that replaces the cards, so their callbacks hold
    // copies of the row and the panel pointer rather than reading the card.
    const QVariantMap skill = m_skill;
    SkillWindow *panel = m_panel;
    if (_key_action(
            this, e, [this] { activate(); }, [panel, skill] { panel->edit_skill(skill); },
            [panel, skill] { panel->delete_skill(skill); }))
        return;
    QFrame::keyPressEvent(e);
}

void SkillCard::contextMenuEvent(QContextMenuEvent *e)
{
    // The hover card goes first, or it could stay over the menu.
    HoverCard::hide_card();
    const QVariantMap skill = m_skill;
    const qint64 id = row_int(skill, "id");
    const qint64 rid = row_int(skill, "record_id");
    // The menu runs its own event loop, during which the panel can be destroyed; the pointer then
    // turns null and is tested after the menu closes. The row, the ids and the hub are copied out
    // beforehand for the same reason, so that nothing is read from the card afterwards.
    QPointer<SkillWindow> panel = m_panel;
    Hub *owner = &hub;
    QMenu menu;
    // These three stay null where they are not offered: the first two for a plain skill, the last
    // also for an agent without a record id.
    QAction *attach = nullptr, *install = nullptr, *origin = nullptr;
    if (m_agent) {
        attach = menu.addAction(QStringLiteral("🤖 Claude Code에 붙이기"));
        install = menu.addAction(QStringLiteral("작업 폴더에 설치 (.claude/agents)"));
        if (rid) origin = menu.addAction(QStringLiteral("원본 5W2H 문서 열기"));
        menu.addSeparator();
    }
    QAction *ins = menu.addAction(QStringLiteral("표에 넣기"));
    QMenu *levels = menu.addMenu(QStringLiteral("레벨 직접 조정"));
    QAction *up = levels->addAction(QStringLiteral("한 단계 올리기"));
    QAction *down = levels->addAction(QStringLiteral("한 단계 내리기"));
    QAction *edit = menu.addAction(QStringLiteral("수정"));
    menu.addSeparator();
    QAction *del = menu.addAction(QStringLiteral("삭제"));
    QAction *picked = menu.exec(e->globalPos());
    // Leaving on a null choice is needed for more than the dismissed menu itself: for a plain
    // skill, null would equal the unset `attach` below and start that action.
    if (!picked || !panel) return;
    if (picked == attach) owner->wm_attach_agent(id);
    else if (picked == install) owner->wm_install_agent(id);
    else if (picked == origin) owner->open_record(rid);
    else if (picked == ins) owner->wm_insert(skill_payload(skill));
    else if (picked == up) panel->change_level(skill, +1);
    else if (picked == down) panel->change_level(skill, -1);
    else if (picked == edit) panel->edit_skill(skill);
    else if (picked == del) panel->delete_skill(skill);
}

// ---- panel

int SkillWindow::cell_count(int k) { return std::max(8, k + (k % 2)); }

SkillWindow::SkillWindow(Database &db_, WindowManager *manager, Hub &hub_, QWidget *parent)
    : WorldPanel(QStringLiteral("스킬"), QStringLiteral("K"), db_, manager, hub_, parent)
{
    resize(480, 450);
    setMinimumSize(300, 280);

    auto *top = new QHBoxLayout;
    // The tabs get a host of their own so that refresh() can swap the whole row of tabs without
    // touching the count label beside it.
    auto *tabHost = new QWidget(body);
    m_tabHost = new QHBoxLayout(tabHost);
    m_tabHost->setContentsMargins(0, 0, 0, 0);
    top->addWidget(tabHost, 1);
    m_count = plain_label({}, QStringLiteral("GameInfo"), body);
    top->addWidget(m_count);
    body_layout->addLayout(top);

    auto *banner =
        plain_label(QStringLiteral("어떻게 할 것인가  ·  방법과 에이전트"), QStringLiteral("GameBanner"), body);
    banner->setAlignment(Qt::AlignCenter);
    body_layout->addWidget(banner);

    m_scroll = new QScrollArea(body);
    m_scroll->setObjectName(QStringLiteral("GameScroll"));
    m_scroll->setFocusPolicy(Qt::ClickFocus);  // Tab goes to the cards, the view follows
    // With the resizable widget set below, the grid follows the view's width. Cards become
    // narrower and elide their names instead of scrolling sideways.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    // Only the cards in and near the view are widgets.
    m_grid = new VirtualGrid(m_scroll, 2, 0, 62, [this](int i, QWidget *parent) -> QWidget * {
        // Cells past the last skill become add buttons. cell_count() gives at least 8 and rounds
        // odd numbers up: 3 skills make 8 cells with five buttons, 9 make 10 with one, and 10 make
        // 10 with none. The index refers to m_skills, so that list must be in place before the
        // grid is reset.
        if (i < m_skills.size()) return new SkillCard(m_skills.at(i), this, parent);
        auto *add = new QPushButton(QStringLiteral("+"), parent);
        add->setObjectName(QStringLiteral("SkillEmpty"));
        add->setFixedHeight(62);
        add->setCursor(Qt::PointingHandCursor);
        connect(add, &QPushButton::clicked, this, [this] { add_skill(); });
        return add;
    });
    m_grid->setObjectName(QStringLiteral("GameGrid"));
    m_scroll->setWidget(m_grid);
    body_layout->addWidget(m_scroll, 1);

    // The hint has a line of its own: beside the two buttons its first line would wrap
    // with a word alone on the second.
    body_layout->addWidget(_hint_label(QStringLiteral("드래그 → '어떻게' 칸 · 에이전트는 Claude Code 패널로\n"
                                                      "쓸수록 경험치가 쌓여 레벨이 오릅니다")));
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    Hub *owner = &hub;
    bottom->addWidget(_game_button(QStringLiteral("📦 샘플 에이전트"), [owner] { owner->wm_install_samples(); }));
    bottom->addWidget(_game_button(
        QStringLiteral("+ 스킬 추가"), [this] { add_skill(); }, true));
    body_layout->addLayout(bottom);
    // The store is read when the panel is shown, not while it is built hidden.
}

void SkillWindow::showEvent(QShowEvent *e)
{
    WorldPanel::showEvent(e);
    // Show events can come more than once, for instance when a window is restored, so the store is
    // read only if nothing is loaded.
    if (!m_loaded) refresh();
}

void SkillWindow::hideEvent(QHideEvent *e)
{
    WorldPanel::hideEvent(e);
    // A closed panel frees its cards and what it read; the next opening reads again.
    m_grid->clear();
    // The grid is emptied before the lists its cells are made from. The chosen `group` is kept on
    // purpose of the next opening, which returns to the same tab if that group still exists.
    m_all = {};
    m_groupOf = {};
    m_skills = {};
    m_groups = {};
    // This flag is what makes the next show event read the store again.
    m_loaded = false;
}

void SkillWindow::refresh()
{
    // 1. tabs: "전체", then the groups in the store's order; made again only when the
    // groups changed, so a tab's own click keeps them
    const QStringList groups = db.wm_groups(SKILLS);
    // A group disappears when its last skill is deleted or moved; the panel then falls back to
    // "전체" rather than showing an empty list.
    if (group && !groups.contains(*group)) group.reset();
    if (!m_tabs || groups != m_groups) {
        // The widget starts without a parent and gets one when it is added to the host's layout
        // further down.
        auto *tabs = new QWidget;
        QButtonGroup *tabGroup = _tab_buttons(QStringList{QStringLiteral("전체")} + groups, tab_flow(tabs), tabs, true,
                                              [this, groups](int id) {
                                                  // Id 0 is "전체" and group i has id i + 1, so with two
                                                  // groups id 2 picks groups.at(1). The list is
                                                  // captured by value, which keeps the ids matched to
                                                  // the names these buttons were made from.
                                                  if (id <= 0 || id > groups.size()) group.reset();
                                                  else group = groups.at(id - 1);
                                                  show_group();
                                                  // The old scroll position belonged to another
                                                  // group's cards, so the new list starts at the top.
                                                  m_scroll->verticalScrollBar()->setValue(0);
                                              });
        if (m_tabs) {
            // Deletion comes later, so the old row is hidden now; otherwise both rows of tabs
            // would stand side by side until then.
            m_tabs->hide();
            defer_delete(m_tabs);
        }
        m_tabHost->addWidget(tabs);
        tabs->show();  // at once, also while the panel is open
        m_tabs = tabs;
        m_groups = groups;
        // The anchor has to be renewed with the tabs, because the previous button goes away with
        // the old row.
        m_grid->set_tab_anchor(tabGroup->buttons().isEmpty() ? nullptr : tabGroup->buttons().last());
    }
    // Done on each refresh, even when the tabs were kept, since `group` may just have been reset
    // above and the checked tab must follow it.
    if (auto *tabGroup = m_tabs->findChild<QButtonGroup *>())
        if (QAbstractButton *b = tabGroup->button(group ? int(groups.indexOf(*group)) + 1 : 0)) b->setChecked(true);

    // 2-5. cards two by two, add cells up to the cell count
    m_all = db.wm_list(SKILLS);
    // Each skill's group once, so that a tab's click compares texts, not map entries.
    m_groupOf.clear();
    // m_groupOf runs parallel to m_all: entry i is the group of row i. Whoever refills one must
    // refill the other, because show_group() indexes both with the same number.
    m_groupOf.reserve(m_all.size());
    for (const QVariantMap &s : std::as_const(m_all)) m_groupOf << s.value(QStringLiteral("group_name")).toString();
    m_loaded = true;
    show_group();
}

void SkillWindow::show_group()
{
    // Works on the rows already read, so a tab's click costs no store access. m_skills is settled
    // before the grid is reset, as the grid makes its cells from it, and the count shown is that
    // of the chosen group, not of the whole store.
    if (group) {
        m_skills.clear();
        for (qsizetype i = 0; i < m_all.size(); ++i)
            if (m_groupOf.at(i) == *group) m_skills << m_all.at(i);
    } else m_skills = m_all;
    // 6.
    m_grid->reset(cell_count(int(m_skills.size())));
    // 7.
    m_count->setText(QStringLiteral("SKILL  %1").arg(m_skills.size()));
}

void SkillWindow::add_skill()
{
    // The dialog runs an event loop in which the panel can be destroyed; `self` is null then, and
    // neither the save nor the refresh is tried.
    QPointer<SkillWindow> self = this;
    // The new row starts with only the group of the open tab, empty under "전체". Having no id is
    // what makes the dialog treat it as a new skill.
    SkillDialog dlg({{QStringLiteral("group_name"), group.value_or(QString())}}, db.wm_groups(SKILLS), this);
    if (prompts().exec(dlg) != QDialog::Accepted || !self) return;
    if (!run_or_tell(this, QStringLiteral("스킬"), QStringLiteral("스킬을 저장하지 못했습니다."),
                     [&] { db.wm_save(SKILLS, dlg.sk); }))
        return;
    refresh();
}

void SkillWindow::edit_skill(const QVariantMap &skill)
{
    // Agents have an editor behind the hub, which gets the id. This panel saves nothing for them
    // here.
    if (row_text(skill, "kind") == QLatin1String("agent")) {
        hub.wm_edit_agent(row_int(skill, "id"));
        return;
    }
    QPointer<SkillWindow> self = this;
    // The dialog starts from the whole row and changes only the fields it shows, so the id and the
    // experience go back to the store with the save.
    SkillDialog dlg(skill, db.wm_groups(SKILLS), this);
    if (prompts().exec(dlg) != QDialog::Accepted || !self) return;
    if (!run_or_tell(this, QStringLiteral("스킬"), QStringLiteral("스킬을 저장하지 못했습니다."),
                     [&] { db.wm_save(SKILLS, dlg.sk); }))
        return;
    refresh();
}

// `skill` is read again after refresh() has replaced the rows and cards, so callers must pass a
// copy of their own, not a reference into the panel's lists. The card's key and menu handlers do
// so.
void SkillWindow::delete_skill(const QVariantMap &skill)
{
    if (!_confirm_delete(this, row_text(skill, "name"))) return;
    if (!run_or_tell(this, QStringLiteral("스킬"), QStringLiteral("스킬을 삭제하지 못했습니다."),
                     [&] { db.wm_delete(SKILLS, row_int(skill, "id")); }))
        return;
    refresh();
    // The row comes back under its old id, so an agent keeps its link to its record.
    _offer_restore(this, SKILLS, skill);
}

void SkillWindow::change_level(const QVariantMap &skill, int step)
{
    const qint64 level = row_int(skill, "level", defaults::SKILL_START_LEVEL);
    // std::clamp needs a lower bound no greater than the upper one, hence the floor of 0 for a
    // negative maximum.
    const qint64 max = std::max<qint64>(0, row_int(skill, "max_level", defaults::SKILL_MAX_LEVEL));
    const qint64 next = std::clamp<qint64>(level + step, 0, max);
    // A step that changes nothing is not saved, which also preserves the experience: at level 10
    // of 10, a step up gives 11, is clamped to 10 and ends here.
    if (next == level) return;
    // The full row is copied and saved, so the other fields keep their values.
    QVariantMap row = skill;
    row.insert(QStringLiteral("level"), next);
    // Experience counts within a level, so a step in either direction starts the new level at 0.
    row.insert(QStringLiteral("exp"), 0);
    if (!run_or_tell(this, QStringLiteral("스킬"), QStringLiteral("레벨을 저장하지 못했습니다."),
                     [&] { db.wm_save(SKILLS, row); }))
        return;
    refresh();
}

// ---- dialog

SkillDialog::SkillDialog(const QVariantMap &skill, const QStringList &groups, QWidget *parent)
    : QDialog(parent), sk(skill)
{
    // A missing id and an id of 0 both mean a new skill. Within the dialog this decides only the
    // title.
    const bool stored = row_int(skill, "id") != 0;
    setWindowTitle(stored ? QStringLiteral("스킬 수정") : QStringLiteral("스킬 추가"));
    resize(480, 360);
    auto *form = new QFormLayout(this);
    form->setContentsMargins(18, 18, 18, 18);
    form->setVerticalSpacing(8);

    m_group =
        _group_box(groups, row_text(skill, "group_name"), QStringLiteral("그룹 (선택, 예: 분석 / 개발 / 협상)"), this);
    form->addRow(QStringLiteral("그룹"), m_group);

    m_name = line_fill::make(row_text(skill, "name"), this);
    m_name->setPlaceholderText(QStringLiteral("예) SWOT 분석, 파이썬 자동화, 가격 협상"));
    form->addRow(QStringLiteral("이름"), m_name);

    auto *iconRow = new QHBoxLayout;
    const QString icon = row_text(skill, "icon");
    m_icon = new QLineEdit(icon.isEmpty() ? SKILL_ICON : icon, this);
    // The limit counts UTF-16 units, not visible signs: one 🤖 takes two, and joined emoji take
    // more.
    m_icon->setMaxLength(8);
    m_icon->setFixedWidth(70);
    QFont f = m_icon->font();
    f.setPointSize(14);
    m_icon->setFont(f);
    iconRow->addWidget(m_icon);
    iconRow->addWidget(_emoji_row(QStringLiteral("skill"), m_icon), 1);
    form->addRow(QStringLiteral("아이콘"), iconRow);

    auto *levelRow = new QHBoxLayout;
    m_levelBox = new QSpinBox(this);
    // The box forces a stored value into its range, so a level of 1500 would appear as 999 and be
    // saved as that.
    m_levelBox->setRange(0, 999);
    m_levelBox->setValue(int(row_int(skill, "level", defaults::SKILL_START_LEVEL)));
    m_max = new QSpinBox(this);
    m_max->setRange(1, 999);
    m_max->setValue(int(row_int(skill, "max_level", defaults::SKILL_MAX_LEVEL)));
    levelRow->addWidget(m_levelBox);
    auto *slash = plain_label(QStringLiteral("/  마스터"), {}, this);
    levelRow->addWidget(slash);
    levelRow->addWidget(m_max);
    levelRow->addStretch(1);
    form->addRow(QStringLiteral("레벨"), levelRow);

    m_desc = new QPlainTextEdit(row_text(skill, "description"), this);
    m_desc->setFixedHeight(90);
    m_desc->setTabChangesFocus(true);  // Tab goes on to the buttons, as in every dialog
    m_desc->setPlaceholderText(QStringLiteral("이 방법을 어떻게 쓰는지, 효과는 무엇인지"));
    form->addRow(QStringLiteral("설명"), m_desc);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("취소"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *ok = new QPushButton(QStringLiteral("저장"), this);
    ok->setObjectName(QStringLiteral("Primary"));
    // As the default button, it is also triggered by Enter in a line edit, so Enter goes through
    // the same check of the name.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &SkillDialog::save);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    form->addRow(buttons);
}

// The name is the only required field. When it is blank after trimming, the dialog stays open with
// the cursor in it and `sk` is untouched. Otherwise the fields are written into `sk`, which the
// caller reads after acceptance; the store is not touched here.
void SkillDialog::save()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_name->setFocus();
        return;
    }
    sk.insert(QStringLiteral("group_name"), m_group->currentText().trimmed());
    sk.insert(QStringLiteral("name"), name);
    // An emptied icon is stored empty; the card then shows the default one.
    sk.insert(QStringLiteral("icon"), m_icon->text().trimmed());
    sk.insert(QStringLiteral("description"), m_desc->toPlainText().trimmed());
    // Setting the level here leaves the stored experience as it is, unlike change_level(), which
    // resets it.
    sk.insert(QStringLiteral("level"), m_levelBox->value());
    sk.insert(QStringLiteral("max_level"), m_max->value());
    accept();
}
