// Records page and record flows of the main window.
#include "app/main_window/main_window.h"
#include "app/ai_panel/ai_panel.h"
#include "app/db.h"
#include "app/defaults.h"
#include "app/errors.h"
#include "app/form_view/form_view.h"
#include "app/world/game_window.h"
#include "app/main_window/records_widgets.h"
#include "app/world/world_windows.h"
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// Pads the id with zeros to five digits: 42 becomes 5W2H-00042. A longer id is not cut, so 123456
// becomes 5W2H-123456.
QString doc_no(qint64 id) { return QStringLiteral("5W2H-%1").arg(id, 5, 10, QLatin1Char('0')); }

} // namespace

// Passes message_hook along with the request, so the flows below need no code of their own for
// answering without a modal box.
QMessageBox::StandardButton MainWindow::_ask(QMessageBox::Icon icon, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def)
{
    return ask_box(message_hook, this, icon, title, text, buttons, def);
}

// The AI assistant panel's slot; the panel itself is plugged in here.
QWidget *MainWindow::_make_ai_panel()
{
    // Dereferences form at once, so the form view must have been created before this is called.
    return new AIPanel(*form, settings, [this] { open_ai_settings(); }, &db, [this] { _world_changed(); });
}

QWidget *MainWindow::_build_records_page()
{
    // Builds the list panel and the edit panel first and connects most signals at the end, when
    // the widgets their handlers touch exist. Parents given to the constructors own the widgets;
    // the members are plain pointers into that tree.
    auto *page = new QWidget;
    page->setObjectName("ContentArea");
    auto *lay = new QVBoxLayout(page);
    lay->setContentsMargins(16, 16, 16, 16);
    auto *split = new QSplitter(Qt::Horizontal, page);
    split->setHandleWidth(10);
    split->setStyleSheet(QStringLiteral("QSplitter::handle { background: transparent; }"));
    split->setChildrenCollapsible(false);
    lay->addWidget(split);

    // ---- list panel
    auto *listPanel = new QFrame(split);
    listPanel->setObjectName("Panel");
    auto *lcol = new QVBoxLayout(listPanel);
    lcol->setContentsMargins(0, 0, 0, 0);
    lcol->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(14, 12, 14, 10);
    list_title = new QLabel(QStringLiteral("기록 목록"), listPanel);
    list_title->setObjectName("PanelTitle");
    list_title->setTextFormat(Qt::PlainText);
    bar->addWidget(list_title);
    bar->addStretch(1);
    status_filter = new QComboBox(listPanel);
    // The first entry carries an empty string as its data, which refresh_list treats as no status
    // filter; open_record relies on it being at index 0. Adding the first item already changes the
    // current index, so the signal is connected only further down, after the list widgets are
    // built.
    status_filter->addItem(QStringLiteral("모든 상태"), QString());
    for (const QString &s : defaults::STATUSES) status_filter->addItem(s, s);
    bar->addWidget(status_filter);
    lcol->addLayout(bar);

    records_model = new RecordsModel(this);
    records_table = new QTableView(listPanel);
    // The model must be set before the selection signal is connected below, because setModel gives
    // the view a new selection model and a connection to the former one would stay silent.
    records_table->setModel(records_model);
    records_table->verticalHeader()->hide();
    records_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    records_table->verticalHeader()->setDefaultSectionSize(36);
    records_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    records_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    records_table->setSelectionMode(QAbstractItemView::SingleSelection);
    records_table->setShowGrid(false);
    records_table->setAlternatingRowColors(true);
    records_table->setWordWrap(false);
    auto *hh = records_table->horizontalHeader();
    // Enabling sorting sorts at once by the header's current indicator, so the indicator is set
    // first to give the starting order.
    hh->setSortIndicator(RecordsModel::ColCategory, Qt::DescendingOrder);
    records_table->setSortingEnabled(true);
    // Contents widths measured over the first rows: measuring 20,000 of them stalls the list.
    hh->setResizeContentsPrecision(300);
    // This call sets the mode of every column, so the exception for the title column has to follow
    // it.
    hh->setSectionResizeMode(QHeaderView::ResizeToContents);
    hh->setSectionResizeMode(RecordsModel::ColTitle, QHeaderView::Stretch);
    lcol->addWidget(records_table, 1);

    empty_block = new QWidget(listPanel);
    auto *ecol = new QVBoxLayout(empty_block);
    ecol->setContentsMargins(18, 10, 18, 18);
    ecol->setSpacing(8);
    auto *hint = new QLabel(QStringLiteral("아직 기록이 없습니다.\n의뢰를 5W2H로 정리해 두면 퀘스트·일정과 AI가 함께 씁니다."), empty_block);
    hint->setObjectName("EmptyHint");
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    ecol->addStretch(1);
    ecol->addWidget(hint);
    auto *first = new QPushButton(QStringLiteral("＋  첫 의뢰 기록하기"), empty_block);
    first->setObjectName("Primary");
    connect(first, &QPushButton::clicked, this, [this] { new_record(std::nullopt, false); });
    ecol->addWidget(first);
    auto *sample = new QPushButton(QStringLiteral("샘플 의뢰로 둘러보기"), empty_block);
    sample->setObjectName("EmptySample");
    connect(sample, &QPushButton::clicked, this, &MainWindow::_add_sample);
    ecol->addWidget(sample);
    ecol->addStretch(2);
    // Shares the column with the table, both with stretch 1. refresh_list shows one of the two and
    // hides the other, so the space is taken by whichever is visible.
    empty_block->hide();
    lcol->addWidget(empty_block, 1);

    count_label = new QLabel(listPanel);
    count_label->setObjectName("CardHint");
    count_label->setContentsMargins(14, 8, 14, 10);
    lcol->addWidget(count_label);

    // ---- edit panel
    edit_panel = new EditPanel(split);
    edit_panel->setObjectName("Panel");
    edit_panel->setMinimumWidth(420);
    auto *ecol2 = new QVBoxLayout(edit_panel);
    ecol2->setContentsMargins(0, 0, 0, 0);
    ecol2->setSpacing(0);
    edit_toolbar = new QWidget(edit_panel);
    auto *tb = new QHBoxLayout(edit_toolbar);
    tb->setContentsMargins(14, 10, 14, 10);
    edit_state = new QLabel(edit_toolbar);
    edit_state->setObjectName("CardHint");
    tb->addWidget(edit_state);
    tb->addStretch(1);
    // Adds each button to the toolbar as it is made, so the order of the calls below is the order
    // on screen. Empty names and tips are left unset.
    auto button = [&](const QString &text, const QString &obj, const QString &tip) {
        auto *b = new QPushButton(text, edit_toolbar);
        if (!obj.isEmpty()) b->setObjectName(obj);
        if (!tip.isEmpty()) b->setToolTip(tip);
        tb->addWidget(b);
        return b;
    };
    ai_toggle = button(QStringLiteral("✨ AI"), {}, QStringLiteral("AI 어시스턴트 패널 열기/닫기"));
    ai_toggle->setCheckable(true);
    ai_toggle->setChecked(true);
    agent_button = button(QStringLiteral("🤖 에이전트로 변환"), {}, QStringLiteral("이 5W2H 업무 정의를 Claude Code 에이전트로 바꿔 스킬창에 등록"));
    undo_ext_button = button(QStringLiteral("↶ 되돌리기"), {},
                             QStringLiteral("AI 반영·세계모델 끌어 놓기로 바뀐 내용을 한 단계씩 되돌립니다\n(글자 단위 수정은 각 칸에서 Ctrl+Z)"));
    undo_ext_button->setEnabled(false);
    dup_button = button(QStringLiteral("복제"), {}, {});
    del_button = button(QStringLiteral("삭제"), QStringLiteral("Danger"), {});
    print_button = button(QStringLiteral("인쇄"), {}, {});
    pdf_button = button(QStringLiteral("PDF 저장"), {}, {});
    more_button = button(QStringLiteral("⋯ 더보기"), QStringLiteral("MoreBtn"), QStringLiteral("에이전트로 변환 · 복제 · 인쇄 · PDF 저장 · 삭제"));
    // Repeats the five buttons that _fit_edit_toolbar hides on a narrow panel. A command added to
    // only one of the two places would be out of reach at some widths, unless that method leaves
    // its button visible.
    more_menu = new QMenu(more_button);
    more_menu->addAction(QStringLiteral("🤖 에이전트로 변환"), this, &MainWindow::convert_to_agent);
    more_menu->addAction(QStringLiteral("복제"), this, &MainWindow::duplicate_record);
    more_menu->addAction(QStringLiteral("인쇄"), this, &MainWindow::print_preview);
    more_menu->addAction(QStringLiteral("PDF 저장"), this, &MainWindow::export_pdf);
    more_menu->addSeparator();
    more_menu->addAction(QStringLiteral("삭제"), this, &MainWindow::delete_record);
    more_button->setMenu(more_menu);
    more_button->hide();
    save_button = button(QStringLiteral("저장"), QStringLiteral("Primary"), {});
    ecol2->addWidget(edit_toolbar);

    connect(agent_button, &QPushButton::clicked, this, &MainWindow::convert_to_agent);
    connect(undo_ext_button, &QPushButton::clicked, this, &MainWindow::undo_external);
    connect(dup_button, &QPushButton::clicked, this, &MainWindow::duplicate_record);
    connect(del_button, &QPushButton::clicked, this, &MainWindow::delete_record);
    connect(print_button, &QPushButton::clicked, this, &MainWindow::print_preview);
    connect(pdf_button, &QPushButton::clicked, this, &MainWindow::export_pdf);
    connect(save_button, &QPushButton::clicked, this, [this] { save_record(); });

    auto *div = new QFrame(edit_panel);
    div->setObjectName("Divider");
    div->setFixedHeight(1);
    ecol2->addWidget(div);

    auto *inner = new QSplitter(Qt::Horizontal, edit_panel);
    inner->setHandleWidth(1);
    inner->setChildrenCollapsible(false);
    // The form comes before the AI panel because _make_ai_panel takes a reference to it.
    form = new FormView(inner);
    ai_scroll = new QScrollArea(inner);
    ai_scroll->setObjectName("AIScroll");
    ai_scroll->setWidgetResizable(true);
    ai_scroll->setFrameShape(QFrame::NoFrame);
    ai_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ai_panel = _make_ai_panel();
    ai_scroll->setWidget(ai_panel);
    inner->addWidget(form);
    inner->addWidget(ai_scroll);
    inner->setStretchFactor(0, 3);
    inner->setStretchFactor(1, 2);
    inner->setSizes({780, 420});
    ecol2->addWidget(inner, 1);

    // The list has index 0 and the editor index 1; the stretch factors and sizes below go by these
    // positions.
    split->addWidget(listPanel);
    split->addWidget(edit_panel);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 4);
    split->setSizes({460, 1120});

    // ---- wiring
    connect(status_filter, &QComboBox::currentIndexChanged, this, [this] { refresh_list(); });
    // Fires for selections made by the program too; _on_table_select tells them apart by
    // m_selecting.
    connect(records_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::_on_table_select);
    connect(form, &FormView::changed, this, &MainWindow::_update_edit_state);
    connect(form, &FormView::dirtyChanged, this, &MainWindow::_update_edit_state);
    connect(form, &FormView::historyChanged, undo_ext_button, &QWidget::setEnabled);
    connect(form, &FormView::entityDropped, this, &MainWindow::_on_entity_dropped);
    // toggled also fires when setChecked is called, so the scroll area follows both the user's
    // click and the automatic switching in _fit_edit_toolbar.
    connect(ai_toggle, &QPushButton::toggled, ai_scroll, &QWidget::setVisible);
    // clicked does not fire for setChecked, so ai_pref records only a choice of the user. Using
    // toggled here would store the first automatic change as a preference and end the automatic
    // switching.
    connect(ai_toggle, &QPushButton::clicked, this, [this](bool on) { ai_pref = on; });
    // Hooked up last, since the handler reads the toolbar buttons created above.
    edit_panel->on_resize = [this] { _fit_edit_toolbar(); };

    // The page starts as an unsaved new document; m_newBase is kept so that Discard can return to
    // this state.
    m_newBase = {{"status", defaults::DEFAULT_STATUS}, {"priority", defaults::DEFAULT_PRIORITY}};
    form->load(m_newBase);
    _update_edit_state();
    return page;
}

