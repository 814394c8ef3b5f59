#include "ui/documents/csv_tab.h"
#include "base/documents/csv_format.h"
#include "base/documents/doc_save.h"
#include "base/world/entity_payload.h"
#include "base/core/paths.h"
#include "ui/common/prompts.h"
#include "ui/workspace/code_editor.h"
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <exception>
#include <set>

using doc_tabs::_btn;
using doc_tabs::_col_name;

namespace {

constexpr int kMaxColWidth = 320;
// How much of an overlong cell is drawn.
constexpr qsizetype kShownHead = 200;

bool is_tsv(const QString &path)
{
    return paths::extension_of(path) == u".tsv";
}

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

// A line break in the text view that stood in the text as something other than
// "\n" (a lone CR, U+2029, or what else the text document takes for a new
// paragraph): the view shows a new line, the text gets the character back.
struct RawBreak : QTextBlockUserData {
    explicit RawBreak(QString t) : text(std::move(t)) {}
    QString text;
};

bool is_paragraph_break(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

// What one read of a CSV file finds.
struct CsvRead {
    QByteArray bytes;
    QString text;  // "\n" line ends
    QString encoding;
    QString newline;
    QChar delim;
    csv::Rows rows;
    qsizetype cells = 0;
    bool lossy = false;
};

QString read_error(const QString &path, const QFile &f)
{
    return QStringLiteral("파일을 읽을 수 없습니다: %1 (%2)").arg(path, f.errorString());
}

// Reads, decodes and parses; `progress` hears percentages. Throws FileError.
CsvRead read_csv(const QString &path, bool tsv, const std::function<void(int)> &progress)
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
        report(int(30 * r.bytes.size() / size));
    }
    f.close();

    DecodedBytes d = decode_bytes(r.bytes);
    report(40);
    r.encoding = d.encoding;
    r.newline = d.text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // Replacement characters only lose bytes when the file itself did not decode.
    if (d.text.contains(QChar::ReplacementCharacter)) {
        QString strict;
        const QByteArray body = r.encoding == u"utf-8-sig" ? r.bytes.mid(3) : r.bytes;
        r.lossy = !text_codec::decode_strict(body, r.encoding == u"cp949" ? r.encoding : QStringLiteral("utf-8"),
                                             &strict);
    }
    d.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    r.text = std::move(d.text);
    report(50);
    r.delim = tsv ? QChar(u'\t') : csv::guess(r.text);
    r.rows = csv::parse(r.text, r.delim, [&](double share) { report(50 + int(40 * share)); });
    for (const QStringList &row : std::as_const(r.rows)) r.cells += row.size();
    report(90);
    return r;
}

// The progress dialog of a long read; it keeps the other windows from input
// while the event loop goes on drawing them.
class ReadProgress {
public:
    explicit ReadProgress(const QString &path)
        : m_dlg(QStringLiteral("'%1' 읽는 중…").arg(QFileInfo(path).fileName()), QString(), 0, 100,
                QApplication::activeWindow())
    {
        m_dlg.setWindowTitle(QStringLiteral("열기"));
        m_dlg.setWindowModality(Qt::ApplicationModal);
        m_dlg.setAutoClose(false);
        m_dlg.setAutoReset(false);
        m_dlg.setMinimumDuration(300);
        m_dlg.setValue(0);
    }
    void set(int pct) { m_dlg.setValue(std::clamp(pct, 0, 100)); }
    void label(const QString &text) { m_dlg.setLabelText(text); }

    // Runs `job` on a thread of its own and waits for it with the event loop
    // running; rethrows what the job threw.
    void run(const std::function<void(std::atomic<int> &pct)> &job)
    {
        std::atomic<int> pct{0};
        std::exception_ptr err;
        QThread *thread = QThread::create([&] {
            try {
                job(pct);
            } catch (...) {
                err = std::current_exception();
            }
        });
        QEventLoop loop;
        QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &m_dlg, [&] { set(pct.load()); });
        tick.start(100);
        thread->start();
        if (!thread->isFinished()) loop.exec();
        thread->wait();  // an application quit ends the loop early
        delete thread;
        tick.stop();
        set(pct.load());
        if (err) std::rethrow_exception(err);
    }

