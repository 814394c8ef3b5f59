/*
 * Edits a working copy of the categories and writes it to the database in one transaction. The
 * constructor loads normalized maps into items, builds the widgets and selects the first row; from
 * then on the list's row change drives _select, which writes the form back into the old item
 * before showing the new one. The form and items[current] hold the same category, so methods that
 * rebuild, copy, compare or save items call _store_current first. Deletions just collect ids until
 * _save_all applies them. Closing without saving goes through reject, which asks when has_changes
 * finds a difference from the snapshot.
 */
#include "ui/common/enter_key.h"
#include "ui/records/template_dialog.h"
#include "ui/common/line_fill.h"
#include "ui/theme/theme.h"
#include "base/store/db.h"
#include "base/core/defaults.h"
#include "base/core/errors.h"
#include "ui/common/prompts.h"
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QUuid>
#include <QVBoxLayout>

namespace {
const QString DEFAULT_COLOR = QStringLiteral("#4A5568");
const QString NEW_COLOR = QStringLiteral("#2F6FED");

// The stored text passes through defaults::category_color here, so the list row, the swatch and
// the colour picker start from the same value.
QString color_of(const QVariantMap &t) { return defaults::category_color(t.value("color").toString()); }

// The shape the take-over writes, so that merely looking at a category does not
// count as a change when the dialog closes.
QVariantMap normalized(QVariantMap t)
{
    const QString name = t.value("name").toString().trimmed();
    // A blank name stays as it was. _store_current does not write a blank name either, so both
    // leave the same map behind.
    if (!name.isEmpty()) t["name"] = name;
    t["description"] = t.value("description").toString().trimmed();
    const QVariantMap old = t.value("hints").toMap();
    QVariantMap hints;
    // The map is built from FIELD_KEYS, so each key is present even when its text is blank, and
    // keys outside that list are dropped. _store_current builds the same full map; a stored map
    // with one hint would otherwise differ from it after a mere look.
    for (const QString &k : defaults::FIELD_KEYS()) hints[k] = old.value(k).toString().trimmed();
    t["hints"] = hints;
    // A missing key becomes an empty list, which is also what _store_current writes when the field
    // list has no rows.
    t["extra_fields"] = t.value("extra_fields").toStringList();
    return t;
}
}  // namespace

TemplateDialog::TemplateDialog(Database &db, QWidget *parent) : QDialog(parent), m_db(db)
{
    for (const QVariantMap &t : m_db.templates()) items << normalized(t);
    _build();
    _fill_list();
    // setCurrentRow reaches _select through the connection made in _build, since _fill_list leaves
    // no row current. An empty list would emit nothing, so _select(-1) is called directly to
    // disable the panel.
    if (!items.isEmpty()) list->setCurrentRow(0);
    else _select(-1);
    // The first _select stored nothing, because current was still -1, so the snapshot is the
    // normalized state as loaded. Writing back untouched fields later gives equal maps.
    m_snapshot = items;
}

QString TemplateDialog::text_color_on(const QString &color) { return theme::text_on(QColor(color)); }

