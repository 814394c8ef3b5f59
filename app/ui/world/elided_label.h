#pragma once
// A label that shows its text elided to its width and never widens its layout.
#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    void set_full_text(const QString &text);
    QString full_text() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void elide();
    QString m_full;
};
