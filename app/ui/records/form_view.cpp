/*
 * Builds the record form as a scrollable sheet of paper and carries record maps into and out of
 * its widgets. load() and refill() both run fill(), which raises m_loading so that setting widgets
 * is not taken for typing; collect() goes the other way and lays the widgets' values over the map
 * last loaded. Extra fields depend on the category: their values live in m_store while their
 * editors come and go, so editor text has to be stashed before a rebuild. Drops and apply_values()
 * take a collect() snapshot first and pass it to record_external(), from which undo_external() can
 * restore it.
 */
#include "ui/records/form_view.h"
#include "base/records/record_doc.h"
#include "ui/common/plain_label.h"
#include "ui/common/restyle.h"
#include "ui/common/elided_combo.h"
#include "ui/common/line_fill.h"
#include "ui/theme/theme.h"
#include "base/core/clock.h"
#include "base/core/defaults.h"

#include <algorithm>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

using namespace form_cells;

namespace {

// A missing key, an invalid value and a null all read as an empty string.
QString str(const QVariantMap &m, const QString &key)
{
    const QVariant v = m.value(key);
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// Brings ids to one type, so that 7 and "7" compare equal. A null or a value that is no number
// becomes an invalid variant, which the callers read as "no category".
QVariant norm_id(const QVariant &v)
{
    if (!v.isValid() || v.isNull()) return {};
    bool ok = false;
    const qint64 id = v.toLongLong(&ok);
    return ok ? QVariant::fromValue<qint64>(id) : QVariant();
}

bool blank(const QString &s) { return s.trimmed().isEmpty(); }

// Unlike trimmed(), this leaves leading spaces alone, so add_line() does not strip the indent of a
// field's first line.
QString rstrip(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    return s.left(n);
}

QString value_text(const QVariant &v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

// A category's `hints` or `extra_fields` may come as a value or as stored JSON text.
QVariant maybe_json(const QVariant &v)
{
    // Text and bytes are parsed as JSON, blank text counts as no value, and other types pass
    // through unchanged.
    if (v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::QByteArray) {
        const QByteArray t = v.metaType().id() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
        if (t.trimmed().isEmpty()) return {};
        return json::to_variant(json::parse_or(t, ojson()));
    }
    return v;
}

// Keeps the given order, drops blank names and takes a repeated name once: ["A", "", "B", "A"]
// gives A, B. Names are compared untrimmed.
QStringList name_list(const QVariant &raw)
{
    QStringList out;
    const QVariant v = maybe_json(raw);
    const QVariantList l = v.toList();
    for (const QVariant &e : l) {
        const QString n = value_text(e);
        if (!n.trimmed().isEmpty() && !out.contains(n)) out << n;
    }
    // A lone string gives an empty toList(), but toStringList() makes a list of one name from it.
    if (l.isEmpty())
        for (const QString &n : v.toStringList())
            if (!n.trimmed().isEmpty() && !out.contains(n)) out << n;
    return out;
}

const QString NO_TEMPLATE_DESC = QStringLiteral("육하원칙(누가·무엇을·언제·어디서·왜·어떻게·얼마나)에 따른 기록");

}  // namespace

FormView::FormView(QWidget *parent) : QScrollArea(parent)
{
    setObjectName("PaperScroll");
    // The paper is no stop of its own: Tab goes from field to field, and the view
    // follows the focus.
    setFocusPolicy(Qt::ClickFocus);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);

    m_bg = new DropArea;
    m_bg->setObjectName("PaperBg");
    // The drop area supplies the key; with an empty one, drop_entity() takes the target from the
    // payload.
    m_bg->on_drop = [this](const QVariantMap &p, const QString &key) { drop_entity(p, key); };
    auto *bg_lay = new QVBoxLayout(m_bg);
    bg_lay->setContentsMargins(18, 20, 18, 20);
    bg_lay->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_paper = new QFrame;
    m_paper->setObjectName("Paper");
    m_paper->setMaximumWidth(920);
    row->addStretch(1);
    // Stretch 100 against 1 on either side gives the paper nearly all the width until it reaches
    // its maximum of 920; past that the side stretches share the rest and keep it centred.
    row->addWidget(m_paper, 100);
    row->addStretch(1);
    bg_lay->addLayout(row);
    bg_lay->addStretch(1);

    auto *pl = new QVBoxLayout(m_paper);
    pl->setContentsMargins(32, 30, 32, 30);
    pl->setSpacing(0);

    auto *top = new QHBoxLayout;
    m_chip = plain_label({});
    m_chip->hide();
    m_docNo = plain_label(QStringLiteral("문서번호  (신규)"));
    m_docNo->setObjectName("DocSub");
    top->addWidget(m_chip);
    top->addStretch(1);
    top->addWidget(m_docNo);
    pl->addLayout(top);
    pl->addSpacing(10);
    m_docTitle = plain_label(record_doc::title());
    m_docTitle->setObjectName("DocTitle");
    m_docTitle->setAlignment(Qt::AlignCenter);
    m_docTitle->setWordWrap(true);  // a long category name wraps instead of widening the paper
    pl->addWidget(m_docTitle);
    m_docDesc = plain_label({});
    m_docDesc->setObjectName("DocSub");
    m_docDesc->setAlignment(Qt::AlignCenter);
    m_docDesc->setWordWrap(true);
    pl->addWidget(m_docDesc);
    pl->addSpacing(22);

    auto *frame = new QFrame;
    frame->setObjectName("FormFrame");
    auto *fl = new QVBoxLayout(frame);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(0);

    // Main grid.
    auto [main_w, g] = grid();
    // Columns 0, 2 and 4 hold labels; 1, 3 and 5 hold values and share the spare width. Rows 0 to
    // 2 are the general fields, row 3 is the section heading, and the 5W2H fields follow from row
    // 4.
    for (int c : {1, 3, 5}) g->setColumnStretch(c, 1);

    m_title = new DropLineEdit;
    m_title->setPlaceholderText(QStringLiteral("기록 제목을 입력하세요  (퀘스트를 끌어다 놓아도 됩니다)"));
    m_title->setStyleSheet("font-size: 11.5pt; font-weight: 700;");
    m_title->on_entity = [this](const QVariantMap &p) { drop_entity(p, "title"); };
    QFrame *c = label_cell(QStringLiteral("제    목"));
    // A field's label cell and value cell are registered under the same key, so set_hint() lights
    // both together.
    register_cell(c, "title");
    g->addWidget(c, 0, 0);
    c = cell("ValueCell", m_title);
    register_cell(c, "title");
    g->addWidget(c, 0, 1, 1, 5);

    m_category = new ElidedComboBox;
    // The "none" entry must stay at index 0: set_templates() and fill() search from index 1 and
    // fall back to 0. Its invalid data makes current_template() return null.
    m_category->addItem(QStringLiteral("없음"), QVariant());
    m_status = new QComboBox;
    m_status->addItems(defaults::STATUSES);
    m_status->setCurrentText(defaults::DEFAULT_STATUS);
    m_priority = new QComboBox;
    m_priority->addItems(defaults::PRIORITIES);
    m_priority->setCurrentText(defaults::DEFAULT_PRIORITY);
    // The boxes ask for a few characters' width, not their longest entry: a long
    // category name would widen the whole paper.
    for (QComboBox *box : {m_category, m_status, m_priority}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(4);
    }
    g->addWidget(label_cell(QStringLiteral("분    류")), 1, 0);
    g->addWidget(cell("ValueCell", m_category), 1, 1);
    g->addWidget(label_cell(QStringLiteral("진행 상태")), 1, 2);
    g->addWidget(cell("ValueCell", m_status), 1, 3);
    g->addWidget(label_cell(QStringLiteral("우선순위")), 1, 4);
    g->addWidget(cell("ValueCell", m_priority), 1, 5);

    m_author = new QLineEdit;
    m_author->setPlaceholderText(QStringLiteral("작성자"));
    m_tags = new DropLineEdit;
    m_tags->setPlaceholderText(QStringLiteral("쉼표로 구분 (예: 2026, 계약, 검토필요)"));
    m_tags->on_entity = [this](const QVariantMap &p) { drop_entity(p, "tags"); };
    g->addWidget(label_cell(QStringLiteral("작 성 자")), 2, 0);
    g->addWidget(cell("ValueCell", m_author), 2, 1);
    c = label_cell(QStringLiteral("태    그"));
    register_cell(c, "tags");
    g->addWidget(c, 2, 2);
    c = cell("ValueCell", m_tags);
    register_cell(c, "tags");
    g->addWidget(c, 2, 3, 1, 3);

    g->addWidget(section_cell(QStringLiteral("육하원칙  ·  5W2H")), 3, 0, 1, 6);

    int r = 4;
    for (const auto &f : defaults::FIELDS_5W2H()) {
        auto *ed = new AutoTextEdit(58);
        // Copied because the lambda below is called long after the loop variable is gone.
        const QString key = f.key;
        ed->on_entity = [this, key](const QVariantMap &p) { drop_entity(p, key); };
        m_fields.insert(key, ed);
        c = w_label_cell(f.ko, f.en);
        register_cell(c, key);
        g->addWidget(c, r, 0);
        c = cell("ValueCell", ed);
        register_cell(c, key);
        g->addWidget(c, r, 1, 1, 5);
        ++r;
    }
    fl->addWidget(main_w);

    // A fixed place between the main grid and the notes. rebuild_extra() empties and refills this
    // layout without touching the cells around it.
    m_extraHost = new QWidget;
    m_extraLay = new QVBoxLayout(m_extraHost);
    m_extraLay->setContentsMargins(0, 0, 0, 0);
    m_extraLay->setSpacing(0);
    fl->addWidget(m_extraHost);

    auto [notes_w, ng] = grid();
    ng->setColumnStretch(1, 1);
    m_notes = new AutoTextEdit(84);
    m_notes->setPlaceholderText(QStringLiteral("비고, 특약사항, 후속 조치 등을 자유롭게 기록하세요"));
    m_notes->on_entity = [this](const QVariantMap &p) { drop_entity(p, "notes"); };
    c = label_cell(QStringLiteral("비고 /\n특약사항"));
    register_cell(c, "notes");
    ng->addWidget(c, 0, 0);
    c = cell("ValueCell", m_notes);
    register_cell(c, "notes");
    ng->addWidget(c, 0, 1);
    fl->addWidget(notes_w);

    pl->addWidget(frame);
    pl->addSpacing(26);
    QLabel *closing = plain_label(QStringLiteral("위 내용을 5W2H(육하원칙) 기준에 따라 작성하고 기록으로 보관함."));
    closing->setAlignment(Qt::AlignCenter);
    closing->setWordWrap(true);
    pl->addWidget(closing);
    pl->addSpacing(16);
    m_date = plain_label({});
    m_date->setObjectName("DateLine");
    m_date->setAlignment(Qt::AlignCenter);
    pl->addWidget(m_date);
    pl->addSpacing(16);
    auto *sign_row = new QHBoxLayout;
    sign_row->addStretch(1);
    m_sign = plain_label({});
    m_sign->setStyleSheet("font-size: 10.5pt;");
    sign_row->addWidget(m_sign);
    pl->addLayout(sign_row);
    pl->addSpacing(8);
    m_stamp = plain_label({});
    m_stamp->setObjectName("Stamp");
    m_stamp->setAlignment(Qt::AlignRight);
    pl->addWidget(m_stamp);

    setWidget(m_bg);
    renew_signature();

    // Connected only after the boxes have their default entries, so building the form does not
    // mark it dirty.
    connect(m_title, &QLineEdit::textChanged, this, &FormView::on_edit);
    // The signature line follows the author even while a record is loading; on_edit() alone checks
    // m_loading.
    connect(m_author, &QLineEdit::textChanged, this, [this] {
        renew_signature();
        on_edit();
    });
    connect(m_tags, &QLineEdit::textChanged, this, &FormView::on_edit);
    for (AutoTextEdit *ed : std::as_const(m_fields)) connect(ed, &QTextEdit::textChanged, this, &FormView::on_edit);
    connect(m_notes, &QTextEdit::textChanged, this, &FormView::on_edit);
    connect(m_status, &QComboBox::currentIndexChanged, this, &FormView::on_edit);
    connect(m_priority, &QComboBox::currentIndexChanged, this, &FormView::on_edit);
    connect(m_category, &QComboBox::currentIndexChanged, this, &FormView::on_category_changed);
    set_tab_order();
}

void FormView::set_dirty(bool on)
{
    // dirtyChanged tells of a change of state, not of each edit: three letters typed into a clean
    // form emit changed three times and dirtyChanged once.
    if (m_dirty == on) return;
    m_dirty = on;
    emit dirtyChanged(on);
}

void FormView::on_edit()
{
    // Widgets also emit their change signals when fill() sets them, and a record just loaded must
    // not count as edited.
    if (m_loading) return;
    set_dirty(true);
    emit changed();
}

void FormView::on_category_changed()
{
    // The combo box already shows the new category, but the editors still belong to the old one,
    // so their text is saved before apply_category() replaces them. During a load m_store already
    // holds the new record, and stashing would write the old texts over it.
    if (!m_loading) stash_extra();
    apply_category();
    if (!m_loading) {
        set_dirty(true);
        emit changed();
    }
}

// The pointer leads into m_templates and holds only until set_templates() replaces that list. Null
// means that no category is chosen or that its id is not in the list.
const QVariantMap *FormView::current_template() const
{
    const QVariant id = norm_id(m_category->currentData());
    if (!id.isValid()) return nullptr;
    for (const QVariantMap &t : m_templates)
        if (norm_id(t.value("id")) == id) return &t;
    return nullptr;
}

// Brings title, description, chip, hints and extra cells in line with the chosen category. The
// extra editors get their text from m_store, so a caller must have stashed or loaded the values
// before.
void FormView::apply_category(bool keep)
{
    const QVariantMap *t = current_template();
    QVariantMap hints;
    QStringList names;
    if (t) {
        const QString name = str(*t, "name");
        m_docTitle->setText(record_doc::title(name, record_doc::Spacing::Form));
        m_docDesc->setText(str(*t, "description"));
        m_chip->setText("  " + name + "  ");
        const QColor col(defaults::category_color(str(*t, "color")));
        const QString fg = theme::text_on(col);
        // A style sheet is parsed and polished again on every set: only a new colour sets it.
        const QString chipStyle = "background:" + col.name(QColor::HexRgb) + "; color:" + fg
                                  + "; border-radius:3px; padding:3px 6px; font-weight:700; font-size:9pt;";
        if (m_chip->styleSheet() != chipStyle) m_chip->setStyleSheet(chipStyle);
        m_chip->show();
        // Without hints from the category the map is empty, and each field below falls back to its
        // default hint, then to no placeholder.
        hints = maybe_json(t->value("hints")).toMap();
        names = name_list(t->value("extra_fields"));
    } else {
        m_docTitle->setText(record_doc::title({}, record_doc::Spacing::Form));
        m_docDesc->setText(NO_TEMPLATE_DESC);
        m_chip->hide();
    }
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        QString h = value_text(hints.value(it.key()));
        if (h.isEmpty()) h = defaults::default_hint(it.key());
        it.value()->setPlaceholderText(h.isEmpty() ? QString() : QStringLiteral("예) ") + h);
    }
    // The cells stay only for the same names under the same two sections.
    const bool same =
        names == m_currentExtra && extra_layout(names) == extra_display_names()
        && std::all_of(m_extraEditors.begin(), m_extraEditors.end(), [](const auto &p) { return p.second; });
    // Equal names alone are not enough. With the field A and a stored value for B, the layout is
    // A, B; if the editors shown are only A, the cells must be rebuilt for B to appear.
    if (same) {
        // The same cells stay; with `keep` also their focus and cursor, only a changed
        // value being set.
        for (const auto &[name, ed] : std::as_const(m_extraEditors))
            if (!keep || ed->text() != store_get(name)) line_fill::set(ed, store_get(name));
        return;
    }
    rebuild_extra(names);
}