private:
    QProgressDialog m_dlg;
};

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
    // A new line typed inside a line ends the first part; the line's own break
    // stays at the end of the second.
    connect(raw->document(), &QTextDocument::contentsChange, this, [this](int pos, int, int added) {
        const QTextDocument *doc = raw->document();
        QTextBlock first = doc->findBlock(pos), last = doc->findBlock(pos + added);
        if (!first.isValid() || !last.isValid() || first == last || last.userData()) return;
        const auto *br = dynamic_cast<const RawBreak *>(first.userData());
        if (!br) return;
        last.setUserData(new RawBreak(br->text));
        first.setUserData(nullptr);
    });
    _setup_sheet_keys(table);
    load();
}

bool CsvTab::textMode() const
{
    return stack->currentIndex() == 1;
}

QString CsvTab::rawText() const
{
    // Block by block: the raw block text keeps no-break spaces and U+2028, and
    // each break comes back as the character it was.
    QString out;
    const QTextDocument *doc = raw->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        out += b.text();
        if (!b.next().isValid()) break;
        const auto *br = dynamic_cast<const RawBreak *>(b.userData());
        out += br ? br->text : QStringLiteral("\n");
    }
    return out;
}

void CsvTab::setRawText(const QString &text)
{
    raw->setPlainText(text);
    QTextDocument *doc = raw->document();
    int block = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!is_paragraph_break(c)) continue;
        if (c != u'\n') {
            // The document reads CR LF as one break.
            const qsizetype len = c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
            doc->findBlockByNumber(block).setUserData(new RawBreak(text.mid(i, len)));
            i += len - 1;
        }
        ++block;
    }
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

    const bool tsv = is_tsv(path());
    std::optional<ReadProgress> shown;
    CsvRead r;
    if (QFileInfo(path()).size() > QUIET_READ_LIMIT) {
        shown.emplace(path());
        shown->run([&](std::atomic<int> &pct) { r = read_csv(path(), tsv, [&](int v) { pct = v; }); });
        shown->label(QStringLiteral("'%1' 표시하는 중…").arg(QFileInfo(path()).fileName()));
    } else {
        r = read_csv(path(), tsv, {});
    }
    const bool limited = r.cells > CELL_LIMIT;

    encoding = r.encoding;
    newline = r.newline;
    delim = r.delim;
    m_lossy = r.lossy;
    _clear_undo();
    fill(limited ? Rows{} : r.rows, [&](double share) {
        if (shown) shown->set(90 + int(10 * share));
    });
    // The grid view builds the text view afresh on every switch; only a file held
    // in the text view needs its text there now.
    if (limited) setRawText(r.text);
    else raw->clear();

    btn_text->setChecked(limited);
    btn_text->setEnabled(!limited);
    stack->setCurrentIndex(limited ? 1 : 0);
    for (QPushButton *b : struct_btns) b->setEnabled(!limited);

    QString label = group_thousands(r.rows.size()) + QStringLiteral("행 · 구분자 ") + csv::delim_name(delim)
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
    fill(rows, {});
}

void CsvTab::fill(const Rows &rows, const std::function<void(double)> &progress)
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
        if (progress && r % 4096 == 4095) progress(double(r) / double(rows.size()));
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

QString CsvTab::_serialize(QChar sep, const QString &target) const
{
    if (textMode()) {
        QString t = rawText();
        if (newline != u"\n") t.replace(u'\n', newline);
        return t;
    }
    // A .tsv file is always read with the tab; any other is guessed again on
    // opening, so the text must lead the guess back to this grid.
    const Rows rows = _rows_from_table();
    return is_tsv(target.isEmpty() ? path() : target) ? csv::write(rows, sep, newline) : csv::write_reopenable(rows, sep, newline);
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
    if (own && m_lossy) confirm_lossy_save(target);

    const QString text = _serialize(sep, target);
    QString enc = encoding;
    QByteArray probe;
    if (!own && !text_codec::encode_strict(text, enc, &probe)) enc = QStringLiteral("utf-8");
    write_text_file(target, text, enc);
    delim = sep;
    encoding = enc;
    m_lossy = false;
    m_bytes.reset();
    _after_save(target);
}

void CsvTab::_toggle_mode(bool text_mode)
{
    if (_loading) return;
    const bool wasDirty = _dirty;
    _loading = true;
    if (text_mode) {
        const Rows rows = _rows_from_table();
        setRawText(is_tsv(path()) ? csv::write(rows, delim, QStringLiteral("\n"))
                                  : csv::write_reopenable(rows, delim, QStringLiteral("\n")));
    }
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
