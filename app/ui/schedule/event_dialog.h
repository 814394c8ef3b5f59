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
    QLineEdit *title_edit;
    QDateEdit *date_edit;
    QComboBox *start_box;
    QComboBox *end_box;
    QCheckBox *all_day;
    QButtonGroup *kinds;
    QComboBox *rep_box;
    QLineEdit *place_edit;
    QLabel *note;
    QLabel *error;
    QPushButton *save_btn;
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
