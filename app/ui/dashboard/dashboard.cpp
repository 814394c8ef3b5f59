#include "ui/dashboard/dashboard.h"
#include "base/core/clock.h"
#include "ui/dashboard/charts.h"
#include "base/store/db.h"
#include "base/world/entity_payload.h"
#include "base/world/finance.h"
#include "ui/main_window/hub.h"
#include "ui/common/prompts.h"
#include "ui/theme/theme.h"
#include "ui/world/drag.h"
#include "ui/world/panel_kit.h"
#include "ui/world/tx_dialog.h"
#include "base/world/world_tables.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

const QString INCOME = QStringLiteral("수입");
const QString EXPENSE = QStringLiteral("지출");
const QString DONE = QStringLiteral("완료");
const QString ACTIVE = QStringLiteral("진행중");
const QString OTHERS = QStringLiteral("기타");
const QString MINUS = QStringLiteral("\u2212");
constexpr int RECENT_TX = 12;

QString hex(const QColor &c) { return c.name(QColor::HexRgb); }
QString won(qint64 v) { return group_thousands(v) + QStringLiteral(" 원"); }

QLabel *label(const QString &text, const char *hook = nullptr, QWidget *parent = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (hook) l->setObjectName(QLatin1String(hook));
    return l;
}

// "지난달 대비 ▲ 12%", or "지난달 기록 없음" when last month had nothing.
QString change_hint(qint64 now, qint64 before)
{
    if (before == 0) return QStringLiteral("지난달 기록 없음");
    const double d = (double(now) - double(before)) * 100.0 / double(before);
    return QStringLiteral("지난달 대비 ") + (d >= 0 ? QStringLiteral("▲") : QStringLiteral("▼")) + QLatin1Char(' ') +
           QString::number(std::nearbyint(std::fabs(d)), 'f', 0) + QLatin1Char('%');
}

// Sizes and weights go into the text: a style sheet of the label's own would cost
// each label a style of its own, and a page of cards has dozens.
QLabel *sized_label(const QString &text, const char *css)
{
    auto *l = new QLabel(QStringLiteral("<span style=\"%1\">%2</span>").arg(QLatin1String(css), text.toHtmlEscaped()));
    l->setTextFormat(Qt::RichText);
    return l;
}

// The tile's coloured top bar, painted in its colour.
class KpiBar : public QFrame {
public:
    KpiBar(const QColor &colour, QWidget *parent) : QFrame(parent), m_colour(colour)
    {
        setObjectName(QStringLiteral("KpiBar"));
        setFixedHeight(3);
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

struct Project {
    QString name;
    QVariantList quests;  // in id order
    int active = 0;
};

qint64 num(const QVariant &v) { return v.toLongLong(); }

} // namespace

// ---- transaction table ----

TxTable::TxTable(QWidget *parent) : QTableWidget(parent)
{
    connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (const qint64 id = row_id(row)) emit editRequested(id);
    });
}

qint64 TxTable::row_id(int row) const
{
    const QTableWidgetItem *it = row >= 0 ? item(row, 0) : nullptr;
    return it ? it->data(Qt::UserRole).toLongLong() : 0;
}

void TxTable::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Delete) {
        if (const qint64 id = row_id(currentRow())) {
            if (key == Qt::Key_Delete) emit deleteRequested(id);
            else emit editRequested(id);
            return;
        }
    }
    QTableWidget::keyPressEvent(e);
}

