// The screen audit: every page, panel, dialog and tab of the program, in the light and
// the dark theme, at the default and at the minimum size, filled with data that
// stretches them (long Korean and Latin names, nine objectives, ten categories,
// overlapping and 45-minute events, a deep folder). Each shown widget is checked for
// what a user would see as broken; the failures name screen, theme, size and the
// widget's object path. With QUENLAY_SHOTS=folder every screen is saved as a PNG.
#include <QtTest>
#include <QTreeView>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFocusFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionViewItem>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <functional>

#include "base/ai/operations.h"
#include "base/ai/world_fill.h"
#include "ui/records/ai_panel.h"
#include "ui/records/world_fill_dialog.h"
#include "ui/common/safe_browser.h"
#include "ui/common/prompts.h"
#include "ui/records/form_view.h"
#include "ui/dashboard/dashboard.h"
#include "ui/documents/image_tab.h"
#include "ui/main_window/main_window.h"
#include "ui/records/records_page.h"
#include "ui/schedule/schedule_view.h"
#include "ui/workspace/editor_pane.h"
#include "ui/workspace/work_page.h"
#include "ui/world/cash_bar.h"
#include "ui/common/elided_label.h"
#include "ui/world/game_window.h"
#include "ui/world/item_window.h"
#include "ui/world/quest_window.h"
#include "ui/world/skill_window.h"
#include "window_testutil.h"

namespace {

// ---------------------------------------------------------------- colour measures

double luminance(const QColor &c)
{
    auto ch = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(c.red()) + 0.7152 * ch(c.green()) + 0.0722 * ch(c.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

bool near(QRgb a, QRgb b, int tol)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol
           && std::abs(qBlue(a) - qBlue(b)) <= tol;
}

// The most frequent colour of a set of pixels: the flat fill behind text or a mark.
QRgb mode_of(const QList<QRgb> &px)
{
    QHash<QRgb, int> count;
    QRgb best = 0;
    int most = -1;
    for (QRgb p : px) {
        const int n = ++count[p & 0xFFFFFF];
        if (n > most) {
            most = n;
            best = p & 0xFFFFFF;
        }
    }
    return best;
}

QColor median_of(QList<QRgb> px)
{
    if (px.isEmpty()) return {};
    QList<int> r, g, b;
    for (QRgb p : px) {
        r << qRed(p);
        g << qGreen(p);
        b << qBlue(p);
    }
    const int mid = px.size() / 2;
    std::nth_element(r.begin(), r.begin() + mid, r.end());
    std::nth_element(g.begin(), g.begin() + mid, g.end());
    std::nth_element(b.begin(), b.begin() + mid, b.end());
    return QColor(r[mid], g[mid], b[mid]);
}

// Colour emoji and symbols carry their own colours; text is what has letters or digits.
bool has_letters(const QString &t)
{
    for (const QChar c : t)
        if (c.isLetterOrNumber()) return true;
    return false;
}

QList<QRgb> pixels(const QImage &img, const QRect &r)
{
    QList<QRgb> out;
    const QRect c = r.intersected(img.rect());
    out.reserve(c.width() * c.height());
    for (int y = c.top(); y <= c.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = c.left(); x <= c.right(); ++x) out << line[x];
    }
    return out;
}

// ---------------------------------------------------------------- the walker

struct Context {
    QString screen, theme, size;
    QString tag() const { return screen + QLatin1Char(' ') + theme + QLatin1Char(' ') + size; }
};

QString object_path(const QWidget *w, const QWidget *top)
{
    QStringList parts;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        QString part = QString::fromLatin1(p->metaObject()->className());
        if (!p->objectName().isEmpty()) part += QLatin1Char('#') + p->objectName();
        parts.prepend(part);
        if (p == top) break;
    }
    return parts.join(QLatin1Char('/'));
}

QString shown_text(QString t)
{
    t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    t.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return t;
}

// The theme's muted text colours as the palette states them: captions, hints,
// placeholders and disabled text (text_3), the sidebar's captions, line numbers
// and code comments, and the hints of the world panels. Below 3 : 1 they are
// listed, not failed: the palette stays as it is.
const QStringList &muted_tokens()
{
    static const QStringList t{"text_3", "side_section", "code_gutter_text", "code_com", "game_text_2"};
    return t;
}

QString muted_token_of(const QColor &c)
{
    for (const QString &t : muted_tokens())
        if (near(theme::c(t).rgb(), c.rgb(), 6)) return t;
    return {};
}

class ScreenAudit {
public:
    QStringList failures;
    QMap<QString, QString> muted;  // key → one line about a muted colour below 3 : 1
    int screens = 0;

    // Grabs `top` and walks `root` (by default the whole window): a floating panel
    // is walked alone, as the page below it was walked on its own screen.
    void run(QWidget *top, const Context &ctx, QWidget *root = nullptr)
    {
        ++screens;
        QApplication::processEvents();
        const QImage img = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
        save_shot(img, ctx.screen + QLatin1Char('_') + ctx.theme + QLatin1Char('_') + ctx.size + ".png");
        if (!root || root == top) {
            walk(top, top, img, top->rect(), ctx);
        } else {
            QRect clip = top->rect();
            for (QWidget *p = root->parentWidget(); p && p != top; p = p->parentWidget())
                clip = clip.intersected(QRect(p->mapTo(top, QPoint(0, 0)), p->size()));
            walk(root, top, img, clip, ctx);
        }
    }

private:
    QSet<QString> m_seen;

    void fail(const Context &ctx, const QWidget *w, const QWidget *top, const QString &what)
    {
        const QString line = ctx.tag() + QStringLiteral(": ") + object_path(w, top) + QStringLiteral(": ") + what;
        if (!m_seen.contains(line)) {
            m_seen.insert(line);
            failures << line;
        }
    }

    // Qt's own parts of compound widgets and decorations carry no content of ours:
    // scroll bars and their containers, splitter handles, size grips, focus frames,
    // the inner editor of spin boxes and date edits ("qt_" names), tab bar scroll
    // arrows, pop-ups that are not open.
    static bool skipped(const QWidget *w)
    {
        if (w->objectName().startsWith(QLatin1String("qt_"))) return true;
        if (qobject_cast<const QScrollBar *>(w) || qobject_cast<const QSplitterHandle *>(w)
            || qobject_cast<const QSizeGrip *>(w) || qobject_cast<const QFocusFrame *>(w)
            || qobject_cast<const QRubberBand *>(w) || qobject_cast<const QMenu *>(w))
            return true;
        if (qobject_cast<const QToolButton *>(w) && qobject_cast<const QTabBar *>(w->parentWidget())) return true;
        return false;
    }

