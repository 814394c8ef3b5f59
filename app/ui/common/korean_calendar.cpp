#include "ui/common/korean_calendar.h"
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLocale>

void korean_calendar(QCalendarWidget *calendar)
{
    calendar->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    calendar->setFirstDayOfWeek(Qt::Sunday);
}

void korean_date_edit(QDateEdit *edit)
{
    edit->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    if (edit->calendarPopup()) korean_calendar(edit->calendarWidget());
}
