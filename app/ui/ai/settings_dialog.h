#pragma once
// The AI settings: how requests are paid for, the own Anthropic key, quality
// preset or model and effort, the SerpAPI key and options, the work-tab switch,
// and a connection test for each service before saving.
#include "base/ai/web_search.h"
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;
class Settings;
class Worker;

// A hidden-text field with its "표시" button. A stored secret is never shown
// back: the field holds a stand-in until the user changes it, the button stays
// off until then, and the first change keeps only what the user typed or pasted.
class SecretField : public QWidget {
    Q_OBJECT
public:
    explicit SecretField(const QString &stored, const QString &placeholder, QWidget *parent = nullptr);
    QString text() const;  // trimmed; the stored secret while the stand-in is untouched
    QLineEdit *edit() const { return m_edit; }
    QPushButton *show_button() const { return m_show; }

private:
    void on_edited(const QString &now);
    QLineEdit *m_edit = nullptr;
    QPushButton *m_show = nullptr;
    QString m_stored;
    bool m_holdsStored;
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // `serp_base` is SerpAPI's address (tests hand in a loopback server).
    explicit SettingsDialog(Settings &settings, QWidget *parent = nullptr,
                            QString serp_base = QString::fromLatin1(SerpApi::DEFAULT_BASE));
    ~SettingsDialog() override;

    void done(int r) override;

    void save();
    void test_claude();
    void test_search();
    bool testing() const;

    // For tests.
    QRadioButton *credits_radio() const { return m_credits; }
    QRadioButton *own_key_radio() const { return m_ownKey; }
    SecretField *key_field() const { return m_key; }
    QWidget *key_row() const { return m_keyRow; }
    QList<QRadioButton *> preset_radios() const { return m_presetRadios; }
    QComboBox *model_box() const { return m_model; }
    QComboBox *effort_box() const { return m_effort; }
    QPushButton *advanced_button() const { return m_advBtn; }
    QWidget *advanced_box() const { return m_advBox; }
    QPushButton *claude_test_button() const { return m_claudeTest; }
    SecretField *serp_field() const { return m_serpKey; }
    QLineEdit *hl_edit() const { return m_hl; }
    QLineEdit *gl_edit() const { return m_gl; }
    QSpinBox *num_box() const { return m_num; }
    QPushButton *search_test_button() const { return m_searchTest; }
    QCheckBox *work_tab_box() const { return m_workTab; }

private:
    void sync_key_row();
    void choose_preset(int index);
    void mark_presets();
    void run_test(QPushButton *button, std::function<QVariant(Worker &)> job);

    Settings &m_settings;
    QString m_serpBase;
    QPointer<Worker> m_test;
    QPushButton *m_testButton = nullptr;
    QString m_testButtonText;

    QRadioButton *m_credits = nullptr;
    QRadioButton *m_ownKey = nullptr;
    SecretField *m_key = nullptr;
    QWidget *m_keyRow = nullptr;
    QButtonGroup *m_presets = nullptr;
    QList<QRadioButton *> m_presetRadios;
    QComboBox *m_model = nullptr;
    QComboBox *m_effort = nullptr;
    QPushButton *m_advBtn = nullptr;
    QWidget *m_advBox = nullptr;
    QPushButton *m_claudeTest = nullptr;
    SecretField *m_serpKey = nullptr;
    QLineEdit *m_hl = nullptr;
    QLineEdit *m_gl = nullptr;
    QSpinBox *m_num = nullptr;
    QPushButton *m_searchTest = nullptr;
    QCheckBox *m_workTab = nullptr;
};
