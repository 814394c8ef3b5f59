#pragma once
// Deposit, withdraw or set the cash balance.
#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;

class CashDialog : public QDialog {
    Q_OBJECT
public:
    CashDialog(qint64 amount, QWidget *parent = nullptr);
    QString mode;                      // "+", "-" or "=" once accepted
    qint64 value = 0;                  // the amount read, its sign kept
    std::optional<qint64> new_amount;  // the balance asked for
    QLineEdit *field() const { return m_field; }
    QLabel *preview() const { return m_preview; }
    // Runs the step of "입금 (+)" ("+"), "출금 (−)" ("-") or "이 금액으로 설정" ("=").
    void choose(const QString &mode);

private:
    void update_preview();
    qint64 m_amount;
    QLineEdit *m_field = nullptr;
    QLabel *m_preview = nullptr;
};
