/*
 * Fills the schedule tab with a single centred hint label; its actions do nothing, and reload
 * merely forwards to activate.
 */
#include "app/schedule/schedule_view.h"
#include <QLabel>
#include <QVBoxLayout>

ScheduleView::ScheduleView(Database &db, Settings &settings, QWidget *parent)
    : QWidget(parent), m_db(db), m_settings(settings)
{
    setObjectName("ContentArea");
    auto *lay = new QVBoxLayout(this);
    auto *hint = new QLabel(QStringLiteral("일정 탭은 아직 준비 중입니다."), this);
    hint->setObjectName("EmptyHint");
    hint->setAlignment(Qt::AlignCenter);
    lay->addWidget(hint);
}

// The calendar is not built yet: these keep the main window's calls harmless.
void ScheduleView::activate() {}
void ScheduleView::reload() { activate(); }
void ScheduleView::new_event() {}
void ScheduleView::focus_search() {}
// The page holds no input that could be lost, so closing may go ahead.
bool ScheduleView::maybe_close() { return true; }
