#pragma once
// The dialog for one event, new or stored: title, day, times, kind, repetition and
// place, with a note of the stored events it overlaps.
#include <QDialog>
#include <QVariantMap>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class EventDialog : public QDialog {
    Q_OBJECT
public:
    using Conflicts = std::function<QList<QVariantMap>(const QVariantMap &)>;

    EventDialog(const QVariantMap &ev, bool is_new, Conflicts conflicts, QWidget *parent = nullptr,
                const QStringList &places = {});

    QVariantMap collect() const;

    QVariantMap ev;
    bool deleted = false;

    // The fields, for the page's tests and keyboard focus.
    QLineEdit *title_edit = nullptr;
    QDateEdit *date_edit = nullptr;
    QComboBox *start_box = nullptr;
    QComboBox *end_box = nullptr;
    QCheckBox *all_day = nullptr;
    QButtonGroup *kinds = nullptr;
    QComboBox *rep_box = nullptr;
    QLineEdit *place_edit = nullptr;
    QLabel *note = nullptr;
    QLabel *error = nullptr;
    QPushButton *save_btn = nullptr;
    QPushButton *delete_btn = nullptr;

    void save();
    void remove();

private:
    void _start_changed();
    void _update();
    void _fail(const QString &text, QWidget *focus = nullptr);

    Conflicts m_conflicts;
    double m_prevStart = 9;
};
