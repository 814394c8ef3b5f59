/*
 * Provides floating panels inside a host widget, a hover card and a short banner. WindowManager
 * finds panels by name, builds them on first use, keeps their stacking order with the front one
 * last, and remembers where the keyboard focus came from so that closing can give it back. A
 * GameWindow handles its own title bar drag, Tab ring and shadow, and asks the manager to close
 * it. The hover card is a single window shared by the widgets that mix in HoverMixin; g_cardOwner
 * tells whose text it shows.
 */
#include "ui/world/game_window.h"
#include "ui/common/plain_label.h"
#include "ui/theme/theme.h"
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPaintEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <utility>
#include <QParallelAnimationGroup>
#include <QSequentialAnimationGroup>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QLinearGradient>

// ---- GameWindow ----

namespace {
// The panel's shadow, painted from a picture made once for its size by a plain widget
// just under the panel. A shadow effect on the panel would render and blur the whole
// panel at every change inside it; one on this widget would blur again at every paint
// of what lies under the panel's rounded corners.
class PanelShadow : public QWidget {
public:
    static constexpr int BLUR = 28, DROP = 6, RADIUS = 12;
    // 28 + 6 = 34 px. The lower side needs it whole; the others take the same so that one margin
    // serves placing and painting.
    static constexpr int REACH = BLUR + DROP;  // how far the shadow reaches past the panel

    explicit PanelShadow(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    // Stands around `panel` (a rectangle of the same parent).
    void place_around(const QRect &panel)
    {
        setGeometry(panel.adjusted(-REACH, -REACH, REACH, REACH));
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        const qreal dpr = devicePixelRatioF();
        const QColor fill = theme::c(QStringLiteral("game_frame"));  // the panel's own, under its corners
        // The picture is made again only for a new size, pixel ratio or theme colour, so moving
        // the panel costs no blur. make rounds size * dpr the same way, which keeps this
        // comparison stable at fractional ratios.
        if (m_picture.isNull() || m_picture.size() != size() * dpr || fill != m_fill) {
            m_fill = fill;
            m_picture = make(size(), dpr, fill);
        }
        QPainter p(this);
        // Copies just the exposed part; the source rectangle is counted in the picture's own
        // pixels, hence the factor dpr.
        p.drawPixmap(e->rect(), m_picture,
                     QRectF(QPointF(e->rect().topLeft()) * dpr, QSizeF(e->rect().size()) * dpr));
    }

private:
    static QPixmap make(const QSize &size, qreal dpr, const QColor &fill)
    {
        // Undoes place_around: a shadow widget 468 px wide belongs to a panel of 468 - 68 = 400
        // px.
        const QSize panel = size - QSize(2 * REACH, 2 * REACH);
        QPixmap shape(panel * dpr);
        shape.setDevicePixelRatio(dpr);
        shape.fill(Qt::transparent);
        {
            // The inner block ends this painter before the scene takes the pixmap.
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(panel)), RADIUS, RADIUS);
        }
        QGraphicsScene scene;
        auto *item = scene.addPixmap(shape);
        auto *shadow = new QGraphicsDropShadowEffect;
        shadow->setBlurRadius(BLUR);
        shadow->setOffset(0, DROP);
        shadow->setColor(QColor(0, 0, 0, 110));
        item->setGraphicsEffect(shadow);
        QPixmap out(size * dpr);
        out.setDevicePixelRatio(dpr);
        out.fill(Qt::transparent);
        QPainter p(&out);
        // The panel's corner is the scene's origin, so the rendered area begins at -REACH to take
        // in the shadow on the left and top.
        scene.render(&p, QRectF(QPointF(0, 0), QSizeF(size)),
                     QRectF(-REACH, -REACH, size.width(), size.height()));
        return out;
    }
    QPixmap m_picture;
    QColor m_fill;
};
}  // namespace

