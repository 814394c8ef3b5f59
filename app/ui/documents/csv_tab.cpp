#include "ui/documents/csv_tab.h"
#include "ui/common/plain_label.h"
#include "base/documents/csv_format.h"
#include "base/documents/doc_save.h"
#include "base/core/finance.h"
#include "base/platform/paths.h"
#include "ui/common/prompts.h"
#include "ui/common/code_editor.h"
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextBlock>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

using doc_tabs::_btn;
using doc_tabs::_col_name;

namespace {

constexpr int kMaxColWidth = 320;
// Columns sized to their content; the others keep the default width.
constexpr int kFittedColumns = 1000;
// How much of an overlong cell is drawn.
constexpr qsizetype kShownHead = 200;

bool is_tsv(const QString &path) { return paths::extension_of(path) == u".tsv"; }

// Draws a cell too long for the text layout as its beginning and its length;
// the cell keeps its whole text for editing, copying and saving.
class LongCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString();
            if (s.size() > CsvTab::DRAW_LIMIT)
                return s.left(kShownHead) + QStringLiteral("… (%1자)").arg(group_thousands(s.size()));
        }
        return QStyledItemDelegate::displayText(value, locale);
    }
};

// What one read of a CSV file finds.
struct CsvRead {
    QByteArray bytes;
    QString body;     // the text after a "sep=" line, line ends as read
    QString sepLine;  // that line with its line end
    QList<qsizetype> ends;
    QString encoding;
    QString newline;
    QChar delim;
    csv::Rows rows;
    qsizetype row_count = 0;
    qsizetype cells = 0;
    qsizetype bad_bytes = 0;
    // The text view's document with the file's own line ends, when the file is
    // too large for the grid.
    std::unique_ptr<QTextDocument> doc;
};

// UTF-16 text without its byte-order mark, told by the NUL bytes every other
// byte of its ASCII holds: the decoding would take the NULs for characters.
bool utf16_without_mark(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) return false;
    const qsizetype n = std::min<qsizetype>(bytes.size(), 8192) & ~qsizetype(1);
    qsizetype even = 0, odd = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        if (bytes[i] == '\0') ++even;
        if (bytes[i + 1] == '\0') ++odd;
    }
    const qsizetype pairs = n / 2;
    return pairs >= 2 && std::max(even, odd) * 10 >= pairs && std::min(even, odd) * 20 <= pairs;
}

QString read_error(const QString &path, const QFile &f)
{
    return QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)").arg(path, f.errorString());
}

// Reads, decodes and parses, and builds the text view's document for a file too
// large for the grid; `progress` hears percentages. Throws FileError.
CsvRead read_csv(const QString &path, bool tsv, const kept_breaks::Look &look, QThread *home,
                 const std::function<void(int)> &progress)
{
    auto report = [&](int pct) {
        if (progress) progress(pct);
    };
    CsvRead r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw FileError(read_error(path, f));
    const qint64 size = std::max<qint64>(1, f.size());
    constexpr qint64 kChunk = 4ll * 1024 * 1024;
    r.bytes.reserve(qsizetype(f.size()));
    while (true) {
        const QByteArray part = f.read(kChunk);
        if (f.error() != QFileDevice::NoError) throw FileError(read_error(path, f));
        if (part.isEmpty()) break;
        r.bytes += part;
        report(int(20 * r.bytes.size() / size));
    }
    f.close();

    if (utf16_without_mark(r.bytes))
        throw FileError(QStringLiteral("'%1'은(는) 바이트 순서 표시(BOM) 없는 UTF-16 텍스트로 보여 열지 않았습니다. "
                                       "UTF-8이나 유니코드 텍스트(BOM 있는 UTF-16)로 다시 저장한 뒤 여세요.")
                            .arg(QFileInfo(path).fileName()));
    DecodedBytes d = decode_bytes(r.bytes);
    report(25);
    r.encoding = d.encoding;
    r.bad_bytes = d.bad_bytes;
    r.newline = csv::newline_of(d.text);
    report(30);
    // A first line "sep=;" names the delimiter and is no row.
    qsizetype sepLen = 0;
    const std::optional<QChar> named = csv::sep_line(d.text, &sepLen);
    r.sepLine = d.text.left(sepLen);
    r.body = d.text.mid(sepLen);
    r.delim = named ? *named : tsv ? QChar(u'\t') : csv::guess(r.body);
    r.rows = csv::parse(
        r.body, r.delim, [&](double share) { report(30 + int(30 * share)); }, &r.ends);
    for (const QStringList &row : std::as_const(r.rows)) r.cells += row.size();
    r.row_count = r.rows.size();
    report(60);
    if (r.cells > CsvTab::CELL_LIMIT) {
        // Held in the text view: every line end stays as the file has it.
        r.rows.clear();
        r.doc.reset(kept_breaks::build(d.text, r.newline, look, [&](double share) { report(60 + int(40 * share)); }));
        r.doc->moveToThread(home);
    }
    return r;
}

}  // namespace

