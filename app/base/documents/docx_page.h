#pragma once
// A Word document as a rich-text page, and back: reads the body into a
// QTextDocument (paragraphs with their kind, alignment and runs; tables as grids
// of plain text) and remembers where each page paragraph came from, so that a
// save writes untouched elements back as the file had them and knows what
// writing the others anew would lose. The page's widget and its look beyond
// the colours given here are the editor's.
#include "base/documents/docx_doc.h"
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextFormat>
#include <utility>

class QTextDocument;
class QTextTable;

namespace docx {

inline constexpr int BASE_PT = 11;
// Point size of heading level 1 to 3 (index 0 unused).
inline constexpr int HEADING_PT[4] = {BASE_PT, 18, 15, 13};
inline const QString IMAGE_MARK = QStringLiteral("[이미지]");
// A page, column or section break of the file is one object character of the
// page, drawn as its label; its format's BREAK_KIND says which ("p", "c" or
// "s"). A section break's format holds the section's properties as the file
// had them (SECTION_XML): page size and orientation, columns, header and footer
// set, numbering. The paragraph it ends up in ends that section on saving.
inline constexpr int BREAK_OBJECT = QTextFormat::UserObject + 1;
inline constexpr int BREAK_KIND = QTextFormat::UserProperty + 11;
inline constexpr int SECTION_XML = QTextFormat::UserProperty + 12;
inline const QString PAGE_MARK = QStringLiteral("쪽 나누기");
inline const QString COLUMN_MARK = QStringLiteral("단 나누기");
inline const QString SECTION_MARK = QStringLiteral("구역 나누기");

// The colours of what the page adds to the document.
struct PageLook {
    QColor mark;       // a picture's stand-in text
    QColor cell_line;  // table borders
};

class PageMap {
public:
    // One element of a save: the file's text again, or a paragraph or table of the page.
    struct Out {
        enum Kind { Raw, Block, Table } kind;
        // A page paragraph that holds section breaks is written as one paragraph
        // per section it ends; the later ones carry `more` set.
        int key = -1;
        QStringList raws;
        QList<QTextBlock> blocks;
        QTextTable *table = nullptr;
        Paragraph para;
        bool more = false;
    };
    struct Plan {
        QList<Out> outs;
        QList<std::pair<int, QString>> extras;  // (position among outs, text) of elements the page does not show
        Losses losses;
    };

    // Fills the empty `page` with the body of `doc`, in the page's default font;
    // returns how many elements of the file the page cannot show.
    int load(QTextDocument *page, const Document &doc, const PageLook &look);
    // What a save of `page` into `doc` (the file as template) writes, and what it loses.
    Plan plan(const QTextDocument *page, const Document &doc) const;
    // Replaces the body of `doc` with what the plan writes.
    static void write(Document &doc, const Plan &plan);
    // What was written (`bytes`) is from now on each element's text in the file.
    void rebind(const Plan &plan, const QByteArray &bytes);

private:
    // Where a body element of the file went on the page: the elements' text as
    // last read or written and the look of the page paragraphs (or the table)
    // they showed as. While the page still shows exactly that, a save writes the
    // text back as it was, so untouched paragraphs keep fields, pictures, tracked
    // changes and everything else the page cannot show.
    struct Source {
        QStringList raws;
        QStringList sigs;
        Losses losses;  // what writing it anew from the page loses
    };
    // The paragraphs a page paragraph is written as: one, or one per section
    // break it holds (and the text after the last).
    static QList<Paragraph> make_paragraphs(const Document &doc, const QTextBlock &block, Losses &losses);
    static void write_table(Document &doc, QTextTable *table);

    // The page's first paragraph only stands before a table the file begins with.
    bool m_leadingPlaceholder = false;
    QHash<int, Source> m_sources;  // by the key the page's paragraphs and tables carry
    // Body elements the page does not show (content controls, bookmarks and the
    // like), with the key of the element they stand before; written back there.
    QList<std::pair<int, QString>> m_extras;
};

}  // namespace docx