GameWindow::GameWindow(const QString &title, const QString &hotkey, WindowManager *manager, QWidget *parent)
    : QFrame(parent), m_manager(manager)
{
    setObjectName("GameWindow");
    setAttribute(Qt::WA_StyledBackground, true);
    if (parent) {
        // The shadow is a sibling, because a child would be cut off at the panel's edges; a panel
        // without a parent has none.
        m_shadow = new PanelShadow(parent);
        m_shadow->hide();
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 0, 6, 6);
    outer->setSpacing(4);

    title_bar = new QFrame(this);
    title_bar->setObjectName("GameTitle");
    title_bar->setFixedHeight(28);
    title_bar->setCursor(Qt::SizeAllCursor);
    auto *row = new QHBoxLayout(title_bar);
    row->setContentsMargins(10, 0, 4, 0);
    auto *key = plain_label(hotkey, "GameKey", title_bar);
    auto *text = plain_label(title, "GameTitleText", title_bar);
    close_button = new QPushButton(QStringLiteral("✕"), title_bar);
    close_button->setObjectName("GameClose");
    close_button->setFixedSize(22, 22);
    close_button->setCursor(Qt::PointingHandCursor);
    row->addWidget(key);
    row->addStretch(1);
    row->addWidget(text);
    row->addStretch(1);
    row->addWidget(close_button);
    connect(close_button, &QPushButton::clicked, this, [this] {
        if (m_manager) m_manager->close(this);
    });
    title_bar->installEventFilter(this);

    body = new QFrame(this);
    body->setObjectName("GameBody");
    body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(8, 8, 8, 8);
    body_layout->setSpacing(6);

    outer->addWidget(title_bar);
    outer->addWidget(body, 1);
}

// The parent owns the shadow, so it would outlive the panel if it were not deleted here; if the
// parent deleted it first, the pointer is null and this does nothing.
GameWindow::~GameWindow() { delete m_shadow; }

bool GameWindow::tab_stop(const QWidget *w)
{
    // A widget with a focus proxy is left out: the focus would land on the proxy, which is judged
    // as a stop of its own.
    return w && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && !w->focusProxy();
}

QWidget *GameWindow::focus_target() const
{
    // The body's control standing first on screen (top, then left), not the title bar's
    // close button; rows made later than the buttons under them come later in the chain.
    QWidget *best = nullptr;
    QPoint at;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!body->isAncestorOf(w) || !tab_stop(w)) continue;
        // Measured in the panel's coordinates, since controls in nested widgets have different
        // origins. Of (200, 40) and (10, 60) the first wins by its top; x decides only between
        // equal tops.
        const QPoint p = w->mapTo(this, QPoint(0, 0));
        if (!best || p.y() < at.y() || (p.y() == at.y() && p.x() < at.x())) {
            best = w;
            at = p;
        }
    }
    if (best) return best;
    // With no stop in the body, the first one anywhere in the panel will do, which brings in the
    // title bar.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && tab_stop(w)) return w;
    return nullptr;
}

void GameWindow::keyPressEvent(QKeyEvent *e)
{
    // Escape comes here when the focused control has not used it. With a modifier held, or without
    // a manager, it goes on to the base class.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && m_manager) {
        m_manager->close(this);
        return;
    }
    QFrame::keyPressEvent(e);
}

