/*
 * Builds the form for one event from a QVariantMap, refreshes a conflict note while the user
 * edits, and hands the outcome back through the public `ev` and `deleted` members. A change of
 * day, start, end or all-day runs _update(), which passes the unsaved state from collect() to the
 * conflict callback. Saving checks that same state and only then replaces `ev`, while deleting
 * leaves `ev` as it was and sets the flag. Both end in accept(), so a caller has to look at
 * `deleted` before it uses `ev`. Nothing is written to the database here.
 */
#include "ui/schedule/event_dialog.h"
#include "ui/common/plain_label.h"
#include "ui/common/korean_calendar.h"
#include "base/schedule/event_model.h"
#include "base/core/clock.h"
#include "ui/common/line_fill.h"
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using namespace schedule;

namespace {

QLabel *hint(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName("CardHint");
    return l;
}

// Half hours from `first` to `last`. A stored time that is not on a half hour gets
// an entry of its own, so editing only the title keeps it.
void fill_hours(QComboBox *box, double first, double last, const QVariant &value, double fallback)
{
    // A missing or null value takes the fallback. A stored 0 is midnight and counts as a value.
    const double want = value.isValid() && !value.isNull() ? value.toDouble() : fallback;
    bool listed = false;
    for (double h = first; h <= last + 1e-9; h += 0.5) {
        // An odd time goes in just before the first larger half hour, which keeps the list
        // ascending: 9.25 lands between 9 and 9.5. The 1e-9 margin keeps a rounding error from
        // adding a second entry for a listed time.
        if (!listed && want < h - 1e-9) {
            box->addItem(fmt(want), want);
            listed = true;
        }
        box->addItem(fmt(h), h);
        if (std::abs(h - want) < 1e-9) listed = true;
    }
    // A time past `last` is still unlisted after the loop and becomes the final entry.
    if (!listed) box->addItem(fmt(want), want);
    for (int i = 0; i < box->count(); ++i) {
        if (std::abs(box->itemData(i).toDouble() - want) < 1e-9) {
            box->setCurrentIndex(i);
            return;
        }
    }
    box->setCurrentIndex(0);
}

// Leaves the selection alone when no entry matches, so asking for 10.25 in a list of plain half
// hours changes nothing.
void select_hour(QComboBox *box, double h)
{
    for (int i = 0; i < box->count(); ++i) {
        if (std::abs(box->itemData(i).toDouble() - h) < 1e-9) {
            box->setCurrentIndex(i);
            return;
        }
    }
}

}  // namespace

