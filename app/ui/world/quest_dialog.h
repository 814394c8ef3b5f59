#pragma once
// Entering or editing one quest with all its fields: objectives, linked skills and the
// delivery fee.
#include <QDialog>
#include <QStringList>
#include <QVariantMap>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

class QuestDialog : public QDialog {
    Q_OBJECT
public:
    QuestDialog(const QVariantMap &q, const QStringList &groups, const QList<QVariantMap> &skills = {},
                QWidget *parent = nullptr);
    // The edited copy once accepted; keys the dialog does not show pass through.
    QVariantMap q;

    // A cell's text as a whole decimal number; `fallback` without a cell or a number.
    static qint64 _int(const QTableWidgetItem *cell, qint64 fallback);
    void _ok();
    void add_objective_row();
    void remove_current_row();

    QComboBox *group_box() const { return m_group; }
    QLineEdit *name_edit() const { return m_name; }
    QComboBox *status_box() const { return m_status; }
    QLineEdit *purpose_edit() const { return m_purpose; }
    QPlainTextEdit *description_edit() const { return m_desc; }
    QTableWidget *objectives() const { return m_objs; }
    QListWidget *skills() const { return m_skills; }
    QLabel *reward_hint() const { return m_rewardHint; }
    QCheckBox *delivery_box() const { return m_delivery; }
    QLineEdit *fee_edit() const { return m_fee; }
    QLabel *paid_hint() const { return m_paidHint; }
    QPushButton *save_button() const { return m_save; }

    // Rows the objectives table and the skills list show before they scroll.
    static constexpr int OBJECTIVE_ROWS = 4;
    static constexpr int SKILL_ROWS = 3;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void add_row(const QString &text, qint64 cur, qint64 goal);
    void _fit_lists();

    QComboBox *m_group = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_status = nullptr;
    QLineEdit *m_purpose = nullptr;
    QPlainTextEdit *m_desc = nullptr;
    QTableWidget *m_objs = nullptr;
    QListWidget *m_skills = nullptr;
    QLabel *m_rewardHint = nullptr;
    QCheckBox *m_delivery = nullptr;
    QLineEdit *m_fee = nullptr;
    QLabel *m_paidHint = nullptr;
    QPushButton *m_save = nullptr;
};
