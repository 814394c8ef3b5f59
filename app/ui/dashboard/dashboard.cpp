#include "ui/dashboard/dashboard.h"
#include "ui/common/plain_label.h"
#include "base/core/clock.h"
#include "ui/dashboard/charts.h"
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/core/finance.h"
#include "base/store/world_words.h"
#include "base/world/finance_totals.h"
#include "ui/common/hub.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "ui/theme/theme.h"
#include "ui/common/deferred_delete.h"
#include "ui/world/tx_dialog.h"
#include "base/world/world_tables.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString MINUS = QStringLiteral("\u2212");
const QString OUT_OF_RANGE = QStringLiteral("계산할 수 없음");
constexpr int RECENT_TX = 12;

QString hex(const QColor &c) { return c.name(QColor::HexRgb); }
QString won(qint64 v) { return won_text(v); }

// Sizes and weights go into the text: a style sheet of the label's own would cost
// each label a style of its own.
QString sized(const QString &text, const char *css)
{
    return QStringLiteral("<span style=\"%1\">%2</span>").arg(QLatin1String(css), text.toHtmlEscaped());
}

QLabel *rich_label(const QString &html = {}, const char *hook = nullptr)
{
    auto *l = new QLabel(html);
    l->setTextFormat(Qt::RichText);
    if (hook) l->setObjectName(QLatin1String(hook));
    return l;
}

QLabel *sized_label(const QString &text, const char *css) { return rich_label(sized(text, css)); }

// The tile's coloured top bar, painted in its colour.
class KpiBar : public QFrame {
public:
    explicit KpiBar(QWidget *parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("KpiBar"));
        setFixedHeight(3);
    }
    void set_colour(const QColor &colour)
    {
        if (colour == m_colour) return;
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawRoundedRect(rect(), 2, 2);
    }

private:
    QColor m_colour;
};

qint64 num(const QVariant &v) { return v.toLongLong(); }

}  // namespace

// ---- transaction table ----

void TxModel::set_rows(const TxRows &rows, const QColor &income, const QColor &expense)
{
    beginResetModel();
    m_rows = rows;
    m_income = income;
    m_expense = expense;
    endResetModel();
}

int TxModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int TxModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 6; }

QVariant TxModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QStringList heads = {QStringLiteral("날짜"),     QStringLiteral("구분"), QStringLiteral("분류"),
                                      QStringLiteral("프로젝트"), QStringLiteral("메모"), QStringLiteral("금액")};
    return heads.value(section);
}

qint64 TxModel::id_at(int row) const { return row >= 0 && row < m_rows.size() ? m_rows[row].id : 0; }

namespace {
const QString KIND_MARK = QStringLiteral("■ "), WON_UNIT = QStringLiteral(" 원"), DASH = QStringLiteral("-");
const QString &or_dash(const QString &s) { return s.isEmpty() ? DASH : s; }
}  // namespace

QString TxModel::cell_text(const TxRow &tx, int column)
{
    switch (column) {
    case 0: return tx.date;
    case 1: return KIND_MARK + tx.kind;
    case 2: return or_dash(tx.category);
    case 3: return or_dash(tx.project);
    case 4: return tx.memo;
    case 5: return (tx.kind == TX_INCOME ? QStringLiteral("+") : MINUS) + won(tx.amount);
    default: return {};
    }
}

int TxModel::summed_width(const TxRow &tx, int column, const QFontMetrics &fm, QList<int> &glyphs)
{
    if (glyphs.size() != 0x10000) glyphs = QList<int>(0x10000, -1);
    int *g = glyphs.data();
    auto of = [&](char16_t ch) {
        int &w = g[ch];
        if (w < 0) w = fm.horizontalAdvance(QChar(ch));
        return w;
    };
    auto sum = [&](const QString &s) {
        int n = 0;
        for (const QChar ch : s) n += of(ch.unicode());
        return n;
    };
    switch (column) {
    case 0: return sum(tx.date);
    case 1: return sum(KIND_MARK) + sum(tx.kind);
    case 2: return sum(or_dash(tx.category));
    case 3: return sum(or_dash(tx.project));
    case 4: return sum(tx.memo);
    case 5: {
        // The amount's text as won() writes it: a sign, then "-" for a negative stored
        // amount, the digits grouped by three with commas, then the unit.
        int n = (tx.kind == TX_INCOME ? of(u'+') : of(MINUS.at(0).unicode())) + sum(WON_UNIT);
        quint64 mag = tx.amount < 0 ? quint64(0) - quint64(tx.amount) : quint64(tx.amount);
        if (tx.amount < 0) n += of(u'-');
        int digits = 0;
        do {
            n += of(char16_t(u'0' + mag % 10));
            mag /= 10;
            ++digits;
        } while (mag);
        return n + (digits - 1) / 3 * of(u',');
    }
    default: return 0;
    }
}

