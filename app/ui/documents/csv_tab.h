#pragma once
// The CSV and TSV tab: a grid over a delimited text file, with a raw text view,
// row and column insertion and deletion, and a save that keeps the file's
// delimiter, line end and encoding.
#include "ui/documents/doc_tab.h"
#include <QByteArray>
#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

class CsvTab : public FileTab {
    Q_OBJECT
public:
    static inline const QString SAVE_FILTER = QStringLiteral("CSV (*.csv);;TSV (*.tsv);;모든 파일 (*)");
    static constexpr qsizetype CELL_LIMIT = 400000;
    // Files larger than this are read on a thread of their own behind a progress
    // dialog, so the window keeps drawing.
    static constexpr qint64 QUIET_READ_LIMIT = ::QUIET_READ_LIMIT;
    // Grids of more cells, and text views of more characters, are laid out
    // behind the same dialog.
    static constexpr qsizetype QUIET_FILL_LIMIT = 50000;
    static constexpr qsizetype QUIET_TEXT_LIMIT = 512 * 1024;
    // A cell longer than this shows its beginning and its length instead.
    static constexpr qsizetype DRAW_LIMIT = 10000;

    // Reads the file at once; a failure to read throws.
    explicit CsvTab(const QString &path, QWidget *parent = nullptr);

    void load() override;
    void save(const QString &path = QString()) override;
    QString save_filter() const override { return SAVE_FILTER; }

    void _toggle_mode(bool text_mode);
    void _add_row();
    void _add_col();
    void _del_rows();
    void _del_cols();

    Rows _rows_from_table() const;
    Rows _grid_snapshot() const;
    // The file's text as a save to `target` (the tab's own path when empty)
    // writes it, with the given delimiter; `quote_first` puts the first field in
    // quotes whatever it holds.
    QString _serialize(QChar delim, const QString &target = QString(), bool quote_first = false) const;
    // The file held bytes that did not decode and are shown as U+FFFD.
    bool lossy() const { return m_badBytes > 0; }

    QString encoding;
    QString newline = QStringLiteral("\n");
    QChar delim = u',';

    QPushButton *btn_text = nullptr;
    QList<QPushButton *> struct_btns;
    QLabel *info = nullptr;
    QStackedWidget *stack = nullptr;
    QTableWidget *table = nullptr;
    QPlainTextEdit *raw = nullptr;

    // Refills the grid (a whole-grid undo step, and a load).
    void _fill(const Rows &rows) override;

private:
    void fill(const Rows &rows, const std::function<void(double)> &progress);
    QList<int> _sel_rows() const;
    QList<int> _sel_cols() const;
    // Column letters from `from` on.
    void relabel(int from);
    void fitColumns();
    // The bytes a save to `target` writes; `enc` becomes the label they are in,
    // `text` the text they hold.
    QByteArray encoded(QChar sep, const QString &target, bool own, QString &enc, QString &text) const;
    // Takes `text` as what the file now holds: its "sep=" line, and its rows
    // with the text each was read from.
    void remember(const QString &text, QChar sep);
    void remember_rows(const QString &body, const QList<qsizetype> &ends, Rows rows, QChar sep);
    // Splits a leading "sep=" line off `text` into m_sepLine; its delimiter.
    std::optional<QChar> take_sep_line(QString &text);
    QString rawText() const;
    void setRawText(const QString &text);
    bool textMode() const;

    // The bytes last read, while the tab still shows them unedited; a clean save
    // writes them back as they are.
    std::optional<QByteArray> m_bytes;
    // Bytes of the file read as U+FFFD, and the file's size then.
    qsizetype m_badBytes = 0;
    qsizetype m_readSize = 0;
    bool m_reading = false;

    // The file's first line when it names the delimiter ("sep=;"), with its line
    // end; not a row of the grid, written back as it stands.
    QString m_sepLine;
    // What the file held when last read or written, row by row: a row the grid
    // still holds unchanged is written with the text it was read from.
    struct Kept {
        QString body;           // the text after the "sep=" line
        QList<qsizetype> ends;  // per row, the offset just past its line end
        Rows rows;              // per row, its fields without trailing empty ones
        QChar delim;
        bool endless = false;  // the last row had no line end
        bool quoted = false;   // every field stood in quotes: rows written anew are quoted so too
    } m_kept;
    QString kept_row(qsizetype i) const;
};
