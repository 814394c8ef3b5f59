#include "ui/documents/csv_tab.h"
#include "base/documents/csv_format.h"
#include "base/documents/doc_save.h"
#include "base/world/entity_payload.h"
#include "base/core/paths.h"
#include "ui/workspace/code_editor.h"
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

using doc_tabs::_btn;
using doc_tabs::_col_name;

namespace {

constexpr int kMaxColWidth = 320;

bool is_tsv(const QString &path)
{
    return paths::extension_of(path) == u".tsv";
}

} // namespace

CsvTab::CsvTab(const QString &path, QWidget *parent) : FileTab(path, parent)
{
    QVBoxLayout *lay = doc_tabs::_layout(this);

    const doc_tabs::Bar bar = doc_tabs::_bar(this);
    btn_text = _btn(QStringLiteral("텍스트로 보기"), QStringLiteral("표 ↔ 원본 텍스트"),
                    [this](bool on) { _toggle_mode(on); }, true);
    bar.row->addWidget(btn_text);
    bar.row->addSpacing(8);
    struct_btns << _btn(QStringLiteral("+ 행"), QStringLiteral("행 추가 (선택한 행 아래)"), [this](bool) { _add_row(); })
                << _btn(QStringLiteral("+ 열"), QStringLiteral("열 추가 (선택한 열 오른쪽)"), [this](bool) { _add_col(); })
                << _btn(QStringLiteral("\u2212 행"), QStringLiteral("선택한 행 삭제 (Ctrl+Z로 되돌리기)"),
                        [this](bool) { _del_rows(); })
                << _btn(QStringLiteral("\u2212 열"), QStringLiteral("선택한 열 삭제 (Ctrl+Z로 되돌리기)"),
                        [this](bool) { _del_cols(); });
    for (QPushButton *b : struct_btns) bar.row->addWidget(b);
    bar.row->addStretch(1);
    info = new QLabel(this);
    info->setObjectName("PaneSub");
    info->setTextFormat(Qt::PlainText);
    bar.row->addWidget(info);
    lay->addWidget(bar.frame);

    stack = new QStackedWidget(this);
    table = new QTableWidget(stack);
    table->setObjectName("SheetGrid");
    table->setAlternatingRowColors(true);
    table->setToolTip(QStringLiteral("Delete: 선택한 셀 지우기 · Ctrl+Z: 지우기/행·열 삭제 되돌리기"));
    m_table = table;
    raw = new QPlainTextEdit(stack);
    raw->setObjectName("CodeEditor");
    raw->setFont(QFont(code_font_family(), 10));
    raw->setLineWrapMode(QPlainTextEdit::NoWrap);
    stack->addWidget(table);
    stack->addWidget(raw);
    lay->addWidget(stack, 1);

    connect(table, &QTableWidget::itemChanged, this, [this] { set_dirty(); });
    connect(raw, &QPlainTextEdit::textChanged, this, [this] { set_dirty(); });
    _setup_sheet_keys(table);
    load();
}

bool CsvTab::textMode() const
{
    return stack->currentIndex() == 1;
}

QString CsvTab::rawText() const
{
    // The raw form keeps no-break spaces that the plain-text form turns into blanks.
    QString t = raw->document()->toRawText();
    t.replace(QChar::ParagraphSeparator, u'\n');
    t.replace(QChar::LineSeparator, u'\n');
    return t;
}

void CsvTab::load()
{
    _loading = true;
    const auto done = qScopeGuard([this] { _loading = false; });

    QFile f(path());
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)").arg(path(), f.errorString()));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)").arg(path(), f.errorString()));
    f.close();

    DecodedBytes d = decode_bytes(bytes);
    const QString nl = d.text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    d.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QChar sep = is_tsv(path()) ? QChar(u'\t') : csv::sniff(d.text.left(20000)).value_or(QChar(u','));
    const Rows rows = csv::parse(d.text, sep);
    qsizetype cells = 0;
    for (const QStringList &r : rows) cells += r.size();
    const bool limited = cells > CELL_LIMIT;

    encoding = d.encoding;
    newline = nl;
    delim = sep;
    _clear_undo();
    _fill(limited ? Rows{} : rows);
    raw->setPlainText(d.text);

    btn_text->setChecked(limited);
    btn_text->setEnabled(!limited);
    stack->setCurrentIndex(limited ? 1 : 0);
    for (QPushButton *b : struct_btns) b->setEnabled(!limited);

    QString label = group_thousands(rows.size()) + QStringLiteral("행 · 구분자 ") + csv::delim_name(delim)
        + QStringLiteral(" · ") + encoding;
    if (limited) label += QStringLiteral("  (크기가 커서 텍스트로만 표시)");
    info->setText(label);

    set_saved_mtime(file_mtime(path()));
    _loading = false;
    _dirty = false;
    emit dirtyChanged();
}

