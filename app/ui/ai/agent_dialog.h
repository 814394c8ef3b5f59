#pragma once
// The agent dialog: a Claude Code sub-agent definition previewed as its agent
// file, refined by Claude (when made from a record) and edited by hand. Only a
// definition that passes the checks leaves it.
#include "base/ai/operations.h"
#include "base/core/json.h"
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class Settings;
class Worker;

Q_DECLARE_METATYPE(ai_ops::AgentDraft)

class AgentDialog : public QDialog {
    Q_OBJECT
public:
    // With a record the dialog converts it (and offers the AI refinement); without
    // one it edits a stored definition.
    AgentDialog(const ojson &agent, const std::optional<QVariantMap> &rec, const QStringList &extra_fields = {},
                Settings *settings = nullptr, QWidget *parent = nullptr);
    ~AgentDialog() override;

    // The given definition until accepted, then the checked result of collect().
    ojson agent;

    // The definition as the fields now show it.
    ojson collect() const;
    void refine();
    void accept() override;
    void done(int r) override;
    bool refining() const { return static_cast<bool>(m_worker); }
    // Puts a draft into the fields, as a finished refinement does.
    void apply_draft(const ai_ops::AgentDraft &draft);

    // For tests.
    QLineEdit *title_edit() const { return m_title; }
    QLineEdit *name_edit() const { return m_name; }
    QLineEdit *description_edit() const { return m_desc; }
    QComboBox *model_box() const { return m_model; }
    QCheckBox *all_tools() const { return m_allTools; }
    const QList<QCheckBox *> &tool_boxes() const { return m_toolBoxes; }
    QPlainTextEdit *prompt_edit() const { return m_prompt; }
    QPlainTextEdit *preview() const { return m_preview; }
    QTabWidget *tabs() const { return m_tabs; }
    QLabel *note() const { return m_note; }
    QProgressBar *busy_bar() const { return m_busy; }
    QPushButton *refine_button() const { return m_refineBtn; }
    QPushButton *copy_button() const { return m_copyBtn; }
    QPushButton *ok_button() const { return m_okBtn; }

private:
    void rebuild_preview();
    void end_refine();

    std::optional<QVariantMap> m_rec;
    QStringList m_extraFields;
    Settings *m_settings = nullptr;
    QPointer<Worker> m_worker;

    QLabel *m_note = nullptr;
    QProgressBar *m_busy = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_desc = nullptr;
    QComboBox *m_model = nullptr;
    QCheckBox *m_allTools = nullptr;
    QList<QCheckBox *> m_toolBoxes;
    QTabWidget *m_tabs = nullptr;
    QPlainTextEdit *m_prompt = nullptr;
    QPlainTextEdit *m_preview = nullptr;
    QPushButton *m_refineBtn = nullptr;
    QPushButton *m_copyBtn = nullptr;
    QPushButton *m_okBtn = nullptr;
};
