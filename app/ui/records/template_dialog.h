#pragma once
// The categories dialog: edits a working copy of every category and writes it to
// the store in one go on "저장"; deletions wait for that save too.
#include <QDialog>
#include <QMap>
#include <QVariantMap>

class Database;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;

class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    TemplateDialog(Database &db, QWidget *parent = nullptr);

    QList<QVariantMap> items;  // working copy
    QList<qint64> deleted;     // stored categories deleted here, removed on save
    int current = -1;          // position shown in the edit panel

    // Colour of a button's text on that background.
    static QString text_color_on(const QString &color);

    void add_template();
    void duplicate_template();
    void delete_template();
    void choose_color();
    void add_field();
    void rename_field();
    void move_field(int delta);
    void remove_field();
    bool _save_all();
    void _store_current();
    bool has_changes() const;

    // Widgets tests reach.
    QListWidget *list = nullptr;
    QFrame *panel = nullptr;
    QLineEdit *name_edit = nullptr;
    QLineEdit *desc_edit = nullptr;
    QPushButton *color_button = nullptr;
    QMap<QString, QLineEdit *> hint_edits;
    QListWidget *fields_list = nullptr;
    QPushButton *save_button = nullptr;
    QPushButton *cancel_button = nullptr;

public slots:
    void reject() override;

private:
    void _build();
    void _fill_list();
    void _append(const QVariantMap &t);  // adds a category and selects it
    void _select(int row);
    void _show_color(const QString &color);
    void _renew_row(int row);
    bool _field_name_free(const QString &name, int except);

    Database &m_db;
    QList<QVariantMap> m_snapshot;
};