void CsvTab::_fill(const Rows &rows)
{
    const bool was = _loading;
    _loading = true;
    int cols = 1;
    for (const QStringList &r : rows) cols = std::max(cols, int(r.size()));
    table->setUpdatesEnabled(false);
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(cols);
    table->setRowCount(std::max(1, int(rows.size())));
    relabel();
    QFont bold = table->font();
    bold.setBold(true);
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        for (int c = 0; c < row.size(); ++c) {
            auto *it = new QTableWidgetItem(row[c]);
            if (r == 0) it->setFont(bold);
            table->setItem(r, c, it);
        }
    }
    table->resizeColumnsToContents();
    for (int c = 0; c < cols; ++c)
        if (table->columnWidth(c) > kMaxColWidth) table->setColumnWidth(c, kMaxColWidth);
    table->setUpdatesEnabled(true);
    _loading = was;
}

void CsvTab::relabel()
{
    QStringList labels;
    for (int c = 0; c < table->columnCount(); ++c) labels << _col_name(c);
    table->setHorizontalHeaderLabels(labels);
}

FileTab::Rows CsvTab::_grid_snapshot() const
{
    Rows out;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem *it = table->item(r, c);
            row << (it ? it->text() : QString());
        }
        out << row;
    }
    return out;
}

FileTab::Rows CsvTab::_rows_from_table() const
{
    Rows rows = _grid_snapshot();
    auto blank = [](const QStringList &r) {
        return std::all_of(r.cbegin(), r.cend(), [](const QString &s) { return s.isEmpty(); });
    };
    while (!rows.isEmpty() && blank(rows.last())) rows.removeLast();
    int width = 0;
    for (const QStringList &r : rows)
        for (int c = int(r.size()) - 1; c >= 0; --c)
            if (!r[c].isEmpty()) {
                width = std::max(width, c + 1);
                break;
            }
    for (QStringList &r : rows) r = r.mid(0, width);
    return rows;
}

QString CsvTab::_serialize(QChar sep) const
{
    if (textMode()) {
        QString t = rawText();
        if (newline != u"\n") t.replace(u'\n', newline);
        return t;
    }
    return csv::write(_rows_from_table(), sep, newline);
}

void CsvTab::save(const QString &target_arg)
{
    const QString target = target_arg.isEmpty() ? path() : target_arg;
    const bool own = tab_path_key(target) == tab_path_key(path());
    const QChar sep = !own && is_tsv(target) ? QChar(u'\t') : delim;
    const QString text = _serialize(sep);
    QString enc = encoding;
    QByteArray probe;
    if (!own && !text_codec::encode_strict(text, enc, &probe)) enc = QStringLiteral("utf-8");
    write_text_file(target, text, enc);
    delim = sep;
    encoding = enc;
    _after_save(target);
}

void CsvTab::_toggle_mode(bool text_mode)
{
    if (_loading) return;
    const bool wasDirty = _dirty;
    _loading = true;
    if (text_mode) raw->setPlainText(csv::write(_rows_from_table(), delim, QStringLiteral("\n")));
    else _fill(csv::parse(rawText(), delim));
    _loading = false;
    stack->setCurrentIndex(text_mode ? 1 : 0);
    for (QPushButton *b : struct_btns) b->setEnabled(!text_mode);
    _dirty = wasDirty;
}

QList<int> CsvTab::_sel_rows() const
{
    std::set<int> s;
    for (const QModelIndex &i : table->selectionModel()->selectedIndexes()) s.insert(i.row());
    return {s.begin(), s.end()};
}

QList<int> CsvTab::_sel_cols() const
{
    std::set<int> s;
    for (const QModelIndex &i : table->selectionModel()->selectedIndexes()) s.insert(i.column());
    return {s.begin(), s.end()};
}

void CsvTab::_add_row()
{
    const QList<int> sel = _sel_rows();
    table->insertRow(sel.isEmpty() ? table->rowCount() : sel.last() + 1);
    set_dirty();
}

void CsvTab::_add_col()
{
    const QList<int> sel = _sel_cols();
    table->insertColumn(sel.isEmpty() ? table->columnCount() : sel.last() + 1);
    relabel();
    set_dirty();
}

void CsvTab::_del_rows()
{
    const QList<int> sel = _sel_rows();
    if (sel.isEmpty()) return;
    _push_undo({QStringLiteral("grid"), std::nullopt, {}, _grid_snapshot()});
    for (auto it = sel.crbegin(); it != sel.crend(); ++it) table->removeRow(*it);
    set_dirty();
}

void CsvTab::_del_cols()
{
    const QList<int> sel = _sel_cols();
    if (sel.isEmpty()) return;
    _push_undo({QStringLiteral("grid"), std::nullopt, {}, _grid_snapshot()});
    for (auto it = sel.crbegin(); it != sel.crend(); ++it) table->removeColumn(*it);
    relabel();
    set_dirty();
}
