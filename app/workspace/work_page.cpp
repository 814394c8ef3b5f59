/*
 * Lays out three equally wide panes in a row. The editor is built before the Claude pane, which is
 * handed its pointer.
 */
#include "app/workspace/work_page.h"
#include <QHBoxLayout>
#include <QLabel>

WorkPage::WorkPage(Settings &settings, QWidget *parent) : QWidget(parent), m_settings(settings)
{
    setObjectName("ContentArea");
    auto *lay = new QHBoxLayout(this);
    explorer = new FileExplorer(this);
    editor = new EditorPane(this);
    claude = new ClaudePane(settings, editor, this);
    for (QWidget *w : {static_cast<QWidget *>(explorer), static_cast<QWidget *>(editor), static_cast<QWidget *>(claude)}) {
        w->setObjectName("WorkPane");
        lay->addWidget(w, 1);
    }
}

bool WorkPage::maybe_close()
{
    // A refusal here ends the close at once, so the editor's tabs are not asked.
    if (!claude->maybe_close()) return false;
    return editor->maybe_close_all();
}
