#include "ui/common/korean_calendar.h"
#include "ui/theme/theme.h"
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLocale>
#include <QSpinBox>
#include <QTextCharFormat>
#include <QToolButton>

namespace {

// Saturday as a weekday and Sunday in the schedule's red, readable on the day cells
// and on the weekday header alike.
void weekend_colours(QCalendarWidget *calendar)
{
    calendar->setWeekdayTextFormat(Qt::Saturday, QTextCharFormat());
    const QPalette pal = calendar->palette();
    QTextCharFormat sunday;
    sunday.setForeground(theme::readable(theme::c("danger"), {pal.color(QPalette::Base), pal.color(QPalette::AlternateBase)}, 4.5));
    calendar->setWeekdayTextFormat(Qt::Sunday, sunday);
    // The weekday names are drawn on the header's own fill: the plain ones in the text colour.
    QTextCharFormat header;
    header.setForeground(theme::readable(pal.color(QPalette::Text), {pal.color(QPalette::AlternateBase)}, 4.5));
    calendar->setHeaderTextFormat(header);
}

// Korean order in the title: the year, then the month ("2026년 12월").
void year_first(QCalendarWidget *calendar)
{
    QWidget *bar = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"));
    auto *lay = bar ? qobject_cast<QBoxLayout *>(bar->layout()) : nullptr;
    auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    auto *yearButton = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_yearbutton"));
    auto *yearEdit = calendar->findChild<QSpinBox *>(QStringLiteral("qt_calendar_yearedit"));
    if (!lay || !month || !yearButton || !yearEdit || lay->indexOf(month) < 0 || lay->indexOf(month) > lay->indexOf(yearButton))
        return;
    yearEdit->setSuffix(QStringLiteral("년"));
    lay->removeWidget(month);
    lay->insertWidget(lay->indexOf(yearButton) + 1, month);
    QWidget::setTabOrder(yearButton, month);
    // The year button shows the edit's text, so it takes the suffix at the next page; now too.
    yearButton->setText(yearEdit->text());
}

}  // namespace

void korean_calendar(QCalendarWidget *calendar)
{
    calendar->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    calendar->setFirstDayOfWeek(Qt::Sunday);
    year_first(calendar);
    weekend_colours(calendar);
    QObject::connect(&theme::notifier(), &theme::Notifier::changed, calendar, [calendar] { weekend_colours(calendar); });
}

void korean_date_edit(QDateEdit *edit)
{
    edit->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    if (edit->calendarPopup()) korean_calendar(edit->calendarWidget());
}