// Tab in a control climbs through its parents to this override, which keeps the focus inside the
// panel instead of letting the window carry it to widgets outside.
bool GameWindow::focusNextPrevChild(bool next)
{
    QWidget *from = focusWidget();
    if (!from || !isAncestorOf(from)) return QFrame::focusNextPrevChild(next);
    // The chain is a ring through the whole window: walking it comes round to the
    // panel's own controls again.
    for (QWidget *w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (isAncestorOf(w) && tab_stop(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // No other stop was found: the key counts as used, so the focus stays where it is rather than
    // leaving the panel.
    return true;
}

bool GameWindow::event(QEvent *e)
{
    const bool done = QFrame::event(e);
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    // A sibling does not move, hide or rise with the panel, so these events bring the shadow
    // along.
    case QEvent::ZOrderChange: sync_shadow(); break;
    default: break;
    }
    return done;
}

void GameWindow::sync_shadow()
{
    if (!m_shadow) return;  // a panel is never moved to another parent
    static_cast<PanelShadow *>(m_shadow.data())->place_around(geometry());
    m_shadow->setVisible(isVisible());
    // Raising the panel leaves the shadow at its old depth; this puts it directly beneath the
    // panel again, above the panels further back.
    if (isVisible()) m_shadow->stackUnder(this);
}

bool GameWindow::eventFilter(QObject *obj, QEvent *ev)
{
    if (obj != title_bar) return QFrame::eventFilter(obj, ev);
    switch (ev->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(ev);
        if (me->button() != Qt::LeftButton) return false;
        // Keeps the gap between pointer and panel: a press at global (500, 300) on a panel at
        // (100, 50) gives (400, 250), so a pointer at (520, 310) moves the panel to (120, 60).
        m_dragOffset = me->globalPosition().toPoint() - pos();
        return true;
    }
    case QEvent::MouseMove:
        if (m_dragOffset) {
            move_clamped(static_cast<QMouseEvent *>(ev)->globalPosition().toPoint() - *m_dragOffset);
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease: m_dragOffset.reset(); return true;
    default: return false;
    }
}

void GameWindow::move_clamped(QPoint p)
{
    QWidget *host = parentWidget();
    if (!host) {
        move(p);
        return;
    }
    // In a host smaller than the panel the upper limit is negative, and max brings it back to 0,
    // so the title bar at the top stays in view.
    const int x = std::max(0, std::min(p.x(), host->width() - width()));
    const int y = std::max(0, std::min(p.y(), host->height() - height()));
    move(x, y);
}

void GameWindow::fit_to_host()
{
    QWidget *host = parentWidget();
    if (!host) return;
    // The first size seen is kept as the wanted one, so a panel shrunk by a small host grows back
    // with it.
    if (!m_preferred) m_preferred = size();
    const QSize min = minimumSize();
    // Leaves 8 px of the host free unless the minimum needs them: with 500 preferred and 300
    // minimum, a host of 400 gives 392, and one of 305 gives 300 rather than 297.
    const int w = std::max(std::min(m_preferred->width(), host->width() - 8), std::min(min.width(), host->width()));
    const int h = std::max(std::min(m_preferred->height(), host->height() - 8), std::min(min.height(), host->height()));
    if (QSize(w, h) != size()) resize(w, h);
    move_clamped(pos());
}

// ---- WindowManager ----

WindowManager::WindowManager(QWidget *host) : QObject(host), m_host(host) { host->installEventFilter(this); }

void WindowManager::register_window(const QString &name, GameWindow *panel, DefaultPos pos)
{
    panel->hide();
    m_windows[name] = Entry{panel, std::move(pos), {}};
    // A name registered again counts as not placed, so its next opening uses the default position.
    m_placed.remove(name);
}

void WindowManager::register_window(const QString &name, GameWindow *panel, QPoint pos)
{
    register_window(name, panel, [pos](QWidget *) { return pos; });
}

void WindowManager::register_window(const QString &name, Factory make, DefaultPos pos)
{
    // Only the recipe is stored; window() builds the panel when it is first asked for.
    m_windows[name] = Entry{nullptr, std::move(pos), std::move(make)};
    m_placed.remove(name);
}

GameWindow *WindowManager::window(const QString &name)
{
    auto it = m_windows.find(name);
    if (it == m_windows.end()) return nullptr;
    if (!it->panel && it->make) {
        // The factory is taken out before it runs, so if it asks for this same name it gets null
        // instead of building a second panel.
        Factory make = std::exchange(it->make, nullptr);
        GameWindow *panel = make();
        panel->hide();
        m_windows[name].panel = panel;  // the factory may have touched the map
        return panel;
    }
    return it->panel.data();
}

// Unlike window(), this does not build: an unknown name and a panel not made yet both give null.
GameWindow *WindowManager::built(const QString &name) const
{
    auto it = m_windows.find(name);
    return it == m_windows.end() ? nullptr : it->panel.data();
}

QList<GameWindow *> WindowManager::order() const
{
    QList<GameWindow *> out;
    for (const auto &p : m_order)
        if (p) out << p.data();
    return out;
}

void WindowManager::toggle(const QString &name)
{
    GameWindow *w = window(name);
    if (!w) return;
    if (w->isVisible()) close(w);
    else open_focused(name);
}

void WindowManager::open_focused(const QString &name)
{
    GameWindow *w = window(name);
    if (!w) return;
    // Read before open, whose refresh and show may move the focus.
    QWidget *was = m_host ? m_host->window()->focusWidget() : nullptr;
    open(name);
    // A panel in a hidden host stays invisible after show, and then the focus is left alone.
    if (!w->isVisible()) return;
    // Focus already inside the panel is no place to return to; an earlier entry is kept in that
    // case.
    if (was && !w->isAncestorOf(was)) m_returnFocus[w] = was;
    if (QWidget *target = w->focus_target()) target->setFocus(Qt::ShortcutFocusReason);
}

void WindowManager::open(const QString &name)
{
    GameWindow *w = window(name);
    if (!w) return;
    // Looked up after window(), since a factory run there may have changed the map.
    auto it = m_windows.find(name);
    // The default position serves the first opening only; later ones keep the place the panel was
    // dragged to.
    if (!m_placed.contains(name)) {
        w->move(it->pos ? it->pos(m_host) : QPoint(0, 0));
        m_placed.insert(name);
    }
    w->refresh();
    w->show();
    // Has to follow show: showing a panel that was never resized gives it its size, and
    // fit_to_host remembers the first size it meets as the wanted one.
    w->fit_to_host();
    front(w);
}

void WindowManager::front(GameWindow *panel)
{
    if (!panel) return;
    panel->raise();
    // Removing before appending keeps a panel in the list once, with the front one at the end,
    // where close_front looks.
    m_order.removeAll(panel);
    m_order.append(panel);
}

void WindowManager::close(GameWindow *panel)
{
    HoverCard::hide_card();
    if (!panel) return;
    // Taken out even if it is not used below, so a later closing cannot send the focus to an
    // outdated place.
    const QPointer<QWidget> back = m_returnFocus.take(panel);
    QWidget *top = panel->window();
    // Asked before hide, because hiding a widget takes the focus away from it. If the focus was
    // elsewhere, closing leaves it there.
    const bool held = top && top->focusWidget() && panel->isAncestorOf(top->focusWidget());
    panel->hide();
    m_order.removeAll(panel);
    if (!held) return;
    // The focus goes back where the panel's key took it from, else to the panel in front.
    if (back && back->isVisible() && back->isEnabled()) {
        back->setFocus(Qt::OtherFocusReason);
    } else {
        // Goes from the front backwards and stops at the first visible panel, even if that one has
        // no control to take the focus.
        for (auto it = m_order.crbegin(); it != m_order.crend(); ++it)
            if (*it && (*it)->isVisible()) {
                if (QWidget *t = (*it)->focus_target()) t->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
}

// Entries emptied by deleted panels are dropped from the end first, so the one closed is the
// frontmost that still exists; false means there was none.
bool WindowManager::close_front()
{
    while (!m_order.isEmpty() && !m_order.last()) m_order.removeLast();
    if (m_order.isEmpty()) return false;
    close(m_order.last());
    return true;
}

GameWindow *WindowManager::window_of(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *g = qobject_cast<GameWindow *>(p)) return g;
    return nullptr;
}

bool WindowManager::eventFilter(QObject *obj, QEvent *ev)
{
    if (obj == m_host && ev->type() == QEvent::Resize) {
        // Hidden panels can wait, since open fits a panel whenever it shows it.
        for (const auto &e : m_windows)
            if (e.panel && e.panel->isVisible()) e.panel->fit_to_host();
    }
    return QObject::eventFilter(obj, ev);
}

// ---- HoverCard ----

static HoverCard *g_card = nullptr;
// Guarded, so that a new widget at the address of a deleted owner is not taken for it.
static QPointer<QWidget> g_cardOwner;  // the widget whose card is shown

// A rule line drawn in a colour of its own: the label's palette leaves a bare <hr> the
// colour of the card's own background.
static QString with_visible_rules(QString html)
{
    return html.replace(QStringLiteral("<hr>"), QStringLiteral("<hr style=\"background-color: #6B7280;\">"));
}

HoverCard::HoverCard() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without this, a pointer touching the card would leave the owner, and that Leave would hide
    // the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(14, 12, 14, 12);
    m_label = new QLabel(this);
    m_label->setObjectName("HoverText");
    m_label->setTextFormat(Qt::RichText);
    m_label->setWordWrap(true);
    m_label->setMaximumWidth(320);
    m_label->setStyleSheet("color: #F3F4F6; background: transparent; font-size: 9.5pt;");
    lay->addWidget(m_label);
}

HoverCard *HoverCard::instance()
{
    if (!g_card) g_card = new HoverCard();
    return g_card;
}

void HoverCard::hide_card()
{
    if (g_card) g_card->hide();
    g_cardOwner = nullptr;
}

QString HoverCard::text() const { return m_html; }

void HoverCard::show_at(const QString &html, QPoint global)
{
    // The text is compared and kept as given, before the rule lines are coloured; an unchanged
    // text skips the new layout and the card only moves.
    if (html != m_html) {
        m_html = html;
        m_label->setText(with_visible_rules(html));
        adjustSize();
    }
    move_to(global);
    show();
    raise();
}

void HoverCard::move_to(QPoint point)
{
    int x = point.x() + 18, y = point.y() + 20;
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    // Flips to the other side of the pointer: at x = 1900 on a screen ending at 1919, a card 300
    // px wide would reach 2218, so it starts at 1900 - 300 - 12 = 1588.
    if (x + width() > area.right()) x = point.x() - width() - 12;
    if (y + height() > area.bottom()) y = point.y() - height() - 12;
    // The left and top edges come last and win, so a card that fits on neither side still begins
    // on the screen.
    move(std::max(area.left(), x), std::max(area.top(), y));
}

void HoverCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel in from the edge, the 1 px border falls on whole pixels and stays inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, theme::c("hover_bg"));
    p.setPen(QPen(theme::c("hover_border"), 1));
    p.drawPath(path);
}

