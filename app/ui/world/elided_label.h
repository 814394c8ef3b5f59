#pragma once
// A label that shows its text elided to its width and never widens its layout.
#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    void set_full_text(const QString &text);
    QString full_text() const { return m_full; }
    // Where the text is cut, and a width it is never shown wider than (0: none).
    void set_elide(Qt::TextElideMode mode, int max_width = 0);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void elide();
    QString m_full;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    int m_maxWidth = 0;
};