// The category's own names come first, in order, then stored names from elsewhere that still have
// text. Names A, B with B="1", C="2" and a blank D in the store give A, B, C. rebuild_extra()
// relies on this order to cut off the second part.
QStringList FormView::extra_layout(const QStringList &names) const
{
    QStringList out = names;
    for (const auto &p : std::as_const(m_store))
        if (!names.contains(p.first) && !blank(p.second)) out << p.first;
    return out;
}

// Drops the old editors without reading them: text that is not yet in m_store is lost here, so
// stash_extra() has to come first.
void FormView::rebuild_extra(const QStringList &names)
{
    while (QLayoutItem *item = m_extraLay->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater() acts only when control is back in the event loop; until then hide()
            // keeps the old cells from showing. Deleting the layout item does not delete its
            // widget, so both are handled.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old cells still exist until their deferred deletion, so their guarded pointers are not
    // null yet. Without removing them by key, cells_of() and set_hint() would go on finding them
    // beside the new ones.
    m_cells.erase(std::remove_if(m_cells.begin(), m_cells.end(),
                                 [](const auto &p) { return p.second.startsWith("extra:") || !p.first; }),
                  m_cells.end());
    m_extraEditors.clear();
    m_currentExtra = names;

    // What follows the category's own names in the layout: filled values that this category has no
    // field for.
    const QStringList previous = extra_layout(names).mid(names.size());

    if (!names.isEmpty() || !previous.isEmpty()) {
        auto [w, g] = grid();
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
        int row = 0;
        // The second group keeps texts from another category in sight instead of dropping them.
        // Its heading tells the user that emptying such a field and saving removes it, which
        // collect() carries out by leaving out blank ones.
        const QList<QPair<QString, QStringList>> groups = {
            {QStringLiteral("세 부 항 목"), names},
            {QStringLiteral("이전 분류 항목  —  비우고 저장하면 삭제됩니다"), previous},
        };
        for (const auto &[title, list] : groups) {
            if (list.isEmpty()) continue;
            g->addWidget(section_cell(title), row, 0, 1, 4);
            int last = row;
            for (int i = 0; i < list.size(); ++i) {
                const QString name = list.at(i);
                const QString key = "extra:" + name;
                auto *ed = new DropLineEdit;
                // Filled before textChanged is connected, so giving an editor its stored text is
                // not reported as an edit.
                line_fill::set(ed, store_get(name));
                ed->on_entity = [this, key](const QVariantMap &p) { drop_entity(p, key); };
                connect(ed, &QLineEdit::textChanged, this, &FormView::on_edit);
                m_extraEditors.append({name, ed});
                // Two fields share a row. With three names and the heading in row 0, the first two
                // go to row 1 at columns 0 and 2, and the third to row 2, where its value spans
                // columns 1 to 3 because nothing stands beside it.
                const int r = row + 1 + i / 2;
                const int col = 2 * (i % 2);
                const bool span = (i == list.size() - 1) && (list.size() % 2 == 1);
                QFrame *lc = label_cell(name);
                register_cell(lc, key);
                g->addWidget(lc, r, col);
                QFrame *vc = cell("ValueCell", ed);
                register_cell(vc, key);
                g->addWidget(vc, r, col + 1, 1, span ? 3 : 1);
                last = r;
            }
            // The next group's heading goes right below the last row used.
            row = last + 1;
        }
        m_extraLay->addWidget(w);
    }
    // The new editors have to be linked into the tab chain between the 5W2H fields and the notes.
    set_tab_order();
}

// Typing does not reach m_store by itself; until this runs the store is behind the editors. It
// goes before the store is read for a record and before the editors are replaced.
void FormView::stash_extra()
{
    for (const auto &[name, ed] : std::as_const(m_extraEditors))
        if (ed) extra_put(m_store, name, ed->text());
}

void FormView::store_put(const QString &name, const QString &text) { extra_put(m_store, name, text); }
QString FormView::store_get(const QString &name) const { return extra_get(m_store, name); }

// Null when the name has no editor at present; its value may still be in m_store, which is why
// apply_values() and undo_external() treat that case apart.
QLineEdit *FormView::extra_edit(const QString &name) const
{
    for (const auto &[n, ed] : m_extraEditors)
        if (n == name) return ed.data();
    return nullptr;
}

// In display order, since apply_category() compares this list with extra_layout() and a different
// order counts as a different layout.
QStringList FormView::extra_display_names() const
{
    QStringList out;
    for (const auto &p : m_extraEditors) out << p.first;
    return out;
}

// Links each widget to the next, so the whole chain is laid again whenever the extra editors
// change.
void FormView::set_tab_order()
{
    QList<QWidget *> chain = {m_title, m_category, m_status, m_priority, m_author, m_tags};
    for (const auto &f : defaults::FIELDS_5W2H()) chain << m_fields.value(f.key);
    for (const auto &p : std::as_const(m_extraEditors))
        if (p.second) chain << p.second.data();
    chain << m_notes;
    for (int i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain.at(i), chain.at(i + 1));
}

void FormView::renew_signature()
{
    const QString a = m_author->text().trimmed();
    m_sign->setText(QStringLiteral("작성자 :  ") + (a.isEmpty() ? QStringLiteral("(서명)") : a)
                    + QStringLiteral("   (인)"));
}

void FormView::register_cell(QFrame *c, const QString &key)
{
    // The properties sit on the widget itself, where code that holds only the cell can read its
    // key and a style sheet can select by its hint state.
    c->setProperty("field_key", key);
    c->setProperty("hint", false);
    m_cells.append({c, key});
}

QList<QFrame *> FormView::cells_of(const QString &key) const
{
    QList<QFrame *> out;
    for (const auto &[c, k] : m_cells)
        if (c && k == key) out << c.data();
    return out;
}

void FormView::set_hint(const QString &key, bool on)
{
    for (const auto &[c, k] : std::as_const(m_cells)) {
        // Cells already in the wanted state are skipped, which spares them a needless repolish.
        if (!c || k != key || c->property("hint").toBool() == on) continue;
        c->setProperty("hint", on);
        // Qt does not look at a style sheet's property selectors again when a property changes, so
        // the new hint would not show without this.
        repolish(c);
    }
}

// Lights the cells of one key and puts out those of the others; an empty key puts out all of them.
void FormView::set_drop_hint(const QString &key)
{
    QStringList keys;
    for (const auto &p : std::as_const(m_cells))
        if (!keys.contains(p.second)) keys << p.second;
    for (const QString &k : keys) set_hint(k, !key.isEmpty() && k == key);
}

void FormView::flash(const QString &key)
{
    set_hint(key, true);
    // With this as context the timer's call is dropped if the view is destroyed first. The key is
    // looked up again when it fires, so cells rebuilt in the meantime do no harm.
    QTimer::singleShot(FLASH_MS, this, [this, key] { set_hint(key, false); });
}

void FormView::focus_title() { m_title->setFocus(Qt::OtherFocusReason); }

void FormView::set_templates(const QList<QVariantMap> &templates)
{
    // Text typed into extra fields since the last stash would go with the old editors.
    if (!m_loading) stash_extra();
    // Remembered by id, because the same category may stand at another index in the new list.
    const QVariant cur = norm_id(m_category->currentData());
    m_templates = templates;
    {
        // clear(), addItem() and setCurrentIndex() would each run on_category_changed() on a
        // half-filled list and mark the form dirty.
        QSignalBlocker block(m_category);
        m_category->clear();
        m_category->addItem(QStringLiteral("없음"), QVariant());
        for (const QVariantMap &t : m_templates) m_category->addItem(str(t, "name"), norm_id(t.value("id")));
        // If the category chosen before is not in the new list, the box falls back to the "none"
        // entry.
        int idx = 0;
        if (cur.isValid())
            for (int i = 1; i < m_category->count(); ++i)
                if (norm_id(m_category->itemData(i)) == cur) {
                    idx = i;
                    break;
                }
        m_category->setCurrentIndex(idx);
    }
    // The combo's signals were blocked, so the new name, colour, hints and fields are applied by
    // hand, even when the same category stays chosen.
    apply_category();
}

void FormView::load(const QVariantMap &record) { fill(record, false); }

void FormView::refill(const QVariantMap &record) { fill(record, true); }

// With keep, text that already matches is left alone along with the scroll position, so a record
// can be shown again while the user is working in it. Without it everything is set anew and the
// view goes to the top.
void FormView::fill(const QVariantMap &record, bool keep)
{
    m_loading = true;
    m_record = record;
    // Set before apply_category(), which takes the extra editors' text from m_store.
    m_store = extra_from_variant(record.value("extra"));

    const QVariant tid = norm_id(record.value("template_id"));
    int idx = 0;
    if (tid.isValid())
        for (int i = 1; i < m_category->count(); ++i)
            if (norm_id(m_category->itemData(i)) == tid) {
                idx = i;
                break;
            }
    // Another category brings other fields and hints, so keeping the editing state makes sense
    // only if the category stays the same.
    keep = keep && idx == m_category->currentIndex();
    {
        QSignalBlocker block(m_category);
        m_category->setCurrentIndex(idx);
    }
    // Called directly because the blocked combo does not report its change.
    apply_category(keep);

    // Title, author and tags are stored trimmed: "Title " typed before a save stays as
    // typed, so the next word does not lose its space.
    auto line = [keep](QLineEdit *edit, const QString &text) {
        if (!keep || edit->text().trimmed() != text) line_fill::set(edit, text);
    };
    line(m_title, str(record, "title"));
    line(m_author, str(record, "author"));
    line(m_tags, str(record, "tags"));
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        if (keep) it.value()->refill(str(record, it.key()));
        else it.value()->load_text(str(record, it.key()));
    }
    if (keep) m_notes->refill(str(record, "notes"));
    else m_notes->load_text(str(record, "notes"));
    QString st = str(record, "status");
    if (st.isEmpty()) st = defaults::DEFAULT_STATUS;
    if (int i = m_status->findText(st); i >= 0) m_status->setCurrentIndex(i);
    QString pr = str(record, "priority");
    if (pr.isEmpty()) pr = defaults::DEFAULT_PRIORITY;
    if (int i = m_priority->findText(pr); i >= 0) m_priority->setCurrentIndex(i);

    const QVariant id = record.value("id");
    if (id.isValid() && !id.isNull())
        m_docNo->setText(QStringLiteral("문서번호  ") + record_doc::number(id.toLongLong()));
    else m_docNo->setText(QStringLiteral("문서번호  (신규)"));

    // A record without a creation stamp shows the present time's date.
    QString created = str(record, "created_at");
    if (created.isEmpty()) created = clock_::stamp();
    // Only the first ten characters are read as the date: "2026-03-05 14:20" shows as 2026, 03 and
    // 05. A stamp that does not begin with a valid date is shown as it is.
    const QDate d = QDate::fromString(created.left(10), "yyyy-MM-dd");
    if (created.size() >= 10 && d.isValid())
        m_date->setText(QString("%1 년   %2 월   %3 일")
                            .arg(d.year(), 4, 10, QLatin1Char('0'))
                            .arg(d.month(), 2, 10, QLatin1Char('0'))
                            .arg(d.day(), 2, 10, QLatin1Char('0')));
    else m_date->setText(created);
    const QString updated = str(record, "updated_at");
    m_stamp->setText(updated.isEmpty()
                         ? QStringLiteral("저장되지 않은 새 기록")
                         : QStringLiteral("최초 작성 ") + created + QStringLiteral("   ·   최종 수정 ") + updated);
    renew_signature();

    m_loading = false;
    set_dirty(false);
    // The snapshots describe what the form showed before this fill; undoing to one of them now
    // would put those old values over the record just shown.
    m_history.clear();
    emit historyChanged(false);
    if (!keep) verticalScrollBar()->setValue(0);
}

