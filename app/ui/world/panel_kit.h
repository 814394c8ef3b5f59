#pragma once
// Small builders and actions every world-model panel shares.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class QButtonGroup;
class QHBoxLayout;
class QKeyEvent;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QObject;
class QPushButton;
class QWidget;
class WorldPanel;

struct TabsRow {
    QHBoxLayout *layout = nullptr;
    QButtonGroup *group = nullptr;  // owned by the row; ids are the labels' positions
};
// Checkable tab buttons showing the labels as they are (an "&" stays an "&"); a click,
// also on the checked one, calls on_change with its id.
TabsRow _tabs_row(const QStringList &labels, std::function<void(int)> on_change);
// The same tab buttons added to `into`, their group owned by `owner`. With `elide` the
// labels are the user's names: a long one elides, the whole name in its tool tip.
QButtonGroup *_tab_buttons(const QStringList &labels, QLayout *into, QObject *owner, bool elide,
                           std::function<void(int)> on_change);
QPushButton *_game_button(const QString &text, std::function<void()> slot, bool primary = false);
// The emoji buttons of EMOJIS[kind]; a click replaces the whole text of target_edit.
QWidget *_emoji_row(const QString &kind, QLineEdit *target_edit);
QLabel *_hint_label(const QString &text);
// The editable group box of the skill and quest dialogs: empty first, then `groups`.
QComboBox *_group_box(const QStringList &groups, const QString &current, const QString &placeholder, QWidget *parent);

// Return, Enter, Space insert; F2 edits; Delete deletes; the menu key opens the widget's
// context menu at its centre. False for every other key.
bool _key_action(QWidget *widget, QKeyEvent *event, const std::function<void()> &insert,
                 const std::function<void()> &edit, const std::function<void()> &remove);
// "삭제" question; true only for Yes.
bool _confirm_delete(QWidget *parent, const QString &name);
// Offers the undo of a deletion: the row comes back under its old id, then the panel
// refreshes.
void _offer_restore(WorldPanel *win, const QString &table, const QVariantMap &row);
