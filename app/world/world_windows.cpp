/*
 * Panels that show one store table as a single centred line: a hint when it is empty, else its row
 * count. The label stays blank until refresh() first runs, as the constructor reads nothing.
 */
#include "app/world/world_windows.h"
#include "app/db.h"
#include <QLabel>
#include <QVBoxLayout>

ListPanel::ListPanel(const QString &title, const QString &hotkey, const QString &table, Database &db_,
                     WindowManager *wm, Hub &bridge_, QWidget *parent)
    : WorldPanel(title, hotkey, db_, wm, bridge_, parent), m_table(table)
{
    m_summary = new QLabel(body);
    m_summary->setObjectName("EmptyHint");
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setAlignment(Qt::AlignCenter);
    m_summary->setWordWrap(true);
    body_layout->addWidget(m_summary, 1);
}

void ListPanel::refresh()
{
    // Fetches the table's whole list just to count it, so the cost grows with the rows.
    const int n = db.wm_list(m_table).size();
    m_summary->setText(n == 0 ? QStringLiteral("아직 항목이 없습니다.")
                              : QStringLiteral("항목 %1개").arg(n));
}

SkillWindow::SkillWindow(Database &db, WindowManager *wm, Hub &bridge, QWidget *parent)
    : ListPanel(QStringLiteral("스킬"), "K", "wm_skills", db, wm, bridge, parent)
{
    resize(480, 450);
    setMinimumSize(300, 280);
}