CsvTab::CsvTab(const QString &path, QWidget *parent) : FileTab(path, parent)
{
    QVBoxLayout *lay = doc_tabs::_layout(this);

    const doc_tabs::Bar bar = doc_tabs::_bar(this);
    btn_text = _btn(
        QStringLiteral("텍스트로 보기"), QStringLiteral("표 ↔ 원본 텍스트"), [this](bool on) { _toggle_mode(on); },
        true);
    bar.row->addWidget(btn_text);
    bar.row->addSpacing(8);
    struct_btns << _btn(QStringLiteral("+ 행"), QStringLiteral("행 추가 (선택한 행 아래)"), [this](bool) {
        _add_row();
    }) << _btn(QStringLiteral("+ 열"), QStringLiteral("열 추가 (선택한 열 오른쪽)"), [this](bool) {
        _add_col();
    }) << _btn(QStringLiteral("\u2212 행"), QStringLiteral("선택한 행 삭제 (Ctrl+Z로 되돌리기)"), [this](bool) {
        _del_rows();
    }) << _btn(QStringLiteral("\u2212 열"), QStringLiteral("선택한 열 삭제 (Ctrl+Z로 되돌리기)"), [this](bool) {
        _del_cols();
    });
    for (QPushButton *b : struct_btns) bar.row->addWidget(b);
    bar.row->addStretch(1);
    info = plain_label({}, "PaneSub", this);
    bar.row->addWidget(info);
    lay->addWidget(bar.frame);

    stack = new QStackedWidget(this);
    table = new QTableWidget(stack);
    table->setObjectName("SheetGrid");
    table->setAlternatingRowColors(true);
    table->setToolTip(QStringLiteral("Delete: 선택한 셀 지우기 · Ctrl+Z: 지우기/행·열 삭제 되돌리기"));
    table->setItemDelegate(new LongCellDelegate(table));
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

bool CsvTab::textMode() const { return stack->currentIndex() == 1; }

QString CsvTab::rawText() const
{
    // Each break as it stood in the file, a new one in the file's line end.
    return kept_breaks::text(raw->document(), newline);
}

void CsvTab::setRawText(const QString &text)
{
    if (text.size() <= QUIET_TEXT_LIMIT) return kept_breaks::set(raw, text, newline);
    // A long text is laid out on a thread of its own.
    const kept_breaks::Look look = kept_breaks::look_of(raw);
    QThread *home = thread();
    std::unique_ptr<QTextDocument> doc;
    LongRead shown(path(), true);
    shown.run([&](std::atomic<int> &pct) {
        doc.reset(kept_breaks::build(text, newline, look, [&](double share) { pct = int(100 * share); }));
        doc->moveToThread(home);
    });
    kept_breaks::adopt(raw, doc.release());
}

void CsvTab::load()
{
    if (m_reading) return;  // a reload asked for while the event loop runs under a long read
    m_reading = true;
    _loading = true;
    const auto done = qScopeGuard([this] {
        _loading = false;
        m_reading = false;
    });

    const QString file = path();
    const bool tsv = is_tsv(file);
    const kept_breaks::Look look = kept_breaks::look_of(raw);
    QThread *home = thread();
    std::optional<LongRead> shown;
    CsvRead r;
    if (QFileInfo(file).size() > QUIET_READ_LIMIT) {
        shown.emplace(file);
        shown->run(
            [&](std::atomic<int> &pct) { r = read_csv(file, tsv, look, home, [&](int v) { pct = v * 9 / 10; }); });
        shown->now_showing();
    } else {
        r = read_csv(file, tsv, look, home, {});
        if (r.cells > QUIET_FILL_LIMIT) shown.emplace(file, true);
    }
    const bool limited = bool(r.doc);

    encoding = r.encoding;
    newline = r.newline;
    delim = r.delim;
    m_badBytes = r.bad_bytes;
    m_readSize = r.bytes.size();
    m_sepLine = r.sepLine;
    _clear_undo();
    fill(r.rows, [&](double share) {
        if (shown) shown->step(90 + int(10 * share));
    });
    if (limited) m_kept = {};
    else remember_rows(r.body, r.ends, std::move(r.rows), delim);
    // The grid view builds the text view afresh on every switch; only a file held
    // in the text view needs its text there now.
    if (limited) kept_breaks::adopt(raw, r.doc.release());
    else raw->clear();

    btn_text->setChecked(limited);
    btn_text->setEnabled(!limited);
    stack->setCurrentIndex(limited ? 1 : 0);
    for (QPushButton *b : struct_btns) b->setEnabled(!limited);

    QString label = group_thousands(r.row_count) + QStringLiteral("행 · 구분자 ") + csv::delim_name(delim)
                    + QStringLiteral(" · ") + encoding;
    if (limited) label += QStringLiteral("  (크기가 커서 텍스트로만 표시)");
    info->setText(label);

    m_bytes = std::move(r.bytes);
    set_saved_mtime(file_mtime(path()));
    _loading = false;
    _dirty = false;
    emit dirtyChanged();
}

void CsvTab::_fill(const Rows &rows)
{
    qsizetype cells = 0;
    for (const QStringList &r : rows) cells += r.size();
    if (cells <= QUIET_FILL_LIMIT) return fill(rows, {});
    LongRead shown(path(), true);
    fill(rows, [&](double share) { shown.step(int(100 * share)); });
}

void CsvTab::fill(const Rows &rows, const std::function<void(double)> &progress)
{
    const bool was = _loading;
    _loading = true;
    int cols = 1;
    qsizetype cells = 0;
    for (const QStringList &r : rows) {
        cols = std::max(cols, int(r.size()));
        cells += r.size();
    }
    table->setUpdatesEnabled(false);
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(cols);
    table->setRowCount(std::max(1, int(rows.size())));
    relabel(0);
    QFont bold = table->font();
    bold.setBold(true);
    // Counted in cells, so one very wide row reports as it goes too.
    constexpr qsizetype kReportEvery = 4096;
    qsizetype done = 0, nextReport = kReportEvery;
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        for (int c = 0; c < row.size(); ++c) {
            auto *it = new QTableWidgetItem(row[c]);
            if (r == 0) it->setFont(bold);
            table->setItem(r, c, it);
            if (progress && ++done >= nextReport) {
                progress(0.9 * double(done) / double(cells));
                nextReport = done + kReportEvery;
            }
        }
    }
    fitColumns();
    if (progress) progress(1.0);
    table->setUpdatesEnabled(true);
    _loading = was;
}

