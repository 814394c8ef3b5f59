/*
 * Lays the explorer, the editor and the Claude Code pane side by side in a splitter and passes
 * news between them: a file activated in the explorer opens in the editor, and a new root is
 * stored and becomes the Claude pane's folder. Whether the explorer shows is worked out again
 * after construction, on a toggle and on a resize, from the user's choice, the page width and the
 * panes' least widths.
 */
#include "ui/workspace/work_page.h"
#include <QHBoxLayout>
#include <QLabel>
#include "base/core/errors.h"
#include "ui/common/prompts.h"
#include "base/settings/settings.h"
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>

namespace {

// An unset minimumWidth is 0, so the hint from the widget's content counts then.
int min_width(const QWidget *w) { return qMax(w->minimumWidth(), w->minimumSizeHint().width()); }

}  // namespace

WorkPage::WorkPage(Settings &settings_, QWidget *parent) : QWidget(parent), settings(settings_)
{
    setObjectName("ContentArea");
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(12, 12, 12, 12);
    // The page may become narrower than all three panes: the explorer then folds away.
    lay->setSizeConstraint(QLayout::SetNoConstraint);
    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setHandleWidth(8);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: transparent; }"));
    lay->addWidget(splitter);

    // A stored folder that is gone starts the explorer on all drives.
    explorer = new ExplorerPane(settings.get_str(settings_key::work_root), splitter);
    editor = new EditorPane(splitter);
    // The Claude pane is handed the editor, which therefore has to exist first.
    claude = new ClaudePane(settings, editor, splitter);
    claude->setObjectName("WorkPane");
    splitter->addWidget(explorer);
    splitter->addWidget(editor);
    splitter->addWidget(claude);
    splitter->setStretchFactor(0, 0);
    // The editor alone takes the extra width when the page grows.
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    splitter->setSizes({270, 760, 430});

    connect(editor->btn_tree, &QPushButton::clicked, this, &WorkPage::toggleExplorer);
    connect(explorer, &ExplorerPane::fileActivated, editor, [this](const QString &path) { editor->open_file(path); });
    connect(explorer, &ExplorerPane::pathRenamed, editor, &EditorPane::path_renamed);
    connect(explorer, &ExplorerPane::pathRemoved, editor, &EditorPane::path_removed);
    connect(explorer, &ExplorerPane::rootChanged, this, &WorkPage::onRootChanged);

    claude->set_cwd(claudeFolder(), false);
    applyExplorerVisibility();
}

QString WorkPage::claudeFolder() const
{
    return explorer->root().isEmpty() ? QDir::toNativeSeparators(QDir::homePath()) : explorer->root();
}

void WorkPage::onRootChanged(const QString &root)
{
    try {
        settings.set(settings_key::work_root, root.toStdString());
    } catch (const FileError &e) {
        // A failed save is told and then passed over: the Claude pane still moves to the new root
        // below.
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("작업 폴더"),
                         QStringLiteral("작업 폴더를 설정에 저장하지 못했습니다.\n") + e.message());
    }
    claude->set_cwd(claudeFolder(), true);
}

bool WorkPage::explorerFits() const
{
    const QMargins m = layout()->contentsMargins();
    // With handles of 8 px and margins of 12 px this is 16 + 24 = 40 px beyond the three least
    // widths.
    const int need = min_width(explorer) + min_width(editor) + min_width(claude) + 2 * splitter->handleWidth()
                     + m.left() + m.right();
    return width() >= need;
}

void WorkPage::applyExplorerVisibility()
{
    // Where the three panes cannot all stand at their least widths, the explorer folds
    // away whatever the choice: the editor's buttons and the Claude Code pane stay whole.
    const bool show = (_explorer_pref ? *_explorer_pref : width() >= NARROW) && explorerFits();
    // isHidden reads the explorer's own flag, so the test also works while the page itself is not
    // on screen yet.
    if (explorer->isHidden() == show) explorer->setVisible(show);
    // The button follows what is shown, not what was asked: a click that finds no room for the
    // explorer leaves it unchecked.
    editor->btn_tree->setChecked(show);
}

void WorkPage::toggleExplorer()
{
    // The choice is the opposite of what is shown now. On a page too narrow for the explorer each
    // click records "shown", which takes effect once the page is wide enough.
    _explorer_pref = explorer->isHidden();
    applyExplorerVisibility();
}

void WorkPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    applyExplorerVisibility();
}

QSize WorkPage::minimumSizeHint() const
{
    const QMargins m = layout()->contentsMargins();
    // Leaves the explorer out and counts one handle, so the page can shrink to a width at which
    // the explorer folds away.
    const int w = min_width(editor) + min_width(claude) + splitter->handleWidth() + m.left() + m.right();
    return {w, QWidget::minimumSizeHint().height()};
}

bool WorkPage::maybe_close()
{
    // A refusal here ends the closing before the editor is asked.
    if (!claude->maybe_close()) return false;
    return editor->maybe_close_all();
}