void MainWindow::_fit_edit_toolbar()
{
    // A resize may arrive while the page is still being built, before both widgets exist.
    if (!edit_panel || !edit_toolbar) return;
    auto *tb = edit_toolbar->layout();
    const QMargins m = tb->contentsMargins();
    // Sums the width of the full toolbar: side margins, nine gaps, a reserve of 20 and the nine
    // widgets below. With margins of 14 and a spacing of 6, for example, it starts at 14 + 14 + 54
    // + 20 = 102. Size hints are used instead of actual widths, so buttons already hidden still
    // count and hiding them does not change the result. The overflow button is left out of the
    // sum.
    int need = m.left() + m.right() + 9 * tb->spacing() + 20;
    for (QWidget *w : {static_cast<QWidget *>(edit_state), static_cast<QWidget *>(ai_toggle), static_cast<QWidget *>(undo_ext_button),
                       static_cast<QWidget *>(save_button), static_cast<QWidget *>(agent_button), static_cast<QWidget *>(dup_button),
                       static_cast<QWidget *>(del_button), static_cast<QWidget *>(print_button), static_cast<QWidget *>(pdf_button)})
        need += w->sizeHint().width();
    const int width = edit_panel->width();
    const bool narrow = need > width;
    // Until the user has clicked the toggle, the AI panel follows the width: at 820 it is open, at
    // 819 closed. setChecked is called only on a real change.
    if (!ai_pref) {
        const bool want = width >= AI_AUTO_HIDE;
        if (ai_toggle->isChecked() != want) ai_toggle->setChecked(want);
    }
    // The buttons and the overflow menu swap places together, so the commands stay reachable in
    // both layouts.
    for (QWidget *w : {agent_button, dup_button, del_button, print_button, pdf_button}) w->setVisible(!narrow);
    more_button->setVisible(narrow);
}