// Not const, as it first brings m_store up to date. Apart from that it changes nothing in the
// form, so it also serves to take the snapshots for undo.
QVariantMap FormView::collect()
{
    stash_extra();
    ExtraList extra;
    // Fields of the current category stay even when blank; others stay only with text. If the
    // category has A, an empty A is kept, while a leftover B that the user emptied is gone from
    // the result.
    for (const auto &p : std::as_const(m_store))
        if (m_currentExtra.contains(p.first) || !blank(p.second)) extra.append(p);
    // Keys that have no widget here, such as the id and the stamps, pass through as they were
    // loaded.
    QVariantMap r = m_record;
    r.insert("template_id", norm_id(m_category->currentData()));
    r.insert("title", m_title->text().trimmed());
    r.insert("author", m_author->text().trimmed());
    r.insert("tags", m_tags->text().trimmed());
    r.insert("status", m_status->currentText());
    r.insert("priority", m_priority->currentText());
    // A text the user left alone goes back as stored (CR LF line ends included).
    r.insert("notes", m_notes->kept_text());
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) r.insert(it.key(), it.value()->kept_text());
    r.insert("extra", extra_to_variant(extra));
    return r;
}

// The snapshot must be a collect() result from before the change. If the form still gives an equal
// map, nothing is added and false is returned, so an undo step always stands for a difference.
// Past HISTORY_MAX the oldest snapshots go first.
bool FormView::record_external(const QVariantMap &snapshot)
{
    if (collect() == snapshot) return false;
    m_history.append(snapshot);
    while (m_history.size() > HISTORY_MAX) m_history.removeFirst();
    set_dirty(true);
    emit changed();
    emit historyChanged(true);
    return true;
}