int TxModel::widest_row(int column, const QFontMetrics &fm, QList<int> &glyphs, QHash<QString, int> &advance) const
{
    // Shaping every text of a long list costs more than the list: a sum of the
    // characters' own widths, taken from the row's fields, ranks the rows, and only
    // the few widest by that sum are shaped for the exact width.
    QList<std::pair<int, int>> ranked(m_rows.size());  // (summed width, row)
    for (int r = 0; r < m_rows.size(); ++r) ranked[r] = {summed_width(m_rows[r], column, fm, glyphs), r};
    constexpr int SHAPED = 16;
    const auto top = ranked.begin() + std::min<qsizetype>(SHAPED, ranked.size());
    std::partial_sort(ranked.begin(), top, ranked.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    int widest = -1, row = 0;
    for (auto it = ranked.begin(); it != top; ++it) {
        const QString s = cell_text(m_rows[it->second], column);
        auto w = advance.constFind(s);
        if (w == advance.cend()) w = advance.insert(s, fm.horizontalAdvance(s));
        if (*w > widest) {
            widest = *w;
            row = it->second;
        }
    }
    return row;
}

QVariant TxModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const TxRow &tx = m_rows[index.row()];
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole: return cell_text(tx, c);
    case Qt::UserRole: return tx.id;
    case Qt::ForegroundRole:
        if (c == 1) return tx.kind == TX_INCOME ? m_income : m_expense;
        return {};
    case Qt::TextAlignmentRole:
        if (c == 5) return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default: return {};
    }
}

namespace {
// The kind's colour stands on a selected row too, in a shade that reads on the
// selection (the selection's own text colour would paint it like any other cell).
class KindColourDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant fg = index.data(Qt::ForegroundRole);
        if (!fg.isValid()) return;
        const QColor kind = fg.value<QColor>();
        const QColor on = option->palette.color(QPalette::Active, QPalette::Highlight);
        option->palette.setColor(QPalette::HighlightedText, theme::readable(kind, {on}));
    }
};
}  // namespace

TxTable::TxTable(QWidget *parent) : QTableView(parent)
{
    setModel(&m_model);
    // Whole rows: ↑/↓ pick one, Tab leaves the table.
    setTabKeyNavigation(false);
    setItemDelegateForColumn(1, new KindColourDelegate(this));
    forget_fit();
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { forget_fit(); });
    connect(&m_model, &QAbstractItemModel::layoutChanged, this, [this] { forget_fit(); });
    connect(&m_model, &QAbstractItemModel::dataChanged, this, [this] { forget_fit(); });
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, [this] { forget_fit(); });
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, [this] { forget_fit(); });
    connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        if (const qint64 id = row_id(i.row())) emit editRequested(id);
    });
    m_keep.setSingleShot(true);
    m_keep.setInterval(0);
    connect(&m_keep, &QTimer::timeout, this, [this] { keep_painting(); });
    // Whatever the rows are painted from moves the look: the painting kept is drawn anew.
    auto moved = [this] { ++m_looks; };
    connect(&m_model, &QAbstractItemModel::modelReset, this, moved);
    connect(&m_model, &QAbstractItemModel::layoutChanged, this, moved);
    connect(&m_model, &QAbstractItemModel::dataChanged, this, moved);
    connect(&m_model, &QAbstractItemModel::headerDataChanged, this, moved);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, moved);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, moved);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, moved);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, moved);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, moved);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, moved);
    connect(verticalHeader(), &QHeaderView::sectionResized, this, moved);
}

// A visit with nothing changed shows the rows as they were painted last: the delegate
// lays out every cell's text again at each paint. Qt paints a view only inside its own
// paint, so the picture is taken just after a paint that drew, outside it. A list
// taller than a screen or two (all transactions shown) keeps no picture of itself.
namespace {
constexpr int KEPT_HEIGHT = 1600;
}

TxTable::Look TxTable::look() const
{
    return {m_looks,          viewport()->size(), viewport()->devicePixelRatioF(), horizontalOffset(), verticalOffset(),
            hasFocus(),       isActiveWindow(),   isEnabled(),                     int(state())};
}

