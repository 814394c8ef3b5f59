#pragma once
// Enter or edit one income or expense transaction. Stores nothing: the caller saves `tx`.
#include <QDialog>
#include <QVariantMap>

class Database;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

class TxDialog : public QDialog {
    Q_OBJECT
public:
    TxDialog(Database &db, const QVariantMap &tx = {}, QWidget *parent = nullptr);
    QVariantMap tx;  // keys the dialog does not show (id, updated_at) stay as given

    QDateEdit *date_edit() const { return m_date; }
    QComboBox *kind_box() const { return m_kind; }
    QLineEdit *amount_edit() const { return m_amount; }
    QLabel *preview() const { return m_preview; }
    QComboBox *category_box() const { return m_category; }
    QComboBox *project_box() const { return m_project; }
    QLineEdit *memo_edit() const { return m_memo; }
    void save();

private:
    void update_preview();
    QDateEdit *m_date = nullptr;
    QComboBox *m_kind = nullptr;
    QLineEdit *m_amount = nullptr;
    QLabel *m_preview = nullptr;
    QComboBox *m_category = nullptr;
    QComboBox *m_project = nullptr;
    QLineEdit *m_memo = nullptr;
};