void FormView::apply_values(const QVariantMap &values)
{
    // Taken before the first put(), so everything set below comes back in a single undo step.
    const QVariantMap snap = collect();
    // contains() tells an absent key from an empty value: an absent one leaves the field alone,
    // while an empty or null one clears it.
    if (values.contains("title")) put(m_title, value_text(values.value("title")));
    if (values.contains("tags")) put(m_tags, value_text(values.value("tags")));
    if (values.contains("notes")) put(m_notes, value_text(values.value("notes")));
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it)
        if (values.contains(it.key())) put(it.value(), value_text(values.value(it.key())));
    if (values.contains("extra")) {
        // A name without an editor goes straight to m_store, from where collect() still picks it
        // up if its text is not blank.
        for (const auto &[name, text] : extra_from_variant(values.value("extra"))) {
            if (QLineEdit *ed = extra_edit(name)) put(ed, text);
            else store_put(name, text);
        }
    }
    record_external(snap);
}

bool FormView::undo_external()
{
    if (m_history.isEmpty()) return false;
    // The newest snapshot goes first. Only texts that drops and apply_values() can write are
    // restored; category, status, priority and author stay as they are now.
    const QVariantMap snap = m_history.takeLast();
    put(m_title, str(snap, "title"));
    put(m_tags, str(snap, "tags"));
    put(m_notes, str(snap, "notes"));
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) put(it.value(), str(snap, it.key()));
    const ExtraList old = extra_from_variant(snap.value("extra"));
    for (const auto &[name, ed] : std::as_const(m_extraEditors))
        if (ed) put(ed.data(), extra_get(old, name));
    // Stored values without an editor are restored too. Their names are gathered first because
    // store_put() writes to the very list being walked.
    QStringList loose;
    for (const auto &p : std::as_const(m_store))
        if (!extra_edit(p.first)) loose << p.first;
    for (const QString &name : loose) store_put(name, extra_get(old, name));
    // An undo is itself a change against the record last loaded, so the form stays dirty even when
    // the history is empty again.
    set_dirty(true);
    emit changed();
    emit historyChanged(!m_history.isEmpty());
    return true;
}

