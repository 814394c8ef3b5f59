#pragma once
// The CSV and TSV tab: a grid over a delimited text file, with a raw text view,
// row and column insertion and deletion, and a save that keeps the file's
// delimiter, line end and encoding.
#include "ui/documents/doc_tab.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

class CsvTab : public FileTab {
    Q_OBJECT
public:
    static inline const QString SAVE_FILTER = QStringLiteral("CSV (*.csv);;TSV (*.tsv);;모든 파일 (*)");
    static constexpr qsizetype CELL_LIMIT = 400000;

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
    // The file's text as the next save writes it, with the given delimiter.
    QString _serialize(QChar delim) const;

    QString encoding;
    QString newline = QStringLiteral("\n");
    QChar delim = u',';

    QPushButton *btn_text;
    QList<QPushButton *> struct_btns;
    QLabel *info;
    QStackedWidget *stack;
    QTableWidget *table;
    QPlainTextEdit *raw;

protected:
    void _fill(const Rows &rows) override;

private:
    QList<int> _sel_rows() const;
    QList<int> _sel_cols() const;
    void relabel();
    QString rawText() const;
    bool textMode() const;
};
