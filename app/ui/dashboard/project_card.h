#pragma once
// One project on the dashboard, painted as one widget: its name and progress, the bar,
// the counts and money lines and the quests in progress. A page of cards made of labels
// cost Qt a walk over every label at each show and hide of the page, and a text layout
// at each paint; this card lays its lines out once per text and font and paints them.
#include <QColor>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <utility>

class ProjectCard : public QFrame {
public:
    // A part of a line: its text and the theme token it is painted in (empty: the
    // line's own colour).
    struct Span {
        QString text;
        QString token;
        bool operator==(const Span &) const = default;
    };
    using Line = QList<Span>;
    struct Content {
        QString name;
        int percent = 0;  // 0 to 100
        QString counts;
        Line money;          // empty: no money line
        QList<Line> quests;  // the quests in progress it names; any: a divider above them
        bool operator==(const Content &) const = default;
    };

    explicit ProjectCard(QWidget *parent = nullptr);
    void set_content(const Content &content);
    const Content &content() const { return m_content; }
    // The lines as shown, top to bottom: name, progress, counts, the money line when
    // there is one, the quests.
    QStringList lines() const;
    // The parts of shown line `line` (as lines() counts them) with the colours they are
    // painted in now.
    QList<QPair<QString, QColor>> spans(int line) const;
    bool has_divider() const { return !m_content.quests.isEmpty(); }
    // Where the bar is painted and how much of it is filled, in the card's coordinates.
    QRect bar_rect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    // A shown line laid out in its font: each part with its offset from the line's left.
    struct Laid {
        QFont font;
        int height = 0;
        int width = 0;
        QList<QPair<qreal, QStaticText>> parts;
        QStringList tokens;  // per part; empty: the line's own colour
        QString own;         // the line's own token
    };
    void lay() const;  // measures the lines for the current font, once per text and font
    // The shown lines, top to bottom, each with its own colour's token.
    QList<std::pair<Line, QString>> shown() const;
    QColor colour_of(const QString &token, const QString &own) const;
    int content_height() const;

    Content m_content;
    mutable bool m_laid = false;
    mutable Laid m_name, m_percent, m_counts, m_money;
    mutable QList<Laid> m_quests;
};