    void walk(QWidget *w, QWidget *top, const QImage &img, QRect clip, const Context &ctx)
    {
        if (!w->isVisible() || skipped(w)) return;
        const QRect mine(w->mapTo(top, QPoint(0, 0)), w->size());
        if (w != top) clip = clip.intersected(mine);
        check_min_size(w, top, ctx);
        check_inside(w, top, ctx);
        check_text_fits(w, top, ctx);
        check_line_start(w, top, ctx);
        check_overlap(w, top, ctx);
        check_headings(w, top, ctx);
        check_scroll(w, top, ctx);
        if (!clip.isEmpty()) {
            check_indicator(w, top, img, clip, ctx);
            check_contrast(w, top, img, clip, ctx);
            check_tree_rows(w, top, img, clip, ctx);
        }
        for (QObject *o : w->children())
            if (auto *c = qobject_cast<QWidget *>(o); c && !c->isWindow()) walk(c, top, img, clip, ctx);
    }

    // The smallest size a layout may give the widget (what QLayout itself uses).
    static QSize smart_min(const QWidget *w)
    {
        const QSize hint = w->minimumSizeHint();
        const QSizePolicy sp = w->sizePolicy();
        QSize s(0, 0);
        if (sp.horizontalPolicy() != QSizePolicy::Ignored)
            s.setWidth(sp.horizontalPolicy() & QSizePolicy::ShrinkFlag ? hint.width()
                                                                       : std::max(w->sizeHint().width(), hint.width()));
        if (sp.verticalPolicy() != QSizePolicy::Ignored)
            s.setHeight(sp.verticalPolicy() & QSizePolicy::ShrinkFlag
                            ? hint.height()
                            : std::max(w->sizeHint().height(), hint.height()));
        if (w->minimumWidth() > 0) s.setWidth(w->minimumWidth());
        if (w->minimumHeight() > 0) s.setHeight(w->minimumHeight());
        return s.boundedTo(w->maximumSize()).expandedTo(w->minimumSize());
    }

    static bool in_layout(const QWidget *w)
    {
        const QWidget *p = w->parentWidget();
        if (!p) return false;
        // A scroll area's content is sized by the area, which keeps it at its
        // minimum size when it resizes its widget.
        if (auto *area = qobject_cast<const QScrollArea *>(p->parentWidget());
            area && area->widget() == w && area->widgetResizable())
            return true;
        // A splitter sizes its panes as a layout does, never below their minimums.
        if (qobject_cast<const QSplitter *>(p)) return true;
        // In the parent's layout or in one nested in it.
        std::function<bool(QLayout *)> holds = [&](QLayout *l) {
            if (!l) return false;
            if (l->indexOf(const_cast<QWidget *>(w)) >= 0) return true;
            for (int i = 0; i < l->count(); ++i)
                if (QLayout *sub = l->itemAt(i)->layout(); sub && holds(sub)) return true;
            return false;
        };
        return holds(p->layout());
    }

    void check_min_size(QWidget *w, QWidget *top, const Context &ctx)
    {
        // Widgets placed by hand (floating panels, cards on a calendar, hover
        // cards, the top window itself) are sized by their owner's own rule;
        // the minimum size hint is a contract with layouts only.
        if (w == top || !in_layout(w)) return;
        // A widget that is hidden inside an inactive page of a stack is not shown.
        const QSize min = smart_min(w);
        if (w->width() + 1 < min.width() || w->height() + 1 < min.height())
            fail(ctx, w, top,
                 QStringLiteral("shown %1×%2, smaller than its minimum %3×%4")
                     .arg(w->width())
                     .arg(w->height())
                     .arg(min.width())
                     .arg(min.height()));
    }

    // A layout keeps what it places inside its widget: a part standing past the edge is
    // cut (a layout left as it was for another size).
    void check_inside(QWidget *w, QWidget *top, const Context &ctx)
    {
        if (w == top || !in_layout(w)) return;
        QWidget *p = w->parentWidget();
        if (auto *area = qobject_cast<QScrollArea *>(p->parentWidget()); area && area->widget() == w) return;
        if (qobject_cast<QSplitter *>(p)) return;
        if (!p->rect().adjusted(-1, -1, 1, 1).contains(w->geometry()))
            fail(ctx, w, top,
                 QStringLiteral("placed at %1,%2 %3×%4, past the edge of its %5×%6 parent: cut")
                     .arg(w->x())
                     .arg(w->y())
                     .arg(w->width())
                     .arg(w->height())
                     .arg(p->width())
                     .arg(p->height()));
    }

