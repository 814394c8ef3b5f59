#pragma once
// The AI quest designer: a request typed or attached as files goes to Claude,
// whose quest plan comes back as a checkable, editable tree; only the checked
// quests are handed back. The dialog writes nothing to the store.
#include "base/ai/operations.h"
#include "base/store/world_words.h"
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

class Database;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class Settings;
class Worker;

Q_DECLARE_METATYPE(ai_ops::QuestPlan)

class QuestAIDialog : public QDialog {
    Q_OBJECT
public:
    // The statuses a new quest may get: (key, label).
    static const QList<QPair<QString, QString>> &STATUS_CHOICES();
    static constexpr int QUEST_ROLE = Qt::UserRole + 10;

    QuestAIDialog(Database &db, Settings &settings, std::function<void()> open_settings = {},
                  const QString &status = QUEST_WAITING, QWidget *parent = nullptr);
    ~QuestAIDialog() override;

    void done(int r) override;

    // After acceptance: the kept quests, each a map of group, name, purpose,
    // description, objectives ({text, goal}), skill_ids and fee.
    const QVariantList &quests() const { return m_quests; }
    QString selected_status() const;
    void add_files(const QStringList &paths);

    // Button handlers.
    void split();
    void stop();
    void take();
    bool busy() const;

    // The quests the tree would hand back now.
    QVariantList kept_quests() const;

    // The part of the request that goes with the plan: groups, unfinished quests, skills.
    struct Context {
        QStringList groups;
        ojson existing, skills;
    };
    Context context() const;
    // Fills the tree from an answer, as a finished request does.
    void show_plan(const ai_ops::QuestPlan &plan);

    // For tests.
    QPlainTextEdit *input() const { return m_input; }
    QTreeWidget *tree() const { return m_tree; }
    QLabel *status_label() const { return m_status; }
    QLabel *reply_label() const { return m_reply; }
    QLabel *summary_label() const { return m_summary; }
    QPushButton *split_button() const { return m_splitBtn; }
    QPushButton *stop_button() const { return m_stopBtn; }
    QPushButton *take_button() const { return m_takeBtn; }
    QComboBox *status_box() const { return m_statusBox; }
    QList<QPushButton *> chips() const { return m_chips; }
    const QList<QVariantMap> &attachments() const { return m_files; }

private:
    void pick_files();
    void rebuild_chips();
    void on_drop(const QStringList &paths, const std::optional<QVariantMap> &payload);
    void end_busy();
    // The status line: a caption, or on a failure the error's own look.
    void set_status(const QString &text, bool failed = false);
    void tick();
    void update_summary();

    Database &m_db;
    Settings &m_settings;
    std::function<void()> m_openSettings;
    QList<QVariantMap> m_files;
    QVariantList m_quests;
    QPointer<Worker> m_worker;
    QElapsedTimer m_clock;
    QTimer m_tick;

    QPlainTextEdit *m_input = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QList<QPushButton *> m_chips;
    QComboBox *m_statusBox = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_stopBtn = nullptr;
    QPushButton *m_splitBtn = nullptr;
    QLabel *m_reply = nullptr;
    QTreeWidget *m_tree = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_takeBtn = nullptr;
};