// ---- the list

void MainWindow::refresh_list(std::optional<qint64> select_id)
{
    // Reads the list again with the current filters, restores the sort order and then the
    // selection. The form is not touched, so unsaved text survives a refresh.
    const QString status = status_filter->currentData().toString();
    const QString search = search_box->text().trimmed();
    QVector<RecordListRow> rows;
    try {
        rows = db.record_list(filter_tid.value_or(0), status, search);
    } catch (const std::exception &e) {
        statusBar()->showMessage(QStringLiteral("기록 목록을 읽지 못했습니다: ") + error_text(e), 5000);
    }
    {
        // Replacing and sorting the rows can change the selection; the flag keeps _on_table_select
        // from taking that as a click and asking to save or loading another record.
        m_selecting = true;
        records_model->set_rows(rows, tmap);
        auto *hh = records_table->horizontalHeader();
        // Applies the order shown in the header to the new rows, so a refresh does not undo the
        // sorting the user chose.
        records_model->sort(hh->sortIndicatorSection(), hh->sortIndicatorOrder());
        m_selecting = false;
    }
    // Runs after sorting, when the row positions are final, and outside the guarded block, because
    // _select_id sets and clears the flag itself. Without an explicit id the open record is
    // selected again.
    _select_id(select_id ? select_id : current_id);
    count_label->setText(QStringLiteral("총 %1건").arg(rows.size()));
    // The invitation to create a first record appears only when nothing narrows the list. A search
    // without hits keeps the empty table in view.
    const bool empty = rows.isEmpty() && search.isEmpty() && status.isEmpty() && !filter_tid;
    empty_block->setVisible(empty);
    records_table->setVisible(!empty);
}

