#pragma once
// The contract-style editor of one record. It never touches the store: the records
// page hands it the categories (`set_templates`) and the record maps (`load`), and
// takes edited copies back (`collect`).
//
// `collect` returns `extra` as the ordered pair list of base/core/record_extra.h; `load`
// and `apply_values` take every form `extra_from_variant` reads.
#include <QList>
#include <QPair>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include "base/core/record_extra.h"
#include "ui/records/cells.h"

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

class FormView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int HISTORY_MAX = 20;
    static constexpr int FLASH_MS = 600;
    static constexpr int NARROW_W = 620;

    explicit FormView(QWidget *parent = nullptr);
    // The least width at which the paper shows whole, without a sideways scroll bar.
    int paper_min_width() const;

    // Shows a record (stored, or a partial map for a new one). Every cell is refilled,
    // the form is clean and the external-change history is empty afterwards.
    void load(const QVariantMap &record);
    // The same record as stored after its save: only a field whose value changed is
    // set again, so the focus, the cursor, the selection and the scroll position stay.
    // A category other than the shown one loads as `load` does.
    void refill(const QVariantMap &record);
    QVariantMap collect();
    // Partial record: title, tags, notes, the 5W2H keys, extra (name → text).
    void apply_values(const QVariantMap &values);
    bool undo_external();
    // `key` empty means none: the payload's own target decides (an automatic drop).
    bool drop_entity(const QVariantMap &payload, const QString &key = QString());
    // Category maps: id, name, color, description, hints (key → text), extra_fields, sort_order.
    void set_templates(const QList<QVariantMap> &templates);
    void set_drop_hint(const QString &key);  // empty clears every hint
    QStringList extra_field_names() const { return m_currentExtra; }
    void focus_title();

    bool dirty() const { return m_dirty; }
    void set_dirty(bool on);  // emits dirtyChanged when the flag changes

    form_cells::DropLineEdit *title_edit() const { return m_title; }
    form_cells::AutoTextEdit *notes_edit() const { return m_notes; }
    int history_size() const { return int(m_history.size()); }

    // For the records page and tests.
    QLineEdit *author_edit() const { return m_author; }
    QLineEdit *tags_edit() const { return m_tags; }
    QComboBox *category_box() const { return m_category; }
    QComboBox *status_box() const { return m_status; }
    QComboBox *priority_box() const { return m_priority; }
    form_cells::AutoTextEdit *field_edit(const QString &key) const { return m_fields.value(key); }
    QLineEdit *extra_edit(const QString &name) const;
    QStringList extra_display_names() const;  // current fields, then the previous-category group
    QList<QFrame *> cells_of(const QString &key) const;
    form_cells::DropArea *paper_bg() const { return m_bg; }
    QString doc_number_text() const;
    QString date_line_text() const;
    QString stamp_text() const;
    QString signature_text() const;
    QString doc_title_text() const;
    QString doc_desc_text() const;
    QLabel *category_chip() const { return m_chip; }

signals:
    void changed();
    void dirtyChanged(bool dirty);
    void historyChanged(bool has_steps);
    void entityDropped(const QVariantMap &payload);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void on_edit();
    void on_category_changed();
    void fill(const QVariantMap &record, bool keep);
    // The extra-field cells stay when they would be built the same; with `keep` a cell
    // whose value did not change is not set again.
    void apply_category(bool keep = false);
    QStringList extra_layout(const QStringList &names) const;  // the extra cells' names, in order
    void rebuild_extra(const QStringList &names);
    void stash_extra();
    void set_tab_order();
    void renew_signature();
    void register_cell(QFrame *c, const QString &key);
    void set_hint(const QString &key, bool on);
    void flash(const QString &key);
    bool record_external(const QVariantMap &snapshot);
    void add_line(form_cells::AutoTextEdit *field, const QString &text);
    const QVariantMap *current_template() const;
    void store_put(const QString &name, const QString &text);
    QString store_get(const QString &name) const;
    void fit_margins();

    QVariantMap m_record;
    QList<QVariantMap> m_templates;
    ExtraList m_store;
    QStringList m_currentExtra;
    QList<QPair<QString, QPointer<QLineEdit>>> m_extraEditors;
    QList<QPair<QPointer<QFrame>, QString>> m_cells;
    QList<QVariantMap> m_history;
    bool m_loading = false;
    bool m_dirty = false;

    form_cells::DropArea *m_bg = nullptr;
    QFrame *m_paper = nullptr;
    QLabel *m_chip = nullptr;
    QLabel *m_docNo = nullptr;
    QLabel *m_docTitle = nullptr;
    QLabel *m_docDesc = nullptr;
    QLabel *m_date = nullptr;
    QLabel *m_sign = nullptr;
    QLabel *m_stamp = nullptr;
    form_cells::DropLineEdit *m_title = nullptr;
    QComboBox *m_category = nullptr;
    QComboBox *m_status = nullptr;
    QComboBox *m_priority = nullptr;
    QLineEdit *m_author = nullptr;
    form_cells::DropLineEdit *m_tags = nullptr;
    QHash<QString, form_cells::AutoTextEdit *> m_fields;
    form_cells::AutoTextEdit *m_notes = nullptr;
    QWidget *m_extraHost = nullptr;
    QVBoxLayout *m_extraLay = nullptr;
};
