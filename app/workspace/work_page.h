#pragma once
// The work tab as the main window sees it: explorer, editor pane and Claude Code pane.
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

class ClaudePane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    using AgentResolver = std::function<std::optional<QPair<QVariantMap, QString>>(qint64 skill_id)>;
    using ItemSink = std::function<QList<QPair<QString, QString>>(const QVariantList &requests)>;
    AgentResolver agent_resolver;
    ItemSink item_sink;
    std::optional<QVariantMap> agent;
    bool turn_ok = false;
    std::optional<qint64> agent_skill_id;
    bool attach_agent(const QVariantMap &agent, const QString &title);
    bool maybe_close() { return true; }
signals:
    void turnFinished();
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