void TxTable::paintEvent(QPaintEvent *e)
{
    if (m_drawing) {
        QTableView::paintEvent(e);
        return;
    }
    if (m_keptLook && *m_keptLook == look()) {
        QPainter p(viewport());
        const QRect r = e->rect();
        const qreal dpr = m_kept.devicePixelRatio();
        p.drawPixmap(QPointF(r.topLeft()), m_kept, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
        return;
    }
    m_keptLook.reset();
    m_kept = {};
    ++m_draws;
    QTableView::paintEvent(e);
    if (viewport()->height() <= KEPT_HEIGHT) m_keep.start();
}

void TxTable::keep_painting()
{
    if (!viewport()->isVisible() || viewport()->height() > KEPT_HEIGHT || m_keptLook) return;
    const qreal dpr = viewport()->devicePixelRatioF();
    QPixmap pixmap((QSizeF(viewport()->size()) * dpr).toSize());
    pixmap.setDevicePixelRatio(dpr);
    m_drawing = true;
    viewport()->render(&pixmap, {}, {}, QWidget::DrawWindowBackground);
    m_drawing = false;
    m_kept = pixmap;
    m_keptLook = look();
}

QImage TxTable::drawn()
{
    m_drawing = true;
    const QImage out = viewport()->grab().toImage();
    m_drawing = false;
    return out;
}

bool TxTable::viewportEvent(QEvent *e)
{
    switch (e->type()) {
    case QEvent::HoverMove: {
        // The row under the pointer: only a move onto another cell may paint otherwise.
        const QModelIndex at = indexAt(static_cast<QHoverEvent *>(e)->position().toPoint());
        if (at != m_hover) {
            m_hover = at;
            ++m_looks;
        }
        break;
    }
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop: ++m_looks; break;
    case QEvent::MouseMove:
        if (static_cast<QMouseEvent *>(e)->buttons() != Qt::NoButton) ++m_looks;
        break;
    default: break;
    }
    return QTableView::viewportEvent(e);
}

qint64 TxTable::row_id(int row) const { return m_model.id_at(row); }

void TxTable::forget_fit() const { m_fit.fill(-2); }

void TxTable::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange
        || e->type() == QEvent::EnabledChange || e->type() == QEvent::LayoutDirectionChange)
        ++m_looks;
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        m_advance.clear();
        m_glyphs.clear();
        forget_fit();
        // The header fits its columns on model changes alone; a new font changes the widths too.
        QMetaObject::invokeMethod(horizontalHeader(), "resizeSections", Qt::QueuedConnection);
    }
    QTableView::changeEvent(e);
}

// Every row shows, so the view's own fit would ask the delegate for every cell of a
// long list at each layout. One font and one padding serve a whole column, so the row
// with the widest text is the widest cell: only that one goes to the delegate.
int TxTable::sizeHintForColumn(int column) const
{
    if (column < 0 || column >= int(m_fit.size())) return QTableView::sizeHintForColumn(column);
    if (m_fit[column] != -2) return m_fit[column];
    const int rows = m_model.rowCount();
    if (rows == 0) return m_fit[column] = QTableView::sizeHintForColumn(column);
    const int widestRow = m_model.widest_row(column, QFontMetrics(font()), m_glyphs, m_advance);
    if (m_advance.size() > 4096) m_advance.clear();  // a bound on what a long session keeps
    return m_fit[column] = sizeHintForIndex(m_model.index(widestRow, column)).width() + (showGrid() ? 1 : 0);
}

QString TxTable::text(int row, int column) const { return m_model.index(row, column).data().toString(); }