void TemplateDialog::_build()
{
    setWindowTitle(QStringLiteral("분류 관리"));
    resize(900, 640);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(18, 18, 18, 18);

    auto *title = new QLabel(QStringLiteral("분류 관리 (선택 사항)"));
    title->setObjectName("PageTitle");
    auto *sub = new QLabel(QStringLiteral(
        "분류는 필요할 때만 직접 만들어 쓰세요. 분류마다 5W2H 예시 문구와 전용 세부 항목을 정할 수 있습니다."));
    sub->setObjectName("PageSub");
    sub->setWordWrap(true);
    root->addWidget(title);
    root->addWidget(sub);
    root->addSpacing(8);

    auto *body = new QHBoxLayout;
    root->addLayout(body, 1);

    auto *left = new QVBoxLayout;
    list = new QListWidget;
    list->setFixedWidth(220);
    left->addWidget(list, 1);
    auto *leftButtons = new QHBoxLayout;
    auto *addBtn = new QPushButton(QStringLiteral("+ 새 분류"));
    auto *dupBtn = new QPushButton(QStringLiteral("복제"));
    auto *delBtn = new QPushButton(QStringLiteral("삭제"));
    delBtn->setObjectName("Danger");
    leftButtons->addWidget(addBtn);
    leftButtons->addWidget(dupBtn);
    leftButtons->addWidget(delBtn);
    left->addLayout(leftButtons);
    auto *leftBox = new QWidget;
    leftBox->setFixedWidth(220);
    // Without margins of its own the layout lets the 220 px list fill the 220 px box exactly.
    left->setContentsMargins(0, 0, 0, 0);
    leftBox->setLayout(left);
    body->addWidget(leftBox);

    panel = new QFrame;
    panel->setObjectName("Panel");
    auto *pv = new QVBoxLayout(panel);
    pv->setContentsMargins(18, 16, 18, 16);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    name_edit = new QLineEdit;
    desc_edit = new QLineEdit;
    color_button = new QPushButton;
    color_button->setObjectName("ColorSwatch");  // its own fill: the focus ring is drawn inside it
    color_button->setFixedWidth(120);
    form->addRow(QStringLiteral("분류 이름"), name_edit);
    form->addRow(QStringLiteral("설명"), desc_edit);
    form->addRow(QStringLiteral("대표 색상"), color_button);
    auto *guide = new QLabel(QStringLiteral("5W2H 작성 가이드 (입력칸 예시 문구)"));
    guide->setObjectName("PanelTitle");
    form->addRow(guide);
    for (const auto &f : defaults::FIELDS_5W2H()) {
        auto *e = new QLineEdit;
        // _store_current looks up each key of FIELD_KEYS here, so the loop over FIELDS_5W2H must
        // have created an edit for every one of them; operator[] on a missing key would insert a
        // null pointer.
        hint_edits.insert(f.key, e);
        form->addRow(defaults::field_label(f.key), e);
    }
    pv->addLayout(form);
    pv->addSpacing(6);
    auto *extraTitle = new QLabel(QStringLiteral("세부 항목 (분류 전용 추가 필드)"));
    extraTitle->setObjectName("PanelTitle");
    pv->addWidget(extraTitle);
    auto *fieldsRow = new QHBoxLayout;
    fields_list = new QListWidget;
    fields_list->setMaximumHeight(150);
    fieldsRow->addWidget(fields_list, 1, Qt::AlignTop);
    auto *fieldButtons = new QVBoxLayout;
    auto *fAdd = new QPushButton(QStringLiteral("추가"));
    auto *fRename = new QPushButton(QStringLiteral("이름 변경"));
    auto *fUp = new QPushButton(QStringLiteral("▲ 위로"));
    auto *fDown = new QPushButton(QStringLiteral("▼ 아래로"));
    auto *fDel = new QPushButton(QStringLiteral("삭제"));
    for (QPushButton *b : {fAdd, fRename, fUp, fDown, fDel}) fieldButtons->addWidget(b);
    fieldButtons->addStretch(1);
    fieldsRow->addLayout(fieldButtons);
    pv->addLayout(fieldsRow);
    pv->addStretch(1);
    // The form is taller than a small screen holds: it scrolls, the lists and the
    // buttons stay in view.
    auto *panelScroll = new QScrollArea;
    panelScroll->setObjectName("TemplatePanelScroll");
    // The scroll area takes ownership of the panel. With setWidgetResizable it stretches the form
    // to the viewport, and vertical scrolling starts once the form's minimum height no longer
    // fits.
    panelScroll->setWidget(panel);
    panelScroll->setWidgetResizable(true);
    panelScroll->setFrameShape(QFrame::NoFrame);
    panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelScroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the fields, the view follows
    panelScroll->viewport()->setAutoFillBackground(false);
    // As wide as the form: it scrolls only downwards.
    panel->ensurePolished();
    // The horizontal bar is switched off, so a narrower area would cut the form with no way to
    // reach the rest. The vertical bar's width is added because it is taken from the viewport when
    // the bar shows. The panel is polished first so that its style counts in the size hint.
    panelScroll->setMinimumWidth(panel->minimumSizeHint().width()
                                 + panelScroll->verticalScrollBar()->sizeHint().width());
    body->addWidget(panelScroll, 1);

    root->addSpacing(8);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    cancel_button = new QPushButton(QStringLiteral("취소"));
    save_button = new QPushButton(QStringLiteral("저장"));
    save_button->setObjectName("Primary");
    bottom->addWidget(cancel_button);
    bottom->addWidget(save_button);
    root->addLayout(bottom);

    // Enter in a line edit must not close the dialog behind the user's back, so no
    // button is a default one; a focused button still acts on Enter.
    for (QPushButton *b : findChildren<QPushButton *>()) {
        // findChildren sees the buttons because the layouts above have already placed them under
        // this dialog. A button created after this loop would keep the auto-default state Qt gives
        // push buttons in a dialog, and Enter in a line edit could press it.
        b->setAutoDefault(false);
        enter_presses(b);
    }

    // Clicks, arrow keys and setCurrentRow all reach _select through this signal. Code that
    // changes rows without wanting that has to block the list's signals, as _fill_list does.
    connect(list, &QListWidget::currentRowChanged, this, &TemplateDialog::_select);
    connect(addBtn, &QPushButton::clicked, this, &TemplateDialog::add_template);
    connect(dupBtn, &QPushButton::clicked, this, &TemplateDialog::duplicate_template);
    connect(delBtn, &QPushButton::clicked, this, &TemplateDialog::delete_template);
    connect(color_button, &QPushButton::clicked, this, &TemplateDialog::choose_color);
    connect(fAdd, &QPushButton::clicked, this, &TemplateDialog::add_field);
    connect(fRename, &QPushButton::clicked, this, &TemplateDialog::rename_field);
    connect(fUp, &QPushButton::clicked, this, [this] { move_field(-1); });
    connect(fDown, &QPushButton::clicked, this, [this] { move_field(1); });
    connect(fDel, &QPushButton::clicked, this, &TemplateDialog::remove_field);
    connect(cancel_button, &QPushButton::clicked, this, &TemplateDialog::reject);
    // The dialog closes after a complete save. With repeated names or a failed write it stays open
    // and the working copy is kept.
    connect(save_button, &QPushButton::clicked, this, [this] {
        if (_save_all()) accept();
    });
}