EventDialog::EventDialog(const QVariantMap &event, bool is_new, Conflicts conflicts, QWidget *parent,
                         const QStringList &places)
    : QDialog(parent), ev(event), m_conflicts(std::move(conflicts))
{
    const QString heading = is_new ? QStringLiteral("새 일정") : QStringLiteral("일정 편집");
    setWindowTitle(heading);
    setFixedWidth(500);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 18, 20, 18);
    lay->setSpacing(10);
    // Holds the dialog at its layout's size hint, so its height follows when the conflict note or
    // the error is shown or hidden.
    lay->setSizeConstraint(QLayout::SetFixedSize);

    auto *section = new QLabel(heading, this);
    section->setObjectName("SchedSection");
    lay->addWidget(section);

    title_edit = line_fill::make(ev.value("title").toString(), this);
    title_edit->setObjectName("EventTitle");
    title_edit->setPlaceholderText(QStringLiteral("제목"));
    lay->addWidget(title_edit);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->addWidget(hint(QStringLiteral("날짜"), this), 0, 0);
    grid->addWidget(hint(QStringLiteral("시작"), this), 0, 1);
    grid->addWidget(hint(QStringLiteral("종료"), this), 0, 2);
    date_edit = new QDateEdit(this);
    date_edit->setCalendarPopup(true);
    korean_date_edit(date_edit);
    date_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd (ddd)"));
    const QDate d = pk(ev.value("date").toString());
    date_edit->setDate(d.isValid() ? d : clock_::today());
    start_box = new QComboBox(this);
    fill_hours(start_box, 0, 23.5, ev.value("start"), 9);
    end_box = new QComboBox(this);
    // Runs from 0.5 to 24 against 0 to 23.5 for the start, so each half-hour start has a later end
    // to pair with.
    fill_hours(end_box, 0.5, 24, ev.value("end"), 10);
    grid->addWidget(date_edit, 1, 0);
    grid->addWidget(start_box, 1, 1);
    grid->addWidget(end_box, 1, 2);
    grid->setColumnStretch(0, 13);
    grid->setColumnStretch(1, 10);
    grid->setColumnStretch(2, 10);
    lay->addLayout(grid);
    // Remembers which start the current end belongs to. _start_changed() needs it for the
    // duration, as the box then already holds the new start.
    m_prevStart = start_box->currentData().toDouble();

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    all_day = new QCheckBox(QStringLiteral("종일"), this);
    all_day->setChecked(ev.value("all_day").toBool());
    row->addWidget(all_day);
    row->addSpacing(10);
    kinds = new QButtonGroup(this);
    kinds->setExclusive(true);
    const QString kind = ev.value("kind").toString().isEmpty() ? QStringLiteral("work") : ev.value("kind").toString();
    // Indexed by the position in KINDS, so a kind added there needs an entry here too.
    static const char *pos[] = {"first", "mid", "last"};
    for (int i = 0; i < KINDS.size(); ++i) {
        auto *b = new QPushButton(KINDS[i].second, this);
        b->setObjectName("SegBtn");
        b->setProperty("seg", pos[i]);
        // collect() reads the kind back from this property, so the visible label can change
        // without touching stored values.
        b->setProperty("key", KINDS[i].first);
        b->setCheckable(true);
        b->setChecked(KINDS[i].first == kind);
        kinds->addButton(b, i);
        row->addWidget(b);
    }
    row->addSpacing(10);
    rep_box = new QComboBox(this);
    for (const Pair &r : REP) rep_box->addItem(r.second, r.first);
    const int ri = rep_box->findData(ev.value("rep").toString());
    // findData() gives -1 for an unknown or missing repetition, which then shows as the first
    // entry of REP.
    rep_box->setCurrentIndex(ri < 0 ? 0 : ri);
    row->addWidget(rep_box, 1);
    lay->addLayout(row);

    lay->addWidget(hint(QStringLiteral("장소"), this));
    place_edit = line_fill::make(ev.value("place").toString(), this);
    place_edit->setPlaceholderText(QStringLiteral("선택 사항 · 아이템창 '장소'에 등록한 곳은 입력하면 추천"));
    if (!places.isEmpty()) {
        auto *c = new QCompleter(places, place_edit);
        // Suggestions match anywhere in a place name and in either case. They do not restrict the
        // field: text that matches no place is kept.
        c->setCaseSensitivity(Qt::CaseInsensitive);
        c->setFilterMode(Qt::MatchContains);
        place_edit->setCompleter(c);
    }
    lay->addWidget(place_edit);

    note = plain_label({}, "ConflictNote", this, true);  // names other events' titles
    lay->addWidget(note);
    error = new QLabel(this);
    error->setObjectName("ErrNote");
    error->setWordWrap(true);
    error->hide();
    lay->addWidget(error);

    auto *buttons = new QHBoxLayout;
    if (!is_new) {
        // Stays null for a new event, so code using delete_btn has to check it.
        delete_btn = new QPushButton(QStringLiteral("삭제"), this);
        delete_btn->setObjectName("Danger");
        connect(delete_btn, &QPushButton::clicked, this, &EventDialog::remove);
        buttons->addWidget(delete_btn);
    }
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("취소"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    save_btn = new QPushButton(QStringLiteral("저장"), this);
    save_btn->setObjectName("Primary");
    // A focused button acts on Enter; elsewhere Enter is "저장".
    save_btn->setDefault(true);
    connect(save_btn, &QPushButton::clicked, this, &EventDialog::save);
    buttons->addWidget(cancel);
    buttons->addWidget(save_btn);
    lay->addLayout(buttons);

    // Connected after the widgets have their first values, so filling them triggers neither slot.
    // The _update() call below makes the first pass.
    connect(start_box, &QComboBox::currentIndexChanged, this, &EventDialog::_start_changed);
    connect(end_box, &QComboBox::currentIndexChanged, this, &EventDialog::_update);
    connect(date_edit, &QDateEdit::dateChanged, this, &EventDialog::_update);
    connect(all_day, &QCheckBox::toggled, this, &EventDialog::_update);

    _update();
    title_edit->setFocus();
}

