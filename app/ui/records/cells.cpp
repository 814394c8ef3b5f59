/*
 * Builds the widgets of a record form: a text field that grows with its content, a one-line field,
 * the paper behind them, and helpers for cells and for writing text. A dragged entity is
 * recognised by its MIME format while it moves and decoded by `read_mime` only on drop, then
 * handed to the callback set on the receiving widget. The paper's callback also gets the key of
 * the row under the cursor. The cell and grid helpers return widgets without a parent, so the
 * caller must place them.
 */
#include "ui/records/cells.h"
#include "ui/common/own_background.h"
#include "ui/common/plain_label.h"
#include "base/world/entity_payload.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace form_cells {

AutoTextEdit::AutoTextEdit(int min_height, QWidget *parent) : QTextEdit(parent), m_min(min_height)
{
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Scroll bars are off, so the height has to follow each change of the text or lines would be
    // cut off.
    connect(document(), &QTextDocument::contentsChanged, this, &AutoTextEdit::fit_height);
    fit_height();
}

// The text is wrapped at the viewport's width first, because the document's height depends on it.
// With a minimum of 64 and a frame of 1, a document 80 high gives 80 + 2 + 6 = 88, and one 20 high
// gives 28, raised to 64.
void AutoTextEdit::fit_height()
{
    document()->setTextWidth(viewport()->width());
    const int wanted = int(document()->size().height()) + 2 * frameWidth() + 6;
    const int h = std::max(wanted, m_min);
    // Setting the height triggers `resizeEvent`, which calls this again; the comparison ends that
    // loop once the height has settled.
    if (height() != h || minimumHeight() != h || maximumHeight() != h) setFixedHeight(h);
}

void AutoTextEdit::load_text(const QString &text)
{
    setPlainText(text);
    m_loaded = text;
    // Read back from the editor, not copied from `text`, so that `kept_text` compares two strings
    // normalised the same way.
    m_loadedShown = toPlainText();
}

void AutoTextEdit::refill(const QString &text)
{
    if (kept_text() != text) {
        load_text(text);
        return;
    }
    // Reached after a save, for instance: "a" was loaded, "ab" typed and stored, and now "ab"
    // comes back. Only the baseline moves.
    m_loaded = text;
    m_loadedShown = toPlainText();
}

QString AutoTextEdit::kept_text() const
{
    const QString shown = toPlainText();
    // Compares content, not an edited flag, so typing something and removing it again yields the
    // stored text once more.
    return shown == m_loadedShown ? m_loaded : shown;
}

// The zero timer waits for the event loop, so the fit measures after the current event is
// finished; it is dropped if the field is destroyed first.
void AutoTextEdit::fit_later() { QTimer::singleShot(0, this, &AutoTextEdit::fit_height); }

bool AutoTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    // Without this, QTextEdit could refuse the entity format before `insertFromMimeData` sees it.
    return (source && source->hasFormat(MIME_ENTITY)) || QTextEdit::canInsertFromMimeData(source);
}

