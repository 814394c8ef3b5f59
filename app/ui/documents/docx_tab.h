#pragma once
// The DOCX tab: the document's body as a rich-text page (body text, headings 1
// to 3, bulleted and numbered lists, alignment, bold, italic, underline, size
// and colour; tables as grids of plain text). Saving writes the page into the
// package the tab read, so that styles, numbering, headers, footers and page
// setup carry over, whatever another program has since put at the path.
#include "ui/documents/doc_tab.h"
#include "base/documents/docx_doc.h"
#include "base/documents/docx_page.h"
#include <QByteArray>
#include <QStringList>
#include <QTextListFormat>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

class DocxTab : public FileTab {
    Q_OBJECT
public:
    static inline const QString SAVE_FILTER = QStringLiteral("Word 문서 (*.docx);;모든 파일 (*)");
    // How the page shows what it holds (see docx_page.h).
    static constexpr int BASE_PT = docx::BASE_PT;
    static constexpr const int (&HEADING_PT)[4] = docx::HEADING_PT;
    static constexpr const QString &IMAGE_MARK = docx::IMAGE_MARK;
    static constexpr int BREAK_OBJECT = docx::BREAK_OBJECT;
    static constexpr int BREAK_KIND = docx::BREAK_KIND;
    static constexpr const QString &PAGE_MARK = docx::PAGE_MARK;
    static constexpr const QString &COLUMN_MARK = docx::COLUMN_MARK;
    static constexpr const QString &SECTION_MARK = docx::SECTION_MARK;
    static constexpr int SECTION_XML = docx::SECTION_XML;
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
    QTextEdit *m_edit = nullptr;
    QByteArray m_template;  // the package last loaded or saved
    bool _syncing = false;
    docx::PageMap m_map;  // where the page's paragraphs and tables came from
};