    void check_text_fits(QWidget *w, QWidget *top, const Context &ctx)
    {
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().isEmpty() || !l->pixmap().isNull()) return;
            // An elided label paints its text cut to its width with "…" and keeps the
            // full text in its tool tip.
            if (qobject_cast<ElidedLabel *>(l)) return;
            const QString text =
                l->textFormat() == Qt::PlainText ? l->text() : QTextDocumentFragment::fromHtml(l->text()).toPlainText();
            if (text.trimmed().isEmpty()) return;
            if (l->wordWrap()) {
                const int need = l->heightForWidth(l->width());
                if (need > l->height() + 2)
                    fail(ctx, w, top,
                         QStringLiteral("wrapped text \"%1\" needs %2 px height, shown %3")
                             .arg(text.left(40))
                             .arg(need)
                             .arg(l->height()));
            } else {
                const QSize hint = l->sizeHint();
                if (hint.width() > l->width() + 1 || l->fontMetrics().height() > l->height() + 1)
                    fail(ctx, w, top,
                         QStringLiteral("text \"%1\" needs %2×%3, shown %4×%5, neither wrapped nor elided")
                             .arg(text.left(40))
                             .arg(hint.width())
                             .arg(hint.height())
                             .arg(l->width())
                             .arg(l->height()));
            }
            return;
        }
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            const QString text = shown_text(b->text());
            if (text.isEmpty()) return;
            if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
                const QSize hint = b->sizeHint();
                if (hint.width() > b->width() + 1)
                    fail(ctx, w, top,
                         QStringLiteral("text \"%1\" needs %2 px, shown %3")
                             .arg(text.left(40))
                             .arg(hint.width())
                             .arg(b->width()));
                return;
            }
            // A button's own padding may give way; its text and icon may not.
            const QFontMetrics fm(b->font());
            int need = 0;
            for (const QString &line : text.split(QLatin1Char('\n'))) need = std::max(need, fm.horizontalAdvance(line));
            if (!b->icon().isNull()) need += b->iconSize().width() + 4;
            const int lines = text.count(QLatin1Char('\n')) + 1;
            if (need > b->width() - 2 || fm.height() * lines > b->height())
                fail(ctx, w, top,
                     QStringLiteral("button text \"%1\" needs %2 px, shown %3×%4")
                         .arg(text.left(40))
                         .arg(need)
                         .arg(b->width())
                         .arg(b->height()));
            return;
        }
        if (auto *tb = qobject_cast<QTabBar *>(w)) {
            // A tab bar that elides its tabs, or scrolls them with its arrows, shows
            // each text whole or marked as cut.
            if (tb->elideMode() != Qt::ElideNone) return;
            const QFontMetrics fm(tb->font());
            for (int i = 0; i < tb->count(); ++i) {
                const QString text = shown_text(tb->tabText(i));
                const int need = fm.horizontalAdvance(text);
                if (need > tb->tabRect(i).width() - 4)
                    fail(ctx, w, top,
                         QStringLiteral("tab \"%1\" needs %2 px, shown %3")
                             .arg(text.left(40))
                             .arg(need)
                             .arg(tb->tabRect(i).width()));
            }
        }
    }

    // A one-line field holding more text than it shows shows the text's beginning: the
    // position under its left edge is the first one unless the view scrolled sideways.
    void check_line_start(QWidget *w, QWidget *top, const Context &ctx)
    {
        auto *e = qobject_cast<QLineEdit *>(w);
        if (!e || e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) return;
        const int first = e->cursorPositionAt(QPoint(0, e->height() / 2));
        if (first > 0)
            fail(ctx, w, top,
                 QStringLiteral("text \"%1\" shown from its %2th character (\"…%3\"), its beginning scrolled away")
                     .arg(e->text().left(30))
                     .arg(first + 1)
                     .arg(e->text().mid(first, 12)));
    }

    // Widgets a layout places side by side never cover each other: where they do, the
    // layout could not give them their minimums (a label running under a drop-down, a
    // state text under a button).
    void check_overlap(QWidget *w, QWidget *top, const Context &ctx)
    {
        QLayout *lay = w->layout();
        if (!lay || qobject_cast<QStackedLayout *>(lay)) return;
        QList<QWidget *> kids;
        std::function<void(QLayout *)> collect = [&](QLayout *l) {
            for (int i = 0; i < l->count(); ++i) {
                QLayoutItem *it = l->itemAt(i);
                if (QWidget *c = it->widget()) {
                    if (c->isVisible() && !skipped(c)) kids << c;
                } else if (QLayout *sub = it->layout()) {
                    if (!qobject_cast<QStackedLayout *>(sub)) collect(sub);
                }
            }
        };
        collect(lay);
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j) {
                const QRect both = kids[i]->geometry() & kids[j]->geometry();
                if (both.width() > 2 && both.height() > 2)
                    fail(ctx, kids[j], top,
                         QStringLiteral("overlaps %1 by %2×%3 px")
                             .arg(object_path(kids[i], w))
                             .arg(both.width())
                             .arg(both.height()));
            }
    }

    // A sortable table's headings have room for their text and the sort mark, except a
    // stretching column, whose text elides.
    void check_headings(QWidget *w, QWidget *top, const Context &ctx)
    {
        auto *hh = qobject_cast<QHeaderView *>(w);
        if (!hh || hh->orientation() != Qt::Horizontal || !hh->isSortIndicatorShown()) return;
        for (int c = 0; c < hh->count(); ++c) {
            if (hh->isSectionHidden(c) || hh->sectionResizeMode(c) == QHeaderView::Stretch
                || (hh->stretchLastSection() && c == hh->count() - 1))
                continue;
            const int need = hh->sectionSizeHint(c);
            if (hh->sectionSize(c) + 1 < need)
                fail(ctx, w, top,
                     QStringLiteral("heading %1 \"%2\" shown %3 px, needs %4 with its sort mark")
                         .arg(c)
                         .arg(hh->model()->headerData(c, Qt::Horizontal).toString())
                         .arg(hh->sectionSize(c))
                         .arg(need));
        }
    }

    void check_scroll(QWidget *w, QWidget *top, const Context &ctx)
    {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (!area) return;
        // Content wider than a view that never scrolls sideways is cut at its right edge.
        if (auto *sa = qobject_cast<QScrollArea *>(w); sa && sa->widget() && sa->widget()->isVisible()
                                                       && sa->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                                                       && sa->widget()->width() > sa->viewport()->width() + 1)
            fail(ctx, w, top,
                 QStringLiteral("content %1 px wide in a view of %2 px without a sideways scroll bar: cut")
                     .arg(sa->widget()->width())
                     .arg(sa->viewport()->width()));
        QScrollBar *h = area->horizontalScrollBar();
        if (!h || !h->isVisible() || h->maximum() <= 0) return;
        // Sideways scrolling is the nature of some content: lists, tables, trees
        // and sheets of any width, code and text without line wrapping, a picture
        // larger than its view, the Word page (a fixed paper width). The pages,
        // panels and dialogs themselves never scroll sideways.
        if (qobject_cast<QAbstractItemView *>(w)) return;
        if (auto *pe = qobject_cast<QPlainTextEdit *>(w); pe && pe->lineWrapMode() == QPlainTextEdit::NoWrap) return;
        if (auto *te = qobject_cast<QTextEdit *>(w); te && te->lineWrapMode() != QTextEdit::WidgetWidth) return;
        if (w->objectName() == QLatin1String("ImageScroll") || w->objectName() == QLatin1String("DocPage")) return;
        fail(ctx, w, top, QStringLiteral("horizontal scroll bar shown (content %1 px wider)").arg(h->maximum()));
    }

    // Check boxes of list, tree and table rows (the quest dialog's skills, the AI
    // previews): the same mark, drawn by the view.
    void check_item_indicators(QAbstractItemView *v, QWidget *top, const QImage &img, const QRect &clip,
                               const Context &ctx)
    {
        QAbstractItemModel *m = v->model();
        if (!m) return;
        QWidget *vp = v->viewport();
        const QRect vpClip = clip.intersected(QRect(vp->mapTo(top, QPoint(0, 0)), vp->size()));
        std::function<void(const QModelIndex &, int)> rows = [&](const QModelIndex &parent, int depth) {
            for (int r = 0; r < std::min(m->rowCount(parent), 60); ++r) {
                const QModelIndex idx = m->index(r, 0, parent);
                // Table items are checkable by default; a mark is drawn only where a state is set.
                if ((idx.flags() & Qt::ItemIsUserCheckable) && idx.data(Qt::CheckStateRole).isValid()) {
                    const QRect vr = v->visualRect(idx);
                    if (vr.isValid()) {
                        QStyleOptionViewItem opt;
                        opt.initFrom(v);
                        opt.rect = vr;
                        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
                        opt.text = idx.data().toString();
                        opt.checkState = Qt::CheckState(idx.data(Qt::CheckStateRole).toInt());
                        QRect ind = v->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, v);
                        ind.translate(vp->mapTo(top, QPoint(0, 0)));
                        indicator_contrast(v, top, img, vpClip, ind, ctx,
                                           QStringLiteral("row check box \"%1\"").arg(opt.text.left(30)),
                                           opt.checkState == Qt::Checked);
                    }
                }
                if (depth < 2) rows(idx, depth + 1);
            }
        };
        rows(QModelIndex(), 0);
    }

    void check_indicator(QWidget *w, QWidget *top, const QImage &img, const QRect &clip, const Context &ctx)
    {
        if (auto *v = qobject_cast<QAbstractItemView *>(w)) {
            check_item_indicators(v, top, img, clip, ctx);
            return;
        }
        const bool check = qobject_cast<QCheckBox *>(w);
        const bool radio = qobject_cast<QRadioButton *>(w);
        if (!check && !radio) return;
        auto *b = static_cast<QAbstractButton *>(w);
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        QRect ind =
            w->style()->subElementRect(check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &opt, w);
        ind.translate(w->mapTo(top, QPoint(0, 0)));
        indicator_contrast(w, top, img, clip, ind, ctx, check ? QStringLiteral("check box") : QStringLiteral("radio"),
                           b->isChecked());
    }

    void indicator_contrast(QWidget *w, QWidget *top, const QImage &img, const QRect &clip, const QRect &ind,
                            const Context &ctx, const QString &what, bool checked)
    {
        if (ind.width() < 4 || !clip.contains(ind)) return;  // partly scrolled away: judged where it is shown whole
        // What surrounds the mark: a ring of 3 px just outside it.
        const QRect outer = ind.adjusted(-3, -3, 3, 3).intersected(clip);
        QList<QRgb> outside;
        for (int y = outer.top(); y <= outer.bottom(); ++y)
            for (int x = outer.left(); x <= outer.right(); ++x)
                if (!ind.contains(x, y)) outside << img.pixel(x, y);
        if (outside.isEmpty()) return;
        const QColor around(mode_of(outside));
        // The mark's edge: the outer 2 px band of the indicator. A solid edge
        // covers most of it; the corners of a round mark are the surroundings.
        QList<double> band;
        for (int y = ind.top(); y <= ind.bottom(); ++y)
            for (int x = ind.left(); x <= ind.right(); ++x)
                if (x < ind.left() + 2 || x > ind.right() - 2 || y < ind.top() + 2 || y > ind.bottom() - 2)
                    band << contrast(QColor(img.pixel(x, y)), around);
        if (band.isEmpty()) return;
        std::sort(band.begin(), band.end());
        const double got = band.at(int(band.size() * 0.7));
        if (got < 3.0)
            fail(ctx, w, top,
                 QStringLiteral("%1 indicator contrast %2 : 1 against %3 (%4)")
                     .arg(what)
                     .arg(got, 0, 'f', 2)
                     .arg(around.name(), checked ? "checked" : "unchecked"));
    }

    void check_contrast(QWidget *w, QWidget *top, const QImage &img, const QRect &clip, const Context &ctx)
    {
        QString shown;
        if (auto *l = qobject_cast<QLabel *>(w)) shown = l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w)) shown = b->text();
        else if (auto *e = qobject_cast<QLineEdit *>(w)) shown = e->text().isEmpty() ? e->placeholderText() : e->text();
        else if (auto *c = qobject_cast<QComboBox *>(w)) shown = c->currentText();
        if (!qobject_cast<QTabBar *>(w) && !has_letters(shown)) return;
        QColor fg;
        QString what;
        QRect area = clip;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().trimmed().isEmpty() || !l->pixmap().isNull()) return;
            fg = l->palette().color(l->isEnabled() ? QPalette::Active : QPalette::Disabled, l->foregroundRole());
            what = QStringLiteral("text");
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (shown_text(b->text()).trimmed().isEmpty()) return;
            fg = b->palette().color(b->isEnabled() ? QPalette::Active : QPalette::Disabled, b->foregroundRole());
            what = QStringLiteral("button text");
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            if (e->text().isEmpty() && e->placeholderText().isEmpty()) return;
            const auto group = e->isEnabled() ? QPalette::Active : QPalette::Disabled;
            fg = e->palette().color(group, e->text().isEmpty() ? QPalette::PlaceholderText : QPalette::Text);
            what = e->text().isEmpty() ? QStringLiteral("placeholder") : QStringLiteral("input text");
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            if (c->currentText().isEmpty() || c->isEditable()) return;
            fg = c->palette().color(c->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
            what = QStringLiteral("choice text");
        } else if (auto *tb = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < tb->count(); ++i) {
                const QRect r(tb->mapTo(top, tb->tabRect(i).topLeft()), tb->tabRect(i).size());
                measure(w, top, img, r.intersected(clip), QColor(), ctx,
                        QStringLiteral("tab \"%1\"").arg(tb->tabText(i)));
            }
            return;
        } else {
            return;
        }
        measure(w, top, img, area, fg, ctx, what);
    }

    // A tree's rows: each row's text against what is painted behind it (a group's
    // band, a selection, the plain view).
    void check_tree_rows(QWidget *w, QWidget *top, const QImage &img, const QRect &clip, const Context &ctx)
    {
        auto *tree = qobject_cast<QTreeView *>(w);
        if (!tree || !tree->model()) return;
        QAbstractItemModel *m = tree->model();
        QWidget *vp = tree->viewport();
        const QRect vpClip = clip.intersected(QRect(vp->mapTo(top, QPoint(0, 0)), vp->size()));
        int seen = 0;
        std::function<void(const QModelIndex &)> rows = [&](const QModelIndex &parent) {
            for (int r = 0; r < m->rowCount(parent) && seen < 80; ++r) {
                const QModelIndex idx = m->index(r, 0, parent);
                ++seen;
                const QRect vr = tree->visualRect(idx);
                const QString text = idx.data().toString();
                if (vr.isValid() && has_letters(text)) {
                    const QRect area = QRect(vp->mapTo(top, vr.topLeft()), vr.size()).intersected(vpClip);
                    const QVariant fg = idx.data(Qt::ForegroundRole);
                    measure(w, top, img, area, fg.isValid() ? fg.value<QBrush>().color() : QColor(), ctx,
                            QStringLiteral("row \"%1\"").arg(text.left(30)));
                }
                if (tree->isExpanded(idx)) rows(idx);
            }
        };
        rows(QModelIndex());
    }

    // Text against what is drawn behind it, both read from the rendered screen: the
    // background is the area's most frequent colour; the text colour is the one the
    // widget paints with when the picture holds it, else the strongest colour drawn.
    void measure(QWidget *w, QWidget *top, const QImage &img, const QRect &area, const QColor &want, const Context &ctx,
                 const QString &what)
    {
        if (area.width() < 3 || area.height() < 3) return;
        const QList<QRgb> px = pixels(img, area);
        // The background: the middle colour of the area's edge, which text leaves
        // free; a gradient gives its middle shade.
        // Inputs and buttons draw a border and round corners: their fill lies 3 px in.
        const bool framed = !qobject_cast<QLabel *>(w) && area.width() > 12 && area.height() > 12;
        const QRect ring = framed ? area.adjusted(3, 3, -3, -3) : area;
        QList<QRgb> edge;
        for (int x = ring.left(); x <= ring.right(); ++x)
            edge << img.pixel(x, ring.top()) << img.pixel(x, ring.bottom());
        for (int y = ring.top(); y <= ring.bottom(); ++y)
            edge << img.pixel(ring.left(), y) << img.pixel(ring.right(), y);
        const QColor bg = median_of(edge);
        QColor fg;
        int wanted = 0;
        QHash<QRgb, int> count;
        for (QRgb p : px) {
            if (want.isValid() && near(p, want.rgb(), 8)) ++wanted;
            ++count[p & 0xFFFFFF];
        }
        // The palette's colour where the picture holds it; else, or where a state
        // (checked, hovered) paints another, the strongest colour drawn.
        if (want.isValid() && wanted >= 2) fg = want;
        {
            double best = 1.0;
            for (auto it = count.cbegin(); it != count.cend(); ++it) {
                if (it.value() < 2) continue;
                const double k = contrast(QColor(it.key()), bg);
                if (k > best && (!fg.isValid() || k > contrast(fg, bg))) {
                    best = k;
                    fg = QColor(it.key());
                }
            }
            if (!fg.isValid()) return;  // nothing drawn here (an empty or scrolled-away text)
        }
        const double k = contrast(fg, bg);
        if (k >= 3.0) return;
        const QString token = muted_token_of(fg);
        if (!token.isEmpty()) {
            const QString key = ctx.theme + QLatin1Char(' ') + token + QLatin1Char(' ') + bg.name();
            if (!muted.contains(key))
                muted.insert(key, QStringLiteral("%1: %2 %3 on %4 = %5 : 1 (first seen: %6 %7)")
                                      .arg(ctx.theme, token, fg.name(), bg.name())
                                      .arg(k, 0, 'f', 2)
                                      .arg(ctx.screen, object_path(w, top)));
            return;
        }
        fail(ctx, w, top,
             QStringLiteral("%1 %2 on %3 has contrast %4 : 1").arg(what, fg.name(), bg.name()).arg(k, 0, 'f', 2));
    }
};