void AutoTextEdit::insertFromMimeData(const QMimeData *source)
{
    // With no callback or an unreadable payload, the data is inserted as ordinary text.
    if (on_entity) {
        if (const auto p = read_mime(source)) {
            on_entity(*p);
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}

void AutoTextEdit::resizeEvent(QResizeEvent *e)
{
    QTextEdit::resizeEvent(e);
    fit_height();
}

void AutoTextEdit::changeEvent(QEvent *e)
{
    QTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) fit_later();
}

void AutoTextEdit::showEvent(QShowEvent *e)
{
    QTextEdit::showEvent(e);
    fit_later();
}

bool AutoTextEdit::event(QEvent *e)
{
    if (e->type() == QEvent::PolishRequest) fit_later();
    return QTextEdit::event(e);
}

DropLineEdit::DropLineEdit(QWidget *parent) : QLineEdit(parent) {}

void DropLineEdit::dragEnterEvent(QDragEnterEvent *e)
{
    if (e->mimeData() && e->mimeData()->hasFormat(MIME_ENTITY)) e->acceptProposedAction();
    else QLineEdit::dragEnterEvent(e);
}

void DropLineEdit::dragMoveEvent(QDragMoveEvent *e)
{
    if (e->mimeData() && e->mimeData()->hasFormat(MIME_ENTITY)) e->acceptProposedAction();
    else QLineEdit::dragMoveEvent(e);
}

void DropLineEdit::dropEvent(QDropEvent *e)
{
    if (on_entity) {
        if (const auto p = read_mime(e->mimeData())) {
            e->acceptProposedAction();
            on_entity(*p);
            return;
        }
    }
    QLineEdit::dropEvent(e);
}

DropArea::DropArea(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
}

QString DropArea::key_at(const QPoint &pos) const
{
    // `childAt` gives the deepest child, often a label or field inside the row that carries the
    // key, hence the climb through the parents. Bare paper gives an empty key.
    for (QWidget *w = childAt(pos); w && w != this; w = w->parentWidget()) {
        const QString k = w->property("field_key").toString();
        if (!k.isEmpty()) return k;
    }
    return {};
}

void DropArea::dragEnterEvent(QDragEnterEvent *e)
{
    if (e->mimeData() && e->mimeData()->hasFormat(MIME_ENTITY)) e->acceptProposedAction();
    else e->ignore();
}

void DropArea::dragMoveEvent(QDragMoveEvent *e)
{
    if (e->mimeData() && e->mimeData()->hasFormat(MIME_ENTITY)) e->acceptProposedAction();
    else e->ignore();
}

void DropArea::dropEvent(QDropEvent *e)
{
    const auto p = read_mime(e->mimeData());
    if (!p) {
        e->ignore();
        return;
    }
    const QString key = key_at(e->position().toPoint());
    e->acceptProposedAction();
    if (on_drop) on_drop(*p, key);
}

QFrame *cell(const QString &kind, QWidget *widget, Qt::Alignment align, int fixed_width)
{
    auto *f = new QFrame;
    f->setObjectName(kind);
    auto *lay = new QHBoxLayout(f);
    if (kind == QLatin1String("ValueCell")) {
        lay->setContentsMargins(2, 4, 2, 4);
        own_background::paint(f);  // a field changing in it repaints the cell, not the paper
    } else {
        lay->setContentsMargins(10, 4, 10, 4);
    }
    lay->setSpacing(0);
    // An alignment without a horizontal part, such as the default, lets the widget fill the width;
    // `Qt::AlignCenter` keeps it at its preferred size.
    if (widget) lay->addWidget(widget, 1, align);
    if (fixed_width > 0) f->setFixedWidth(fixed_width);
    return f;
}

QFrame *label_cell(const QString &text)
{
    QLabel *l = plain_label(text);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    // The side margins of 10 leave at most 112 - 20 = 92 pixels for the text, so longer labels
    // wrap.
    return cell("LabelCell", l, Qt::AlignCenter, LABEL_W);
}

QFrame *w_label_cell(const QString &korean, const QString &english)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QLabel *ko = plain_label(korean);
    ko->setObjectName("WLabelKo");
    ko->setAlignment(Qt::AlignCenter);
    QLabel *en = plain_label(english);
    en->setObjectName("WLabelEn");
    en->setAlignment(Qt::AlignCenter);
    v->addWidget(ko);
    v->addWidget(en);
    return cell("LabelCell", box, Qt::AlignCenter, LABEL_W);
}

QFrame *section_cell(const QString &text)
{
    QLabel *l = plain_label(text);
    l->setAlignment(Qt::AlignCenter);
    return cell("SectionCell", l, Qt::AlignCenter);
}

std::pair<QWidget *, QGridLayout *> grid()
{
    auto *w = new QWidget;
    auto *g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(0);
    return {w, g};
}

void put(QLineEdit *field, const QString &text)
{
    if (!field || field->text() == text) return;
    // Inserting over a selection keeps the undo history, which `setText` would clear. An empty
    // `text` just deletes the selection.
    field->selectAll();
    field->insert(text);
    // Written from outside (AI, a drop): shown from its beginning unless typed into.
    if (!field->hasFocus()) field->setCursorPosition(0);
}

void put(QTextEdit *field, const QString &text)
{
    if (!field || field->toPlainText() == text) return;
    QTextCursor c(field->document());
    // The edit block joins removal and insertion into one undo step.
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertText(text);
    c.endEditBlock();
}

}  // namespace form_cells