// Redraws one list row from items; list rows and positions in items correspond one to one.
void TemplateDialog::_renew_row(int row)
{
    QListWidgetItem *it = list->item(row);
    // item() gives null for a row outside the list, negative ones included, so items[row] is not
    // reached with a bad index.
    if (!it || row >= items.size()) return;
    it->setText(QStringLiteral("●  ") + items[row].value("name").toString());
    // The category's own colour, or a shade of it that reads on the list in this theme.
    it->setForeground(theme::readable(QColor(color_of(items[row])), {theme::c("surface"), theme::c("accent_soft")}));
}

void TemplateDialog::_fill_list()
{
    // Rebuilding can change the current row, and the signal would make _select store the form and
    // refresh a row while the list is half filled. The blocker lasts to the end of the function,
    // so clearing the current item is silent too.
    const QSignalBlocker block(list);
    list->clear();
    for (int i = 0; i < items.size(); ++i) {
        // The row has to exist before _renew_row can give it its text and colour.
        list->addItem(QString());
        _renew_row(i);
    }
    // No row current, so the caller's selection always reaches _select.
    list->setCurrentItem(nullptr);
}

// Copies the form into items[current] and refreshes its list row. The keys id, sort_order and
// color are left alone, since the form does not hold them. It may be called at any time: with no
// selection it does nothing, and a second call writes the same values.
void TemplateDialog::_store_current()
{
    if (current < 0 || current >= items.size()) return;
    QVariantMap &t = items[current];
    const QString name = name_edit->text().trimmed();
    // An emptied name field leaves the former name in the item: clearing "A" and selecting another
    // row keeps "A", which shows again on return.
    if (!name.isEmpty()) t["name"] = name;
    t["description"] = desc_edit->text().trimmed();
    QVariantMap hints;
    for (const QString &k : defaults::FIELD_KEYS()) hints[k] = hint_edits[k]->text().trimmed();
    t["hints"] = hints;
    QStringList fields;
    for (int i = 0; i < fields_list->count(); ++i) fields << fields_list->item(i)->text();
    t["extra_fields"] = fields;
    _renew_row(current);
}