void TxTable::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Delete) {
        if (const qint64 id = row_id(currentIndex().row())) {
            if (key == Qt::Key_Delete) emit deleteRequested(id);
            else emit editRequested(id);
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

void TxTable::contextMenuEvent(QContextMenuEvent *e)
{
    // A mouse menu arrives through the viewport, in its coordinates; the menu key
    // acts on the current row.
    const int row = e->reason() == QContextMenuEvent::Mouse ? rowAt(e->pos().y()) : currentIndex().row();
    const qint64 id = row_id(row);
    if (!id) return;
    // The menu is a nested loop: a refresh meanwhile must not free this table.
    NestedLoopGuard guard;
    QPointer<TxTable> self = this;
    QMenu menu(this);
    QAction *edit = menu.addAction(QStringLiteral("수정"));
    QAction *del = menu.addAction(QStringLiteral("삭제"));
    QAction *picked = menu.exec(e->globalPos());
    if (!self || !picked) return;
    if (picked == edit) emit editRequested(id);
    else if (picked == del) emit deleteRequested(id);
}

// ---- page ----

Dashboard::~Dashboard() = default;

Dashboard::Dashboard(Database &db, Hub &hub, QWidget *parent) : QScrollArea(parent), m_db(db), m_hub(hub)
{
    setObjectName(QStringLiteral("ContentArea"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    m_scrollSettle.setSingleShot(true);
    connect(&m_scrollSettle, &QTimer::timeout, this, [this] { m_pendingScroll.reset(); });
    // The new body lays itself out in steps; each step may widen the range again.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (m_pendingScroll) verticalScrollBar()->setValue(std::min(*m_pendingScroll, max));
    });
}

// ---- what a refresh shows ----

struct Dashboard::View {
    struct Tile {
        QString title, value, hint;
        QColor colour;
    };
    QColor income, expense;
    std::array<Tile, 4> tiles;
    bool charts = false;
    QList<MonthTotal> months;
    QList<QPair<QString, qint64>> categories;
    QString categoryTitle;
    int count = 0;
    TxRows shown;
    bool shownAll = false;     // `shown` is every transaction
    quint64 shownVersion = 0;  // the store's tx_version() when `shown` was read
    QList<ProjectCard::Content> cards;
    // Why a figure is not shown (a sum out of range, a failed read); empty when it is.
    QString moneyNotice, categoriesNotice, projectNotice;

    // What the widgets are made for; texts and colours aside.
    // What decides the widgets the page is made of. "전체 보기" is not part of it: the
    // toggle, the title and the table's rows follow it in place.
    QList<int> shape() const
    {
        QList<int> out{charts,
                       count > RECENT_TX,
                       shown.isEmpty(),
                       int(cards.size()),
                       !categoriesNotice.isEmpty(),
                       !projectNotice.isEmpty(),
                       !moneyNotice.isEmpty()};
        return out;
    }
};

namespace {

// Runs one read of the page; a failure becomes the sentence the page shows in its place.
template <typename F> bool attempt(QString &failure, F &&read)
{
    try {
        read();
        return true;
    } catch (const std::exception &e) {
        failure = error_text(e);
        return false;
    }
}

}  // namespace

Dashboard::View Dashboard::read_view() const
{
    ++m_reads;
    View v;
    v.income = theme::c(QStringLiteral("chart_income"));
    v.expense = theme::c(QStringLiteral("chart_expense"));
    const QStringList months = recent_months(6);
    QList<MonthTotal> totals;
    const bool monthsRead = attempt(v.moneyNotice, [&] { totals = m_db.tx_monthly(months); });
    const MonthlyMoney money = monthly_money(totals);
    const MonthTotal &now = money.now;
    const MonthTotal &before = money.before;
    qint64 balance = 0;
    QString balanceNotice;
    const bool balanceRead = attempt(balanceNotice, [&] { balance = m_db.cash(); });
    const qint64 net = money.net;
    const QString m = QString::number(months.last().mid(5).toInt());
    if (balanceRead)
        v.tiles[0] = {QStringLiteral("보유 현금"), won(balance),
                      balance >= 1000000 || balance <= -1000000 ? won_korean(balance)
                                                                : QStringLiteral("아이템창 현금과 같은 잔액"),
                      theme::c(QStringLiteral("accent"))};
    else v.tiles[0] = {QStringLiteral("보유 현금"), OUT_OF_RANGE, balanceNotice, theme::c(QStringLiteral("accent"))};
    if (monthsRead) {
        v.tiles[1] = {m + QStringLiteral("월 수입"), won(now.income), change_hint(now.income, before.income), v.income};
        v.tiles[2] = {m + QStringLiteral("월 지출"), won(now.expense), change_hint(now.expense, before.expense),
                      v.expense};
    } else {
        v.tiles[1] = {m + QStringLiteral("월 수입"), OUT_OF_RANGE, v.moneyNotice, v.income};
        v.tiles[2] = {m + QStringLiteral("월 지출"), OUT_OF_RANGE, v.moneyNotice, v.expense};
    }
    const bool netShown = monthsRead && !money.net_over && net != std::numeric_limits<qint64>::min();
    v.tiles[3] = {m + QStringLiteral("월 순수익"),
                  netShown ? (net >= 0 ? QStringLiteral("+") : MINUS) + won(net >= 0 ? net : -net) : OUT_OF_RANGE,
                  QStringLiteral("수입 \u2212 지출"), theme::c(QStringLiteral("text_3"))};
    v.charts = money.any;
    if (v.charts) {
        v.months = totals;
        QString failed;
        if (!attempt(failed, [&] { v.categories = m_db.tx_by_category(months.last(), TX_EXPENSE); }))
            v.categoriesNotice = failed;
    }
    v.categoryTitle = m + QStringLiteral("월 지출 분류");
    // Counted in the store: the 12 latest need not read the rest.
    v.count = m_db.tx_count();
    read_list(v);

    // The store sums the quests of each project; only the three in progress a card
    // names come back as rows.
    QMap<QString, QMap<QString, qint64>> booked;
    QList<ProjectTotals> projects;
    QString failed;
    if (!attempt(failed, [&] { booked = m_db.tx_by_project(); })) v.projectNotice = failed;
    // A booking moves no quest: the groups read last stand until a quest is written.
    if (!attempt(failed, [&] {
            const quint64 version = m_db.quest_version();
            if (!m_questGroups || m_questGroups->first != version) {
                ++m_questReads;
                m_questGroups.emplace(version, store::quest_groups(m_db));
            }
            projects = project_totals(m_questGroups->second, booked);
        }))
        v.projectNotice = failed;
    const QString expenseMark = QStringLiteral("chart_expense"), incomeMark = QStringLiteral("chart_income");
    for (const ProjectTotals &p : projects) {
        ProjectCard::Content card;
        card.name = p.name;
        card.percent = p.percent;
        card.counts = QStringLiteral("진행 %1 · 대기 %2 · 완료 %3").arg(p.active).arg(p.waiting).arg(p.done);
        if (p.objectives) card.counts += QStringLiteral("   |   목표 %1/%2").arg(p.reached).arg(p.objectives);

        if (p.spent || p.earned) {
            card.money = {{QStringLiteral("■"), expenseMark},
                          {QStringLiteral(" 지출 ") + won_text(p.spent, WonGap::None), {}}};
            if (p.earned)
                card.money << ProjectCard::Span{QStringLiteral("   "), {}}
                           << ProjectCard::Span{QStringLiteral("■"), incomeMark}
                           << ProjectCard::Span{QStringLiteral(" 수입 ") + won_text(p.earned, WonGap::None), {}};
        }
        for (const QuestProgress &q : p.in_progress) {
            ProjectCard::Line line{{QStringLiteral("▶ ") + q.name, {}}};
            if (q.goal > 0) {
                line[0].text += QStringLiteral("  ");
                line << ProjectCard::Span{QStringLiteral("(%1/%2)").arg(q.got).arg(q.goal), QStringLiteral("text_3")};
            }
            card.quests << line;
        }
        v.cards << card;
    }
    return v;
}

void Dashboard::read_list(View &v) const
{
    // Every transaction shown before stays but for the rows written since (a booking,
    // an edit, an undo): only those are read again.
    v.shownVersion = m_db.tx_version();
    v.shownAll = show_all_tx;
    if (show_all_tx && m_last && m_last->shownAll) v.shown = m_db.tx_rows(m_last->shown, m_last->shownVersion);
    else v.shown = m_db.tx_rows(show_all_tx ? 0 : RECENT_TX);
}

Dashboard::ReadKey Dashboard::read_key() const
{
    quint64 colours = 0;
    for (const char *token : {"accent", "chart_income", "chart_expense", "text_3"})
        colours = colours * 1000003u + theme::c(QLatin1String(token)).rgba();
    return {store::change_count(m_db), clock_::today().toString(QStringLiteral("yyyy-MM")), colours, show_all_tx};
}

void Dashboard::hold_reads() { m_held = true; }

void Dashboard::end_hold()
{
    if (!m_held) return;
    m_held = false;
    refresh();
}

void Dashboard::refresh()
{
    if (m_held) {
        if (!widget()) show_note(QStringLiteral("대시보드를 불러오는 중…"));
        return;
    }
    // A key stands only for a page that was read and shown.
    const ReadKey key = read_key();
    if (widget() && m_readKey) {
        // Nothing the page shows has moved (the store, the month, the theme, the
        // toggle): what it shows stands.
        if (*m_readKey == key) return;
        ReadKey was = *m_readKey;
        was.all = key.all;
        if (was == key) {
            refresh_list(key);
            return;
        }
    }
    refresh_page(false);
}

void Dashboard::refresh_list(const ReadKey &key)
{
    View v = *m_last;
    QString failed;
    ++m_listReads;
    if (!attempt(failed, [&] { read_list(v); })) {
        m_readKey.reset();
        show_failure(failed);
        return;
    }
    m_readKey = key;
    show_view(v, false);
}

void Dashboard::refresh_page(bool anew)
{
    m_held = false;  // the page's own change is shown at once
    m_readKey = read_key();
    View v;
    QString failed;
    // A page that cannot read its figures says so and stays a page; it never stops
    // the window that shows it.
    if (!attempt(failed, [&] { v = read_view(); })) {
        m_readKey.reset();
        show_failure(failed);
        return;
    }
    show_view(v, anew);
}

void Dashboard::show_view(const View &v, bool anew)
{
    const int scroll = verticalScrollBar()->value();
    m_last = std::make_unique<View>(v);
    const QList<int> shape = v.shape();
    if (anew || shape != m_shape || !widget() || m_failed) {
        rebuild(v);
        m_shape = shape;
        reflow(true);
    } else {
        // The same widgets show the new texts: nothing is made, nothing polished again.
        for (const auto &update : m_updates) update(v);
        reflow();
    }

    m_pendingScroll = scroll;
    verticalScrollBar()->setValue(scroll);
    m_scrollSettle.start(400);
}

void Dashboard::forget_widgets()
{
    m_tiles.clear();
    m_cards.clear();
    m_kpiGrid = m_projectGrid = nullptr;
    m_chartBox = nullptr;
    m_table = nullptr;
    m_toggle = nullptr;
    m_updates.clear();
}

void Dashboard::show_failure(const QString &why)
{
    show_note(QStringLiteral("대시보드의 데이터를 읽지 못했습니다.\n") + why);
}

void Dashboard::show_note(const QString &text)
{
    forget_widgets();
    m_shape.clear();
    m_failed = true;  // the next reading builds the whole page
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("ContentArea"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(28, 20, 28, 28);
    QLabel *l = plain_label(text, "CardHint");
    l->setWordWrap(true);
    col->addWidget(l);
    col->addStretch(1);
    _swap_scroll_widget(this, body);
}

void Dashboard::rebuild(const View &v)
{
    forget_widgets();
    m_failed = false;

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("ContentArea"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(28, 20, 28, 28);
    col->setSpacing(14);
    build_finance(col, v);
    col->addSpacing(10);
    build_projects(col, v);
    col->addStretch(1);
    for (const auto &update : m_updates) update(v);

    // The refresh may run inside a handler of the old body (its table, its buttons):
    // the old body is taken out and deleted later, never here.
    _swap_scroll_widget(this, body);
}

void Dashboard::resizeEvent(QResizeEvent *e)
{
    QScrollArea::resizeEvent(e);
    reflow();
}

void Dashboard::showEvent(QShowEvent *e)
{
    QScrollArea::showEvent(e);
    // A resize while the page was hidden arrives with the show, before the body is
    // shown: the body lays itself out again for the size it has now. Shown again at
    // the size it was last laid out for, the body stands as it was.
    if (size() != m_shownAt)
        if (QWidget *b = widget(); b && b->layout()) b->layout()->invalidate();
    m_shownAt = size();
}

void Dashboard::hideEvent(QHideEvent *e)
{
    QScrollArea::hideEvent(e);
    // Resized while shown, the body was laid out for the size it leaves with.
    m_shownAt = size();
}

bool Dashboard::viewportEvent(QEvent *e)
{
    const bool r = QScrollArea::viewportEvent(e);
    // A scroll bar coming or going changes the viewport without resizing the page.
    if (e->type() == QEvent::Resize) reflow();
    return r;
}

void Dashboard::reflow(bool force)
{
    const int w = viewport()->width();
    const int kpiCols = w >= KPI_WIDE ? 4 : 2;
    int projectCols = 1;
    for (const auto &[minWidth, cols] : PROJECT_COLS) {
        if (w >= minWidth) {
            projectCols = cols;
            break;
        }
    }
    const QPair<int, int> key{kpiCols, projectCols};
    if (key == m_layoutKey && !force) return;
    m_layoutKey = key;

    auto place = [](QGridLayout *grid, const auto &cards, int cols) {
        if (!grid) return;
        for (QWidget *card : cards) grid->removeWidget(card);
        for (int i = 0; i < cards.size(); ++i) grid->addWidget(cards[i], i / cols, i % cols);
        const int used = std::min<int>(cols, cards.size());
        for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, c < used ? 1 : 0);
    };
    place(m_kpiGrid, m_tiles, kpiCols);
    place(m_projectGrid, m_cards, projectCols);
    if (m_chartBox && m_chartBox->count() >= 2) {
        const bool wide = kpiCols == 4;
        m_chartBox->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        m_chartBox->setStretch(0, wide ? 3 : 0);
        m_chartBox->setStretch(1, wide ? 2 : 0);
    }
    if (QWidget *b = widget(); b && b->layout()) {
        b->layout()->activate();
        b->updateGeometry();
    }
}

// ---- card builders ----

QWidget *Dashboard::section_heading(const QString &title, const QString &sub, QPushButton *button)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(sized_label(title, "font-size: 13pt; font-weight: 800;"));
    texts->addWidget(plain_label(sub, "PageSub"));
    h->addLayout(texts);
    h->addStretch(1);
    if (button) h->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

QFrame *Dashboard::kpi_tile(const QString &title, const QString &value, const QString &hint, const QColor &accent)
{
    auto *tile = new QFrame;
    tile->setObjectName(QStringLiteral("Card"));
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(18, 14, 18, 14);
    auto *bar = new KpiBar(tile);
    bar->set_colour(accent);
    v->addWidget(bar);
    v->addWidget(plain_label(title, "CardTitle"));
    QLabel *val = sized_label(value, "font-size: 19pt;");
    val->setObjectName(QStringLiteral("CardValue"));
    v->addWidget(val);
    v->addWidget(plain_label(hint, "CardHint"));
    return tile;
}

QPair<QFrame *, QVBoxLayout *> Dashboard::panel(const QString &title, const QList<QWidget *> &right)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("Panel"));
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(16, 12, 16, 14);
    v->setSpacing(8);
    auto *top = new QHBoxLayout;
    QLabel *t = plain_label(title, "PanelTitle");
    t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // the content takes a taller panel's height
    top->addWidget(t);
    top->addStretch(1);
    for (QWidget *w : right) top->addWidget(w);
    v->addLayout(top);
    return {frame, v};
}

QString Dashboard::legend_text(const QColor &colour, const QString &text)
{
    return QStringLiteral("<span style=\"color:%1; font-size:11pt;\">■</span> %2")
        .arg(hex(colour), text.toHtmlEscaped());
}

QLabel *Dashboard::legend_item(const QColor &colour, const QString &text)
{
    return rich_label(legend_text(colour, text), "CardHint");
}

QPushButton *Dashboard::add_button(bool primary)
{
    auto *b = new QPushButton(QStringLiteral("+  거래 기록"));
    if (primary) b->setObjectName(QStringLiteral("Primary"));
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QPushButton::clicked, this, &Dashboard::add_tx);
    return b;
}