void HoverMixin::hover_event(QWidget *self, QEvent *ev)
{
    switch (ev->type()) {
    case QEvent::Enter: {
        const QString html = hover_html();
        if (!html.isEmpty()) {
            HoverCard::instance()->show_at(html, QCursor::pos());
            g_cardOwner = self;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(ev);
        // With a button held the pointer is dragging or pressing, so no card is brought up.
        if (me->buttons() != Qt::NoButton) break;
        // A scroll moves another widget under a resting pointer without an Enter: the
        // first move over it shows its own card.
        if (g_cardOwner != self) {
            // A widget with nothing to tell takes down the card another one left standing.
            const QString html = hover_html();
            if (html.isEmpty()) {
                HoverCard::hide_card();
            } else {
                HoverCard::instance()->show_at(html, me->globalPosition().toPoint());
                g_cardOwner = self;
            }
        } else if (g_card && g_card->isVisible()) {
            g_card->move_to(me->globalPosition().toPoint());
        }
        break;
    }
    case QEvent::Wheel:  // the content scrolls away from under the card
    case QEvent::MouseButtonPress:
    case QEvent::Leave:
    // hide_card also forgets the owner, so after a click or a scroll the next move with no button
    // held shows the card afresh.
    case QEvent::Hide: HoverCard::hide_card(); break;
    default: break;
    }
}

// ---- Celebration ----

static QPointer<Celebration> g_banner;

Celebration::Celebration(QWidget *host, const QString &title, const QString &sub)
    : QFrame(host, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName("Celebrate");
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(26, 14, 26, 14);
    lay->setSpacing(2);
    auto *t = plain_label(title, "CelebrateTitle", this);
    t->setAlignment(Qt::AlignCenter);
    lay->addWidget(t);
    if (!sub.isEmpty()) {
        auto *s = plain_label(sub, "CelebrateSub", this);
        s->setAlignment(Qt::AlignCenter);
        lay->addWidget(s);
    }
    adjustSize();
    // Halves the free width rounding down for both signs. A host of 100 and a banner of 103 give
    // -((3 + 1) / 2) = -2, where plain division of -3 by 2 would give -1.
    const int bx =
        (host->width() - width()) >= 0 ? (host->width() - width()) / 2 : -((width() - host->width() + 1) / 2);
    // The banner is a window of its own, so its place is given in screen coordinates.
    m_final = host->mapToGlobal(QPoint(bx, 70));
    setWindowOpacity(0.0);

    auto *seq = new QSequentialAnimationGroup(this);
    auto *fadeIn = new QPropertyAnimation(this, "windowOpacity");
    fadeIn->setDuration(260);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    seq->addAnimation(fadeIn);
    seq->addPause(2200);
    auto *fadeOut = new QPropertyAnimation(this, "windowOpacity");
    fadeOut->setDuration(450);
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    seq->addAnimation(fadeOut);
    // The banner closes after 260 + 2200 + 450 = 2910 ms; WA_DeleteOnClose then deletes it
    // together with its animations.
    connect(seq, &QAbstractAnimation::finished, this, &QWidget::close);

    // Kept out of the sequence so that it runs beside the fade-in, over the same 260 ms; OutBack
    // overshoots the end point a little and settles.
    auto *rise = new QPropertyAnimation(this, "pos", this);
    rise->setDuration(260);
    rise->setStartValue(m_final + QPoint(0, 18));
    rise->setEndValue(m_final);
    rise->setEasingCurve(QEasingCurve::OutBack);

    // Set to the start of the rise before show, so the banner does not first appear at another
    // place.
    move(m_final + QPoint(0, 18));
    seq->start();
    rise->start();
    show();
    raise();
}

void Celebration::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2 px border reaches 1 px to either side of the path, so the path is drawn 1 px inside
    // the edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor("#312E81"));
    g.setColorAt(1, theme::c("accent"));
    QPainterPath path;
    path.addRoundedRect(r, 14, 14);
    p.fillPath(path, g);
    p.setPen(QPen(theme::c("game_gold"), 2));
    p.drawPath(path);
}

void Celebration::mousePressEvent(QMouseEvent *) { close(); }

Celebration *celebrate(QWidget *host, const QString &title, const QString &sub)
{
    // Keeps to one banner at a time. The closed one is deleted later, by which time g_banner
    // points at its successor and is not cleared.
    if (g_banner) g_banner->close();
    g_banner = new Celebration(host, title, sub);
    return g_banner;
}

Celebration *current_celebration() { return g_banner.data(); }
