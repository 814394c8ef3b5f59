#pragma once
// A label that shows its text elided to its width and never widens its layout, and the
// same for buttons and check boxes that show a user's name.
#include "ui/common/ui_text.h"
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QStyleOptionButton>
#include <algorithm>
#include <type_traits>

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
    void changeEvent(QEvent *e) override;

private:
    void elide();
    QString m_full;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    int m_maxWidth = 0;
};

// A push button or check box whose text is the user's: it asks its layout for room for
// the whole text but makes do with its first two letters, showing the text elided at the
// right with the whole of it in its tool tip (which is then its own). An "&" shows as
// typed. Until a layout first sizes it, it shows the whole text.
template <class Button> class Elided : public Button {
public:
    explicit Elided(const QString &text, QWidget *parent = nullptr) : Button(parent)
    {
        QSizePolicy sp = this->sizePolicy();
        sp.setHorizontalPolicy(QSizePolicy::Preferred);
        this->setSizePolicy(sp);
        set_full_text(text);
    }
    void set_full_text(const QString &text)
    {
        m_full = text;
        this->updateGeometry();
        elide();
    }
    const QString &full_text() const { return m_full; }
    bool cut() const { return m_cut; }

    QSize sizeHint() const override { return hint_for(m_full); }
    QSize minimumSizeHint() const override { return hint_for(least()).boundedTo(sizeHint()); }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        Button::resizeEvent(e);
        elide();
    }
    void changeEvent(QEvent *e) override
    {
        Button::changeEvent(e);
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
            this->updateGeometry();
            elide();
        }
    }

private:
    static constexpr bool CHECK = std::is_base_of_v<QCheckBox, Button>;

    // What the button's own size hint would be with `text` (as Qt works it out).
    QSize hint_for(const QString &text) const
    {
        this->ensurePolished();
        QStyleOptionButton opt;
        this->initStyleOption(&opt);
        opt.text = ui_text::literal(text);
        QSize sz = this->fontMetrics().size(Qt::TextShowMnemonic, opt.text);
        if (!opt.icon.isNull())
            sz = QSize(sz.width() + opt.iconSize.width() + 4, std::max(sz.height(), opt.iconSize.height()));
        opt.rect.setSize(sz);
        return this->style()->sizeFromContents(CHECK ? QStyle::CT_CheckBox : QStyle::CT_PushButton, &opt, sz, this);
    }
    // Leading blanks (the sidebar's gap after the icon) and two letters.
    QString least() const
    {
        qsizetype end = 0;
        while (end < m_full.size() && m_full.at(end).isSpace()) ++end;
        for (int letters = 0; letters < 2 && end < m_full.size(); ++letters)
            end += m_full.at(end).isHighSurrogate() && end + 1 < m_full.size() ? 2 : 1;
        return end >= m_full.size() ? m_full : m_full.left(end) + QChar(0x2026);
    }
    void elide()
    {
        QString shown = m_full;
        if (this->testAttribute(Qt::WA_Resized)) {
            this->ensurePolished();
            QStyleOptionButton opt;
            this->initStyleOption(&opt);
            int room =
                this->style()
                    ->subElementRect(CHECK ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &opt, this)
                    .width();
            if (!opt.icon.isNull()) room -= opt.iconSize.width() + 4;
            // A checked navigation button may be drawn bold: measure as if it were.
            QFont f = this->font();
            if (!CHECK && this->isCheckable()) f.setWeight(std::max(f.weight(), QFont::Bold));
            const QFontMetrics fm(f);
            if (fm.horizontalAdvance(m_full) > room) shown = fm.elidedText(m_full, Qt::ElideRight, std::max(room, 0));
        }
        m_cut = shown != m_full;
        this->setText(ui_text::literal(shown));
        this->setToolTip(m_cut ? ui_text::plain_tip(m_full.trimmed()) : QString());
    }

    QString m_full;
    bool m_cut = false;
};
