#pragma once
// The work tab as the main window sees it: explorer, editor pane and Claude Code pane.
#include "app/workspace/claude_pane.h"
#include "app/workspace/editor_pane.h"
#include <QWidget>
#include <QVariantMap>
#include <QList>
#include <QPair>
#include <functional>
#include <optional>

class Settings;

class FileExplorer : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QString root() const { return m_root; }
private:
    QString m_root;
};

class WorkPage : public QWidget {
    Q_OBJECT
public:
    explicit WorkPage(Settings &settings, QWidget *parent = nullptr);
    bool maybe_close();
    FileExplorer *explorer;
    EditorPane *editor;
    ClaudePane *claude;
private:
    Settings &m_settings;
};
