#pragma once
// The work tab as the main window sees it: explorer, editor pane and Claude Code pane.
#include "ui/workspace/claude_pane.h"
#include "ui/workspace/editor_pane.h"
#include <QWidget>
#include <QVariantMap>
#include <QList>
#include <QPair>
#include <functional>
#include <optional>
#include "ui/workspace/file_explorer.h"

class QSplitter;
class Settings;

class WorkPage : public QWidget {
    Q_OBJECT
public:
    explicit WorkPage(Settings &settings, QWidget *parent = nullptr);
    bool maybe_close();
    ExplorerPane *explorer = nullptr;
    EditorPane *editor = nullptr;
    ClaudePane *claude = nullptr;
    Settings &settings;
    QSplitter *splitter = nullptr;
    // Below this page width the explorer is folded away while the user has not chosen.
    static constexpr int NARROW = 1100;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void onRootChanged(const QString &root);
    void toggleExplorer();
    void applyExplorerVisibility();
    // True when the page is wide enough for the explorer beside the other two panes.
    bool explorerFits() const;
    // The folder Claude Code works in for the explorer's root: the root, or home.
    QString claudeFolder() const;

    // The user's choice, once made: shown or hidden. Until then the width decides.
    std::optional<bool> _explorer_pref;
};
