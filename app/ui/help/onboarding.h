#pragma once
// The first-run guide; what it can install is in base/help/sample_data.h.
#include "base/help/sample_data.h"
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
