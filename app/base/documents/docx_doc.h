#pragma once
// A Word document as the DOCX tab reads and writes it: the body's paragraphs
// (style, alignment, numbering, runs with their formats) and tables (cell
// texts). Saving writes the main document part only: its text up to the body's
// start tag and from the body's end tag on stays as it was (namespace
// declarations and ignorable prefixes included), elements kept in the body
// are written back as their original text, and every other part of the package
// is copied byte for byte.
#include "base/documents/office_package.h"
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace docx {

// Reading caps for a document that may come from anywhere.
inline constexpr qint64 FILE_CAP = 200ll * 1024 * 1024;
inline constexpr office::Caps CAPS{128ll * 1024 * 1024, 512ll * 1024 * 1024, 256, true};
// What the page can show. A body beyond it is refused while it is read, before
// its elements have taken more than these, with the size it has (FileError).
inline constexpr qint64 PARAGRAPH_LIMIT = 100'000;  // paragraphs, those of table cells included
inline constexpr qint64 CELL_LIMIT = 100'000;       // table cells of all tables together
// One table is laid out whole: beyond some ten thousand cells that alone
// freezes the page for seconds.
inline constexpr qint64 TABLE_CELL_LIMIT = 10'000;
inline constexpr qint64 TEXT_LIMIT = 5'000'000;  // characters of text

// The hyperlink a run sits in: a relationship id (the address stays in the
// document's relationships, which a save keeps) and/or a bookmark name.
struct Link {
    QString rid, rel_ns, anchor;
    bool empty() const { return rid.isEmpty() && anchor.isEmpty(); }
    bool operator==(const Link &o) const { return rid == o.rid && anchor == o.anchor; }
};

// What writing a paragraph or table anew from the page cannot carry over, by
// kind. The reader counts what the file holds; the editor adds what the page
// holds that a save cannot write.
struct Losses {
    enum Kind {
        Pictures,  // drawings, pictures and embedded objects of the file
        Fields,    // page numbers, dates and other fields: their shown text stays
        Tracked,   // tracked insertions (accepted) and deletions (gone)
        Controls,  // content controls inside a paragraph: their text stays
        Comments,
        Notes,  // footnote and endnote marks
        Bookmarks,
        Other,         // equations, symbols and other content the page cannot show
        Pasted,        // pictures pasted into the page
        ListMarks,     // list paragraphs that become text beginning with "• "
        TableFormat,   // tables written as plain grids: merged cells, widths and shading go
        NestedTables,  // tables inside a cell of an edited table: their text stays, as lines of the cell
        PastedLinks,   // hyperlinks pasted into the page: their text stays, their address goes
        Count
    };
    std::array<int, Count> n{};
    int &operator[](Kind k) { return n[k]; }
    int operator[](Kind k) const { return n[k]; }
    Losses &operator+=(const Losses &o)
    {
        for (int i = 0; i < Count; ++i) n[i] += o.n[i];
        return *this;
    }
    int total() const
    {
        int t = 0;
        for (int v : n) t += v;
        return t;
    }
};

// How a run's text holds its breaks: XML text cannot carry these control
// characters, so none of them comes from a file's own text.
inline constexpr QChar LINE_BREAK = u'\n';
inline constexpr QChar PAGE_BREAK = u'\f';
inline constexpr QChar COLUMN_BREAK = u'\v';

// The character a run's child element stands for in the run's text: a tab, a
// break (LINE_BREAK unless `breakType` says "page" or "column") or a
// non-breaking hyphen; null for any other element.
QChar run_mark(QStringView local, QStringView breakType = {});

struct Run {
    QString text;  // tabs as '\t', breaks as LINE_BREAK, PAGE_BREAK and COLUMN_BREAK
    bool bold = false, italic = false, underline = false;
    std::optional<double> size;  // points
    enum Colour { NoColour, AutoColour, Rgb };
    Colour colour = NoColour;
    QString rgb;           // six hex digits when `colour` is Rgb
    bool picture = false;  // holds a drawing, a picture or an embedded object
    Link link;
    // The run's properties as read; when set, written back as they are instead
    // of the properties above.
    QString rpr_xml;
};

struct Paragraph {
    // The style's name (its id when the styles part does not name it); empty for
    // the default style. On writing, the name is looked up in the styles.
    QString style;
    QString align;          // the paragraph's own alignment value, empty when it sets none
    bool numbered = false;  // carries numbering properties of its own
    QList<Run> runs;
    // Content that can neither be shown nor written back: deleted text, equations,
    // footnote marks and the like (pictures are counted by their runs).
    int unsupported = 0;
    // The paragraph's own properties as read (numbering, spacing, indents, style),
    // without a section break. When set, a save writes them instead of `style`,
    // with the alignment set to `align` and `sect_xml` put back in.
    QString ppr_xml;
    QString sect_xml;    // the section properties of a section that ends here
    QString num_format;  // the number format of its numbering level ("decimal", "bullet"), when known
    Losses losses;       // what writing it anew from the page would lose
};

struct Table {
    int rows = 0, cols = 0;    // grid columns, or the widest row when the grid says fewer
    QString style;             // style name, looked up on writing
    QList<QStringList> cells;  // rows × cols, each cell's paragraphs joined by '\n'
    int unsupported = 0;       // pictures and other content of the cells
    int nested = 0;            // tables inside cells: their cells' text joins the cell's lines
    void set_cell(int row, int col, const QString &text);
};

struct Element {
    QString tag;  // local name: "p", "tbl", "sectPr", "sdt", "bookmarkStart", ...
    Paragraph p;  // for "p"
    Table t;      // for "tbl"
    QString raw;  // the element's text as read (or given to append_raw); empty for one appended here
};

class Document {
public:
    // Throws FileError with a Korean sentence that carries the reason.
    static Document open(const QString &path);
    static Document from_bytes(const QByteArray &bytes);

    // The body's child elements in order.
    QList<Element> body;

    void remove(int index) { body.removeAt(index); }
    // Removes every body element but the body's own section properties.
    void clear_body();

    // The id of the style of that name and type ("paragraph", "table"); names
    // compare without case ("Heading 1" finds "heading 1"). Empty when none.
    QString style_id(const QString &name, const QString &type = QStringLiteral("paragraph")) const;
    bool has_style(const QString &name, const QString &type = QStringLiteral("paragraph")) const
    {
        return !style_id(name, type).isEmpty();
    }

    // New elements go before the body's section properties. The reference holds
    // until the next change of `body`.
    Paragraph &append_paragraph(const QString &style = QString());
    Table &append_table(int rows, int cols);
    // An element written as the text given, which must be one element of this
    // document's main part as read.
    void append_raw(const QString &xml);

    // The main document part as text, and the whole package with it written in.
    QString xml() const;
    QByteArray package() const;
    // Writes package() to `path` atomically.
    void write(const QString &path) const;
    const QByteArray &bytes() const { return m_bytes; }
    // Whether the main part would be written just as it was read.
    bool same_as_read() const { return xml() == m_xml.text; }
    const QString &main_part() const { return m_part; }

private:
    void read();
    QString write_paragraph(const Paragraph &p) const;
    // Paragraph properties as read, with the alignment set to `jc` (none when
    // empty) and the section properties `sect` put in their places.
    QString patch_ppr(const QString &ppr, const QString &jc, const QString &sect) const;
    QString write_table(const Table &t) const;
    QString write_runs(const QList<Run> &runs) const;

    QByteArray m_bytes;
    QString m_part;
    office::XmlText m_xml;
    QString m_head, m_tail;  // the part's text around the body's content
    QString m_w;             // the prefix of the main namespace in the body ("w")
    QString m_wDecl;         // a declaration new elements carry when the body binds no prefix
    QString m_wNs;
    QHash<QString, QString> m_prefixes;  // namespace → prefix bound at the body
    int m_textWidth = 9026;              // twips between the page margins
    struct Style {
        QString id, name, type;
    };
    QList<Style> m_styles;
    QHash<QString, QString> m_styleNames;  // paragraph style id → name
    QHash<QString, QString> m_numFormats;  // numId + "/" + level → number format
};

}  // namespace docx
