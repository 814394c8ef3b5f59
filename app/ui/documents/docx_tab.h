#pragma once
// The DOCX tab: the document's body as a rich-text page (body text, headings 1
// to 3, bulleted and numbered lists, alignment, bold, italic, underline, size
// and colour; tables as grids of plain text). Saving writes the page into the
// file at the tab's path, opened again as the template, so that styles,
// numbering, headers, footers and page setup carry over.
#include "ui/documents/doc_tab.h"
#include "base/documents/docx_doc.h"
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTextListFormat>
#include <memory>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QPushButton;
class QTextBlock;
class QTextEdit;
class QTextTable;

class DocxTab : public FileTab {
    Q_OBJECT
public:
    static inline const QString SAVE_FILTER = QStringLiteral("Word 문서 (*.docx);;모든 파일 (*)");
    static constexpr int BASE_PT = 11;
    // Point size of heading level 1 to 3 (index 0 unused).
    static constexpr int HEADING_PT[4] = {BASE_PT, 18, 15, 13};
    static inline const QString IMAGE_MARK = QStringLiteral("[이미지]");
    // A page or column break of the file is one object character of the page,
    // drawn as its label; its format's BREAK_KIND says which ("p" or "c").
    static constexpr int BREAK_OBJECT = QTextFormat::UserObject + 1;
    static constexpr int BREAK_KIND = QTextFormat::UserProperty + 11;
    static inline const QString PAGE_MARK = QStringLiteral("쪽 나누기");
    static inline const QString COLUMN_MARK = QStringLiteral("단 나누기");
    // The page is paper-white with the document's own colours in both themes, as
    // office programs show it; only the tab's frame follows the theme.
    static inline const QString PAGE_PAPER = QStringLiteral("#FFFFFF");
    static inline const QString PAGE_INK = QStringLiteral("#000000");

    // Reads the file at once; a failure to read throws.
    explicit DocxTab(const QString &path, QWidget *parent = nullptr);

    void load() override;
    void save(const QString &path = QString()) override;
    QString save_filter() const override { return SAVE_FILTER; }
    QTextEdit *edit() const override { return m_edit; }

    // Toolbar actions.
    void _fmt(std::optional<bool> bold, std::optional<bool> italic, std::optional<bool> underline);
    void _apply_style(int idx);
    void _list(QTextListFormat::Style style);
    void _align(Qt::Alignment a);
    void _sync_toolbar();

    // Elements of the loaded file the page cannot show.
    int unsupported = 0;

    QLabel *notice = nullptr;
    QComboBox *style_box = nullptr;
    QPushButton *b_bold, *b_italic, *b_under;
    QPushButton *b_bullets, *b_numbers;
    QPushButton *b_left, *b_center, *b_right;

    // What a save to the tab's own file would lose now, by kind; the question
    // before the save lists it.
    docx::Losses pending_losses() const;
    // The question's lines: one per kind, with what will happen to it.
    static QStringList describe(const docx::Losses &losses);

private:
    // Where a body element of the file went on the page: the elements' text as
    // last read or written and the look of the page paragraphs (or the table)
    // they showed as. While the page still shows exactly that, a save writes the
    // text back as it was, so untouched paragraphs keep fields, pictures, tracked
    // changes and everything else the page cannot show.
    struct Source {
        QStringList raws;
        QStringList sigs;
        docx::Losses losses;  // what writing it anew from the page loses
        QString sect;         // the section break its last paragraph ends
    };
    // One element of a save: the file's text again, or a paragraph or table of the page.
    struct Out {
        enum Kind { Raw, Block, Table } kind;
        int key = -1;
        QStringList raws;
        QList<QTextBlock> blocks;
        QTextTable *table = nullptr;
        docx::Paragraph para;
    };
    struct Plan {
        QList<Out> outs;
        QList<std::pair<int, QString>> extras;  // (position among outs, text) of elements the page does not show
        docx::Losses losses;
    };
    Plan plan(const docx::Document &doc) const;
    docx::Paragraph make_paragraph(const docx::Document &doc, const QTextBlock &block, docx::Losses &losses) const;
    void write_table(docx::Document &doc, QTextTable *table) const;
    void rebind(const Plan &plan, const QByteArray &bytes);

    QTextEdit *m_edit = nullptr;
    QByteArray m_template;  // the package last loaded or saved
    // The page's first paragraph only stands before a table the file begins with.
    bool m_leadingPlaceholder = false;
    bool _syncing = false;
    QHash<int, Source> m_sources;  // by the key the page's paragraphs and tables carry
    // Body elements the page does not show (content controls, bookmarks and the
    // like), with the key of the element they stand before; written back there.
    QList<std::pair<int, QString>> m_extras;
};