// Shows one item, or a cleared and disabled form for a row outside items. Storing comes before
// current moves, because the widgets still hold the old category's texts; the other way round they
// would be written into the newly selected item.
void TemplateDialog::_select(int row)
{
    _store_current();
    const bool valid = row >= 0 && row < items.size();
    // Each row outside items becomes -1, the value the other methods test to see that nothing is
    // selected.
    current = valid ? row : -1;
    panel->setEnabled(valid);
    fields_list->clear();
    if (!valid) {
        name_edit->clear();
        desc_edit->clear();
        for (QLineEdit *e : std::as_const(hint_edits)) e->clear();
        _show_color(DEFAULT_COLOR);
        return;
    }
    const QVariantMap &t = items[row];
    line_fill::set(name_edit, t.value("name").toString());
    line_fill::set(desc_edit, t.value("description").toString());
    _show_color(color_of(t));
    const QVariantMap hints = t.value("hints").toMap();
    // A key missing from the item's hints yields an empty text, so nothing of the category shown
    // before remains in an edit.
    for (auto it = hint_edits.begin(); it != hint_edits.end(); ++it)
        line_fill::set(it.value(), hints.value(it.key()).toString());
    fields_list->addItems(t.value("extra_fields").toStringList());
}

// Changes the button alone; a caller that picks a new colour has to write it into the item itself.
void TemplateDialog::_show_color(const QString &color)
{
    color_button->setText(color);
    // The focus ring inside the swatch: black or white, whichever stands off its fill.
    const QColor fill(color);
    // On equal contrast the ring is dark. The property is set before the style sheet, because
    // setting a style sheet makes Qt evaluate the style again, while a changed property alone does
    // not.
    color_button->setProperty("ring", theme::contrast(fill, Qt::black) >= theme::contrast(fill, Qt::white)
                                          ? QStringLiteral("dark")
                                          : QStringLiteral("light"));
    color_button->setStyleSheet(QStringLiteral("background:") + color + QStringLiteral("; color:")
                                + text_color_on(color) + QStringLiteral("; font-weight:700; border:none;"));
}

// ---- categories

void TemplateDialog::add_template()
{
    // The form is written back before the list is rebuilt from items, so the rows show the latest
    // names.
    _store_current();
    const auto name = prompts().text_input(this, QStringLiteral("새 분류"), QStringLiteral("분류 이름"));
    if (!name || name->trimmed().isEmpty()) return;
    // normalized adds blank hints and an empty field list, giving the shape loaded categories
    // have. There is no id, which is how delete_template and _save_all recognise a category that
    // is not stored yet.
    _append(normalized({{"name", name->trimmed()}, {"color", NEW_COLOR}}));
}

void TemplateDialog::_append(const QVariantMap &t)
{
    items << t;
    _fill_list();
    // The rebuilt list has no current row, so this emits and _select runs. The item was added at
    // the end, so current still points at the category in the form when _select stores it.
    list->setCurrentRow(int(items.size()) - 1);
}

void TemplateDialog::duplicate_template()
{
    if (current < 0) return;
    _store_current();
    QVariantMap copy = items[current];
    // With the id kept, _save_all would pass the same id to save_template twice, once for the
    // original and once for the copy.
    copy.remove("id");
    copy.remove("sort_order");
    // Duplicating "A" twice gives "A (복사본)" twice; _save_all refuses that until one of them is
    // renamed.
    copy["name"] = copy.value("name").toString() + QStringLiteral(" (복사본)");
    _append(copy);
}

