#pragma once
// The skill panel: group tabs over a two-column grid of skill and agent cards with level
// and experience, and the dialog that adds or edits a plain skill.
#include "base/core/json.h"
#include "ui/world/drag.h"
#include "ui/world/game_window.h"
#include "ui/world/world_panel.h"
#include <QDialog>
#include <QFrame>
#include <QVariantMap>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QSpinBox;
class SkillWindow;
class VirtualGrid;

class SkillCard : public QFrame, public HoverMixin, public DragMixin {
    Q_OBJECT
public:
    SkillCard(const QVariantMap &skill, SkillWindow *panel, QWidget *parent = nullptr);
    const QVariantMap &skill() const { return m_skill; }
    bool is_agent() const { return m_agent.has_value(); }
    // For an agent card its definition (an empty object when the stored text does not parse).
    const std::optional<ojson> &agent() const { return m_agent; }
    QString hover_html() const override { return m_hover; }
    std::optional<QVariantMap> payload() const override;
    QString drag_icon() const override;
    // Attaches an agent to Claude Code, or puts a plain skill into the record.
    void activate();

    QLabel *badge() const { return m_badge; }
    QLabel *exp_label() const { return m_exp; }
    QLabel *level_label() const { return m_level; }
    QProgressBar *bar() const { return m_bar; }

protected:
    bool event(QEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    QString build_hover() const;
    QVariantMap m_skill;
    SkillWindow *m_panel = nullptr;
    std::optional<ojson> m_agent;
    QString m_hover;
    QLabel *m_badge = nullptr;
    QLabel *m_level = nullptr;
    QLabel *m_exp = nullptr;
    QProgressBar *m_bar = nullptr;
};

class SkillWindow : public WorldPanel {
    Q_OBJECT
public:
    // Cells of the grid for k skills: the smallest even number not below k, at least 8.
    static int cell_count(int k);

    SkillWindow(Database &db, WindowManager *manager, Hub &hub, QWidget *parent);
    void refresh() override;
    void add_skill();
    void edit_skill(const QVariantMap &skill);
    void delete_skill(const QVariantMap &skill);
    void change_level(const QVariantMap &skill, int step);

    // The selected group; none shows every group.
    std::optional<QString> group;

    QScrollArea *scroll() const { return m_scroll; }
    QLabel *count_label() const { return m_count; }
    QWidget *tab_row() const { return m_tabs; }
    VirtualGrid *grid() const { return m_grid; }
    // The skills shown, in card order (read while the panel is open).
    const QList<QVariantMap> &shown() const { return m_skills; }

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    QWidget *m_tabs = nullptr;
    class QHBoxLayout *m_tabHost = nullptr;
    QLabel *m_count = nullptr;
    QScrollArea *m_scroll = nullptr;
    VirtualGrid *m_grid = nullptr;
    // Shows the selected group's skills of those read (a tab changes only this).
    void show_group();
    QList<QVariantMap> m_all;     // every skill, read when the panel is shown or changed
    QStringList m_groupOf;        // the group of each of m_all
    QList<QVariantMap> m_skills;  // of those, the selected group's
    QStringList m_groups;         // the groups the tabs were made for
    bool m_loaded = false;
};

class SkillDialog : public QDialog {
    Q_OBJECT
public:
    SkillDialog(const QVariantMap &skill, const QStringList &groups, QWidget *parent = nullptr);
    // The skill as given, with what the dialog edits written in once it is accepted.
    QVariantMap sk;

    QComboBox *group_box() const { return m_group; }
    QLineEdit *name_edit() const { return m_name; }
    QLineEdit *icon_edit() const { return m_icon; }
    QSpinBox *level_box() const { return m_levelBox; }
    QSpinBox *max_box() const { return m_max; }
    QPlainTextEdit *description_edit() const { return m_desc; }
    void save();

private:
    QComboBox *m_group = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_icon = nullptr;
    QSpinBox *m_levelBox = nullptr;
    QSpinBox *m_max = nullptr;
    QPlainTextEdit *m_desc = nullptr;
};
