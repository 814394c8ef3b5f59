#include "ui/world/cash_dialog.h"
#include "ui/common/plain_label.h"
#include "base/core/finance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CashDialog::CashDialog(qint64 amount, QWidget *parent) : QDialog(parent), m_amount(amount)
{
    setWindowTitle(QStringLiteral("보유 현금"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(18, 18, 18, 18);

    // Built from numbers only, so rich text is safe here.
    auto *current = new QLabel(QStringLiteral("현재 보유 현금  <b style=\"font-size: 14pt;\">%1</b>  (%2)")
                                   .arg(won_text(amount), won_korean(amount)),
                               this);
    current->setTextFormat(Qt::RichText);
    lay->addWidget(current);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("금액  예) 50000 / 120만 / 3억 5000만"));
    lay->addWidget(m_field);
    m_preview = plain_label(QStringLiteral(" "), QStringLiteral("CardHint"), this);
    lay->addWidget(m_preview);
    lay->addStretch(1);

    auto *row = new QHBoxLayout;
    auto button = [&](const QString &text, const QString &m) {
        auto *b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, [this, m] { choose(m); });
        row->addWidget(b);
        return b;
    };
    button(QStringLiteral("입금 (+)"), QStringLiteral("+"));
    button(QStringLiteral("출금 (\u2212)"), QStringLiteral("-"));
    // Enter in the amount field sets the balance, the dialog's main button.
    QPushButton *set = button(QStringLiteral("이 금액으로 설정"), QStringLiteral("="));
    set->setObjectName(QStringLiteral("Primary"));
    set->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("취소"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    lay->addLayout(row);

    // 400 px wide and as tall as its lines: a fixed 230 px left a blank band above the
    // buttons at this program's font sizes.
    resize(400, sizeHint().height());

    connect(m_field, &QLineEdit::textChanged, this, &CashDialog::update_preview);
    m_field->setFocus();
}

void CashDialog::update_preview()
{
    const auto v = parse_won(m_field->text());
    if (v && over_won_limit(*v)) m_preview->setText(won_limit_text());
    else
        m_preview->setText(v ? QStringLiteral("= %1  (%2)").arg(won_text(*v), won_korean(*v))
                             : QStringLiteral(" "));
}

void CashDialog::choose(const QString &m)
{
    const auto v = parse_won(m_field->text());
    if (!v) {
        m_field->setFocus();
        return;
    }
    // What the store books: the amount itself, or for "=" the difference to the balance.
    const qint64 size = std::llabs(*v);  // parse_won keeps |v| below 2^63
    qint64 target = 0, booked = size;
    bool wraps = false;
    if (m == QLatin1String("=")) {
        target = *v;
        wraps = __builtin_sub_overflow(target, m_amount, &booked);
    } else {
        wraps = __builtin_add_overflow(m_amount, m == QLatin1String("+") ? size : -size, &target);
    }
    QString refusal;
    if (over_won_limit(*v)) refusal = won_limit_text();
    else if (wraps) refusal = QStringLiteral("보유 현금이 계산할 수 있는 범위를 넘습니다.");
    else if (over_won_limit(booked))
        refusal = QStringLiteral("한 번에 바꿀 수 있는 금액은 1조 원까지입니다. 여러 번으로 나누어 기록해 주세요.");
    if (!refusal.isEmpty()) {
        m_preview->setText(refusal);
        m_field->setFocus();
        return;
    }
    mode = m;
    value = *v;
    new_amount = target;
    accept();
}