// ---- finance section ----

namespace {

// The table shows the transactions; every row shows, the page scrolls instead of the
// table. The header measures itself in the style sheet's font and padding only once polished.
void fill_table(TxTable *t, const TxRows &shown, const QColor &incomeC, const QColor &expenseC)
{
    t->tx_model().set_rows(shown, incomeC, expenseC);
    t->ensurePolished();
    t->setFixedHeight(t->horizontalHeader()->sizeHint().height() + 32 * int(shown.size()) + 2 * t->frameWidth() + 2);
}

}  // namespace

void Dashboard::build_finance(QVBoxLayout *col, const View &v)
{
    col->addWidget(
        section_heading(QStringLiteral("재무 현황"), QStringLiteral("보유 현금과 수입·지출 흐름"), add_button(true)));

    for (int i = 0; i < int(v.tiles.size()); ++i) {
        const View::Tile &t = v.tiles[i];
        QFrame *tile = kpi_tile(t.title, t.value, t.hint, t.colour);
        m_tiles << tile;
        auto *bar = static_cast<KpiBar *>(tile->findChild<QFrame *>(QStringLiteral("KpiBar")));
        auto *title = tile->findChild<QLabel *>(QStringLiteral("CardTitle"));
        auto *value = tile->findChild<QLabel *>(QStringLiteral("CardValue"));
        auto *hint = tile->findChild<QLabel *>(QStringLiteral("CardHint"));
        m_updates << [i, bar, title, value, hint](const View &now) {
            const View::Tile &t = now.tiles[i];
            bar->set_colour(t.colour);
            title->setText(t.title);
            value->setText(sized(t.value, "font-size: 19pt;"));
            hint->setText(t.hint);
        };
    }
    m_kpiGrid = new QGridLayout;
    m_kpiGrid->setSpacing(14);
    col->addLayout(m_kpiGrid);

    if (v.charts) {
        m_chartBox = new QBoxLayout(QBoxLayout::LeftToRight);
        m_chartBox->setSpacing(14);
        QLabel *incomeKey = legend_item(v.income, TX_INCOME);
        QLabel *expenseKey = legend_item(v.expense, TX_EXPENSE);
        auto [monthly, mv] = panel(QStringLiteral("월별 수입 · 지출 (최근 6개월)"), {incomeKey, expenseKey});
        auto *chart = new MonthlyChart;
        mv->addWidget(chart);
        auto [cats, cv] = panel(v.categoryTitle);
        auto *catTitle = cats->findChild<QLabel *>(QStringLiteral("PanelTitle"));
        CategoryBars *bars = nullptr;
        if (v.categoriesNotice.isEmpty()) {
            bars = new CategoryBars;
            cv->addWidget(bars);
        } else {
            QLabel *why = plain_label(v.categoriesNotice, "CardHint");
            why->setWordWrap(true);
            cv->addWidget(why);
            cv->addStretch(1);
        }
        m_chartBox->addWidget(monthly, 3);
        m_chartBox->addWidget(cats, 2);
        col->addLayout(m_chartBox);
        // The charts repaint only when their numbers moved; a theme switch repaints them anyway.
        m_updates << [incomeKey, expenseKey, chart, catTitle, bars,
                      shownCats = std::optional<QList<QPair<QString, qint64>>>()](const View &now) mutable {
            incomeKey->setText(legend_text(now.income, TX_INCOME));
            expenseKey->setText(legend_text(now.expense, TX_EXPENSE));
            const bool sameMonths =
                std::equal(chart->data.begin(), chart->data.end(), now.months.begin(), now.months.end(),
                           [](const MonthTotal &a, const MonthTotal &b) {
                               return a.month == b.month && a.income == b.income && a.expense == b.expense;
                           });
            if (!sameMonths) chart->set_data(now.months);
            catTitle->setText(now.categoryTitle);
            if (bars && shownCats != now.categories) {
                bars->set_data(now.categories);
                shownCats = now.categories;
            }
        };
    } else {
        auto [frame, box] = panel(QStringLiteral("월별 수입 · 지출"));
        auto *row = new QHBoxLayout;
        QLabel *hint = plain_label(v.moneyNotice.isEmpty()
                                       ? QStringLiteral("최근 6개월 거래가 없습니다. 거래를 기록하면 월별 흐름과 "
                                                        "지출 분류 차트가 여기에 나타납니다.")
                                       : v.moneyNotice,
                                   "CardHint");
        hint->setWordWrap(true);
        row->addWidget(hint, 1);
        row->addWidget(add_button(false));
        box->addLayout(row);
        col->addWidget(frame);
    }

    QList<QWidget *> right;
    if (v.count > RECENT_TX) {
        m_toggle = new QPushButton;
        m_toggle->setObjectName(QStringLiteral("ToolBtn"));
        m_toggle->setCursor(Qt::PointingHandCursor);
        connect(m_toggle, &QPushButton::clicked, this, [this] {
            show_all_tx = !show_all_tx;
            refresh();
        });
        right << m_toggle;
        m_updates << [this, toggle = m_toggle](const View &now) {
            toggle->setText(show_all_tx ? QStringLiteral("최근 12건만")
                                        : QStringLiteral("전체 보기 (%1건)").arg(now.count));
        };
    }
    auto [frame, box] = panel(QString(), right);
    auto *title = frame->findChild<QLabel *>(QStringLiteral("PanelTitle"));
    m_updates << [this, title](const View &now) {
        title->setText(show_all_tx && now.count > RECENT_TX ? QStringLiteral("전체 거래 (%1건)").arg(now.count)
                                                            : QStringLiteral("최근 거래"));
    };
    col->addWidget(frame);
    if (v.shown.isEmpty()) {
        QLabel *hint = plain_label(
            QStringLiteral(
                "아직 거래가 없습니다. [+ 거래 기록] 또는 아이템창(I) 하단 현금 칸에서 입출금을 기록하세요."),
            "CardHint");
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        box->addWidget(hint);
        return;
    }

    auto *t = new TxTable;
    m_table = t;
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(32);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setShowGrid(false);
    t->setToolTip(QStringLiteral("더블클릭·Enter: 수정  ·  Delete: 삭제  ·  우클릭: 메뉴"));
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int c = 0; c < 6; ++c)
        t->horizontalHeader()->setSectionResizeMode(c, c == 4 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    connect(t, &TxTable::editRequested, this, &Dashboard::edit_tx);
    connect(t, &TxTable::deleteRequested, this, &Dashboard::delete_tx);
    box->addWidget(t);
    m_updates << [t](const View &now) { fill_table(t, now.shown, now.income, now.expense); };
}

