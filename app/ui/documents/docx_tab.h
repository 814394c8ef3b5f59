#pragma once
// The DOCX tab: the document's body as a rich-text page (body text, headings 1
// to 3, bulleted and numbered lists, alignment, bold, italic, underline, size
// and colour; tables as grids of plain text). Saving writes the page into the
// file at the tab's path, opened again as the template, so that styles,
// numbering, headers, footers and page setup carry over.
#include "ui/documents/doc_tab.h"
#include <QByteArray>
#include <QTextListFormat>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTextBlock;
class QTextEdit;
class QTextTable;

namespace docx {
class Document;
}

class DocxTab : public FileTab {
    Q_OBJECT
public:
    static inline const QString SAVE_FILTER = QStringLiteral("Word 문서 (*.docx);;모든 파일 (*)");
    static constexpr int BASE_PT = 11;
    // Point size of heading level 1 to 3 (index 0 unused).
    static constexpr int HEADING_PT[4] = {BASE_PT, 18, 15, 13};
    static inline const QString IMAGE_MARK = QStringLiteral("[이미지]");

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

    QLabel *notice;
    QComboBox *style_box;
    QPushButton *b_bold, *b_italic, *b_under;
    QPushButton *b_bullets, *b_numbers;
    QPushButton *b_left, *b_center, *b_right;

private:
    void write_block(docx::Document &doc, const QTextBlock &block) const;
    void write_table(docx::Document &doc, QTextTable *table) const;

    QTextEdit *m_edit;
    QByteArray m_template;  // the package last loaded or saved
    // The page's first paragraph only stands before a table the file begins with.
    bool m_leadingPlaceholder = false;
    bool _warned_lossy = false;
    bool _syncing = false;
};