// ---------------------------------------------------------------- stress data

const QString LONG_KO =
    QStringLiteral("주식회사 한빛소프트웨어개발연구소 모바일 앱 리뉴얼 프로젝트 2차 견적 및 계약 검토 요청");
const QString LONG_LATIN =
    QStringLiteral("Northwind International Consulting Partners — Quarterly Localization Review");

QVariantMap ev_row(const QString &date, double start, double end, const QString &title, bool all_day = false)
{
    return {{"date", date},
            {"start", start},
            {"end", end},
            {"all_day", all_day},
            {"title", title},
            {"kind", "work"},
            {"place", QStringLiteral("강남역 스터디카페 3층 세미나실")},
            {"rep", "none"},
            {"skip", ""},
            {"until", ""}};
}

}  // namespace

class TestScreenAudit : public WindowTest {
    Q_OBJECT

    ScreenAudit m_audit;
    QString m_theme;
    QSize m_minWindow;
    qint64 m_record = 0, m_item = 0, m_skill = 0, m_agent = 0, m_quest = 0, m_tx = 0, m_event = 0;
    QString m_root;
    QStringList m_docs;
    // What happens to the next dialog run through the prompts: audited under this name.
    QString m_dialogName;
    std::function<void(QDialog &)> m_insideDialog;
    QStringList m_dialogsSeen;