// ---- project section ----

void Dashboard::build_projects(QVBoxLayout *col, const View &v)
{
    auto *openQ = new QPushButton(QStringLiteral("📜  퀘스트창 열기 (Q)"));
    openQ->setCursor(Qt::PointingHandCursor);
    connect(openQ, &QPushButton::clicked, this, &Dashboard::openQuests);
    col->addWidget(section_heading(QStringLiteral("프로젝트 현황"),
                                   QStringLiteral("퀘스트 그룹 = 프로젝트 · 진행률은 완료한 퀘스트 비율"), openQ));
    if (!v.projectNotice.isEmpty()) {
        QLabel *why = plain_label(v.projectNotice, "CardHint");
        why->setWordWrap(true);
        col->addWidget(why);
        m_updates << [why](const View &now) { why->setText(now.projectNotice); };
    }

    if (v.cards.isEmpty()) {
        if (!v.projectNotice.isEmpty()) return;
        col->addWidget(plain_label(
            QStringLiteral("퀘스트창(Q)에서 그룹을 지정해 퀘스트를 만들면 여기에 프로젝트로 집계됩니다."), "CardHint"));
        return;
    }
    m_projectGrid = new QGridLayout;
    m_projectGrid->setSpacing(14);
    for (int i = 0; i < v.cards.size(); ++i) m_cards << project_card(i);
    col->addLayout(m_projectGrid);
}