void CsvTab::fitColumns()
{
    // Measuring a column costs as much as a screen of cells: a row of hundreds of
    // thousands of fields fits its first columns and leaves the rest at the
    // header's default width.
    const int fitted = std::min(table->columnCount(), kFittedColumns);
    for (int c = 0; c < fitted; ++c) {
        table->resizeColumnToContents(c);
        if (table->columnWidth(c) > kMaxColWidth) table->setColumnWidth(c, kMaxColWidth);
    }
}

void CsvTab::relabel(int from)
{
    const int n = table->columnCount();
    if (from >= n) return;
    {
        // One notice for all the labels: the header answers each at the cost of all.
        const QSignalBlocker quiet(table->model());
        for (int c = from; c < n; ++c) {
            if (QTableWidgetItem *it = table->horizontalHeaderItem(c)) it->setText(_col_name(c));
            else table->setHorizontalHeaderItem(c, new QTableWidgetItem(_col_name(c)));
        }
    }
    emit table->model()->headerDataChanged(Qt::Horizontal, from, n - 1);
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

namespace {

QStringList trimmed_row(QStringList r)
{
    while (!r.isEmpty() && r.last().isEmpty()) r.removeLast();
    return r;
}

bool is_line_end(QChar c) { return c == u'\n' || c == u'\r'; }

}  // namespace

std::optional<QChar> CsvTab::take_sep_line(QString &text)
{
    qsizetype len = 0;
    const std::optional<QChar> d = csv::sep_line(text, &len);
    m_sepLine = text.left(len);
    text.remove(0, len);
    return d;
}

void CsvTab::remember_rows(const QString &body, const QList<qsizetype> &ends, Rows rows, QChar sep)
{
    for (QStringList &r : rows) r = trimmed_row(std::move(r));
    const bool endless = !ends.isEmpty() && !body.isEmpty() && !is_line_end(body.back());
    m_kept = {body, ends, std::move(rows), sep, endless, csv::quoted_throughout(body, sep)};
}

void CsvTab::remember(const QString &text, QChar sep)
{
    QString body = text;
    take_sep_line(body);
    QList<qsizetype> ends;
    Rows rows = csv::parse(body, sep, {}, &ends);
    remember_rows(body, ends, std::move(rows), sep);
}

QString CsvTab::kept_row(qsizetype i) const
{
    const qsizetype from = i ? m_kept.ends[i - 1] : 0;
    return m_kept.body.mid(from, m_kept.ends[i] - from);
}

QString CsvTab::_serialize(QChar sep, const QString &target, bool quote_first) const
{
    // The text view's text goes out as the user left it, each line end as read.
    if (textMode()) return rawText();
    const Rows grid = _grid_snapshot();
    const qsizetype n = grid.size();

    // Each grid row that still holds what a row of the file held, in order, is
    // written with that row's own text: its quoting, its width and its line end.
    QList<qsizetype> from(n, -1);
    if (sep == m_kept.delim && !m_kept.rows.isEmpty()) {
        QHash<QStringList, QList<qsizetype>> at;
        for (qsizetype k = 0; k < m_kept.rows.size(); ++k) at[m_kept.rows[k]] << k;
        qsizetype next = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (quote_first && i == 0) continue;
            const auto it = at.constFind(trimmed_row(grid[i]));
            if (it == at.cend()) continue;
            const auto k = std::lower_bound(it->cbegin(), it->cend(), next);
            if (k == it->cend()) continue;
            from[i] = *k;
            next = *k + 1;
        }
    }
    // Empty rows at the end that the file did not hold are not written; the
    // others are cut to the widest row's last filled cell.
    auto blank = [](const QStringList &r) {
        return std::all_of(r.cbegin(), r.cend(), [](const QString &s) { return s.isEmpty(); });
    };
    qsizetype count = n;
    while (count > 0 && from[count - 1] < 0 && blank(grid[count - 1])) --count;
    int width = 0;
    for (qsizetype i = 0; i < count; ++i) width = std::max(width, int(trimmed_row(grid[i]).size()));
    Rows cut;
    for (qsizetype i = 0; i < count; ++i) cut << grid[i].mid(0, width);

    // A .tsv file is always read with the tab, and a "sep=" line names the
    // delimiter; any other file is guessed again on opening, so the text must
    // lead the guess back to this grid.
    const bool named = !m_sepLine.isEmpty();
    const bool tsv = is_tsv(target.isEmpty() ? path() : target);
    const bool candidates = !named && !tsv && csv::needs_candidate_quotes(cut, sep, quote_first);

    QString out;
    if (named) out = sep == m_kept.delim ? m_sepLine : QStringLiteral("sep=") + sep + newline;
    for (qsizetype i = 0; i < count; ++i) {
        if (from[i] >= 0) {
            out += kept_row(from[i]);
            if (!out.isEmpty() && !is_line_end(out.back()) && i + 1 < count) out += newline;
        } else {
            out += csv::write_row(cut[i], sep, candidates, quote_first && i == 0, m_kept.quoted && sep == m_kept.delim)
                   + newline;
        }
    }
    // The file's last row keeps having no line end when it had none.
    if (m_kept.endless && count > 0 && from[count - 1] < 0) out.chop(newline.size());
    return out;
}