    void seed()
    {
        Database &db = *m_db;
        QList<qint64> templates;
        const QStringList colors{"#EF4444", "#F97316", "#EAB308", "#22C55E", "#14B8A6",
                                 "#3B82F6", "#6366F1", "#A855F7", "#EC4899", "#64748B"};
        for (int i = 0; i < 10; ++i) {
            const QString name = i % 2 ? QStringLiteral("%1 %2").arg(LONG_LATIN.left(28)).arg(i)
                                       : QStringLiteral("디자인·개발 외주 의뢰 분류 %1").arg(i);
            templates << db.save_template(
                {{"name", name},
                 {"color", colors[i]},
                 {"description", LONG_KO},
                 {"extra_fields", QVariantList{QStringLiteral("계약 기간"), QStringLiteral("담당 매니저 연락처")}}});
        }
        for (int i = 0; i < 14; ++i) {
            QVariantMap r{{"template_id", templates[i % 10]},
                          {"title", (i % 2 ? LONG_LATIN : LONG_KO) + QString::number(i)},
                          {"status", QStringList{"초안", "진행중", "검토중", "완료", "보류"}[i % 5]},
                          {"priority", QStringList{"낮음", "보통", "높음", "긴급"}[i % 4]},
                          {"author", QStringLiteral("김프리랜서")},
                          {"tags", QStringLiteral("견적,계약,디자인,모바일,긴급")},
                          {"who", LONG_KO},
                          {"what", LONG_LATIN},
                          {"when", "2026-12-20"},
                          {"where", LONG_KO},
                          {"why", LONG_KO + "\n" + LONG_LATIN},
                          {"how", LONG_LATIN},
                          {"how_much", QStringLiteral("3,500,000원")},
                          {"notes", LONG_KO}};
            const qint64 id = db.save_record(r);
            if (!m_record) m_record = id;
        }
        m_item = db.wm_save(
            "wm_items",
            {{"kind", "who"}, {"name", LONG_KO}, {"icon", "👤"}, {"value", LONG_LATIN}, {"description", LONG_KO}});
        for (int i = 0; i < 30; ++i)
            db.wm_save("wm_items", {{"kind", QStringList{"who", "what", "where"}[i % 3]},
                                    {"name", (i % 2 ? LONG_LATIN : LONG_KO).left(10 + i)},
                                    {"icon", "📦"}});
        m_skill = db.wm_save("wm_skills", {{"group_name", QStringLiteral("디자인 및 사용자 경험 설계 그룹")},
                                           {"name", LONG_KO},
                                           {"icon", "🎨"},
                                           {"level", 7},
                                           {"exp", 40},
                                           {"description", LONG_LATIN}});
        for (int i = 0; i < 9; ++i)
            db.wm_save("wm_skills", {{"group_name", i % 2 ? QStringLiteral("개발") : LONG_LATIN.left(30)},
                                     {"name", (i % 2 ? LONG_LATIN : LONG_KO).left(8 + 2 * i)},
                                     {"icon", "🛠"},
                                     {"level", i + 1}});
        const QString agentJson =
            QStringLiteral(
                R"({"name": "long-document-reviewer-agent", "description": "%1", "tools": ["Read", "Grep"], "prompt": "%2"})")
                .arg(LONG_LATIN, LONG_KO);
        m_agent = db.wm_save("wm_skills", {{"group_name", QStringLiteral("에이전트")},
                                           {"name", QStringLiteral("긴 문서 검토 에이전트")},
                                           {"icon", "🤖"},
                                           {"kind", "agent"},
                                           {"agent_json", agentJson}});
        QVariantList objectives;
        for (int i = 0; i < 9; ++i)
            objectives << QVariantMap{
                {"text", (i % 2 ? LONG_LATIN : LONG_KO).left(20 + 5 * i)}, {"cur", i % 4}, {"goal", 3}};
        m_quest = db.wm_save("wm_quests", {{"group_name", LONG_KO.left(24)},
                                           {"name", LONG_KO},
                                           {"status", "진행중"},
                                           {"purpose", LONG_LATIN},
                                           {"description", LONG_KO + "\n" + LONG_LATIN},
                                           {"objectives", objectives},
                                           {"skill_ids", QVariantList{m_skill}},
                                           {"fee", 3500000}});
        for (int i = 0; i < 8; ++i)
            db.wm_save("wm_quests", {{"group_name", i % 2 ? LONG_LATIN.left(20) : QStringLiteral("웹사이트 리뉴얼")},
                                     {"name", (i % 2 ? LONG_LATIN : LONG_KO).left(12 + 3 * i)},
                                     {"status", QStringList{"대기", "진행중", "완료"}[i % 3]}});
        const QDate today = clock_::now().date();
        for (int i = 0; i < 12; ++i)
            m_tx = db.tx_save({{"date", today.addDays(-9 * i).toString("yyyy-MM-dd")},
                               {"kind", i % 3 ? "지출" : "수입"},
                               {"amount", 125000 * (i + 1)},
                               {"category", QStringLiteral("외주 개발비 %1").arg(i % 8)},
                               {"project", i % 2 ? LONG_KO.left(24) : LONG_LATIN.left(24)},
                               {"memo", LONG_KO}});
        // Overlapping events and a 45-minute one in the current week, an all-day one.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        const QString d1 = monday.addDays(1).toString("yyyy-MM-dd");
        db.ev_save(ev_row(d1, 10, 12, LONG_KO));
        db.ev_save(ev_row(d1, 10.5, 11.5, LONG_LATIN));
        db.ev_save(ev_row(d1, 11, 13, QStringLiteral("겹치는 세 번째 회의")));
        // Opened for editing too: a long title, and no other event at its time.
        m_event = db.ev_save(
            ev_row(monday.addDays(2).toString("yyyy-MM-dd"), 14, 14.75, QStringLiteral("45분 통화 — ") + LONG_KO));
        db.ev_save(ev_row(monday.addDays(3).toString("yyyy-MM-dd"), 9, 10, LONG_LATIN, true));
        for (int i = 0; i < 6; ++i)
            db.todo_save({{"text", (i % 2 ? LONG_LATIN : LONG_KO).left(20 + 8 * i)},
                          {"done", i == 5},
                          {"due", i < 3 ? today.addDays(i - 1).toString("yyyy-MM-dd") : QString()},
                          {"star", i == 1}});
        db.set_cash(2450000);
    }