ProjectCard *Dashboard::project_card(int index)
{
    auto *card = new ProjectCard;
    m_updates << [index, card](const View &now) { card->set_content(now.cards[index]); };
    return card;
}

// ---- transaction flows ----

void Dashboard::announce()
{
    // The table's focus stays in the new table on the same place (after a deletion, the
    // row that took the deleted one's place).
    const bool focused = m_table && window()->focusWidget() == m_table;
    const int row = focused ? m_table->currentIndex().row() : -1;
    const int column = focused ? std::max(0, m_table->currentIndex().column()) : 0;
    // After the page's own change the body is built anew; the old one, whose handler
    // may still be running, goes later.
    refresh_page(true);
    if (focused && m_table && m_table->rowCount() > 0) {
        m_table->setCurrentCell(std::clamp(row, 0, m_table->rowCount() - 1), column);
        m_table->setFocus(Qt::OtherFocusReason);
    }
    emit financeChanged();
}

void Dashboard::add_tx()
{
    // A dialog is a nested loop; whatever refreshes meanwhile keeps the old body alive.
    NestedLoopGuard guard;
    QPointer<Dashboard> self = this;
    TxDialog dlg(m_db, {}, this);
    if (prompts().exec(dlg) != QDialog::Accepted || !self) return;
    if (!run_or_tell(this, QStringLiteral("거래"), QStringLiteral("거래를 저장하지 못했습니다."),
                     [&] { m_db.tx_save(dlg.tx); }))
        return;
    announce();
}