// Moves the end along with the start to keep the duration: with 9 to 10, picking 14 gives 14 to
// 15. The end stops at 24, so 22 to 24 moved to 23.5 shrinks to half an hour, and the next move
// keeps that shorter length.
void EventDialog::_start_changed()
{
    const double start = start_box->currentData().toDouble();
    // An end at or before the old start counts as half an hour, so the proposed end is later than
    // the start.
    const double duration = std::max(0.5, end_box->currentData().toDouble() - m_prevStart);
    {
        // Without the blocker the end box would run _update() too, and one change would look up
        // conflicts twice.
        const QSignalBlocker block(end_box);
        select_hour(end_box, std::min(24.0, start + duration));
    }
    m_prevStart = start;
    _update();
}

void EventDialog::_update()
{
    const bool timed = !all_day->isChecked();
    start_box->setEnabled(timed);
    end_box->setEnabled(timed);
    // The message came from an earlier save attempt and may no longer fit the changed input.
    error->hide();
    const QList<QVariantMap> hits = m_conflicts ? m_conflicts(collect()) : QList<QVariantMap>{};
    if (hits.isEmpty()) {
        note->clear();
        note->hide();
        return;
    }
    QStringList parts;
    for (const QVariantMap &e : hits)
        parts << "'" + e.value("title").toString() + "' (" + fmt(e.value("start").toDouble()) + QChar(0x2013)
                     + fmt(e.value("end").toDouble()) + ")";
    note->setText(QStringLiteral("이 시간에 ") + parts.join(", ") + QStringLiteral(" 일정이 있습니다."));
    note->show();
}

QVariantMap EventDialog::collect() const
{
    // Starting from `ev` carries along keys that have no field in the form, such as the id, which
    // the conflict lookup needs to leave out the event itself.
    QVariantMap out = ev;
    out.insert("title", title_edit->text().trimmed());
    out.insert("date", date_edit->date().toString("yyyy-MM-dd"));
    out.insert("start", start_box->currentData().toDouble());
    out.insert("end", end_box->currentData().toDouble());
    out.insert("all_day", all_day->isChecked());
    QAbstractButton *k = kinds->checkedButton();
    out.insert("kind", k ? k->property("key").toString() : QStringLiteral("work"));
    out.insert("rep", rep_box->currentData().toString());
    out.insert("place", place_edit->text().trimmed());
    return out;
}

void EventDialog::_fail(const QString &text, QWidget *focus)
{
    error->setText(text);
    error->show();
    if (focus) focus->setFocus();
}

void EventDialog::save()
{
    const QVariantMap e = collect();
    if (e.value("title").toString().isEmpty()) return _fail(QStringLiteral("제목을 입력하세요."), title_edit);
    // An all-day event skips this check and keeps whatever hours the disabled boxes hold.
    if (!e.value("all_day").toBool() && e.value("end").toDouble() <= e.value("start").toDouble())
        return _fail(QStringLiteral("종료 시간은 시작 시간보다 늦어야 합니다."));
    // Assigned only after both checks, so a cancelled dialog or a refused save leaves the caller's
    // map unchanged.
    ev = e;
    accept();
}

// Does no validation, so an event can be deleted while its title field is empty.
void EventDialog::remove()
{
    deleted = true;
    accept();
}
