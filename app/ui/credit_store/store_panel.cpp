/*
 * Shows the credit balance, the AI mode, the packs for sale and the recent ledger, and carries a
 * purchase from click to confirmed payment. Account data and new orders are fetched by a page
 * worker, one job at a time, and come back as JSON text that the page redraws from. An accepted
 * order becomes m_pending, which starts a timer whose polls ask for its status until it is paid,
 * failed, canceled, stopped by the user or out of time. One banner reports all of this, and
 * m_action holds what its button does.
 */
#include "ui/credit_store/store_panel.h"
#include "ui/common/plain_label.h"
#include "ui/common/restyle.h"
#include "ui/common/panel_parts.h"
#include "base/core/finance.h"
#include "base/core/errors.h"
#include "base/net/links.h"
#include "ui/common/prompts.h"
#include "base/settings/settings.h"
#include "base/settings/settings_signals.h"
#include "base/core/worker.h"
#include <QButtonGroup>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString won(qint64 amount) { return won_text(amount, WonGap::None); }

// The largest count the page takes from the server: sums and percentages of such
// numbers stay far inside 64 bits.
constexpr qint64 COUNT_LIMIT = 1'000'000'000'000'000;

// A whole number within COUNT_LIMIT, or none: a text, a fraction, an infinity or a
// number past the limit is not one (a cast of such a double is undefined).
std::optional<qint64> count_of(const ojson &j, const char *key)
{
    // Gives none both for an absent key and for an unusable value, so a caller that must tell the
    // two apart checks contains() itself, as sellable() does for "free".
    if (!j.is_object() || !j.contains(key)) return std::nullopt;
    const ojson &v = j[key];
    // Unsigned values are tested first because the JSON library also reports them as integers;
    // read as qint64, one above the signed range would come out negative and could pass the limit
    // check.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(COUNT_LIMIT)) return std::nullopt;
        return qint64(u);
    }
    if (v.is_number_integer()) {
        const qint64 n = v.get<qint64>();
        if (n > COUNT_LIMIT || n < -COUNT_LIMIT) return std::nullopt;
        return n;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The range is checked before the cast below. COUNT_LIMIT is under 2^53, so its double is
        // exact and the comparison is not blurred by rounding.
        if (!std::isfinite(d) || std::fabs(d) > double(COUNT_LIMIT)) return std::nullopt;
        // Rounds downwards: 12.7 counts as 12 and -0.5 as -1.
        return qint64(std::floor(d));
    }
    return std::nullopt;
}

// For places where an unusable number may stand as the fallback. Where the difference matters, as
// with the balance, count_of() is used directly.
qint64 int_of(const ojson &j, const char *key, qint64 fallback = 0) { return count_of(j, key).value_or(fallback); }

QString text_of(const ojson &j, const char *key) { return j.is_object() ? json::str(j, key) : QString(); }

// A pack the page can sell: an id, a price within the money limit and credits that are
// whole numbers, none negative and some at all. Any other is left out.
bool sellable(const ojson &pack)
{
    // Blank ids are refused too, since the id is what a click on the card later orders by.
    if (!pack.is_object() || text_of(pack, "item").trimmed().isEmpty()) return false;
    const auto amount = count_of(pack, "amount"), paid = count_of(pack, "paid");
    // An absent bonus means 0, but a bonus that is there and unreadable rules the pack out through
    // the check below.
    const auto free = pack.contains("free") ? count_of(pack, "free") : std::optional<qint64>(0);
    if (!amount || *amount <= 0 || over_won_limit(*amount)) return false;
    if (!paid || !free || *paid < 0 || *free < 0) return false;
    // A pack of bonus credits alone passes (paid 0, free 100); one with 0 and 0 does not.
    return *paid + *free > 0;
}

// Builds an empty framed box. The frame is returned for the caller to place, and its layout comes
// back through `lay` for the caller to fill; the frame owns that layout.
QFrame *panel(QWidget *parent, int l, int t, int r, int b, QVBoxLayout **lay)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QStringLiteral("Panel"));
    *lay = new QVBoxLayout(f);
    (*lay)->setContentsMargins(l, t, r, b);
    return f;
}