void Dashboard::edit_tx(qint64 id)
{
    NestedLoopGuard guard;
    QPointer<Dashboard> self = this;
    const QVariantMap tx = m_db.tx_get(id);
    if (tx.isEmpty()) return;
    TxDialog dlg(m_db, tx, this);
    if (prompts().exec(dlg) != QDialog::Accepted || !self) return;
    // Gone while the dialog was open (an undo elsewhere): nothing to change.
    if (m_db.tx_get(id).isEmpty()) {
        refresh();
        return;
    }
    if (!run_or_tell(this, QStringLiteral("거래"), QStringLiteral("거래를 저장하지 못했습니다."),
                     [&] { m_db.tx_save(dlg.tx); }))
        return;
    announce();
}

void Dashboard::delete_tx(qint64 id)
{
    NestedLoopGuard guard;
    QPointer<Dashboard> self = this;
    if (!prompts().confirm(this, QMessageBox::Question, QStringLiteral("삭제"),
                           QStringLiteral("이 거래를 삭제할까요?\n보유 현금도 함께 되돌려집니다."))
        || !self)
        return;
    QVariantMap row;
    if (!run_or_tell(this, QStringLiteral("거래"), QStringLiteral("거래를 삭제하지 못했습니다."),
                     [&] { row = m_db.tx_delete(id); }))
        return;
    announce();
    if (row.isEmpty()) return;
    const QString memo = row_text(row, "memo");
    const QString what = memo.isEmpty() ? row_text(row, "kind") : memo;
    m_hub.offer_undo(QStringLiteral("거래 '%1 %2'을 삭제했습니다")
                         .arg(what, won_text(num(row.value(QStringLiteral("amount"))), WonGap::None)),
                     [self, db = &m_db, row] {
                         if (self) self->restore_tx(row);
                         else db->tx_restore(row);
                     });
}

void Dashboard::restore_tx(const QVariantMap &row)
{
    m_db.tx_restore(row);
    announce();
}
