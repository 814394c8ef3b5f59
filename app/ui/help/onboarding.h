#pragma once
// First-run guide and the sample request it can install. Sample rows carry the
// "[샘플]" marker at the start of their names so they can be removed in one step.
#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <functional>

class Database;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

// The marker and a blank: how every sample name begins.
extern const QString SAMPLE;
// The three categories for freelancers, in install order (name, color,
// description, hints by 5W2H key, extra_fields).
extern const QList<QVariantMap> FREELANCER_TEMPLATES;

// Adds the freelancer categories missing by name; returns name → id over all
// stored categories afterwards.
QMap<QString, qint64> install_templates(Database &db);
// The categories, then the sample record, quests, items and meeting.
void install_sample(Database &db);
// Deletes every row marked as sample; returns how many.
int remove_sample(Database &db);
// Only a record counts: the about box offers removal while one is there.
bool has_sample(const Database &db);

class OnboardingDialog : public QDialog {
    Q_OBJECT
public:
    OnboardingDialog(Database &db, std::function<void()> open_ai_settings = {}, QWidget *parent = nullptr);

    void _go(int index);
    void _next();

    // Set once page 2 has been left: the starting data is installed or declined.
    bool installed = false;

    QStackedWidget *stack = nullptr;
    QLabel *step_label = nullptr;
    QPushButton *back_button = nullptr;
    QPushButton *next_button = nullptr;
    QCheckBox *templates_box = nullptr;
    QCheckBox *sample_box = nullptr;
    QPushButton *ai_button = nullptr;

private:
    QWidget *_intro_page();
    QWidget *_data_page();
    QWidget *_ai_page();
    QWidget *_card(const QString &section, const QString &title, const QString &body);

    Database &m_db;
    std::function<void()> m_openAi;
};
