#pragma once
// The AI assistant beside the record form: web search with checkable hits,
// fill through a checkable preview, fill from the world model, and review or
// summary streamed into the safe view. Nothing reaches the form unless the
// user keeps it; one request runs at a time, each on its own Worker.
#include "base/ai/operations.h"
#include "base/ai/web_search.h"
#include "ui/records/world_fill_dialog.h"
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

class Database;
class FormView;
class Hub;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class SafeBrowser;
class Settings;
class Worker;

Q_DECLARE_METATYPE(ai_ops::FillProposal)

class FillPreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum Kind { Title, Field, Tags, Extra };
    // With `only_empty`, only fields that are empty in `rec` are offered.
    FillPreviewDialog(const QVariantMap &rec, const ai_ops::FillProposal &proposal, const QStringList &extra_fields,
                      QWidget *parent = nullptr, bool only_empty = false);
    // After acceptance: the ticked rows' proposals as they now read.
    QVariantMap selected_values() const;

    QTableWidget *table() const { return m_table; }
    QLabel *empty_label() const { return m_empty; }
    int row_count() const;

private:
    QTableWidget *m_table = nullptr;
    QLabel *m_empty = nullptr;
    QList<QPair<Kind, QString>> m_keys;
};

class AIPanel : public QFrame {
    Q_OBJECT
public:
    // `hub` opens the AI settings and shows the status line; `serp_base` is
    // SerpAPI's address (tests hand in a loopback server).
    AIPanel(FormView &form, Settings &settings, Hub &hub, Database *db = nullptr,
            std::function<void()> on_world_changed = {}, QWidget *parent = nullptr,
            QString serp_base = QString::fromLatin1(SerpApi::DEFAULT_BASE));
    ~AIPanel() override;

    // Button handlers.
    void search();
    void fill();
    void fill_from_world();
    void text_task(const QString &kind);  // "review" or "summarize"
    void stop();

    bool busy() const;

    // For tests and the records page.
    QLineEdit *query_edit() const { return m_query; }
    QListWidget *result_list() const { return m_list; }
    QLabel *count_label() const { return m_count; }
    QPlainTextEdit *request_edit() const { return m_request; }
    QCheckBox *use_results_box() const { return m_useResults; }
    QCheckBox *only_empty_box() const { return m_onlyEmpty; }
    SafeBrowser *output() const { return m_output; }
    QLabel *busy_label() const { return m_busyLabel; }
    QWidget *busy_row() const { return m_busyRow; }
    QProgressBar *progress() const { return m_progress; }
    QPushButton *stop_button() const { return m_stopBtn; }
    QPushButton *fill_button() const { return m_fillBtn; }
    QPushButton *review_button() const { return m_reviewBtn; }
    QPushButton *add_refs_button() const { return m_addRefsBtn; }
    QPushButton *add_output_button() const { return m_addOutBtn; }
    QVariantList checked_results() const;

private:
    enum class Task { None, Search, Fill, World, Review, Summary };
    using Handler = std::function<void(const QVariant &)>;
    void run(Task task, std::function<QVariant(Worker &)> job, Handler on_done, const QString &busy_text,
             bool streaming);
    void end_busy();
    void on_failed(const QString &text);
    void tick();
    void render_stream();
    bool claude_ready();
    void status(const QString &text, int ms = 0);
    void clear_status();
    void append_notes(const QString &addition);
    void add_checked_to_notes();
    void add_output_to_notes();
    void show_results(const QVariantList &results);
    void open_result(QListWidgetItem *item);
    void show_fill(const QVariantMap &rec, const ai_ops::FillProposal &proposal, bool only_empty = false);
    void show_world(ai_ops::WorldFillPlan plan, const world_fill::Entries &entries);

    FormView &m_form;
    Settings &m_settings;
    Hub &m_hub;
    std::function<void()> m_openSettings;  // the hub's AI settings, for the boxes that offer them
    Database *m_db = nullptr;
    std::function<void()> m_onWorldChanged;
    QString m_serpBase;

    QVariantList m_results;
    QPointer<Worker> m_worker;
    Task m_task = Task::None;
    QString m_busyText;
    QElapsedTimer m_clock;
    QString m_stream;
    QTimer m_tick;
    QTimer m_render;

    QProgressBar *m_progress = nullptr;
    QWidget *m_busyRow = nullptr;
    QLabel *m_busyLabel = nullptr;
    QPushButton *m_stopBtn = nullptr;
    QLineEdit *m_query = nullptr;
    QPushButton *m_searchBtn = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_addRefsBtn = nullptr;
    QPlainTextEdit *m_request = nullptr;
    QCheckBox *m_useResults = nullptr;
    QCheckBox *m_onlyEmpty = nullptr;
    QPushButton *m_fillBtn = nullptr;
    QPushButton *m_reviewBtn = nullptr;
    QPushButton *m_summaryBtn = nullptr;
    QPushButton *m_worldBtn = nullptr;
    SafeBrowser *m_output = nullptr;
    QPushButton *m_addOutBtn = nullptr;
    QList<QPushButton *> m_requestButtons;
};