void TemplateDialog::delete_template()
{
    if (current < 0) return;
    _store_current();
    const QVariantMap t = items[current];
    const QString name = t.value("name").toString();
    const qint64 id = t.value("id").toLongLong();
    // toLongLong gives 0 when there is no id, so a category added in this session skips the usage
    // check and is not put into deleted.
    if (id) {
        int used = 0;
        try {
            used = m_db.template_usage(id);
        } catch (const std::exception &e) {
            prompts().notice(this, QMessageBox::Warning, QStringLiteral("분류 삭제"),
                             QStringLiteral("분류를 쓰는 기록 수를 확인하지 못했습니다.\n") + error_text(e));
            // When the count cannot be read, the category is kept, just as if records were using
            // it.
            return;
        }
        if (used > 0) {
            prompts().notice(this, QMessageBox::Warning, QStringLiteral("삭제 불가"),
                             QStringLiteral("'") + name + QStringLiteral("' 분류를 사용하는 기록이 ")
                                 + QString::number(used)
                                 + QStringLiteral("건 있습니다.\n기록의 분류를 변경한 뒤 삭제하세요."));
            return;
        }
    }
    if (!prompts().confirm(
            this, QMessageBox::Question, QStringLiteral("분류 삭제"),
            QStringLiteral("'") + name
                + QStringLiteral(
                    "' 분류를 삭제할까요?\n[저장]을 눌러야 실제로 삭제되며, [취소]하면 되돌릴 수 있습니다.")))
        return;
    // Just the id is noted; the row in the store stays until _save_all, so cancelling the dialog
    // leaves it there.
    if (id) deleted << id;
    items.removeAt(current);
    // The form still shows the removed category, and the next _select begins by storing it. With
    // A, B, C and current left at 1 after removing B, B's texts would overwrite C.
    current = -1;
    _fill_list();
    if (!items.isEmpty()) list->setCurrentRow(0);
    else _select(-1);
}

void TemplateDialog::choose_color()
{
    if (current < 0) return;
    const QColor initial(color_of(items[current]));
    const QString title = QStringLiteral("대표 색상");
    const QColor c = prompts().pick_color(this, initial, title);
    if (!c.isValid()) return;
    // Written straight into the item, because _store_current does not read the swatch. Its call
    // below is what repaints the list row in the new colour.
    items[current]["color"] = c.name();  // "#rrggbb", lower case
    _show_color(c.name());
    _store_current();
}

// ---- extra fields

bool TemplateDialog::_field_name_free(const QString &name, int except)
{
    // The comparison is exact, so "Cost" and "cost" may stand side by side. except is the row
    // being renamed, which may keep its own name; add_field passes -1, which matches no row.
    for (int i = 0; i < fields_list->count(); ++i) {
        if (i != except && fields_list->item(i)->text() == name) {
            prompts().notice(this, QMessageBox::Warning, QStringLiteral("이름 중복"),
                             QStringLiteral("'") + name
                                 + QStringLiteral("' 항목이 이미 있습니다. 다른 이름을 쓰세요."));
            return false;
        }
    }
    return true;
}

void TemplateDialog::add_field()
{
    if (current < 0) return;
    const auto name = prompts().text_input(this, QStringLiteral("세부 항목 추가"), QStringLiteral("항목 이름"));
    if (!name) return;
    const QString n = name->trimmed();
    // The blank test comes first, so an empty name ends quietly without the duplicate notice.
    if (n.isEmpty() || !_field_name_free(n, -1)) return;
    fields_list->addItem(n);
    _store_current();
}

void TemplateDialog::rename_field()
{
    const int row = fields_list->currentRow();
    if (current < 0 || row < 0) return;
    const auto name = prompts().text_input(this, QStringLiteral("이름 변경"), QStringLiteral("항목 이름"),
                                           fields_list->item(row)->text());
    if (!name) return;
    const QString n = name->trimmed();
    if (n.isEmpty() || !_field_name_free(n, row)) return;
    fields_list->item(row)->setText(n);
    _store_current();
}

