/*
 * Lets the user fill in one transaction and hands the result back through the public map tx. The
 * constructor copies the given map into tx, fills the fields from it and queries the database just
 * for the category and project choices. Each change of the amount text runs the preview, which
 * parses it with the same function that saving uses. Saving checks the amount first, then writes
 * the fields into tx and accepts; cancelling leaves tx as it was given.
 */
#include "ui/world/tx_dialog.h"
#include "ui/common/plain_label.h"
#include "ui/common/korean_calendar.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/world/world_tables.h"
#include "base/core/finance.h"
#include "base/store/world_words.h"
#include "ui/common/line_fill.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Builds an editable combo box whose list offers known values while its text can be anything.
// Sorting acts on the by-value copy, so the caller's list keeps its order.
QComboBox *value_box(QWidget *parent, QStringList values, const QString &current, const QString &placeholder)
{
    // Code-point order, as the store sorts.
    std::sort(values.begin(), values.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    values.removeDuplicates();
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    // Pressing Enter on a new value does not add it to the list; the typed text is still what
    // currentText returns on saving.
    box->setInsertPolicy(QComboBox::NoInsert);
    // The blank first entry lets the user choose no value from the list.
    box->addItem(QString());
    box->addItems(values);
    box->lineEdit()->setPlaceholderText(placeholder);
    line_fill::set(box, current);
    return box;
}

}  // namespace

TxDialog::TxDialog(Database &db, const QVariantMap &tx_, QWidget *parent) : QDialog(parent), tx(tx_)
{
    // A missing id reads as 0, so an empty map and one with id 0 both count as a new transaction.
    const bool editing = tx.value(QStringLiteral("id")).toLongLong() != 0;
    setWindowTitle(editing ? QStringLiteral("거래 수정") : QStringLiteral("거래 기록"));
    resize(440, 340);
    auto *form = new QFormLayout(this);
    form->setContentsMargins(18, 18, 18, 18);
    form->setVerticalSpacing(8);

    m_date = new QDateEdit(this);
    m_date->setCalendarPopup(true);
    korean_date_edit(m_date);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    const QDate stored = QDate::fromString(row_text(tx, "date"), QStringLiteral("yyyy-MM-dd"));
    // A missing or unreadable date becomes today, and saving then writes that date into tx.
    m_date->setDate(stored.isValid() ? stored : clock_::today());
    form->addRow(QStringLiteral("날짜"), m_date);

    m_kind = new QComboBox(this);
    m_kind->addItems(TX_KINDS);
    // An unknown or missing kind gives index -1, which is raised to 0 and so selects the first
    // kind.
    m_kind->setCurrentIndex(std::max<int>(0, TX_KINDS.indexOf(row_text(tx, "kind"))));
    form->addRow(QStringLiteral("구분"), m_kind);

    m_amount = new QLineEdit(this);
    const qint64 amount = tx.value(QStringLiteral("amount")).toLongLong();
    // A zero amount leaves the field empty, so the placeholder examples show.
    if (amount != 0) m_amount->setText(group_thousands(amount));
    m_amount->setPlaceholderText(QStringLiteral("예) 35000 / 12만 / 1억 2000만"));

    // The preview stands right under the amount as its caption, not as a row of its
    // own with the rows' spacing above and below it.
    m_preview = plain_label({}, QStringLiteral("CardHint"), this);
    auto *amountBox = new QWidget(this);
    auto *amountCol = new QVBoxLayout(amountBox);
    amountCol->setContentsMargins(0, 0, 0, 0);
    amountCol->setSpacing(2);
    amountCol->addWidget(m_amount);
    amountCol->addWidget(m_preview);
    form->addRow(QStringLiteral("금액"), amountBox);

    m_category = value_box(this, db.tx_values(QStringLiteral("category")), row_text(tx, "category"),
                           QStringLiteral("분류 (직접 입력)"));
    form->addRow(QStringLiteral("분류"), m_category);
    // A name can be both a used project and a quest group; value_box drops the repeat.
    m_project = value_box(this, db.tx_values(QStringLiteral("project")) + db.wm_groups(QStringLiteral("wm_quests")),
                          row_text(tx, "project"), QStringLiteral("프로젝트 (선택 · 퀘스트 그룹과 연결)"));
    form->addRow(QStringLiteral("프로젝트"), m_project);

    m_memo = line_fill::make(row_text(tx, "memo"), this);
    form->addRow(QStringLiteral("메모"), m_memo);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("취소"), this);
    auto *ok = new QPushButton(QStringLiteral("저장"), this);
    ok->setObjectName(QStringLiteral("Primary"));
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    form->addRow(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &TxDialog::save);
    connect(m_amount, &QLineEdit::textChanged, this, &TxDialog::update_preview);
    // The amount was set before the signal was connected, so the first preview needs this call.
    update_preview();
}

void TxDialog::update_preview()
{
    const auto v = parse_won(m_amount->text());
    if (!v) {
        m_preview->setText(QStringLiteral(" "));
        return;
    }
    if (over_won_limit(*v)) {
        m_preview->setText(won_limit_text());
        return;
    }
    // The sign is dropped here as in save, so a parsed -35000 previews and is stored as 35000.
    const qint64 a = std::llabs(*v);
    m_preview->setText(QStringLiteral("= %1  (%2)").arg(won_text(a), won_korean(a)));
}

void TxDialog::save()
{
    const auto v = parse_won(m_amount->text());
    // Above the limit the preview line already says why.
    if (!v || *v == 0 || over_won_limit(*v)) {
        // The dialog stays open and tx is still untouched, since every write comes after this
        // check.
        m_amount->setFocus();
        return;
    }
    tx.insert(QStringLiteral("date"), m_date->date().toString(QStringLiteral("yyyy-MM-dd")));
    tx.insert(QStringLiteral("kind"), m_kind->currentText());
    tx.insert(QStringLiteral("amount"), std::llabs(*v));
    tx.insert(QStringLiteral("category"), m_category->currentText().trimmed());
    tx.insert(QStringLiteral("project"), m_project->currentText().trimmed());
    tx.insert(QStringLiteral("memo"), m_memo->text().trimmed());
    // Accepting comes last, so code reacting to the accepted signal finds tx complete.
    accept();
}
