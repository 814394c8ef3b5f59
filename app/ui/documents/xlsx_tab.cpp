#include "ui/documents/xlsx_tab.h"
#include "ui/documents/doc_progress.h"
#include "base/core/finance.h"
#include "base/platform/paths.h"
#include "ui/common/prompts.h"
#include "ui/common/ui_text.h"
#include "ui/theme/theme.h"
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSet>
#include <QTabBar>
#include <QTableWidget>
#include <QThreadPool>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

using doc_tabs::_col_name;

namespace {

bool is_xlsm(const QString &path) { return paths::extension_of(path) == u".xlsm"; }

// Texts from the file are shown as they are, never as markup.
QString plain_tip(const QString &text)
{
    return Qt::mightBeRichText(text) ? QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>") : text;
}

// A colour of the file given as eight hex digits ARGB; the alpha digits are ignored.
QColor file_colour(const QString &argb)
{
    if (argb.size() != 8) return {};
    const QColor c(u'#' + argb.right(6));
    return c.isValid() ? c : QColor();
}

double luminance(const QColor &c)
{
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text colour of a cell the file fills, readable on that fill (3 : 1 or
// more; the theme's text colour is not made for the file's fills): `wanted`
// (a formula's colour) where it is readable, else the file's own font colour
// where it is, else dark or light text, whichever stands out more.
QColor text_on_fill(const QColor &fill, const office::CellFormat &format, const QColor &wanted)
{
    for (const QColor &c : {wanted, file_colour(format.fontArgb)})
        if (c.isValid() && contrast(c, fill) >= 3.0) return c;
    const QColor dark(0x1A, 0x1D, 0x24), light(Qt::white);
    return contrast(dark, fill) >= contrast(light, fill) ? dark : light;
}

}  // namespace

XlsxTab::XlsxTab(const QString &path, QWidget *parent) : FileTab(path, parent)
{
    QVBoxLayout *lay = doc_tabs::_layout(this);

    // The address and formula row always fits its width (the formula field
    // takes what is left), so it is a plain frame laid out with the tab rather
    // than a sideways-scrolling tool row: its height then always follows its
    // content, also when the tab opens beside others.
    auto *barFrame = new QFrame(this);
    barFrame->setObjectName("FmtBar");
    auto *barRow = new QHBoxLayout(barFrame);
    barRow->setContentsMargins(8, 4, 8, 4);
    barRow->setSpacing(4);
    const doc_tabs::Bar bar{barFrame, barRow};
    addr = new QLabel(QStringLiteral("A1"), this);
    addr->setObjectName("CellAddr");
    addr->setFixedWidth(64);
    addr->setAlignment(Qt::AlignCenter);
    addr->setTextFormat(Qt::PlainText);
    bar.row->addWidget(addr);
    auto *fx = new QLabel(QStringLiteral("fx"), this);
    fx->setObjectName("FxLabel");
    bar.row->addWidget(fx);
    formula = new QLineEdit(this);
    formula->setObjectName("FormulaBar");
    formula->setPlaceholderText(QStringLiteral("셀 내용 · 수식은 = 로 시작 (예: =SUM(A1:A10))"));
    bar.row->addWidget(formula, 1);
    lay->addWidget(bar.frame);

    notice = doc_tabs::_notice();
    notice->setParent(this);
    notice->hide();
    lay->addWidget(notice);

    table = new QTableWidget(this);
    table->setObjectName("SheetGrid");
    table->setToolTip(QStringLiteral("Delete: 선택한 셀 지우기 · Ctrl+Z: 지우기 되돌리기"));
    m_table = table;
    lay->addWidget(table, 1);

    sheets = new QTabBar(this);
    sheets->setObjectName("SheetTabs");
    sheets->setShape(QTabBar::RoundedSouth);
    sheets->setExpanding(false);
    sheets->setDrawBase(false);
    lay->addWidget(sheets);

    connect(table, &QTableWidget::itemChanged, this, &XlsxTab::_on_item_changed);
    connect(table, &QTableWidget::currentCellChanged, this, [this](int r, int c) { _on_current(r, c); });
    connect(formula, &QLineEdit::returnPressed, this, &XlsxTab::_commit_formula);
    connect(sheets, &QTabBar::currentChanged, this, &XlsxTab::_show_sheet);
    _setup_sheet_keys(table);
    load();
}

const xlsx::Sheet *XlsxTab::ws() const
{
    const int i = sheets->currentIndex();
    if (!wb || i < 0 || i >= wb->sheets.size()) return nullptr;
    return &wb->sheets[i];
}

std::optional<int> XlsxTab::_sheet_index() const { return sheets->currentIndex(); }

void XlsxTab::_select_sheet(int idx) { sheets->setCurrentIndex(idx); }

void XlsxTab::load()
{
    if (m_busy) return;  // a reload asked for while the event loop runs under a long read
    m_busy = true;
    _loading = true;
    const auto done = qScopeGuard([this] {
        _loading = false;
        m_busy = false;
    });
    std::optional<xlsx::Workbook> read;
    const QString file = path();
    if (QFileInfo(file).size() > QUIET_READ_LIMIT) {
        doc_tabs::run_with_progress(
            QStringLiteral("열기"), QStringLiteral("'%1' 읽는 중…").arg(QFileInfo(file).fileName()),
            [&](const doc_tabs::JobProgress &progress) { read = xlsx::Workbook::open(file, MAX_R, MAX_C, progress); });
    } else {
        read = xlsx::Workbook::open(file, MAX_R, MAX_C);
    }
    xlsx::Workbook book = std::move(*read);

    wb = std::move(book);
    m_keepMacros = is_xlsm(path()) && wb->has_macros();
    changes.clear();
    _clear_undo();
    {
        const QSignalBlocker block(sheets);
        while (sheets->count()) sheets->removeTab(0);
        for (const xlsx::Sheet &s : wb->sheets) sheets->addTab(ui_text::literal(s.title));
        sheets->setCurrentIndex(std::clamp(wb->active, 0, int(wb->sheets.size()) - 1));
    }
    _loading = false;
    _show_sheet(sheets->currentIndex());
    set_saved_mtime(file_mtime(path()));
    _dirty = false;
    emit dirtyChanged();
}

void XlsxTab::_show_sheet(int idx)
{
    if (idx < 0 || !wb || idx >= wb->sheets.size()) return;
    const xlsx::Sheet &sh = wb->sheets[idx];
    const bool was = _loading;
    _loading = true;

    // Spare rows and columns only where the sheet holds nothing beyond the shown block.
    const int rows = std::min(sh.max_row, MAX_R), cols = std::min(sh.max_col, MAX_C);
    const int gridRows = rows + (sh.max_row > MAX_R ? 0 : PAD_R);
    const int gridCols = cols + (sh.max_col > MAX_C ? 0 : PAD_C);
    const QMap<std::pair<int, int>, QString> pending = changes.value(sh.title);

    // A sheet of many cells is emptied and filled in steps, the windows drawing
    // between them behind the progress dialog; nothing reloads or saves the tab
    // meanwhile.
    constexpr qsizetype kStep = 50'000;
    std::optional<LongRead> shown;
    const bool wasBusy = m_busy;
    const auto idle = qScopeGuard([this, wasBusy] { m_busy = wasBusy; });
    const qsizetype shownCells = qsizetype(table->rowCount()) * table->columnCount();
    if (sh.cells.size() > 4 * kStep || shownCells > 4 * kStep) {
        shown.emplace(path(), true);
        m_busy = true;
    }
    table->setUpdatesEnabled(false);
    if (shown && shownCells > 4 * kStep) {
        const int perStep = std::max(1, int(kStep / std::max(1, table->columnCount())));
        for (int n = table->rowCount(); n > 0;) {
            n = std::max(0, n - perStep);
            table->setRowCount(n);
            shown->step(0);
        }
    }
    table->clear();
    table->clearSpans();
    table->setRowCount(0);
    table->setColumnCount(gridCols);
    table->setRowCount(gridRows);
    QStringList labels;
    for (int c = 0; c < gridCols; ++c) labels << _col_name(c);
    table->setHorizontalHeaderLabels(labels);

    const CellLook look = cell_look();
    qsizetype done = 0;
    for (auto it = sh.cells.cbegin(); it != sh.cells.cend(); ++it) {
        if (shown && ++done % kStep == 0) shown->step(int(100 * done / sh.cells.size()));
        const int r = int(it.key() >> 32) - 1, c = int(it.key() & 0xffffffffu) - 1;
        if (r >= rows || c >= cols) continue;
        const xlsx::Cell &cell = it.value();
        const auto p = pending.constFind({r, c});
        if (p == pending.cend() && cell.value.kind == xlsx::Value::None) continue;
        table->setItem(r, c, cell_item(cell, p != pending.cend() ? *p : xlsx::display(cell.value), look));
    }
    // Pending edits of cells that hold no stored value.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const auto [r, c] = it.key();
        if (r >= gridRows || c >= gridCols || table->item(r, c)) continue;
        table->setItem(r, c, new QTableWidgetItem(*it));
    }

    // A merged range shows as one cell, as the spreadsheet shows it: its first
    // cell's text across the whole range.
    for (const xlsx::Sheet::Range &m : sh.merges) {
        const int r1 = m.r1 - 1, c1 = m.c1 - 1;
        const int r2 = std::min(m.r2, gridRows) - 1, c2 = std::min(m.c2, gridCols) - 1;
        if (r1 >= gridRows || c1 >= gridCols || (r1 == r2 && c1 == c2)) continue;
        table->setSpan(r1, c1, r2 - r1 + 1, c2 - c1 + 1);
    }

    const int defWidth = table->horizontalHeader()->defaultSectionSize();
    for (int c = 0; c < gridCols; ++c) {
        const auto w = sh.widths.constFind(_col_name(c));
        table->setColumnWidth(c, c < cols && w != sh.widths.cend() ? int(std::min(*w * 7.5, 400.0)) : defWidth);
    }
    table->setUpdatesEnabled(true);
    _show_notes(sh);
    _loading = was;
    _on_current(0, 0);
}

void XlsxTab::_show_notes(const xlsx::Sheet &sh)
{
    QStringList notes;
    if (sh.max_row > MAX_R || sh.max_col > MAX_C)
        notes
            << QStringLiteral("시트가 커서 앞쪽 %1행 × %2열까지만 표시합니다.").arg(group_thousands(MAX_R)).arg(MAX_C);
    if (!sh.odd.isEmpty())
        notes << QStringLiteral("이 시트는 셀 주소가 행 번호나 순서와 맞지 않아(%1), 고친 내용은 저장할 수 없습니다.")
                     .arg(sh.odd);
    if (!wb->strings_certain())
        notes << QStringLiteral(
            "이 파일의 공유 문자열 표가 손상되어 일부 글자가 다르게 보일 수 있고, 고친 내용은 저장할 수 없습니다.");
    notice->setText(notes.join(QStringLiteral("  ")));
    notice->setVisible(!notes.isEmpty());
}

XlsxTab::CellLook XlsxTab::cell_look() const
{
    CellLook look{theme::c(QStringLiteral("code_func")), table->font()};
    look.bold.setBold(true);
    return look;
}

QTableWidgetItem *XlsxTab::cell_item(const xlsx::Cell &cell, const QString &text, const CellLook &look) const
{
    auto *item = new QTableWidgetItem(text);
    const bool isFormula = cell.value.is_formula();
    if (isFormula) {
        item->setToolTip(cell.cached.kind == xlsx::Value::None
                             ? QStringLiteral("계산값 없음 (Excel에서 열면 계산됨)")
                             : plain_tip(QStringLiteral("계산값: ") + xlsx::display(cell.cached)));
        item->setForeground(look.func);
    }
    if (const office::CellFormat *f = wb->format(cell.style)) {
        if (f->bold) item->setFont(look.bold);
        if (f->solidArgb.compare(QLatin1String("00000000")) != 0
            && f->solidArgb.compare(QLatin1String("FFFFFFFF"), Qt::CaseInsensitive) != 0) {
            if (const QColor bg = file_colour(f->solidArgb); bg.isValid()) {
                item->setBackground(bg);
                item->setForeground(text_on_fill(bg, *f, isFormula ? look.func : QColor()));
            }
        }
    }
    if (cell.value.kind == xlsx::Value::Int || cell.value.kind == xlsx::Value::Real)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

namespace {

// The cells of `after` to put in the grid again after a save: those edited, and
// those whose value, result or style the save changed against `before` (formulas
// lose their results, a block's values go with its formula). Plain work on data,
// for any thread.
QList<quint64> saved_cells(const xlsx::Sheet &before, const xlsx::Sheet &after,
                           const QList<std::pair<int, int>> &edited)
{
    auto same = [](const xlsx::Cell &a, const xlsx::Cell &b) {
        return a.value == b.value && a.cached == b.cached && a.style == b.style;
    };
    QSet<quint64> again;
    for (const auto &[r, c] : edited) again.insert(xlsx::Sheet::key(r + 1, c + 1));
    for (auto it = after.cells.cbegin(); it != after.cells.cend(); ++it) {
        const auto old = before.cells.constFind(it.key());
        if (old == before.cells.cend() || !same(*old, *it)) again.insert(it.key());
    }
    for (auto it = before.cells.cbegin(); it != before.cells.cend(); ++it)
        if (!after.cells.contains(it.key())) again.insert(it.key());
    return again.values();
}

}  // namespace

void XlsxTab::_show_saved(const QList<quint64> &cells)
{
    // The grid already shows the sheet as saved but for `cells`: only those are put
    // in again, so the view keeps its place and a big sheet is not laid out again.
    const int idx = sheets->currentIndex();
    if (idx < 0 || !wb || idx >= wb->sheets.size()) return;
    const xlsx::Sheet &sh = wb->sheets[idx];
    const int rows = std::min(sh.max_row, MAX_R), cols = std::min(sh.max_col, MAX_C);
    const int gridRows = rows + (sh.max_row > MAX_R ? 0 : PAD_R);
    const int gridCols = cols + (sh.max_col > MAX_C ? 0 : PAD_C);
    if (gridRows != table->rowCount() || gridCols != table->columnCount()) {
        _show_sheet(idx);
        return;
    }
    const bool was = _loading;
    _loading = true;
    const CellLook look = cell_look();
    for (const quint64 k : cells) {
        const int r = int(k >> 32) - 1, c = int(k & 0xffffffffu) - 1;
        if (r < 0 || c < 0 || r >= gridRows || c >= gridCols) continue;
        const xlsx::Cell *cell = r < rows && c < cols ? sh.cell(r + 1, c + 1) : nullptr;
        if (!cell || cell->value.kind == xlsx::Value::None) {
            delete table->takeItem(r, c);
            continue;
        }
        table->setItem(r, c, cell_item(*cell, xlsx::display(cell->value), look));
    }
    _show_notes(sh);
    _loading = was;
    _on_current(table->currentRow(), table->currentColumn());
}

void XlsxTab::_on_current(int row, int column)
{
    row = std::max(row, 0);
    column = std::max(column, 0);
    addr->setText(_col_name(column) + QString::number(row + 1));
    const QTableWidgetItem *it = table->item(row, column);
    formula->setText(it ? it->text() : QString());
}

void XlsxTab::_commit_formula()
{
    const int r = table->currentRow(), c = table->currentColumn();
    if (r < 0 || c < 0) return;
    // Taken first: putting a new item in an empty cell reports the cell changed,
    // which shows the (still empty) cell's text in the bar.
    const QString typed = formula->text();
    QTableWidgetItem *it = table->item(r, c);
    if (!it) {
        it = new QTableWidgetItem;
        table->setItem(r, c, it);
    }
    it->setText(typed);
    table->setFocus();
}

void XlsxTab::_on_item_changed(QTableWidgetItem *item)
{
    if (_loading) return;
    const xlsx::Sheet *sh = ws();
    if (!sh) return;
    const std::pair<int, int> pos{item->row(), item->column()};
    const QString text = item->text();
    // Putting back exactly what the file shows keeps the stored value as it is.
    const xlsx::Cell *stored = sh->cell(pos.first + 1, pos.second + 1);
    const QString shown = stored ? xlsx::display(stored->value) : QString();
    // A cell under a merged range is hidden by the range: no spreadsheet would
    // show what went into it.
    if (const xlsx::Sheet::Range *m = sh->covering(pos.first + 1, pos.second + 1)) {
        const QString back = changes.value(sh->title).value(pos, shown);
        if (text != back) {
            _loading = true;
            item->setText(back);
            _loading = false;
            notice->setText(
                QStringLiteral("%1 셀은 병합된 범위 %2 안에 가려져 있어 입력할 수 없습니다. %3 셀에 입력하세요.")
                    .arg(_col_name(pos.second) + QString::number(pos.first + 1),
                         _col_name(m->c1 - 1) + QString::number(m->r1) + u':' + _col_name(m->c2 - 1)
                             + QString::number(m->r2),
                         _col_name(m->c1 - 1) + QString::number(m->r1)));
            notice->show();
        }
        return;
    }
    auto &mine = changes[sh->title];
    if (text == shown) {
        mine.remove(pos);
        if (mine.isEmpty()) changes.remove(sh->title);
    } else {
        mine.insert(pos, text);
    }
    if (item->row() == table->currentRow() && item->column() == table->currentColumn()) formula->setText(text);
    set_dirty();
}

void XlsxTab::save(const QString &target_arg)
{
    if (m_busy || !wb)
        throw FileError(QStringLiteral("통합 문서를 읽거나 저장하는 중입니다. 끝난 뒤 다시 저장하세요."));
    const QString target = target_arg.isEmpty() ? path() : target_arg;
    const bool macroName = is_xlsm(target);
    if (m_keepMacros && !macroName)
        confirm_save(QStringLiteral("이 통합 문서에는 매크로가 있습니다.\n"
                                    "'%1'(으)로 저장하면 매크로가 빠집니다. 매크로 없이 저장할까요?")
                         .arg(QFileInfo(target).fileName()));

    xlsx::Edits edits;
    int richCells = 0;
    for (auto s = changes.cbegin(); s != changes.cend(); ++s) {
        const int si = wb->sheet_index(s.key());
        for (auto it = s.value().cbegin(); it != s.value().cend(); ++it) {
            const int r = it.key().first + 1, c = it.key().second + 1;
            // A date or time typed over one stays a date or time.
            const xlsx::Cell *stored = si >= 0 ? wb->sheets[si].cell(r, c) : nullptr;
            if (stored && stored->rich) ++richCells;
            edits[s.key()].insert(
                {r, c}, stored ? xlsx::value_for(it.value(), stored->value, wb->format(stored->style), wb->date1904)
                               : xlsx::value_of(it.value()));
        }
    }
    // A typed text is one plain run: the colours, weights and fonts of the
    // cell's own runs go, which the one overwriting the file is told.
    if (richCells > 0 && tab_path_key(target) == tab_path_key(path()))
        confirm_save(QStringLiteral("고친 칸 가운데 서식 있는 글자 칸 %1개 — 글자 서식이 빠집니다.\n그래도 덮어쓸까요?")
                         .arg(richCells));
    const bool keep = macroName && m_keepMacros;
    m_busy = true;
    const auto idle = qScopeGuard([this] { m_busy = false; });
    // The sheet shown and its edited cells: what the grid has to take again of it
    // is worked out with the save.
    const int shownIdx = sheets->currentIndex();
    const bool shown = shownIdx >= 0 && shownIdx < wb->sheets.size();
    const QList<std::pair<int, int>> edited = shown ? changes.value(wb->sheets[shownIdx].title).keys()
                                                    : QList<std::pair<int, int>>();
    std::optional<xlsx::Workbook> fresh;
    std::optional<QList<quint64>> again;
    const xlsx::Workbook &book = *wb;
    auto job = [&](const doc_tabs::JobProgress &progress) {
        fresh = book.written(target, edits, keep, macroName, progress);
        if (shown && shownIdx < fresh->sheets.size() && fresh->sheets[shownIdx].title == book.sheets[shownIdx].title)
            again = saved_cells(book.sheets[shownIdx], fresh->sheets[shownIdx], edited);
    };
    const bool large = book.bytes().size() > QUIET_READ_LIMIT;
    if (large) {
        // The workbook is only read meanwhile; the tab takes the saved one after.
        doc_tabs::run_with_progress(QStringLiteral("저장"),
                                    QStringLiteral("'%1' 저장하는 중…").arg(QFileInfo(target).fileName()), job);
    } else {
        job({});
    }
    {
        // A large workbook read before is let go on a worker: freeing a million
        // cells is work of its own.
        auto old = std::make_shared<xlsx::Workbook>(std::move(*wb));
        wb = std::move(*fresh);
        if (large) QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
    }

    m_keepMacros = keep;
    changes.clear();
    _after_save(target);
    if (again) _show_saved(*again);
    else _show_sheet(sheets->currentIndex());
}

void XlsxTab::apply_theme() { _show_sheet(sheets->currentIndex()); }