QByteArray CsvTab::encoded(QChar sep, const QString &target, bool own, QString &enc, QString &text) const
{
    text = _serialize(sep, target);
    QString label = enc;
    QByteArray bytes;
    text_codec::Fit fit = text_codec::encode_for_file(text, &label, &bytes);
    if (fit == text_codec::Fit::ReadsOtherwise && !textMode()) {
        // A first cell whose bytes begin like a UTF-8 signature: in quotes, the
        // file begins with the quote.
        label = enc;
        text = _serialize(sep, target, true);
        fit = text_codec::encode_for_file(text, &label, &bytes);
    }
    if (fit == text_codec::Fit::Ok) {
        enc = label;
        return bytes;
    }
    // Under another name the text goes out as UTF-8 instead; into its own file the
    // encoding's own error says why not.
    if (!own) enc = QStringLiteral("utf-8");
    return encode_text_file(text, enc);
}

void CsvTab::save(const QString &target_arg)
{
    const QString target = target_arg.isEmpty() ? path() : target_arg;
    const bool own = tab_path_key(target) == tab_path_key(path());
    const QChar sep = !own && is_tsv(target) ? QChar(u'\t') : delim;

    // Unedited, the file is what was read: the same bytes go out again.
    if (!_dirty && m_bytes && sep == delim) {
        write_bytes_file(target, *m_bytes);
        _after_save(target);
        return;
    }
    if (own && m_badBytes) confirm_lossy_save(target, m_badBytes, m_readSize);

    QString enc = encoding;
    QString text;
    write_bytes_file(target, encoded(sep, target, own, enc, text));
    // A file held in the text view has no grid rows to compare with.
    if (btn_text->isEnabled()) remember(text, sep);
    else m_kept = {};
    delim = sep;
    encoding = enc;
    m_badBytes = 0;
    m_bytes.reset();
    _after_save(target);
}

void CsvTab::_toggle_mode(bool text_mode)
{
    if (_loading) return;
    const bool wasDirty = _dirty;
    _loading = true;
    if (text_mode) {
        // In the file's line ends: a line feed inside a cell stays one.
        const Rows rows = _rows_from_table();
        setRawText(m_sepLine
                   + (!m_sepLine.isEmpty() || is_tsv(path()) ? csv::write(rows, delim, newline)
                                                             : csv::write_reopenable(rows, delim, newline)));
    } else {
        QString text = rawText();
        // A "sep=" line typed or changed in the text names the delimiter from now on.
        if (const std::optional<QChar> named = take_sep_line(text)) delim = *named;
        _fill(csv::parse(text, delim));
    }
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
    relabel(sel.isEmpty() ? table->columnCount() - 1 : sel.last() + 1);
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
    relabel(sel.first());
    set_dirty();
}
