#pragma once
// A drop-down list that shows a long entry (a user's category name) elided at the right
// instead of cut through a letter, with the whole entry in its tool tip. It asks for the
// width of its longest entry up to `MAX_CHARS` Hangul syllables, so that a short name
// shows whole and only one that does not fit that much is elided.
#include <QComboBox>

class ElidedComboBox : public QComboBox {
    Q_OBJECT
public:
    static constexpr int MAX_CHARS = 6;

    explicit ElidedComboBox(QWidget *parent = nullptr);
    // The current entry as it fits the box.
    QString shown_text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;
    bool event(QEvent *e) override;

private:
    int text_width() const;
    // The width that shows the longest entry whole, up to MAX_CHARS syllables.
    int entries_width() const;
};
