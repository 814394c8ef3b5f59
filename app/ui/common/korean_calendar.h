#pragma once
// Date pop-ups read Korean and start their weeks on Sunday, as the schedule does,
// whatever language the system speaks. Qt's own button texts stay as they are.
class QCalendarWidget;
class QDateEdit;

void korean_calendar(QCalendarWidget *calendar);
// The editor's weekday names and its calendar pop-up, which is a window of its own
// and does not inherit the editor's locale.
void korean_date_edit(QDateEdit *edit);