void TemplateDialog::move_field(int delta)
{
    const int row = fields_list->currentRow();
    const int to = row + delta;
    // The target is checked before the item is taken out, so no item is left without a place. With
    // three fields, row 2 and delta 1 give 3, and nothing moves.
    if (current < 0 || row < 0 || to < 0 || to >= fields_list->count()) return;
    // takeItem hands the item to the caller and insertItem gives it back to the list. Moving A
    // down in A, B, C leaves B, C, and inserting at 1 gives B, A, C.
    QListWidgetItem *it = fields_list->takeItem(row);
    fields_list->insertItem(to, it);
    // The selection follows the moved item, so pressing the button again carries the same one
    // further.
    fields_list->setCurrentRow(to);
    _store_current();
}

void TemplateDialog::remove_field()
{
    const int row = fields_list->currentRow();
    if (current < 0 || row < 0) return;
    // takeItem releases the item from the list's ownership, so it has to be deleted here.
    delete fields_list->takeItem(row);
    _store_current();
}

// ---- save and close

bool TemplateDialog::_save_all()
{
    // Picks up text typed since the last selection change; without it the category on show would
    // be saved in its older state.
    _store_current();
    QStringList repeated;
    QSet<QString> seen;
    // Names are compared in the working copy before the transaction opens. Each repeated one is
    // listed once: A, A, A, B, B gives "A, B".
    for (const QVariantMap &t : std::as_const(items)) {
        const QString name = t.value("name").toString();
        if (seen.contains(name) && !repeated.contains(name)) repeated << name;
        seen.insert(name);
    }
    if (!repeated.isEmpty()) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("이름 중복"),
                         QStringLiteral("분류 이름이 중복됩니다: ") + repeated.join(QStringLiteral(", ")));
        return false;
    }
    try {
        Transaction tr(m_db);
        // Deletions go first, so that a name they free can be taken by a category saved below.
        for (qint64 id : std::as_const(deleted)) m_db.delete_template(id);
        // Names may be exchanged or handed on within one save: every stored category
        // whose name changes first moves to a name nobody uses, so the unique rule
        // never sees one name twice.
        QMap<qint64, QString> storedNames;
        for (const QVariantMap &t : m_db.templates())
            storedNames.insert(t.value("id").toLongLong(), t.value("name").toString());
        for (const QVariantMap &t : std::as_const(items)) {
            const qint64 id = t.value("id").toLongLong();
            // A category without an id holds no name in the store yet, and an unchanged name needs
            // no parking. When A (id 1) and B (id 2) swap names, both are parked first; otherwise
            // writing "B" for id 1 would meet the "B" still held by id 2.
            if (!id || storedNames.value(id) == t.value("name").toString()) continue;
            QVariantMap parked = t;
            parked["name"] = QStringLiteral("\x01") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            m_db.save_template(parked);
        }
        // items still hold the real names, since the parking changed copies, so this pass replaces
        // each parked name with the wanted one.
        for (const QVariantMap &t : std::as_const(items)) m_db.save_template(t);
        // Last step of the block: an exception from any call above skips the commit and leads to
        // the notice.
        tr.commit();
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("분류 저장"),
                         QStringLiteral("분류를 저장하지 못했습니다. 아무것도 바뀌지 않았습니다.\n") + error_text(e));
        return false;
    }
    return true;
}

// Looks at items and not at the widgets, so the form has to be stored first, as reject does.
// Adding a category and deleting it again counts as no change: items match the snapshot and no id
// was collected.
bool TemplateDialog::has_changes() const { return !deleted.isEmpty() || items != m_snapshot; }

// The cancel button comes here, and so do Escape and the window's close button, which QDialog
// routes to reject.
void TemplateDialog::reject()
{
    _store_current();
    if (has_changes()) {
        const auto answer =
            prompts().ask(this, QMessageBox::Question, QStringLiteral("저장하지 않은 변경 사항"),
                          QStringLiteral("분류 관리에서 바꾼 내용이 있습니다.\n저장하시겠습니까?"),
                          QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Save) {
            if (_save_all()) accept();
            return;
        }
        // Discard alone goes on to close; any other answer left at this point keeps the dialog
        // open with its edits.
        if (answer != QMessageBox::Discard) return;
    }
    QDialog::reject();
}