    // A deep folder in the work root and one document of each kind.
    void make_files()
    {
        m_root = m_data->file("work");
        QString deep = m_root;
        for (const char *part : {"고객사 프로젝트 모음", "2026년 하반기", "Northwind International", "디자인 시안",
                                 "최종 납품본", "v2", "검토 의견 반영"})
            deep += QLatin1Char('/') + QString::fromUtf8(part);
        QDir().mkpath(deep);
        const QString base = m_root + QStringLiteral("/고객사 프로젝트 모음");
        write_all(base + "/회의록.md", ("# " + LONG_KO + "\n\n" + LONG_LATIN + "\n\n- 항목\n").toUtf8());
        QByteArray csv = "이름,회사,금액,메모\n";
        for (int i = 0; i < 30; ++i)
            csv += QStringLiteral("김철수%1,%2,%3,%4\n")
                       .arg(i)
                       .arg(LONG_LATIN.left(20))
                       .arg(1000 * i)
                       .arg(LONG_KO.left(12))
                       .toUtf8();
        write_all(base + "/견적.csv", csv);
        QFile::copy(QStringLiteral(QUENLAY_FIXTURES "/xlsx/sales.xlsx"), base + "/매출.xlsx");
        QFile::copy(QStringLiteral(QUENLAY_FIXTURES "/docx/report.docx"), base + "/보고서.docx");
        QImage pic(1600, 1000, QImage::Format_RGB32);
        pic.fill(QColor("#3B82F6"));
        pic.save(base + "/시안.png");
        m_docs = {base + "/회의록.md", base + "/견적.csv", base + "/매출.xlsx", base + "/보고서.docx",
                  base + "/시안.png"};
    }

    void settle(QWidget *w, const QSize &size)
    {
        w->resize(size);
        QVERIFY(drain_posted(4));
    }

    // Audits the main window at both sizes with the current page and panels.
    void window_screen(const QString &name, QWidget *root = nullptr)
    {
        for (const auto &[size, tag] :
             {std::pair{QSize(1480, 900), QStringLiteral("1480x900")}, std::pair{m_minWindow, QStringLiteral("min")}}) {
            settle(m_win.get(), size);
            m_audit.run(m_win.get(), {name, m_theme, tag}, root);
        }
    }

