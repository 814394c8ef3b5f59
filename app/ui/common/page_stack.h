#pragma once
// The window's pages, one shown at a time, as a stacked widget holds them, with one
// difference: a switch touches only the page it hides and the page it shows. A
// QStackedWidget turns updates off and on again over every widget of every page at
// each switch, so that a page visit cost what all pages hold.
#include <QList>
#include <QWidget>

class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);
    ~PageStack() override;

    int addWidget(QWidget *page) { return insertWidget(count(), page); }
    int insertWidget(int index, QWidget *page);
    void removeWidget(QWidget *page);
    int count() const { return int(m_pages.size()); }
    int indexOf(const QWidget *page) const;
    QWidget *widget(int index) const { return m_pages.value(index); }
    int currentIndex() const { return m_current; }
    QWidget *currentWidget() const { return widget(m_current); }
    void setCurrentIndex(int index);
    void setCurrentWidget(QWidget *page) { setCurrentIndex(indexOf(page)); }

signals:
    void currentChanged(int index);

private:
    class Layout;
    Layout *m_layout;
    QList<QWidget *> m_pages;
    int m_current = -1;
};