// Display names of the ledger kinds, built at the first call. render() shows a kind that is not
// listed here under its raw name.
const QHash<QString, QString> &KIND_LABEL()
{
    static const QHash<QString, QString> labels = {{QStringLiteral("purchase"), QStringLiteral("구매")},
                                                   {QStringLiteral("usage"), QStringLiteral("사용")},
                                                   {QStringLiteral("refund"), QStringLiteral("환불")},
                                                   {QStringLiteral("adjust"), QStringLiteral("조정")}};
    return labels;
}

QString ledger_time(const ojson &at)
{
    // A number is read as seconds since the epoch and a text as an ISO date. Anything else leaves
    // `t` invalid, which gives an empty text instead of a made-up time.
    QDateTime t;
    if (at.is_number()) t = QDateTime::fromSecsSinceEpoch(qint64(at.get<double>()));
    else if (at.is_string()) t = QDateTime::fromString(QString::fromStdString(at.get<std::string>()), Qt::ISODate);
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) : QString();
}

// Workers hand their result over as a QVariant, so the JSON travels as text and is parsed again by
// undumped() on the page's side. No JSON type has to be known to Qt's meta-type system for that.
QVariant dumped(const ojson &j) { return QString::fromStdString(j.dump()); }
ojson undumped(const QVariant &v) { return json::parse_or(v.toString().toUtf8(), ojson()); }

}  // namespace

// ---------------------------------------------------------------- card