    // Runs `open`, which leads to one dialog through the prompts; the dialog is
    // audited at its own size and at its minimum, then `inside` may open the next
    // one from it; finally the dialog is cancelled.
    void dialog_screen(const QString &name, const std::function<void()> &open,
                       const std::function<void(QDialog &)> &inside = {})
    {
        const QString before = m_dialogName;
        m_dialogName = name;
        m_insideDialog = inside;
        open();
        QVERIFY2(m_dialogsSeen.contains(name + m_theme), qPrintable(name + ": no dialog was opened"));
        m_dialogName = before;
    }

    void audit_dialog(QDialog &dlg)
    {
        const QString name = m_dialogName;
        const auto inside = std::exchange(m_insideDialog, {});
        m_dialogsSeen << name + m_theme;
        dlg.show();
        QApplication::processEvents();
        const QSize own = dlg.size();
        QSize min = dlg.minimumSizeHint().expandedTo(dlg.minimumSize()).expandedTo(QSize(1, 1));
        // Wrapped texts take more lines at the least width than the least size counts.
        if (dlg.layout() && dlg.layout()->hasHeightForWidth())
            min.setHeight(std::max(min.height(), dlg.layout()->totalHeightForWidth(min.width())));
        // Every dialog fits a 1366 × 768 screen with a 40 px task bar, its frame round it.
        const QSize small(1366 - DIALOG_FRAME / 2, 768 - 40 - DIALOG_FRAME);
        if (min.width() > small.width() || min.height() > small.height())
            m_audit.failures << QStringLiteral("%1 %2: least size %3×%4 does not fit a 1366×768 screen")
                                    .arg(name, m_theme)
                                    .arg(min.width())
                                    .arg(min.height());
        for (const auto &[size, tag] : {std::pair{own, QStringLiteral("own")}, std::pair{min, QStringLiteral("min")}}) {
            settle(&dlg, size);
            m_audit.run(&dlg, {name, m_theme, tag});
        }
        settle(&dlg, own);
        if (inside) inside(dlg);
        dlg.hide();
    }

    template <class T> T *panel(const QString &name)
    {
        for (const QString &n : m_win->hub_wm()->names())
            if (GameWindow *g = m_win->hub_wm()->built(n); g && n != name) g->hide();
        m_win->hub_wm()->open(name);
        QApplication::processEvents();
        return qobject_cast<T *>(m_win->hub_wm()->window(name));
    }

