#pragma once
// The credit store page: the vendor account's balance, the AI mode, the credit
// packs, the latest ledger entries, and a purchase that opens the payment page
// and polls the order until it is paid, fails or the waiting time runs out.
#include "base/net/cloud.h"
#include "base/core/json.h"
#include <QFrame>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class Settings;
class Worker;

// One credit pack of the catalog.
class ProductCard : public QFrame {
    Q_OBJECT
public:
    // `typical`: the credits of an ordinary request of the balanced model, when known.
    ProductCard(const ojson &pack, std::optional<double> typical, QWidget *parent = nullptr);
    QString item() const { return m_item; }
    QLabel *badge() const { return m_badge; }
    QLabel *hint() const { return m_hint; }
    QLabel *price() const { return m_price; }
    QPushButton *buy_button() const { return m_buyBtn; }
signals:
    void buy(const QString &item);

private:
    QString m_item;
    QLabel *m_badge = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_price = nullptr;
    QPushButton *m_buyBtn = nullptr;
};

class StorePanel : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 3000;
    static constexpr qint64 POLL_LIMIT_S = 900;
    // Milliseconds of a steady clock; the waiting limit is measured on it, so a
    // change of the system time neither ends nor stretches the wait.
    using SteadyClock = std::function<qint64()>;

    explicit StorePanel(Settings &settings, QWidget *parent = nullptr, SteadyClock clock = {});
    ~StorePanel() override;

    void activate();
    void refresh();
    void buy(const QString &item);
    void poll();          // also the banner's "결제 확인"
    void stop_waiting();  // also the banner's "취소"

    bool pending() const { return m_pending.has_value(); }

    // For tests.
    QWidget *banner() const { return m_banner; }
    QLabel *banner_text() const { return m_bannerText; }
    QPushButton *banner_action() const { return m_bannerAction; }
    QPushButton *banner_cancel() const { return m_bannerCancel; }
    QPushButton *refresh_button() const { return m_refreshBtn; }
    QLabel *balance() const { return m_balance; }
    QLabel *detail() const { return m_detail; }
    QLabel *rates() const { return m_rates; }
    QRadioButton *credits_radio() const { return m_creditsRadio; }
    QRadioButton *own_key_radio() const { return m_ownRadio; }
    QList<ProductCard *> cards() const { return m_cards; }
    QGridLayout *card_grid() const { return m_cardGrid; }
    QWidget *history() const { return m_history; }
    QTimer &poll_timer() { return m_pollTimer; }
    void lay_out_cards();

signals:
    void creditsChanged();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    enum class Action { Check, Retry, Close };
    using Handler = std::function<void(const ojson &)>;
    bool run_page(std::function<QVariant(Worker &)> job, Handler on_done);
    void on_loaded(const ojson &me, const ojson &ledger);
    void render();
    void on_order(const ojson &order);
    void on_status(const ojson &status);
    void show_banner(const QString &text, const QString &action_text, Action action, bool cancel, const QString &state);
    void on_banner_action();
    void mark_mode();
    void choose_mode(const QString &mode);
    qint64 now_ms() const;

    Settings &m_settings;
    Cloud m_cloud;
    SteadyClock m_clock;
    QElapsedTimer m_steady;
    std::optional<ojson> m_account;
    ojson m_ledger = ojson::array();
    QPointer<Worker> m_pageWorker;
    QPointer<Worker> m_pollWorker;
    std::optional<std::pair<QString, qint64>> m_pending;  // order id, start on the steady clock
    QTimer m_pollTimer;
    Action m_action = Action::Close;

    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QPushButton *m_bannerAction = nullptr;
    QPushButton *m_bannerCancel = nullptr;
    QPushButton *m_refreshBtn = nullptr;
    QLabel *m_balance = nullptr;
    QLabel *m_detail = nullptr;
    QRadioButton *m_creditsRadio = nullptr;
    QRadioButton *m_ownRadio = nullptr;
    QGridLayout *m_cardGrid = nullptr;
    QList<ProductCard *> m_cards;
    QLabel *m_rates = nullptr;
    QWidget *m_history = nullptr;
    QVBoxLayout *m_historyLay = nullptr;
};