ProductCard::ProductCard(const ojson &pack, std::optional<double> typical, QWidget *parent)
    : QFrame(parent), m_item(text_of(pack, "item"))
{
    setObjectName(QStringLiteral("StoreCard"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 14, 16, 14);
    lay->setSpacing(4);
    // render() builds cards from packs that passed sellable(), so the fallback of 0 matters here
    // just for a pack without a "free" entry.
    const qint64 paid = int_of(pack, "paid"), free = int_of(pack, "free");

    auto *head = new QHBoxLayout;
    head->addWidget(plain_label(text_of(pack, "name"), "StoreName", this));
    head->addStretch(1);
    if (free != 0) {
        // The bonus as a whole percentage of the paid credits, cut off and not rounded: 1000 paid
        // and 155 free give 15. With no paid credits the divisor becomes 1, which avoids a
        // division by zero. COUNT_LIMIT keeps free * 100 at 10^17 or less, inside 64 bits.
        m_badge = plain_label(QStringLiteral("+") + QString::number(free * 100 / (paid != 0 ? paid : 1))
                                  + QStringLiteral("% 보너스"),
                              "StoreBadge", this);
        head->addWidget(m_badge);
    }
    lay->addLayout(head);
    m_price = plain_label(won(int_of(pack, "amount")), "StorePrice", this);
    lay->addWidget(m_price);
    QString hint = free != 0 ? group_thousands(paid) + QStringLiteral(" + 보너스 ") + group_thousands(free)
                                   + QStringLiteral(" 크레딧")
                             : group_thousands(paid + free) + QStringLiteral(" 크레딧");
    // How many ordinary requests the pack covers, bonus included and rounded down: 1150 credits at
    // 12 each give 95. Without a positive cost there is nothing to divide by, and the line is left
    // out.
    if (typical && *typical > 0)
        hint += QStringLiteral("\n균형 모델 보통 요청 약 ")
                + group_thousands(qint64(std::floor(double(paid + free) / *typical))) + QStringLiteral("회");
    m_hint = plain_label(hint, "CardHint", this, true);
    lay->addWidget(m_hint);
    lay->addStretch(1);
    m_buyBtn = new QPushButton(QStringLiteral("구매하기"), this);
    m_buyBtn->setObjectName(QStringLiteral("Primary"));
    m_buyBtn->setCursor(Qt::PointingHandCursor);
    // The card knows nothing of orders: it passes its id on, and the page decides whether a
    // purchase may start.
    connect(m_buyBtn, &QPushButton::clicked, this, [this] { emit buy(m_item); });
    lay->addWidget(m_buyBtn);
}

// ---------------------------------------------------------------- page

StorePanel::StorePanel(Settings &settings, QWidget *parent, SteadyClock clock)
    : QScrollArea(parent), m_settings(settings), m_cloud(settings), m_clock(std::move(clock))
{
    // now_ms() reads this timer when no clock was handed in, so it has to run before the first
    // order is stamped.
    m_steady.start();
    setObjectName(QStringLiteral("StoreScroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The body follows the width of the viewport, and lay_out_cards() lowers the number of columns
    // when it gets narrow, so there is no sideways scrolling.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("StoreBody"));
    auto *outer = new QHBoxLayout(body);
    outer->setContentsMargins(16, 16, 16, 24);
    auto *column = new QWidget(body);
    column->setMaximumWidth(960);
    auto *lay = new QVBoxLayout(column);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(14);
    outer->addWidget(column, 1);
    setWidget(body);

    // 1 banner
    m_banner = new QFrame(column);
    m_banner->setObjectName(QStringLiteral("StoreBanner"));
    auto *bl = new QHBoxLayout(m_banner);
    m_bannerText = plain_label(QString(), {}, m_banner, true);
    m_bannerAction = new QPushButton(m_banner);
    m_bannerCancel = new QPushButton(QStringLiteral("취소"), m_banner);
    connect(m_bannerAction, &QPushButton::clicked, this, &StorePanel::on_banner_action);
    connect(m_bannerCancel, &QPushButton::clicked, this, &StorePanel::stop_waiting);
    bl->addWidget(m_bannerText, 1);
    bl->addWidget(m_bannerAction);
    bl->addWidget(m_bannerCancel);
    m_banner->hide();
    lay->addWidget(m_banner);

    // 2 account
    QVBoxLayout *al = nullptr;
    // Widgets below are created with `column` as parent, but adding them to the frame's layout
    // makes them children of the frame.
    lay->addWidget(panel(column, 18, 16, 18, 16, &al));
    auto *head = new QHBoxLayout;
    head->addStretch(1);
    m_refreshBtn = new QPushButton(QStringLiteral("⟳ 새로고침"), column);
    connect(m_refreshBtn, &QPushButton::clicked, this, &StorePanel::refresh);
    head->addWidget(m_refreshBtn);
    al->addLayout(head);
    al->addWidget(plain_label(QStringLiteral("크레딧 잔액"), "CardHint", column));
    m_balance = plain_label(QStringLiteral("-"), "StoreBig", column);
    al->addWidget(m_balance);
    m_detail = plain_label(QString(), "CardHint", column);
    al->addWidget(m_detail);

    // 3 mode
    QVBoxLayout *ml = nullptr;
    lay->addWidget(panel(column, 18, 14, 18, 14, &ml));
    ml->addWidget(section(QStringLiteral("AI 사용 방식"), column));
    auto *modes = new QButtonGroup(this);
    m_creditsRadio = new QRadioButton(QStringLiteral("Quenlay 크레딧"), column);
    m_ownRadio = new QRadioButton(QStringLiteral("내 Anthropic API 키"), column);
    modes->addButton(m_creditsRadio);
    modes->addButton(m_ownRadio);
    auto mode_hint = [column](const QString &text) {
        QLabel *h = plain_label(text, "CardHint", column, true);
        h->setContentsMargins(24, 0, 0, 4);
        return h;
    };
    ml->addWidget(m_creditsRadio);
    ml->addWidget(mode_hint(QStringLiteral("키 없이 바로 사용 · 쓴 만큼 크레딧 차감")));
    ml->addWidget(m_ownRadio);
    ml->addWidget(mode_hint(QStringLiteral("요금은 내 Anthropic 계정에서 차감 · [AI 설정]에서 키 입력")));
    // clicked comes from the user and not from setChecked(), so mark_mode() can move the dots
    // without saving the setting again.
    connect(m_creditsRadio, &QRadioButton::clicked, this, [this] { choose_mode(QStringLiteral("credits")); });
    connect(m_ownRadio, &QRadioButton::clicked, this, [this] { choose_mode(QStringLiteral("own_key")); });
    // Follows a mode change made anywhere in the program, including the one choose_mode()
    // announces itself. With the page as context object the connection ends when the page does.
    connect(&settings_signals(), &SettingsSignals::changed, this, [this](const QString &key) {
        if (key == QLatin1String(settings_key::ai_mode)) mark_mode();
    });
    mark_mode();

    // 4 credit packs
    QVBoxLayout *cl = nullptr;
    lay->addWidget(panel(column, 18, 14, 18, 14, &cl));
    cl->addWidget(section(QStringLiteral("크레딧 충전"), column));
    m_cardGrid = new QGridLayout;
    m_cardGrid->setSpacing(12);
    cl->addLayout(m_cardGrid);
    m_rates = plain_label(QString(), "CardHint", column, true);
    cl->addWidget(m_rates);

    // 5 history
    QVBoxLayout *hl = nullptr;
    lay->addWidget(panel(column, 18, 14, 18, 14, &hl));
    hl->addWidget(section(QStringLiteral("최근 내역"), column));
    m_history = new QWidget(column);
    m_historyLay = new QVBoxLayout(m_history);
    m_historyLay->setContentsMargins(0, 0, 0, 0);
    m_historyLay->setSpacing(2);
    hl->addWidget(m_history);

    // 6 footer
    lay->addWidget(plain_label(
        QStringLiteral("결제는 토스페이먼츠 결제창(기본 브라우저)에서 진행됩니다. 디지털 상품의 청약철회·환불 기준은 "
                       "이용약관을 따릅니다. 문의: 정보 · 백업(F1)의 지원 연락처"),
        "CardHint", column, true));
    lay->addStretch(1);

    // The timer is set up here but started in on_order(), once there is a payment to wait for.
    m_pollTimer.setInterval(POLL_MS);
    connect(&m_pollTimer, &QTimer::timeout, this, &StorePanel::poll);
}

StorePanel::~StorePanel()
{
    // The jobs hold copies of what they use and no pointer to the page, and Qt drops the
    // connections to the page when it is destroyed, so a late result cannot reach it.
    if (m_pageWorker) m_pageWorker->cancel();
    if (m_pollWorker) m_pollWorker->cancel();
}

// Milliseconds from an arbitrary start. Only differences between two readings mean anything, and a
// clock handed in must count in the same unit.
qint64 StorePanel::now_ms() const { return m_clock ? m_clock() : m_steady.elapsed(); }

void StorePanel::activate() { refresh(); }

void StorePanel::resizeEvent(QResizeEvent *e)
{
    QScrollArea::resizeEvent(e);
    // The number of columns depends on the viewport's width, so each resize places the cards anew.
    lay_out_cards();
}

// ---- page worker

bool StorePanel::run_page(std::function<QVariant(Worker &)> job, Handler on_done)
{
    // One page job at a time. A job that comes while another runs is dropped, not queued: the
    // result is false and on_done is never called for it.
    if (m_pageWorker) return false;
    auto *w = new Worker(std::move(job));
    connect(w, &Worker::done, this, [on_done = std::move(on_done)](const QVariant &v) { on_done(undumped(v)); });
    // Serves loads and orders alike. The retry button reloads the account and does not repeat the
    // failed job, so an order is not sent a second time by it.
    connect(w, &Worker::failed, this, [this](const QString &text) {
        show_banner(text, QStringLiteral("다시 시도"), Action::Retry, false, QStringLiteral("error"));
    });
    connect(w, &Worker::ended, this, [this, w] {
        // Cleared only if it is still this worker, so that a late end cannot free the place of a
        // newer one.
        if (m_pageWorker == w) m_pageWorker.clear();
        // Runs after each page job, whichever kind it was, and so undoes the disabling done in
        // refresh().
        m_refreshBtn->setEnabled(true);
    });
    // Stored before start(), so the guard above already holds when the job begins.
    m_pageWorker = w;
    w->start();
    return true;
}

void StorePanel::refresh()
{
    // The job works on its own copy and touches no member of the page from the worker thread. The
    // copy is changeable there because the lambda is mutable.
    Cloud cloud = m_cloud;
    const bool started = run_page(
        [cloud](Worker &) mutable -> QVariant {
            // Outside the try block on purpose of the result: without the account there is nothing
            // to show, so its error ends the job, while a failing ledger just leaves an empty
            // list.
            const ojson me = cloud.me();
            ojson ledger = ojson::array();
            try {
                ledger = cloud.ledger();
            } catch (const CloudError &) {
                // the balance still shows; the history stays empty
            }
            return dumped(ojson{{"me", me}, {"ledger", ledger}});
        },
        [this](const ojson &j) { on_loaded(j.value("me", ojson::object()), j.value("ledger", ojson::array())); });
    // Disabled only when the job was taken. If it was refused, the worker already running looks
    // after the button.
    if (started) m_refreshBtn->setEnabled(false);
}

void StorePanel::on_loaded(const ojson &me, const ojson &ledger)
{
    // Anything of the wrong shape is replaced by an empty object or array, so render() can rely on
    // the outer types and has to check just what is inside.
    m_account = me.is_object() ? me : ojson::object();
    m_ledger = ledger.is_array() ? ledger : ojson::array();
    // While a payment is pending the banner stays, because it holds the buttons to check the
    // payment and to cancel the wait.
    if (!m_pending) m_banner->hide();
    render();
    emit creditsChanged();
}

void StorePanel::render()
{
    // m_account must be set before this is called; on_loaded() does so. The whole page is rebuilt
    // from m_account and m_ledger, with nothing carried over from the old cards and rows.
    const ojson &acc = *m_account;
    // The default covers an absent catalog, not one of another type, which is why each use below
    // asks is_object() again.
    const ojson catalog = acc.value("catalog", ojson::object());
    // A balance that is no number is told as unreadable, never as 0.
    const auto credits = count_of(acc, "credits");
    m_balance->setText(credits ? group_thousands(*credits) + QStringLiteral(" 크레딧")
                               : QStringLiteral("잔액을 읽을 수 없음"));
    const auto paid = count_of(acc, "credits_paid"), free = count_of(acc, "credits_free");
    // A catalog without a rate counts as 10 won per credit. A rate that is given but unreadable or
    // not positive is not replaced by 10: the note about it is left out.
    const auto rate = catalog.is_object() && catalog.contains("won_per_credit") ? count_of(catalog, "won_per_credit")
                                                                                 : std::optional<qint64>(10);
    QString detail = QStringLiteral("유료 ") + (paid ? group_thousands(*paid) : QStringLiteral("?"))
                     + QStringLiteral(" · 보너스·체험 ") + (free ? group_thousands(*free) : QStringLiteral("?"));
    if (rate && *rate > 0) detail += QStringLiteral("  (1크레딧 = ") + won(*rate) + QStringLiteral(")");
    m_detail->setText(detail);

    const ojson models = catalog.is_object() ? catalog.value("models", ojson::array()) : ojson::array();
    std::optional<double> typical;
    QStringList rates;
    if (models.is_array())
        for (const ojson &m : models) {
            if (!m.is_object()) continue;
            const ojson t = m.value("typical", ojson());
            // The cost of the default model is what every card's request estimate is based on, so
            // this loop has to come before the cards are made.
            if (text_of(m, "model") == Settings::DEFAULT_MODEL && t.is_number()) typical = t.get<double>();
            QString name = text_of(m, "name");
            name.remove(QStringLiteral("Claude "));
            rates << name + QStringLiteral(" 약 ") + json::to_qstring(t) + QStringLiteral("크레딧");
        }

    for (ProductCard *c : std::as_const(m_cards)) {
        m_cardGrid->removeWidget(c);
        // deleteLater() takes effect once control is back in the event loop. Until then the old
        // card would still be drawn among the new ones, so it is hidden and taken out of the grid
        // at once.
        c->hide();
        c->deleteLater();
    }
    m_cards.clear();
    const ojson products = catalog.is_object() ? catalog.value("products", ojson::array()) : ojson::array();
    if (products.is_array())
        for (const ojson &p : products) {
            if (!sellable(p)) continue;
            auto *card = new ProductCard(p, typical, m_cardGrid->parentWidget());
            connect(card, &ProductCard::buy, this, &StorePanel::buy);
            m_cards << card;
        }
    lay_out_cards();

    if (!rates.isEmpty())
        m_rates->setText(QStringLiteral("보통 요청 1회 차감 (입력 3천·출력 1.5천 토큰 기준): ")
                         + rates.join(QStringLiteral(" · "))
                         + QStringLiteral("\n실제로 쓴 토큰만큼 차감되며, 보너스·체험 크레딧부터 먼저 씁니다."));

    // Direct children only: these are the rows and the note for an empty list, and the labels
    // inside a row are deleted along with it.
    for (QWidget *w : m_history->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    if (m_ledger.empty()) {
        m_historyLay->addWidget(plain_label(QStringLiteral("아직 내역이 없습니다."), "CardHint", m_history));
        // Returns early, so whatever must be drawn for an empty ledger too belongs above this
        // block.
        return;
    }
    int shown = 0;
    for (const ojson &e : m_ledger) {
        // Counts rows really shown: an entry that is no object is skipped without using up one of
        // the 20 places. The order is the one the ledger came in.
        if (shown == 20) break;
        if (!e.is_object()) continue;
        ++shown;
        auto *row = new QWidget(m_history);
        auto *rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 2, 0, 2);
        const QString kind = text_of(e, "kind");
        const qint64 delta = int_of(e, "delta");
        rl->addWidget(plain_label(ledger_time(e.value("at", ojson())), "CardHint", row));
        rl->addWidget(plain_label(KIND_LABEL().value(kind, kind), "StoreKind", row));
        rl->addWidget(plain_label(text_of(e, "detail"), {}, row, true), 1);
        // A plus sign is put before zero and above, while the sign of a negative number is left to
        // group_thousands(). The plus style needs more than zero, so a 0 reads "+0" in the other
        // style.
        QLabel *d = plain_label((delta >= 0 ? QStringLiteral("+") : QString()) + group_thousands(delta),
                                delta > 0 ? "StorePlus" : "StoreMinus", row);
        d->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rl->addWidget(d);
        m_historyLay->addWidget(row);
    }
}

void StorePanel::lay_out_cards()
{
    // About 210 px per card, after 80 px set aside for the space around the grid: a viewport of
    // 700 px gives 620 / 210 = 2 columns. The clamp keeps at least one column, which also avoids a
    // division by zero below, and at most 4, as the column stops growing at 960 px.
    const int cols = std::clamp((viewport()->width() - 80) / 210, 1, 4);
    for (int i = 0; i < m_cards.size(); ++i) {
        // Each card leaves its old cell before it gets a new one. Cells fill row by row: with 3
        // columns, card 4 goes to row 1, column 1, counted from 0.
        m_cardGrid->removeWidget(m_cards.at(i));
        m_cardGrid->addWidget(m_cards.at(i), i / cols, i % cols);
    }
}

// ---- buying

void StorePanel::buy(const QString &item)
{
    // One payment at a time, since m_pending holds a single order. Before the order is answered
    // m_pending is still empty, and the single page worker holds back a second click.
    if (m_pending) {
        show_banner(QStringLiteral("이미 진행 중인 결제가 있습니다. 결제창에서 마치거나 [취소]를 누르세요."),
                    QStringLiteral("결제 확인"), Action::Check, true, QStringLiteral("info"));
        return;
    }
    Cloud cloud = m_cloud;
    run_page([cloud, item](Worker &) mutable -> QVariant { return dumped(cloud.create_order(item)); },
             [this](const ojson &order) { on_order(order); });
}

void StorePanel::on_order(const ojson &order)
{
    const QString id = text_of(order, "order_id");
    const QString url = text_of(order, "pay_url");
    // Only an encrypted payment page is opened; anything else never reaches the browser.
    // The opener's own rule: an address it would refuse is never told as opened.
    if (id.isEmpty() || !links::allowed(url, links::Allow::Https)) {
        show_banner(QStringLiteral("서버가 보낸 결제 주소가 안전하지 않아(https 아님) 결제창을 열지 않았습니다. 잠시 "
                                   "후 다시 시도해 주세요."),
                    QStringLiteral("닫기"), Action::Close, false, QStringLiteral("error"));
        return;
    }
    // The time kept here is when the wait began; poll() measures its limit from it.
    m_pending = std::make_pair(id, now_ms());
    open_https(url);
    show_banner(QStringLiteral("브라우저에서 결제를 진행하세요 — ") + text_of(order, "name") + QStringLiteral(" (")
                    + won(int_of(order, "amount")) + QStringLiteral("). 결제를 마치면 자동으로 반영됩니다."),
                QStringLiteral("결제 확인"), Action::Check, true, QStringLiteral("info"));
    m_pollTimer.start();
}

void StorePanel::poll()
{
    // Reached from the timer and from the banner's check button. With no order pending, the timer
    // is stopped here.
    if (!m_pending) {
        m_pollTimer.stop();
        return;
    }
    // POLL_LIMIT_S is in seconds and the clock in milliseconds, hence the factor.
    if (now_ms() - m_pending->second > POLL_LIMIT_S * 1000) {
        // stop_waiting() hides the banner, so the new message must come after it. The same order
        // is kept in on_status().
        stop_waiting();
        show_banner(QStringLiteral("결제 확인 시간이 지났습니다. 결제를 마쳤다면 [새로고침]을 눌러 주세요."),
                    QStringLiteral("새로고침"), Action::Retry, false, QStringLiteral("info"));
        return;
    }
    // One status request at a time: when an answer takes longer than the timer's interval, the
    // ticks in between are skipped and requests do not pile up.
    if (m_pollWorker) return;
    Cloud cloud = m_cloud;
    const QString id = m_pending->first;
    auto *w = new Worker([cloud, id](Worker &) mutable -> QVariant { return dumped(cloud.order(id)); });
    // No handler for a failure is connected: a check that fails shows no message, and the next
    // tick asks again until the time limit ends the wait.
    connect(w, &Worker::done, this, [this](const QVariant &v) { on_status(undumped(v)); });
    connect(w, &Worker::ended, this, [this, w] {
        if (m_pollWorker == w) m_pollWorker.clear();
    });
    m_pollWorker = w;
    w->start();
}

void StorePanel::on_status(const ojson &status)
{
    // An answer can arrive after the wait was cancelled or for an earlier order. It is dropped
    // unless it names the order now pending.
    if (!m_pending || text_of(status, "order_id") != m_pending->first) return;
    const QString state = text_of(status, "status");
    if (state == QLatin1String("paid")) {
        stop_waiting();
        show_banner(QStringLiteral("✓ 결제가 완료되었습니다 — ") + text_of(status, "name"), QStringLiteral("확인"),
                    Action::Close, false, QStringLiteral("ok"));
        // Fetches the new balance; on_loaded() then tells the rest of the program through
        // creditsChanged.
        refresh();
    } else if (state == QLatin1String("failed") || state == QLatin1String("canceled")) {
        stop_waiting();
        // trimmed() removes the blank left at the end when the server gives no reason.
        show_banner((QStringLiteral("결제가 완료되지 않았습니다. ") + text_of(status, "error")).trimmed(),
                    QStringLiteral("닫기"), Action::Close, false, QStringLiteral("error"));
    }
}

void StorePanel::stop_waiting()
{
    // Ends the wait on this side alone: no request goes out to cancel the order. A status check
    // still under way is not stopped, but on_status() ignores its answer because m_pending is
    // empty.
    m_pending.reset();
    m_pollTimer.stop();
    m_banner->hide();
}

// ---- banner

void StorePanel::show_banner(const QString &text, const QString &action_text, Action action, bool cancel,
                             const QString &state)
{
    m_bannerText->setText(text);
    m_bannerAction->setText(action_text);
    // The one button serves every message, so its action is replaced together with its text.
    m_action = action;
    m_bannerCancel->setVisible(cancel);
    // States other than "ok" and "error" become "info", so the style sheet has three values to
    // deal with. Qt does not apply property rules again by itself when a property changes, hence
    // the repolish after it.
    m_banner->setProperty(
        "state", state == QLatin1String("ok") || state == QLatin1String("error") ? state : QStringLiteral("info"));
    repolish(m_banner);
    m_banner->show();
}

void StorePanel::on_banner_action()
{
    switch (m_action) {
    // Asks now instead of at the next tick, under the same time limit and the same rule of one
    // request at a time.
    case Action::Check: poll(); break;
    case Action::Retry:
        m_banner->hide();
        refresh();
        break;
    case Action::Close: m_banner->hide(); break;
    }
}

// ---- AI mode

void StorePanel::mark_mode()
{
    (m_settings.ai_mode() == QLatin1String("credits") ? m_creditsRadio : m_ownRadio)->setChecked(true);
}

void StorePanel::choose_mode(const QString &mode)
{
    // A reminder, not a refusal: the mode is saved below even while no key is entered.
    if (mode == QLatin1String("own_key") && m_settings.own_anthropic_key().isEmpty())
        prompts().notice(
            this, QMessageBox::Information, QStringLiteral("내 API 키 사용"),
            QStringLiteral("사이드바의 [AI 설정]에서 Anthropic API 키를 입력해야 AI 기능을 쓸 수 있습니다."));
    try {
        m_settings.set(settings_key::ai_mode, mode.toStdString());
    } catch (const std::exception &e) {
        show_banner(QStringLiteral("설정을 저장하지 못했습니다. ") + error_text(e), QStringLiteral("닫기"),
                    Action::Close, false, QStringLiteral("error"));
        // The click has already moved the dot, so after a failed save it is set again from what
        // the settings report.
        mark_mode();
        return;
    }
    // Announced only after the save went through, so listeners that read the setting find the new
    // mode.
    emit settings_signals().changed(settings_key::ai_mode);
}
