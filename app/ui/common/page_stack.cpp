#include "ui/common/page_stack.h"
#include <QLayout>
#include <QPointer>

namespace {
// A widget's smallest size as a layout reckons it, for a hidden page too: the window
// is never smaller than its largest page needs, whichever page is shown.
QSize smallest(const QWidget *w)
{
    const QSizePolicy sp = w->sizePolicy();
    const QSize hint = w->sizeHint(), minHint = w->minimumSizeHint();
    auto side = [](QSizePolicy::Policy p, int h, int m) {
        if (p == QSizePolicy::Ignored) return 0;
        return (p & QSizePolicy::ShrinkFlag) ? m : std::max(h, m);
    };
    QSize s(side(sp.horizontalPolicy(), hint.width(), minHint.width()),
            side(sp.verticalPolicy(), hint.height(), minHint.height()));
    s = s.boundedTo(w->maximumSize());
    if (w->minimumWidth() > 0) s.setWidth(w->minimumWidth());
    if (w->minimumHeight() > 0) s.setHeight(w->minimumHeight());
    return s.expandedTo(QSize(0, 0));
}
}  // namespace

// Every page is an item; only the shown one is given the stack's rectangle. The size
// hints span every page, as a stacked layout's do.
class PageStack::Layout : public QLayout {
public:
    explicit Layout(PageStack *stack) : QLayout(stack), m_stack(*stack) { setContentsMargins(0, 0, 0, 0); }
    ~Layout() override { qDeleteAll(m_items); }

    void insert(int index, QWidget *page)
    {
        addChildWidget(page);
        m_items.insert(index, new QWidgetItemV2(page));
        invalidate();
    }
    void take(int index)
    {
        delete m_items.takeAt(index);
        invalidate();
    }

    void addItem(QLayoutItem *item) override
    {
        // Pages come through PageStack::insertWidget; anything else is kept but never shown.
        m_items.append(item);
    }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        if (index < 0 || index >= m_items.size()) return nullptr;
        QLayoutItem *item = m_items.takeAt(index);
        if (QWidget *w = item->widget()) {
            // A page deleted while it stands here leaves the stack with it.
            const int at = int(m_stack.m_pages.indexOf(w));
            if (at >= 0) m_stack.m_pages.removeAt(at);
            if (at >= 0 && at < m_stack.m_current) --m_stack.m_current;
            else if (at >= 0 && at == m_stack.m_current) m_stack.m_current = -1;
        }
        return item;
    }
    QSize sizeHint() const override
    {
        QSize s(0, 0);
        for (QWidget *w : m_stack.m_pages) {
            QSize ws = w->sizeHint();
            if (w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) ws.setWidth(0);
            if (w->sizePolicy().verticalPolicy() == QSizePolicy::Ignored) ws.setHeight(0);
            s = s.expandedTo(ws);
        }
        return s;
    }
    QSize minimumSize() const override
    {
        QSize s(0, 0);
        for (QWidget *w : m_stack.m_pages) s = s.expandedTo(smallest(w));
        return s;
    }
    bool hasHeightForWidth() const override
    {
        const QWidget *w = m_stack.currentWidget();
        return w && w->hasHeightForWidth();
    }
    int heightForWidth(int width) const override
    {
        const QWidget *w = m_stack.currentWidget();
        return w && w->hasHeightForWidth() ? w->heightForWidth(width) : -1;
    }
    void setGeometry(const QRect &r) override
    {
        QLayout::setGeometry(r);
        if (QWidget *w = m_stack.currentWidget()) w->setGeometry(r);
    }

private:
    PageStack &m_stack;
    QList<QLayoutItem *> m_items;
};

PageStack::PageStack(QWidget *parent) : QWidget(parent), m_layout(new Layout(this)) {}

PageStack::~PageStack() = default;

int PageStack::indexOf(const QWidget *page) const { return int(m_pages.indexOf(const_cast<QWidget *>(page))); }

int PageStack::insertWidget(int index, QWidget *page)
{
    if (!page || m_pages.contains(page)) return indexOf(page);
    index = index < 0 || index > count() ? count() : index;
    m_pages.insert(index, page);
    m_layout->insert(index, page);
    if (m_current < 0) {
        setCurrentIndex(index);
    } else {
        if (index <= m_current) ++m_current;
        page->hide();
    }
    return index;
}

void PageStack::removeWidget(QWidget *page)
{
    const int index = indexOf(page);
    if (index < 0) return;
    const bool wasCurrent = index == m_current;
    m_pages.removeAt(index);
    m_layout->take(index);
    if (wasCurrent) {
        m_current = -1;
        if (!m_pages.isEmpty()) setCurrentIndex(std::min(index, count() - 1));
        else emit currentChanged(-1);
    } else if (index < m_current) {
        --m_current;
    }
    page->hide();
}

void PageStack::setCurrentIndex(int index)
{
    QWidget *prev = currentWidget(), *next = widget(index);
    if (!next || next == prev) return;
    // As a stacked widget does, the focus goes with the page when it stood on the one
    // that is hidden.
    const QPointer<QWidget> fw = window()->focusWidget();
    const bool focusWasOnOldPage = fw && prev && prev->isAncestorOf(fw);
    if (prev) {
        prev->clearFocus();
        prev->hide();
    }
    m_current = index;
    // The page takes the stack's rectangle before it shows, so that it lays itself out
    // once, for the size it is shown at.
    if (m_layout->geometry().isValid()) next->setGeometry(m_layout->geometry());
    next->raise();
    next->show();
    if (focusWasOnOldPage) {
        if (QWidget *nfw = next->focusWidget()) {
            nfw->setFocus();
        } else if (QWidget *i = fw) {
            while ((i = i->nextInFocusChain()) != fw) {
                if ((i->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !i->focusProxy() && i->isVisibleTo(next)
                    && i->isEnabled() && next->isAncestorOf(i)) {
                    i->setFocus();
                    break;
                }
            }
            if (i == fw) next->setFocus();
        }
    }
    emit currentChanged(index);
}
