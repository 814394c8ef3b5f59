#pragma once
// A drop-down list that shows a long entry (a user's category name) elided at the right
// instead of cut through a letter, with the whole entry in its tool tip.
#include <QComboBox>

class ElidedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ElidedComboBox(QWidget *parent = nullptr) : QComboBox(parent) {}
    // The current entry as it fits the box.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent *e) override;
    bool event(QEvent *e) override;

private:
    int text_width() const;
};