void FormView::add_line(AutoTextEdit *field, const QString &text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty()) return;  // a blank text would only add an empty line
    const QString cur = field->toPlainText();
    // Lines are compared whole and trimmed, so dropping "Contract" twice adds it once, while a
    // line "Contract A" does not count as a match.
    for (const QString &line : cur.split('\n'))
        if (line.trimmed() == wanted) return;
    // Trailing blank lines go before the new line is joined: "a", two line breaks and then "b"
    // become "a" and "b" on neighbouring lines.
    put(field, blank(cur) ? text : rstrip(cur) + "\n" + text);
}

bool FormView::drop_entity(const QVariantMap &payload, const QString &key)
{
    const QVariantMap snap = collect();
    // Noted before target gets its fallback, because the quest step below has to know whether the
    // user aimed at a field. Without a key the payload's own target decides, and failing that
    // "what".
    const bool automatic = key.isEmpty();
    QString target = key;
    if (target.isEmpty()) target = str(payload, "target");
    if (target.isEmpty()) target = "what";
    const QString text = str(payload, "text");
    const QString name = str(payload, "name");

    if (target == "title") {
        put(m_title, name);
    } else if (target == "tags") {
        // The list is rebuilt from its trimmed, non-empty parts: "a,,b " with "c" dropped becomes
        // "a, b, c". A tag already there leaves the text untouched.
        QStringList parts;
        for (const QString &p : m_tags->text().split(','))
            if (!p.trimmed().isEmpty()) parts << p.trimmed();
        if (!blank(name) && !parts.contains(name)) put(m_tags, (parts << name).join(", "));
    } else if (target.startsWith("extra:")) {
        // Six is the length of the "extra:" prefix; the rest is the field's name.
        if (QLineEdit *ed = extra_edit(target.mid(6))) {
            const QString cur = ed->text().trimmed();
            // Text found anywhere in the value counts as present, so "Seoul, Busan" stays as it is
            // when "Busan" is dropped. An empty text is contained in every value and adds nothing.
            if (!cur.contains(text)) put(ed, cur.isEmpty() ? text : cur + ", " + text);
        }
    } else if (target == "notes") {
        add_line(m_notes, text);
    } else if (AutoTextEdit *f = m_fields.value(target)) {
        add_line(f, text);
    }
    // Runs even when the text was already there, so the user still sees which field took the drop.
    flash(target);

    // A quest dropped on no field in particular, or on "what", also supplies a title and a reason,
    // but only where these are blank. Dropped on another field, it fills that field alone.
    if (str(payload, "type") == "quest" && (automatic || target == "what")) {
        if (blank(m_title->text())) {
            put(m_title, name);
            flash("title");
        }
        const QString purpose = str(payload, "purpose");
        // This relies on defaults::FIELDS_5W2H() having a "why" entry, since the editor is used
        // without a null check.
        if (!purpose.isEmpty() && blank(m_fields.value("why")->toPlainText())) {
            put(m_fields.value("why"), purpose);
            flash("why");
        }
    }

    // One snapshot from the start covers the target, the title and "why", so a single undo takes
    // back the whole drop. entityDropped is emitted only if the form really differs.
    const bool changed_ = record_external(snap);
    if (changed_) emit entityDropped(payload);
    return changed_;
}

