#pragma once
// Adding or editing one item.
#include <QDialog>
#include <QVariantMap>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QHBoxLayout;
class QWidget;

class ItemDialog : public QDialog {
    Q_OBJECT
public:
    explicit ItemDialog(const QVariantMap &item, QWidget *parent = nullptr);
    QVariantMap item;  // the edited copy once accepted; other keys (id) stay

    QComboBox *kind_box() const { return m_kind; }
    QLineEdit *name_edit() const { return m_name; }
    QLineEdit *icon_edit() const { return m_icon; }
    QLineEdit *path_edit() const { return m_path; }
    QLineEdit *value_edit() const { return m_value; }
    QPlainTextEdit *description_edit() const { return m_desc; }
    QWidget *emoji_row() const { return m_emojis; }
    QWidget *attach_row() const { return m_attachRow; }
    // Takes a picked file or folder into the path, name, icon and value fields.
    void take_path(const QString &path);
    void ok();

private:
    void kind_changed();
    QString kind() const;
    QFormLayout *m_form = nullptr;
    QComboBox *m_kind = nullptr;
    QLineEdit *m_name, *m_icon, *m_path, *m_value;
    QPlainTextEdit *m_desc = nullptr;
    QHBoxLayout *m_iconRow = nullptr;
    QWidget *m_emojis = nullptr;
    QWidget *m_attachRow = nullptr;
    QLabel *m_attachLabel = nullptr;
};
