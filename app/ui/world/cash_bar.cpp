/*
 * Shows the stored cash balance and lets it be hovered, dragged and edited; the amount is read
 * from the database afresh each time, and the label holds the text of the last refresh. A balance
 * too large to count becomes an empty optional in shown_amount, which each caller answers in its
 * own way: a message, no drag, or no edit. An edit runs the dialog, asks again if cash would turn
 * negative, stores the result, then refreshes the bar and tells the hub.
 */
#include "ui/world/cash_bar.h"
#include "ui/common/plain_label.h"
#include "ui/common/restyle.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/world/entity_payload.h"
#include "base/core/finance.h"
#include "base/store/world_words.h"
#include "ui/common/hub.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "ui/world/cash_dialog.h"
#include "ui/world/world_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

CashBar::CashBar(WorldPanel *win) : QFrame(win), DragMixin(win->hub), m_win(win)
{
    setObjectName(QStringLiteral("CashBar"));
    setCursor(Qt::OpenHandCursor);
    // Moves then arrive with no button held, which the hover card needs to follow the pointer.
    setMouseTracking(true);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 3, 4, 3);
    lay->setSpacing(6);
    auto *chip = new QLabel(QStringLiteral("💰 현금"), this);
    chip->setObjectName(QStringLiteral("CashChip"));
    // The pointer acts on the bar itself here, so the card and the drag work over the labels as
    // well.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_value = plain_label({}, QStringLiteral("CashValue"), this);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *pen = new QPushButton(QStringLiteral("✎"), this);
    pen->setObjectName(QStringLiteral("GameMini"));
    pen->setFixedSize(22, 22);
    pen->setToolTip(QStringLiteral("보유 현금 수정"));
    connect(pen, &QPushButton::clicked, this, &CashBar::edit);
    lay->addWidget(chip);
    lay->addWidget(m_value, 1);
    lay->addWidget(pen);
    refresh();
}

qint64 CashBar::amount() const { return m_win->db.cash(); }

std::optional<qint64> CashBar::shown_amount() const
{
    try {
        // Only the range failure is turned into an empty result; other errors go on to the caller.
        return amount();
    } catch (const TotalOutOfRange &) {
        return std::nullopt;
    }
}

void CashBar::refresh()
{
    const std::optional<qint64> a = shown_amount();
    m_value->setText(a ? won_text(*a) : QStringLiteral("계산할 수 없음"));
    // A style sheet rule that tests a property is not applied again when the property changes,
    // hence the repolish.
    m_value->setProperty("negative", a && *a < 0);
    repolish(m_value);
}

QString CashBar::hover_html() const
{
    const std::optional<qint64> shown = shown_amount();
    if (!shown)
        return QStringLiteral(
            "<b style=\"font-size: 11pt;\">💰 보유 현금</b><br>보유 현금이 너무 커서 계산할 수 없습니다.");
    const qint64 a = *shown;
    return QStringLiteral(
               "<b style=\"font-size: 11pt;\">💰 보유 현금</b><br>"
               "<b style=\"font-size: 13pt; color: #FCD34D;\">%1</b><br>%2<hr>"
               "<span style=\"color: #9CA3AF; font-size: 8pt;\">드래그 → '얼마나' 칸 · 더블클릭: 수정</span>")
        .arg(won_text(a), won_korean(a));
}

std::optional<QVariantMap> CashBar::payload() const
{
    const std::optional<qint64> a = shown_amount();
    // Without a payload drag_event starts no drag.
    if (!a) return std::nullopt;
    return cash_payload(*a);
}

bool CashBar::event(QEvent *e)
{
    hover_event(this, e);
    // True stops the move here; presses and releases give false and still reach the frame.
    if (drag_event(this, e)) return true;
    return QFrame::event(e);
}

void CashBar::mouseDoubleClickEvent(QMouseEvent *) { edit(); }

void CashBar::edit()
{
    HoverCard::hide_card();
    // The prompts run event loops in which this bar may be deleted, so self is tested before its
    // members are used again.
    QPointer<CashBar> self = this;
    const std::optional<qint64> shown = shown_amount();
    if (!shown) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("보유 현금"),
                         QStringLiteral("보유 현금이 너무 커서 계산할 수 없습니다."));
        return;
    }
    const qint64 current = *shown;
    CashDialog dlg(current, this);
    if (prompts().exec(dlg) != QDialog::Accepted || !dlg.new_amount || !self) return;
    const qint64 target = *dlg.new_amount;
    // Asks only when this edit takes cash below zero: from 30000, a withdrawal of 50000 gives
    // -20000 and is confirmed, while a balance that was negative before is not asked about.
    if (target < 0 && current >= 0) {
        const bool go =
            prompts().confirm(this, QMessageBox::Question, QStringLiteral("보유 현금"),
                              QStringLiteral("이렇게 하면 보유 현금이 %1(마이너스)이 됩니다.\n계속할까요?")
                                  .arg(won_text(target)));
        if (!go || !self) return;
    }
    Database &db = m_win->db;
    const bool saved =
        run_or_tell(this, QStringLiteral("보유 현금"), QStringLiteral("보유 현금을 저장하지 못했습니다."), [&] {
            // Setting hands the store the balance wanted; a deposit or withdrawal is booked as a
            // transaction dated today.
            if (dlg.mode == QLatin1String("=")) {
                db.adjust_cash(target);
            } else {
                const bool deposit = dlg.mode == QLatin1String("+");
                // The kind carries the direction, so the amount goes in without its sign: -5000
                // read under "-" books an expense of 5000.
                db.tx_save({{"date", clock_::today().toString(QStringLiteral("yyyy-MM-dd"))},
                            {"kind", deposit ? TX_INCOME : TX_EXPENSE},
                            {"amount", std::llabs(dlg.value)},
                            {"category", QString()},
                            {"project", QString()},
                            {"memo", QStringLiteral("인벤토리 현금 입출금")}});
            }
        });
    // After a failed save neither the label nor the hub is touched.
    if (!saved || !self) return;
    refresh();
    hub.on_finance_changed();
}