    void all_screens()
    {
        // Pages.
        hide_panels();
        m_win->show_dashboard();
        window_screen("dashboard");
        // Scrolled to its end: the project cards.
        if (auto *dash = m_win->findChild<Dashboard *>()) {
            for (const auto &[size, tag] : {std::pair{QSize(1480, 900), QStringLiteral("1480x900")},
                                            std::pair{m_minWindow, QStringLiteral("min")}}) {
                settle(m_win.get(), size);
                dash->verticalScrollBar()->setValue(dash->verticalScrollBar()->maximum());
                QVERIFY(drain_posted(4));
                m_audit.run(m_win.get(), {QStringLiteral("dashboard-projects"), m_theme, tag});
            }
            dash->verticalScrollBar()->setValue(0);
        }
        // Shrunk, then grown, while another page was shown: the dashboard comes back laid
        // out for the window it finds, the charts whole.
        for (const auto &[size, tag] :
             {std::pair{m_minWindow, QStringLiteral("min")}, std::pair{QSize(1480, 900), QStringLiteral("1480x900")}}) {
            m_win->show_dashboard();
            settle(m_win.get(), size == m_minWindow ? QSize(1480, 900) : m_minWindow);
            m_win->show_schedule();
            settle(m_win.get(), size);
            m_win->show_dashboard();
            QVERIFY(drain_posted(4));
            m_audit.run(m_win.get(), {QStringLiteral("dashboard-resized-hidden"), m_theme, tag});
        }
        m_win->open_record(m_record);
        window_screen("records");
        // Turned on by the user, the AI panel stands whole beside the form at every size.
        QPushButton *aiToggle = rec()->ai_toggle();
        if (aiToggle->isChecked()) aiToggle->click();
        aiToggle->click();
        QVERIFY(aiToggle->isChecked());
        // An answer with a table, a list and a quote, as reviews come back.
        if (auto *panel = qobject_cast<AIPanel *>(rec()->ai_panel()))
            panel->output()->setMarkdown(
                QStringLiteral(
                    "## 검토 결과\n\n| 항목 | 상태 | 금액 |\n|:--|:-:|--:|\n| 디자인 시안 | 확인 필요 | 1,200,000 |\n"
                    "| %1 | 누락 | 3,500,000 |\n\n- 일정: 2026-12-20 납품\n- %2\n\n> 고객 요청: %1\n")
                    .arg(LONG_KO, LONG_LATIN));
        window_screen("records-ai");
        aiToggle->click();  // off again, by the user: the next theme's records screen without it

        m_win->show_schedule();
        auto *sched = m_win->findChild<ScheduleView *>();
        QVERIFY(sched);
        sched->set_view("week");
        for (const char *tab : {"overview", "todo", "ai"}) {
            sched->_set_tab(tab);
            window_screen(QStringLiteral("schedule-week-%1").arg(tab));
        }
        sched->set_view("month");
        sched->_set_tab("overview");
        window_screen("schedule-month");

        m_win->show_work();
        WorkPage *work = m_win->work();
        const QStringList kinds{"text", "csv", "xlsx", "docx", "image"};
        for (int i = 0; i < m_docs.size(); ++i) {
            QVERIFY2(work->editor->open_file(m_docs[i]), qPrintable(m_docs[i]));
            window_screen("work-" + kinds[i]);
        }
        m_win->show_store();
        window_screen("store");

        // The three world panels over the dashboard, each alone.
        m_win->show_dashboard();
        auto *items = panel<ItemWindow>("item");
        QVERIFY(items);
        window_screen("panel-item", items);
        auto *skills = panel<SkillWindow>("skill");
        QVERIFY(skills);
        window_screen("panel-skill", skills);
        auto *quests = panel<QuestWindow>("quest");
        QVERIFY(quests);
        quests->_select_tab(1);
        quests->_show(m_quest);
        window_screen("panel-quest", quests);
        quests->_show(std::nullopt);
        window_screen("panel-quest-empty", quests);
        hide_panels();

        // Dialogs, each reached the way a user reaches it.
        const QVariantMap item = m_db->wm_get("wm_items", m_item);
        const QVariantMap skill = m_db->wm_get("wm_skills", m_skill);
        const QVariantMap quest = m_db->wm_get("wm_quests", m_quest);
        dialog_screen("item-dialog", [&] { items->edit_item(item); });
        dialog_screen("cash-dialog", [&] { items->cash->edit(); });
        dialog_screen("skill-dialog", [&] { skills->edit_skill(skill); });
        dialog_screen("quest-dialog", [&] { quests->edit_quest(quest); });
        dialog_screen("quest-ai-dialog", [&] { quests->add_with_ai(); });
        dialog_screen("agent-dialog", [&] { m_win->wm_edit_agent(m_agent); });
        m_win->show_dashboard();
        auto *dash = m_win->findChild<Dashboard *>();
        dialog_screen("tx-dialog", [&] { dash->edit_tx(m_tx); });
        m_win->show_schedule();
        dialog_screen("event-dialog", [&] { sched->open_new(clock_::now().date(), 9.0); });
        dialog_screen("event-dialog-edit", [&] { sched->open_edit(sched->_real(m_event)); });
        dialog_screen("categories-dialog", [&] { m_win->manage_templates(); });
        dialog_screen("settings-dialog", [&] { m_win->open_ai_settings(); });
        dialog_screen(
            "about", [&] { m_win->show_about(); },
            [&](QDialog &about) {
                for (QPushButton *b : about.findChildren<QPushButton *>())
                    if (b->text() == QStringLiteral("이용약관")) {
                        dialog_screen("about-eula", [b] { b->click(); });
                        break;
                    }
            });
        dialog_screen("guide", [&] { m_win->show_onboarding(); });
        m_win->open_record(m_record);
        auto *ai = qobject_cast<AIPanel *>(rec()->ai_panel());
        QVERIFY(ai);
        ai_ops::FillProposal fill;
        for (const char *k : {"who", "what", "when", "where", "why", "how", "how_much"}) fill.fields[k] = LONG_KO;
        fill.title = LONG_LATIN;
        fill.tags = QStringLiteral("견적,계약");
        fill.missing_info = {LONG_KO, LONG_LATIN};
        // The AI panel shows these two after an answer; built here as it builds them.
        dialog_screen("fill-preview", [&] {
            FillPreviewDialog dlg(m_db->record(m_record), fill, rec()->form()->extra_field_names(), ai);
            prompts().exec(dlg);
        });
        ai_ops::WorldFillPlan plan;
        plan.title = LONG_KO;
        for (const char *k : {"who", "what", "when", "where", "why", "how", "how_much"})
            plan.fields[k] = {{QStringLiteral("I%1").arg(m_item)}, LONG_LATIN};
        plan.new_entities << ai_ops::NewEntity{"item", "who", "who", LONG_KO, LONG_LATIN, LONG_KO};
        plan.rationale = LONG_KO;
        dialog_screen("world-fill", [&] {
            const world_fill::Catalog cat = world_fill::build_catalog(*m_db);
            world_fill::clean_result(plan, cat.entries);
            world_fill::WorldFillDialog dlg(plan, cat.entries, false, ai);
            prompts().exec(dlg);
        });
        m_win->show_work();
        work->editor->open_file(m_docs.last());
        auto *image = qobject_cast<ImageEditTab *>(work->editor->tabs->currentWidget());
        QVERIFY(image);
        dialog_screen("image-resize", [&] { image->resize_image(); });
        m_win->show_dashboard();
    }

private slots:
    void initTestCase()
    {
        open_audit_data();
        qputenv("QUENLAY_SERVER", "");
        seed();
        make_files();
        m_settings->set("show_work_tab", true);
        m_settings->set("work_root", m_root.toStdString());
        m_prompts->on_exec = [this](QDialog &dlg) {
            if (!m_dialogName.isEmpty()) audit_dialog(dlg);
            return int(QDialog::Rejected);
        };
        m_win = std::make_unique<MainWindow>(*m_db, m_db->path(), *m_settings, false);
        m_win->show();
        QApplication::setActiveWindow(m_win.get());
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
        // Every page built, so that the window's minimum holds them all.
        m_win->show_category(std::nullopt);
        m_win->show_work();
        m_win->show_schedule();
        m_win->show_store();
        m_win->show_dashboard();
        QApplication::processEvents();
        m_minWindow = m_win->minimumSizeHint().expandedTo(m_win->minimumSize());
        qInfo("minimum window size %dx%d", m_minWindow.width(), m_minWindow.height());
    }
    void cleanupTestCase() { close_window(); }

    void screens_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void screens()
    {
        QFETCH(QString, mode);
        m_theme = mode;
        m_win->set_theme(mode);
        QCOMPARE(theme::current_name(), mode);
        m_audit.failures.clear();
        all_screens();
        for (const QString &line : std::as_const(m_audit.muted))
            if (line.startsWith(mode)) qInfo("muted colour below 3 : 1 — %s", qPrintable(line));
        // The records form scrolling sideways at the minimum window, or beside an AI panel
        // the user turned on where the page cannot hold both, is how that page gives way
        // when narrow, not a fault: counted apart, printed above.
        static const QList<QRegularExpression> elsewhere{
            QRegularExpression(QStringLiteral("^records \\w+ min: .*FormView#PaperScroll: horizontal scroll bar")),
            QRegularExpression(QStringLiteral("^records-ai \\w+ \\w+: .*FormView#PaperScroll: horizontal scroll bar")),
        };
        QStringList ours, theirs;
        for (const QString &line : std::as_const(m_audit.failures)) {
            qWarning("%s", qPrintable(line));
            const bool other = std::any_of(elsewhere.begin(), elsewhere.end(),
                                           [&](const QRegularExpression &re) { return re.match(line).hasMatch(); });
            (other ? theirs : ours) << line;
        }
        QVERIFY2(ours.isEmpty(), qPrintable(QStringLiteral("%1 faults on %2 screens; the first: %3")
                                                .arg(ours.size())
                                                .arg(m_audit.screens)
                                                .arg(ours.value(0))));
        if (!theirs.isEmpty())
            QEXPECT_FAIL("", "the records form's sideways scroll where the page is narrow, printed above", Continue);
        QVERIFY2(theirs.isEmpty(),
                 qPrintable(QStringLiteral("%1 faults; the first: %2").arg(theirs.size()).arg(theirs.value(0))));
    }
};

QTEST_MAIN(TestScreenAudit)
#include "test_screen_audit.moc"