// Moves the highlight only; it neither loads a record nor changes current_id. The flag is cleared
// unconditionally at the end, so a caller that still needs it must set it again.
void MainWindow::_select_id(std::optional<qint64> rid)
{
    m_selecting = true;
    // No id, or a record the filters leave out of the list, gives a negative row and clears the
    // highlight.
    const int row = rid ? records_model->row_of(*rid) : -1;
    if (row >= 0) {
        records_table->selectRow(row);
        records_table->scrollTo(records_model->index(row, RecordsModel::ColTitle));
    } else {
        records_table->clearSelection();
    }
    m_selecting = false;
}

void MainWindow::_on_table_select()
{
    if (m_selecting) return;
    const QModelIndexList sel = records_table->selectionModel()->selectedRows();
    if (sel.isEmpty()) return;
    // The id is taken before maybe_save, since saving refreshes the list and the row number may
    // then belong to another record.
    const qint64 rid = records_model->id_at(sel.first().row());
    // Selecting the open record again must not reload it, which would overwrite unsaved edits.
    if (current_id && *current_id == rid) return;
    // On Cancel or a failed save the form keeps its record, so the highlight goes back to it as
    // well.
    if (!maybe_save()) {
        _select_id(current_id);
        return;
    }
    _load(rid);
}

// Replaces the form's content without asking; callers must have settled unsaved changes first. If
// the record is missing or cannot be read, both the form and current_id stay as they were.
void MainWindow::_load(qint64 rid)
{
    QVariantMap r;
    try {
        r = db.record(rid);
    } catch (const std::exception &e) {
        statusBar()->showMessage(QStringLiteral("기록을 읽지 못했습니다: ") + error_text(e), 5000);
        return;
    }
    if (r.isEmpty()) return;
    // Set before the form is loaded, so a change signal raised during loading finds the new id in
    // _update_edit_state.
    current_id = rid;
    form->load(r);
    _update_edit_state();
}