void TxTable::contextMenuEvent(QContextMenuEvent *e)
{
    // A mouse menu arrives through the viewport, in its coordinates; the menu key
    // acts on the current row.
    const int row = e->reason() == QContextMenuEvent::Mouse ? rowAt(e->pos().y()) : currentRow();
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

void Dashboard::refresh()
{
    const int scroll = verticalScrollBar()->value();
    m_tiles.clear();
    m_cards.clear();
    m_kpiGrid = m_projectGrid = nullptr;
    m_chartBox = nullptr;
    m_table = nullptr;
    m_toggle = nullptr;

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("ContentArea"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(28, 20, 28, 28);
    col->setSpacing(14);
    build_finance(col);
    col->addSpacing(10);
    build_projects(col);
    col->addStretch(1);

    // The refresh may run inside a handler of the old body (its table, its buttons):
    // the old body is taken out and deleted later, never here.
    _swap_scroll_widget(this, body);
    reflow(true);

    m_pendingScroll = scroll;
    verticalScrollBar()->setValue(scroll);
    m_scrollSettle.start(400);
}

void Dashboard::resizeEvent(QResizeEvent *e)
{
    QScrollArea::resizeEvent(e);
    reflow();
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

    auto place = [](QGridLayout *grid, const QList<QFrame *> &cards, int cols) {
        if (!grid) return;
        for (QFrame *card : cards) grid->removeWidget(card);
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
    texts->addWidget(label(sub, "PageSub"));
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
    v->addWidget(new KpiBar(accent, tile));
    v->addWidget(label(title, "CardTitle"));
    QLabel *val = sized_label(value, "font-size: 19pt;");
    val->setObjectName(QStringLiteral("CardValue"));
    v->addWidget(val);
    v->addWidget(label(hint, "CardHint"));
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
    QLabel *t = label(title, "PanelTitle");
    t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // the content takes a taller panel's height
    top->addWidget(t);
    top->addStretch(1);
    for (QWidget *w : right) top->addWidget(w);
    v->addLayout(top);
    return {frame, v};
}

QLabel *Dashboard::legend_item(const QColor &colour, const QString &text)
{
    auto *l = new QLabel(QStringLiteral("<span style=\"color:%1; font-size:11pt;\">■</span> %2").arg(hex(colour), text.toHtmlEscaped()));
    l->setObjectName(QStringLiteral("CardHint"));
    l->setTextFormat(Qt::RichText);
    return l;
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

void Dashboard::build_finance(QVBoxLayout *col)
{
    col->addWidget(section_heading(QStringLiteral("재무 현황"), QStringLiteral("보유 현금과 수입·지출 흐름"), add_button(true)));

    const QColor incomeC = theme::c(QStringLiteral("chart_income"));
    const QColor expenseC = theme::c(QStringLiteral("chart_expense"));
    const QStringList months = recent_months(6);
    const QList<MonthTotal> totals = m_db.tx_monthly(months);
    const MonthTotal now = totals.value(totals.size() - 1);
    const MonthTotal before = totals.value(totals.size() - 2);
    const qint64 balance = m_db.cash();
    const qint64 net = now.income - now.expense;
    const QString m = QString::number(months.last().mid(5).toInt());

    m_tiles << kpi_tile(QStringLiteral("보유 현금"), won(balance),
                        balance >= 1000000 || balance <= -1000000 ? won_korean(balance) : QStringLiteral("아이템창 현금과 같은 잔액"),
                        theme::c(QStringLiteral("accent")));
    m_tiles << kpi_tile(m + QStringLiteral("월 수입"), won(now.income), change_hint(now.income, before.income), incomeC);
    m_tiles << kpi_tile(m + QStringLiteral("월 지출"), won(now.expense), change_hint(now.expense, before.expense), expenseC);
    m_tiles << kpi_tile(m + QStringLiteral("월 순수익"), (net >= 0 ? QStringLiteral("+") : MINUS) + won(net >= 0 ? net : -net),
                        QStringLiteral("수입 \u2212 지출"), theme::c(QStringLiteral("text_3")));
    m_kpiGrid = new QGridLayout;
    m_kpiGrid->setSpacing(14);
    col->addLayout(m_kpiGrid);

    const bool any = std::any_of(totals.begin(), totals.end(), [](const MonthTotal &t) { return t.income || t.expense; });
    if (any) {
        m_chartBox = new QBoxLayout(QBoxLayout::LeftToRight);
        m_chartBox->setSpacing(14);
        auto [monthly, mv] = panel(QStringLiteral("월별 수입 · 지출 (최근 6개월)"),
                                   {legend_item(incomeC, INCOME), legend_item(expenseC, EXPENSE)});
        auto *chart = new MonthlyChart;
        chart->set_data(totals);
        mv->addWidget(chart);
        auto [cats, cv] = panel(m + QStringLiteral("월 지출 분류"));
        auto *bars = new CategoryBars;
        bars->set_data(m_db.tx_by_category(months.last(), EXPENSE));
        cv->addWidget(bars);
        m_chartBox->addWidget(monthly, 3);
        m_chartBox->addWidget(cats, 2);
        col->addLayout(m_chartBox);
    } else {
        auto [frame, v] = panel(QStringLiteral("월별 수입 · 지출"));
        auto *row = new QHBoxLayout;
        QLabel *hint = label(QStringLiteral("최근 6개월 거래가 없습니다. 거래를 기록하면 월별 흐름과 지출 분류 차트가 여기에 나타납니다."), "CardHint");
        hint->setWordWrap(true);
        row->addWidget(hint, 1);
        row->addWidget(add_button(false));
        v->addLayout(row);
        col->addWidget(frame);
    }

    // Counted in the store: the 12 latest need not read the rest.
    const int count = m_db.tx_count();
    const Rows shown = m_db.tx_list(show_all_tx ? 0 : RECENT_TX);
    QList<QWidget *> right;
    if (count > RECENT_TX) {
        m_toggle = new QPushButton(show_all_tx ? QStringLiteral("최근 12건만") : QStringLiteral("전체 보기 (%1건)").arg(count));
        m_toggle->setObjectName(QStringLiteral("ToolBtn"));
        m_toggle->setCursor(Qt::PointingHandCursor);
        connect(m_toggle, &QPushButton::clicked, this, [this] {
            show_all_tx = !show_all_tx;
            refresh();
        });
        right << m_toggle;
    }
    auto [frame, v] = panel(show_all_tx && count > RECENT_TX ? QStringLiteral("전체 거래 (%1건)").arg(count)
                                                             : QStringLiteral("최근 거래"),
                            right);
    col->addWidget(frame);
    if (shown.isEmpty()) {
        QLabel *hint = label(QStringLiteral("아직 거래가 없습니다. [+ 거래 기록] 또는 아이템창(I) 하단 현금 칸에서 입출금을 기록하세요."), "CardHint");
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        v->addWidget(hint);
        return;
    }

    auto *t = new TxTable;
    m_table = t;
    t->setColumnCount(6);
    t->setHorizontalHeaderLabels({QStringLiteral("날짜"), QStringLiteral("구분"), QStringLiteral("분류"),
                                  QStringLiteral("프로젝트"), QStringLiteral("메모"), QStringLiteral("금액")});
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(32);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setShowGrid(false);
    t->setToolTip(QStringLiteral("더블클릭·Enter: 수정  ·  Delete: 삭제  ·  우클릭: 메뉴"));
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setRowCount(int(shown.size()));
    for (int r = 0; r < shown.size(); ++r) {
        const QVariantMap &tx = shown[r];
        const qint64 id = num(tx.value(QStringLiteral("id")));
        const bool income = row_text(tx, "kind") == INCOME;
        auto orDash = [](const QString &s) { return s.isEmpty() ? QStringLiteral("-") : s; };
        const qint64 amount = num(tx.value(QStringLiteral("amount")));
        const QStringList cells = {row_text(tx, "date"), QStringLiteral("■ ") + row_text(tx, "kind"),
                                   orDash(row_text(tx, "category")), orDash(row_text(tx, "project")),
                                   row_text(tx, "memo"), (income ? QStringLiteral("+") : MINUS) + won(amount)};
        for (int c = 0; c < cells.size(); ++c) {
            auto *it = new QTableWidgetItem(cells[c]);
            it->setData(Qt::UserRole, id);
            if (c == 1) it->setForeground(income ? incomeC : expenseC);
            if (c == 5) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            t->setItem(r, c, it);
        }
    }
    for (int c = 0; c < 6; ++c)
        t->horizontalHeader()->setSectionResizeMode(c, c == 4 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    // Every row shows; the page scrolls instead of the table. The header measures
    // itself in the style sheet's font and padding only once polished.
    t->ensurePolished();
    t->setFixedHeight(t->horizontalHeader()->sizeHint().height() + 32 * int(shown.size()) + 2 * t->frameWidth() + 2);
    connect(t, &TxTable::editRequested, this, &Dashboard::edit_tx);
    connect(t, &TxTable::deleteRequested, this, &Dashboard::delete_tx);
    v->addWidget(t);
}

// ---- project section ----

void Dashboard::build_projects(QVBoxLayout *col)
{
    auto *openQ = new QPushButton(QStringLiteral("📜  퀘스트창 열기 (Q)"));
    openQ->setCursor(Qt::PointingHandCursor);
    connect(openQ, &QPushButton::clicked, this, &Dashboard::openQuests);
    col->addWidget(section_heading(QStringLiteral("프로젝트 현황"),
                                   QStringLiteral("퀘스트 그룹 = 프로젝트 · 진행률은 완료한 퀘스트 비율"), openQ));

    QList<Project> projects;
    QHash<QString, int> index;
    auto project = [&](const QString &name) -> Project & {
        auto it = index.find(name);
        if (it == index.end()) {
            it = index.insert(name, int(projects.size()));
            projects.append(Project{name, {}, 0});
        }
        return projects[*it];
    };
    for (const QVariantMap &q : m_db.wm_list(QStringLiteral("wm_quests"))) {
        const QString group = row_text(q, "group_name");
        Project &p = project(group.isEmpty() ? OTHERS : group);
        p.quests << q;
        if (row_text(q, "status") == ACTIVE) ++p.active;
    }
    const QMap<QString, QMap<QString, qint64>> money = m_db.tx_by_project();
    for (auto it = money.begin(); it != money.end(); ++it) project(it.key());

    if (projects.isEmpty()) {
        col->addWidget(label(QStringLiteral("퀘스트창(Q)에서 그룹을 지정해 퀘스트를 만들면 여기에 프로젝트로 집계됩니다."), "CardHint"));
        return;
    }
    std::stable_sort(projects.begin(), projects.end(), [](const Project &a, const Project &b) {
        const bool ao = a.name == OTHERS, bo = b.name == OTHERS;
        if (ao != bo) return bo;
        if (a.active != b.active) return a.active > b.active;
        return a.name.toUcs4() < b.name.toUcs4();
    });

    const QString incomeHex = hex(theme::c(QStringLiteral("chart_income")));
    const QString expenseHex = hex(theme::c(QStringLiteral("chart_expense")));
    const QString mutedHex = hex(theme::c(QStringLiteral("text_3")));
    m_projectGrid = new QGridLayout;
    m_projectGrid->setSpacing(14);
    for (const Project &p : projects) {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("Card"));
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(16, 14, 16, 14);
        v->setSpacing(6);

        int done = 0, active = 0, waiting = 0, objectives = 0, reached = 0;
        QVariantList inProgress;
        for (const QVariant &qv : p.quests) {
            const QVariantMap q = qv.toMap();
            const QString status = row_text(q, "status");
            if (status == DONE) ++done;
            else if (status == ACTIVE) {
                ++active;
                inProgress << q;
            } else ++waiting;
            for (const QVariant &ov : q.value(QStringLiteral("objectives")).toList()) {
                const QVariantMap o = ov.toMap();
                ++objectives;
                if (num(o.value(QStringLiteral("cur"))) >= num(o.value(QStringLiteral("goal")))) ++reached;
            }
        }
        const int total = int(p.quests.size());
        const int progress = total ? done * 100 / total : 0;

        auto *top = new QHBoxLayout;
        top->addWidget(sized_label(p.name, "font-size: 11.5pt; font-weight: 800;"));
        top->addStretch(1);
        top->addWidget(sized_label(QString::number(progress) + QLatin1Char('%'), "font-size: 12pt; font-weight: 800;"));
        v->addLayout(top);

        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("ProjectBar"));
        bar->setRange(0, 100);
        bar->setValue(progress);
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        v->addWidget(bar);

        QString counts = QStringLiteral("진행 %1 · 대기 %2 · 완료 %3").arg(active).arg(waiting).arg(done);
        if (objectives) counts += QStringLiteral("   |   목표 %1/%2").arg(reached).arg(objectives);
        v->addWidget(label(counts, "CardHint"));

        const auto totals = money.value(p.name);
        const qint64 spent = totals.value(EXPENSE), earned = totals.value(INCOME);
        if (spent || earned) {
            QString line = QStringLiteral("<span style=\"color:%1\">■</span> 지출 %2원").arg(expenseHex, group_thousands(spent));
            if (earned)
                line += QStringLiteral("&nbsp;&nbsp;&nbsp;<span style=\"color:%1\">■</span> 수입 %2원").arg(incomeHex, group_thousands(earned));
            auto *m = new QLabel(line);
            m->setObjectName(QStringLiteral("CardHint"));
            m->setTextFormat(Qt::RichText);
            v->addWidget(m);
        }

        if (!inProgress.isEmpty()) {
            auto *div = new QFrame;
            div->setObjectName(QStringLiteral("Divider"));
            div->setFixedHeight(1);
            v->addWidget(div);
            for (int i = 0; i < std::min<int>(3, inProgress.size()); ++i) {
                const QVariantMap q = inProgress[i].toMap();
                qint64 goal = 0, got = 0;
                for (const QVariant &ov : q.value(QStringLiteral("objectives")).toList()) {
                    const QVariantMap o = ov.toMap();
                    const qint64 g = num(o.value(QStringLiteral("goal")));
                    goal += g;
                    got += std::min(num(o.value(QStringLiteral("cur"))), g);
                }
                QString text = QStringLiteral("▶ ") + row_text(q, "name").toHtmlEscaped();
                if (goal > 0)
                    text += QStringLiteral("&nbsp;&nbsp;<span style=\"color:%1\">(%2/%3)</span>").arg(mutedHex).arg(got).arg(goal);
                auto *l = new QLabel(QStringLiteral("<span style=\"font-size: 9pt;\">%1</span>").arg(text));
                l->setTextFormat(Qt::RichText);
                v->addWidget(l);
            }
        }
        v->addStretch(1);
        m_cards << card;
    }
    col->addLayout(m_projectGrid);
}

// ---- transaction flows ----

void Dashboard::announce()
{
    refresh();
    emit financeChanged();
}

void Dashboard::add_tx()
{
    // A dialog is a nested loop; whatever refreshes meanwhile keeps the old body alive.
    NestedLoopGuard guard;
    QPointer<Dashboard> self = this;
    TxDialog dlg(m_db, {}, this);
    if (prompts().exec(dlg) != QDialog::Accepted || !self) return;
    m_db.tx_save(dlg.tx);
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
    m_db.tx_save(dlg.tx);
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
    const QVariantMap row = m_db.tx_delete(id);
    announce();
    if (row.isEmpty()) return;
    const QString memo = row_text(row, "memo");
    const QString what = memo.isEmpty() ? row_text(row, "kind") : memo;
    m_hub.offer_undo(QStringLiteral("거래 '%1 %2원'을 삭제했습니다").arg(what, group_thousands(num(row.value(QStringLiteral("amount"))))),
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