// The four sets of margins are repeated as sums in paper_min_width(); changing one here means
// changing it there.
void FormView::fit_margins()
{
    const bool narrow = viewport()->width() < NARROW_W;
    if (auto *l = m_bg->layout()) narrow ? l->setContentsMargins(6, 10, 6, 10) : l->setContentsMargins(18, 20, 18, 20);
    if (auto *l = m_paper->layout())
        narrow ? l->setContentsMargins(14, 18, 14, 18) : l->setContentsMargins(32, 30, 32, 30);
}

int FormView::paper_min_width() const
{
    // The margins in force now are taken off, so the result does not depend on whether the form is
    // narrow or wide at the moment.
    const QMargins pm = m_paper->layout()->contentsMargins();
    const int inner = m_paper->minimumSizeHint().width() - pm.left() - pm.right();
    // Below NARROW_W the narrow margins hold (paper 14 + 14, background 6 + 6).
    const int compact = inner + 28 + 12;
    // The wide margins add 64 for the paper and 36 for the background. An inner width of 300 needs
    // 340 with narrow margins, which is the answer if it lies below NARROW_W; otherwise the wide
    // margins apply and it needs 400.
    const int viewport = compact < NARROW_W ? compact : std::max(NARROW_W, inner + 64 + 36);
    // Turns the viewport's width into that of the whole view; the scroll bar is counted even while
    // it is hidden.
    return viewport + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
}

void FormView::resizeEvent(QResizeEvent *e)
{
    // The base class settles the contents and scroll bars first, as fit_margins() goes by the
    // viewport's width.
    QScrollArea::resizeEvent(e);
    fit_margins();
}

QString FormView::doc_number_text() const { return m_docNo->text(); }
QString FormView::date_line_text() const { return m_date->text(); }
QString FormView::stamp_text() const { return m_stamp->text(); }
QString FormView::signature_text() const { return m_sign->text(); }
QString FormView::doc_title_text() const { return m_docTitle->text(); }