void MainWindow::_update_edit_state()
{
    // Without an id the label says new document, whether or not something was typed. A stored
    // record shows its number and the dirty state, such as "5W2H-00042   ✓ 저장됨".
    if (!current_id) edit_state->setText(QStringLiteral("● 새 문서 (저장되지 않음)"));
    else
        edit_state->setText(doc_no(*current_id) + (form->dirty() ? QStringLiteral("   ● 수정됨") : QStringLiteral("   ✓ 저장됨")));
    dup_button->setEnabled(current_id.has_value());
}

// ---- the gate

bool MainWindow::maybe_save()
{
    // Returns true when the caller may replace the form's content: nothing was changed, the save
    // succeeded, or the changes were discarded. On false the caller must stop and leave the form
    // alone.
    if (!form || !form->dirty()) return true;
    const auto answer = _ask(QMessageBox::Question, QStringLiteral("저장하지 않은 변경 사항"),
                             QStringLiteral("현재 문서에 저장하지 않은 변경 사항이 있습니다.\n저장하시겠습니까?"),
                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // A save that fails, for example on a blank title, counts as not settled, so the text is not
    // lost.
    if (answer == QMessageBox::Save) return save_record();
    // Anything other than Save or Discard is a cancel.
    if (answer != QMessageBox::Discard) return false;
    // Put the form back to what is stored, so the discarded text cannot be saved or
    // duplicated later by a caller that stays on this record.
    QVariantMap stored;
    // A read error is swallowed on purpose of the fallback below: stored stays empty and the form
    // turns into a new document, so the discarded text does not remain under the old id.
    if (current_id) {
        try {
            stored = db.record(*current_id);
        } catch (const std::exception &) {
        }
    }
    if (!stored.isEmpty()) form->load(stored);
    else {
        current_id.reset();
        form->load(m_newBase);
    }
    // Leaves the form unmodified whichever branch filled it, so the next call passes without a
    // second question.
    form->set_dirty(false);
    _update_edit_state();
    return true;
}

// ---- record commands

void MainWindow::open_record(qint64 rid)
{
    // Checks that the record can be read before anything changes; for a missing one the page, the
    // filters and the form stay as they are.
    QVariantMap r;
    try {
        r = db.record(rid);
    } catch (const std::exception &) {
        return;
    }
    if (r.isEmpty()) return;
    if (pages->currentIndex() == PAGE_RECORDS && !maybe_save()) return;
    filter_tid.reset();
    {
        // The filters are cleared so that they cannot hide the record. Blocked signals keep each
        // reset from starting a refresh of its own; refresh_list below covers them together.
        QSignalBlocker b(search_box);
        search_box->clear();
    }
    {
        QSignalBlocker b(status_filter);
        status_filter->setCurrentIndex(0);
    }
    current_id.reset();
    show_category(std::nullopt);
    // Selects the row under the m_selecting guard, which loads nothing, so _load has to fill the
    // form explicitly.
    refresh_list(rid);
    _load(rid);
}

// With ask set to false the current form content is dropped without a question, so callers use
// that only where it has been dealt with or is meant to go.
void MainWindow::new_record(std::optional<qint64> tid, bool ask)
{
    if (ask && !maybe_save()) return;
    if (pages->currentIndex() != PAGE_RECORDS) _enter_records(tid);
    // Without a category of its own, the new record takes the one the list is filtered by. This is
    // read after _enter_records, which may have changed the filter.
    const std::optional<qint64> cat = tid ? tid : filter_tid;
    current_id.reset();
    _select_id(std::nullopt);
    // Remembered as the state Discard returns to; a stale base would put a discarded record into
    // the wrong category.
    m_newBase = {{"template_id", cat ? QVariant(*cat) : QVariant()},
                 {"status", defaults::DEFAULT_STATUS},
                 {"priority", defaults::DEFAULT_PRIORITY}};
    form->load(m_newBase);
    form->focus_title();
    _update_edit_state();
}

bool MainWindow::save_record()
{
    if (pages->currentIndex() != PAGE_RECORDS) return true;
    QVariantMap r = form->collect();
    // A title of blanks counts as empty. Nothing has been written at this point, and false makes
    // maybe_save hold its caller back.
    if (r.value("title").toString().trimmed().isEmpty()) {
        _ask(QMessageBox::Information, QStringLiteral("저장"), QStringLiteral("제목을 입력해 주세요."));
        form->focus_title();
        return false;
    }
    // An id marks the record to update and its absence a new one, so a leftover id must not stay
    // in the map.
    if (current_id) r.insert("id", *current_id);
    else r.remove("id");
    qint64 id = 0;
    QVariantMap stored;
    try {
        id = db.save_record(r);
        stored = db.record(id);
    } catch (const std::exception &e) {
        _ask(QMessageBox::Warning, QStringLiteral("저장"), QStringLiteral("기록을 저장하지 못했습니다.\n") + error_text(e));
        return false;
    }
    current_id = id;
    // Loads the row as the database holds it, falling back to the collected values if it comes
    // back empty. current_id is already set, so a form signal shows the new number.
    form->load(stored.isEmpty() ? r : stored);
    refresh_list(id);
    _update_edit_state();
    statusBar()->showMessage(QStringLiteral("저장되었습니다 — ") + doc_no(id), 3000);
    return true;
}

void MainWindow::duplicate_record()
{
    // Settles open changes first, so the copy starts from the saved text or, after Discard, from
    // the restored one.
    if (!maybe_save()) return;
    QVariantMap r = form->collect();
    // Drops what belongs to the original: with its id the copy would overwrite it, and the copy
    // must not inherit its timestamps.
    r.remove("id");
    r.remove("created_at");
    r.remove("updated_at");
    const QString title = r.value("title").toString();
    r.insert("title", (title.isEmpty() ? QStringLiteral("제목 없음") : title) + QStringLiteral(" (사본)"));
    r.insert("status", defaults::DEFAULT_STATUS);
    current_id.reset();
    _select_id(std::nullopt);
    // Discarding the copy leads to a blank document with the same category and priority, not back
    // to the copied text.
    m_newBase = {{"template_id", r.value("template_id")},
                 {"status", defaults::DEFAULT_STATUS},
                 {"priority", r.value("priority")}};
    form->load(r);
    // The copy exists only in the form so far; marking it modified makes maybe_save ask before it
    // is left.
    form->set_dirty(true);
    _update_edit_state();
}

void MainWindow::delete_record()
{
    // Nothing is stored yet, so deleting just means starting over, with no question and no undo.
    // The changed flag is cleared before the new document is set up.
    if (!current_id) {
        form->set_dirty(false);
        new_record(std::nullopt, false);
        return;
    }
    // Takes the title from the form, so an unsaved change of title shows up in the question.
    QString title = form->title_edit()->text().trimmed();
    if (title.isEmpty()) title = QStringLiteral("(제목 없음)");
    const auto answer = _ask(QMessageBox::Question, QStringLiteral("삭제"),
                             QStringLiteral("'%1' 기록을 삭제할까요?\n(삭제 직후 상태바의 [실행 취소]로 되돌릴 수 있습니다)").arg(title),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    QVariantMap row;
    try {
        row = db.delete_record(*current_id);
    } catch (const std::exception &e) {
        _ask(QMessageBox::Warning, QStringLiteral("삭제"), QStringLiteral("기록을 삭제하지 못했습니다.\n") + error_text(e));
        return;
    }
    // The lambda holds its own copy of the deleted row, from which _restore_record can write it
    // back later. An empty row means there is nothing to restore, so no undo is offered.
    if (!row.isEmpty())
        offer_undo(QStringLiteral("'%1' 기록을 삭제했습니다").arg(title), [this, row] { _restore_record(row); });
    // The id and the changed flag are cleared before the list is refreshed; otherwise selecting
    // the next row would make maybe_save ask about the deleted record.
    current_id.reset();
    form->set_dirty(false);
    refresh_list();
    // This selection is made outside the guard, so _on_table_select treats it like a click and
    // loads the first record. An empty list gets a new document instead.
    if (records_model->rowCount() > 0) records_table->selectRow(0);
    else new_record(std::nullopt, false);
}

void MainWindow::_restore_record(const QVariantMap &row)
{
    try {
        db.record_restore(row);
    } catch (const std::exception &e) {
        _ask(QMessageBox::Warning, QStringLiteral("실행 취소"), QStringLiteral("기록을 되돌리지 못했습니다.\n") + error_text(e));
        return;
    }
    // The record is back in the database by now. What follows replaces the form, so it is skipped
    // on another page or while the form has unsaved changes.
    if (pages->currentIndex() != PAGE_RECORDS || form->dirty()) return;
    const qint64 rid = row.value("id").toLongLong();
    current_id.reset();
    refresh_list(rid);
    _load(rid);
}

void MainWindow::undo_external()
{
    // False means there was no step to take back; then no message appears.
    if (!form->undo_external()) return;
    _update_edit_state();
    statusBar()->showMessage(QStringLiteral("직전 반영을 되돌렸습니다"), 2500);
}

// The agent conversion comes later; its buttons already reach this.
void MainWindow::convert_to_agent() {}

// ---- world model into the form

void MainWindow::wm_insert(const QVariantMap &payload)
{
    // Brings up the records page without opening another document, so the payload lands in the
    // form as it stands. The list is refreshed with the open record selected.
    if (pages->currentIndex() != PAGE_RECORDS) {
        _header_tools(true);
        pages->setCurrentIndex(PAGE_RECORDS);
        _sync_nav(true);
        _update_header();
        refresh_list();
    }
    // The title is read before the drop, so the message names the document as it was called until
    // then.
    QString target = form->title_edit()->text().trimmed();
    if (target.isEmpty()) target = current_id ? QStringLiteral("(제목 없음)") : QStringLiteral("새 문서");
    const QString name = payload.value("name").toString();
    // A false result is reported as the entity being in the document already, not as an error.
    if (form->drop_entity(payload)) {
        _update_edit_state();
        // Both values go into one arg call, which fills the placeholders in a single pass; a "%2"
        // inside the name is therefore not replaced by the title.
        statusBar()->showMessage(QStringLiteral("'%1' 을(를) '%2' 문서에 넣었습니다").arg(name, target), 3500);
    } else {
        statusBar()->showMessage(QStringLiteral("'%1' 은(는) '%2' 문서에 이미 들어 있습니다").arg(name, target), 3500);
    }
}

void MainWindow::wm_drag_hint(const QString &target)
{
    if (pages->currentIndex() != PAGE_RECORDS) return;
    form->set_drop_hint(target);
}

void MainWindow::_on_entity_dropped(const QVariantMap &payload)
{
    const QString type = payload.value("type").toString();
    // Only skills and agents earn experience; other entities dropped into the form end here.
    if (type != QLatin1String("skill") && type != QLatin1String("agent")) return;
    const qint64 sid = payload.value("skill_id").toLongLong();
    if (!sid) return;
    // Pairs the record id as text, or "new" for an unsaved form, with the skill id: skill 3 in
    // record 7 gives {"7", 3}. A key already in the set returns before grant_xp, so removing and
    // dropping the same skill again earns nothing more there.
    const QPair<QString, qint64> key{current_id ? QString::number(*current_id) : QStringLiteral("new"), sid};
    if (rewarded.contains(key)) return;
    rewarded.insert(key);
    grant_xp(sid, defaults::XP_INSERT);
}

void MainWindow::grant_xp(qint64 skill_id, qint64 xp)
{
    // Books the points and reports them in one of two ways. A database error only shows in the
    // status bar, so the drop that led here still stands.
    QVariantMap g;
    try {
        g = db.skill_gain(skill_id, xp);
    } catch (const std::exception &e) {
        statusBar()->showMessage(QStringLiteral("경험치를 기록하지 못했습니다: ") + error_text(e), 5000);
        return;
    }
    // An empty result carries no name or level to report.
    if (g.isEmpty()) return;
    const QString name = g.value("name").toString();
    const qint64 oldLevel = g.value("old_level").toLongLong();
    const qint64 level = g.value("level").toLongLong();
    // Going from level 2 to 3 brings the celebration; a gain within the same level shows just the
    // points and the progress towards the next one.
    if (level > oldLevel)
        celebrate(centralWidget(), QStringLiteral("⬆  레벨 업!"),
                  QStringLiteral("📘 %1   Lv.%2 → Lv.%3").arg(name).arg(oldLevel).arg(level));
    else
        statusBar()->showMessage(QStringLiteral("📘 '%1' +%2 EXP  (%3/%4)")
                                     .arg(name).arg(xp).arg(g.value("exp").toLongLong()).arg(defaults::EXP_PER_LEVEL),
                                 3500);
    // An open skill window would go on showing the old values, so it is refreshed; a hidden or
    // missing one is left alone.
    if (GameWindow *s = wm->window("skill"); s && s->isVisible()) s->refresh();
}
