#pragma once
// Building blocks of the record form: contract-style cells, drop-aware fields and the
// paper background that routes a drop to the row under the cursor.
#include <QFrame>
#include <QLineEdit>
#include <QTextEdit>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <utility>

class QGridLayout;

namespace form_cells {

inline constexpr int LABEL_W = 112;

using EntityFn = std::function<void(const QVariantMap &payload)>;
using DropFn = std::function<void(const QVariantMap &payload, const QString &key)>;  // key empty = none

// Growing plain-text field; entity data dropped or pasted goes to `on_entity`.
class AutoTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit AutoTextEdit(int min_height = 64, QWidget *parent = nullptr);
    EntityFn on_entity;
    int min_height() const { return m_min; }
    void fit_height();
    // Shows a stored text and remembers it. The editor keeps only line feeds (a CR LF
    // of an imported record becomes LF), so while the shown text is unchanged,
    // `kept_text` gives back the stored text as it was; after an edit, the editor's.
    void load_text(const QString &text);
    // The same text as stored again: left as it is (cursor, selection, undo) when it
    // already shows it.
    void refill(const QString &text);
    QString kept_text() const;

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool event(QEvent *e) override;

private:
    void fit_later();
    int m_min;
    QString m_loaded, m_loadedShown;
};

// One-line field that hands entity drops to `on_entity`.
class DropLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DropLineEdit(QWidget *parent = nullptr);
    EntityFn on_entity;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
};

// The paper: takes entity drops anywhere and names the field key of the row under them.
class DropArea : public QWidget {
    Q_OBJECT
public:
    explicit DropArea(QWidget *parent = nullptr);
    DropFn on_drop;
    // The first `field_key` found from the deepest child at `pos` up to (not including) this.
    QString key_at(const QPoint &pos) const;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
};

// A frame named `kind` (LabelCell, ValueCell, SectionCell) holding `widget`.
QFrame *cell(const QString &kind, QWidget *widget = nullptr, Qt::Alignment align = Qt::AlignVCenter,
             int fixed_width = 0);
QFrame *label_cell(const QString &text);
QFrame *w_label_cell(const QString &korean, const QString &english);
QFrame *section_cell(const QString &text);
std::pair<QWidget *, QGridLayout *> grid();

// Replaces the text as one step of the field's own undo history; nothing when equal.
void put(QLineEdit *field, const QString &text);
void put(QTextEdit *field, const QString &text);

}  // namespace form_cells
