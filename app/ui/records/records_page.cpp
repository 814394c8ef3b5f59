// The records page: its layout, the list and the record flows.
#include "ui/records/records_page.h"
#include "base/records/record_doc.h"
#include "ui/records/ai_panel.h"
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/core/defaults.h"
#include "base/core/errors.h"
#include "ui/records/form_view.h"
#include "ui/common/hub.h"
#include "ui/records/records_widgets.h"
#include "ui/common/elided_label.h"
#include "ui/common/own_background.h"
#include "ui/common/prompts.h"
#include "ui/common/ui_text.h"
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

RecordsPage::RecordsPage(Database &db, Settings &settings, Hub &hub, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_db(db), m_settings(settings), m_hub(hub), m_hooks(std::move(hooks))
{
    setObjectName("ContentArea");
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 16, 16, 16);
    auto *split = m_split = new QSplitter(Qt::Horizontal, this);
    split->setHandleWidth(10);
    split->setStyleSheet(QStringLiteral("QSplitter::handle { background: transparent; }"));
    split->setChildrenCollapsible(false);
    lay->addWidget(split);

    QWidget *listPanel = m_listPanel = _build_list_panel();
    QWidget *editPanel = _build_edit_panel();
    split->addWidget(listPanel);
    split->addWidget(editPanel);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 4);
    split->setSizes({460, 1120});

    connect(m_statusFilter, &QComboBox::currentIndexChanged, this, [this] { refresh_list(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &RecordsPage::_on_table_select);
    connect(m_form, &FormView::changed, this, &RecordsPage::_update_edit_state);
    connect(m_form, &FormView::dirtyChanged, this, &RecordsPage::_update_edit_state);
    connect(m_form, &FormView::historyChanged, m_undoExtButton, &QWidget::setEnabled);
    connect(m_form, &FormView::entityDropped, this, &RecordsPage::_on_entity_dropped);
    connect(m_aiToggle, &QPushButton::toggled, this, [this](bool on) {
        // A change the width did not make is the user's click: it is set before the
        // new widths come, so that their resize cannot turn the panel back.
        if (!m_autoAi) m_aiPref = on;
        m_aiScroll->setVisible(on);
        _fit_split();
        // The window's least width follows at once, not at the splitters' next layout
        // pass (which a page switched away by then would keep to itself), so the window
        // is not held to the panel's width.
        m_innerSplit->refresh();
        m_split->refresh();
        if (QLayout *top = window()->layout()) top->activate();
    });
    m_editPanel->on_resize = [this] { _fit_edit_toolbar(); };

    m_newBase = {{"status", defaults::DEFAULT_STATUS}, {"priority", defaults::DEFAULT_PRIORITY}};
    m_form->load(m_newBase);
    _update_edit_state();
}

QWidget *RecordsPage::_build_list_panel()
{
    auto *listPanel = new QFrame;
    listPanel->setObjectName("Panel");
    auto *lcol = new QVBoxLayout(listPanel);
    lcol->setContentsMargins(0, 0, 0, 0);
    lcol->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(14, 12, 14, 10);
    // A long category name is elided before the status filter, not run under it.
    m_listTitle = new ElidedLabel(QStringLiteral("기록 목록"), listPanel);
    m_listTitle->setObjectName("PanelTitle");
    bar->addWidget(m_listTitle, 1);
    m_statusFilter = new QComboBox(listPanel);
    m_statusFilter->addItem(QStringLiteral("모든 상태"), QString());
    for (const QString &s : defaults::STATUSES) m_statusFilter->addItem(s, s);
    bar->addWidget(m_statusFilter);
    lcol->addLayout(bar);

    m_model = new RecordsModel(this);
    m_table = new QTableView(listPanel);
    m_table->setModel(m_model);
    own_background::paint(m_table->viewport());  // a changed row repaints the list, not the panel
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(36);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setTabKeyNavigation(false);  // Tab leaves the list; the arrows move in it
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    auto *hh = m_table->horizontalHeader();
    hh->setSortIndicator(RecordsModel::ColCategory, Qt::DescendingOrder);
    m_table->setSortingEnabled(true);
    // Contents widths measured over the first rows: measuring 20,000 of them stalls the list.
    hh->setResizeContentsPrecision(300);
    // The four fitted columns are sized by _fit_columns: at their contents while the list
    // has room, eliding before the title where it has not (a long category name keeps
    // its full name in the tip).
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setSectionResizeMode(RecordsModel::ColTitle, QHeaderView::Stretch);
    lcol->addWidget(m_table, 1);
    m_table->viewport()->installEventFilter(this);

    m_emptyBlock = new QWidget(listPanel);
    auto *ecol = new QVBoxLayout(m_emptyBlock);
    ecol->setContentsMargins(18, 10, 18, 18);
    ecol->setSpacing(8);
    auto *hint =
        new QLabel(QStringLiteral("아직 기록이 없습니다.\n의뢰를 5W2H로 정리해 두면 퀘스트·일정과 AI가 함께 씁니다."),
                   m_emptyBlock);
    hint->setObjectName("EmptyHint");
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    ecol->addStretch(1);
    ecol->addWidget(hint);
    auto *first = new QPushButton(QStringLiteral("＋  첫 의뢰 기록하기"), m_emptyBlock);
    first->setObjectName("Primary");
    connect(first, &QPushButton::clicked, this, [this] { new_record(std::nullopt, false); });
    ecol->addWidget(first);
    auto *sample = new QPushButton(QStringLiteral("샘플 의뢰로 둘러보기"), m_emptyBlock);
    sample->setObjectName("EmptySample");
    connect(sample, &QPushButton::clicked, this, [this] {
        if (m_hooks.add_sample) m_hooks.add_sample();
    });
    ecol->addWidget(sample);
    ecol->addStretch(2);
    m_emptyBlock->hide();
    lcol->addWidget(m_emptyBlock, 1);

    m_countLabel = new QLabel(listPanel);
    m_countLabel->setObjectName("CardHint");
    m_countLabel->setContentsMargins(14, 8, 14, 10);
    lcol->addWidget(m_countLabel);
    return listPanel;
}

QWidget *RecordsPage::_build_edit_panel()
{
    m_editPanel = new EditPanel;
    m_editPanel->setObjectName("Panel");
    m_editPanel->setMinimumWidth(420);
    auto *ecol2 = new QVBoxLayout(m_editPanel);
    ecol2->setContentsMargins(0, 0, 0, 0);
    ecol2->setSpacing(0);
    m_editToolbar = new QWidget(m_editPanel);
    auto *tb = new QHBoxLayout(m_editToolbar);
    tb->setContentsMargins(14, 10, 14, 10);
    m_editState = new QLabel(m_editToolbar);
    m_editState->setObjectName("CardHint");
    // Where the toolbar is short of room the state takes two lines rather than running
    // under the buttons.
    m_editState->setWordWrap(true);
    tb->addWidget(m_editState);
    tb->addStretch(1);
    auto button = [&](const QString &text, const QString &obj, const QString &tip) {
        auto *b = new QPushButton(text, m_editToolbar);
        if (!obj.isEmpty()) b->setObjectName(obj);
        if (!tip.isEmpty()) b->setToolTip(tip);
        tb->addWidget(b);
        return b;
    };
    m_aiToggle = button(QStringLiteral("✨ AI"), {}, QStringLiteral("AI 어시스턴트 패널 열기/닫기"));
    m_aiToggle->setCheckable(true);
    m_aiToggle->setChecked(true);
    m_agentButton = button(QStringLiteral("🤖 에이전트로 변환"), {},
                           QStringLiteral("이 5W2H 업무 정의를 Claude Code 에이전트로 바꿔 스킬창에 등록"));
    m_undoExtButton = button(
        QStringLiteral("↶ 되돌리기"), {},
        QStringLiteral(
            "AI 반영·세계모델 끌어 놓기로 바뀐 내용을 한 단계씩 되돌립니다\n(글자 단위 수정은 각 칸에서 Ctrl+Z)"));
    m_undoExtButton->setEnabled(false);
    m_dupButton = button(QStringLiteral("복제"), {}, {});
    m_delButton = button(QStringLiteral("삭제"), QStringLiteral("Danger"), {});
    m_printButton = button(QStringLiteral("인쇄"), {}, {});
    m_pdfButton = button(QStringLiteral("PDF 저장"), {}, {});
    m_moreButton = button(QStringLiteral("⋯ 더보기"), QStringLiteral("MoreBtn"),
                          QStringLiteral("에이전트로 변환 · 복제 · 인쇄 · PDF 저장 · 삭제"));
    m_moreMenu = new QMenu(m_moreButton);
    m_moreMenu->addAction(QStringLiteral("🤖 에이전트로 변환"), this, &RecordsPage::convert_to_agent);
    m_moreMenu->addAction(QStringLiteral("복제"), this, &RecordsPage::duplicate_record);
    m_moreMenu->addAction(QStringLiteral("인쇄"), this, &RecordsPage::print_preview);
    m_moreMenu->addAction(QStringLiteral("PDF 저장"), this, &RecordsPage::export_pdf);
    m_moreMenu->addSeparator();
    m_moreMenu->addAction(QStringLiteral("삭제"), this, &RecordsPage::delete_record);
    m_moreButton->setMenu(m_moreMenu);
    m_moreButton->hide();
    m_saveButton = button(QStringLiteral("저장"), QStringLiteral("Primary"), {});
    ecol2->addWidget(m_editToolbar);

    connect(m_agentButton, &QPushButton::clicked, this, &RecordsPage::convert_to_agent);
    connect(m_undoExtButton, &QPushButton::clicked, this, &RecordsPage::undo_external);
    connect(m_dupButton, &QPushButton::clicked, this, &RecordsPage::duplicate_record);
    connect(m_delButton, &QPushButton::clicked, this, &RecordsPage::delete_record);
    connect(m_printButton, &QPushButton::clicked, this, &RecordsPage::print_preview);
    connect(m_pdfButton, &QPushButton::clicked, this, &RecordsPage::export_pdf);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save_record(); });

    auto *div = new QFrame(m_editPanel);
    div->setObjectName("Divider");
    div->setFixedHeight(1);
    ecol2->addWidget(div);

    auto *inner = m_innerSplit = new QSplitter(Qt::Horizontal, m_editPanel);
    inner->setHandleWidth(1);
    inner->setChildrenCollapsible(false);
    m_form = new FormView(inner);
    m_aiScroll = new QScrollArea(inner);
    m_aiScroll->setObjectName("AIScroll");
    m_aiScroll->setWidgetResizable(true);
    m_aiScroll->setFrameShape(QFrame::NoFrame);
    m_aiScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_aiPanel = new AIPanel(*m_form, m_settings, m_hub, &m_db, [this] {
        if (m_hooks.world_changed) m_hooks.world_changed();
    });
    m_aiScroll->setWidget(m_aiPanel);
    // Shown, the AI panel is never narrower than its own content.
    m_aiScroll->setMinimumWidth(m_aiPanel->minimumSizeHint().width()
                                + m_aiScroll->verticalScrollBar()->sizeHint().width());
    inner->addWidget(m_form);
    inner->addWidget(m_aiScroll);
    inner->setStretchFactor(0, 3);
    inner->setStretchFactor(1, 2);
    inner->setSizes({780, 420});
    ecol2->addWidget(inner, 1);
    return m_editPanel;
}

void RecordsPage::_fit_edit_toolbar()
{
    if (!m_editPanel || !m_editToolbar) return;
    auto *tb = m_editToolbar->layout();
    const QMargins m = tb->contentsMargins();
    int need = m.left() + m.right() + 9 * tb->spacing() + 20;
    for (QWidget *w : {static_cast<QWidget *>(m_editState), static_cast<QWidget *>(m_aiToggle),
                       static_cast<QWidget *>(m_undoExtButton), static_cast<QWidget *>(m_saveButton),
                       static_cast<QWidget *>(m_agentButton), static_cast<QWidget *>(m_dupButton),
                       static_cast<QWidget *>(m_delButton), static_cast<QWidget *>(m_printButton),
                       static_cast<QWidget *>(m_pdfButton)})
        need += w->sizeHint().width();
    const int width = m_editPanel->width();
    const bool narrow = need > width;
    if (!m_aiPref) {
        // From 820 px, and only where the form and the AI panel both fit whole.
        const bool want = width >= std::max(AI_AUTO_HIDE, _ai_room());
        if (m_aiToggle->isChecked() != want) {
            m_autoAi = true;
            m_aiToggle->setChecked(want);
            m_autoAi = false;
        }
    }
    for (QWidget *w : {m_agentButton, m_dupButton, m_delButton, m_printButton, m_pdfButton}) w->setVisible(!narrow);
    m_moreButton->setVisible(narrow);
}

int RecordsPage::_ai_room() const
{
    return m_form->paper_min_width() + m_innerSplit->handleWidth() + m_aiScroll->minimumWidth();
}

int RecordsPage::_list_floor() const
{
    const QHeaderView *hh = m_table->horizontalHeader();
    int w = _list_least();
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (c != RecordsModel::ColTitle && !hh->isSectionHidden(c))
            w += std::max(m_want[c], hh->sectionSizeHint(c)) - hh->sectionSizeHint(c);
    return w;
}

int RecordsPage::_list_least() const
{
    const QHeaderView *hh = m_table->horizontalHeader();
    const QMargins pm = m_listPanel->contentsMargins();
    int w = TITLE_MIN + 2 * m_table->frameWidth() + m_table->verticalScrollBar()->sizeHint().width() + pm.left()
            + pm.right();
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (c != RecordsModel::ColTitle && !hh->isSectionHidden(c)) w += hh->sectionSizeHint(c);
    return std::max(LIST_LEAST, w);
}

int RecordsPage::_toolbar_floor() const
{
    // The folded toolbar whole: the edit state at its narrowest (it wraps after the
    // document number, and keeps "✓ 저장됨" on one line) beside "✨ AI", "↶ 되돌리기", "⋯ 더보기" and "저장".
    auto *tb = m_editToolbar->layout();
    const QMargins m = tb->contentsMargins();
    const QFontMetrics fm = m_editState->fontMetrics();
    int state = 0;
    for (const QString &word : {record_doc::number(99999), QStringLiteral("● 새 문서"), QStringLiteral("(저장되지 않음)"),
                                QStringLiteral("✓ 저장됨"), QStringLiteral("● 수정됨")})
        state = std::max(state, fm.horizontalAdvance(word));
    state += m_editState->sizeHint().width() - fm.horizontalAdvance(m_editState->text());  // its own padding
    int need = m.left() + m.right() + 4 * tb->spacing() + state;
    for (QWidget *w : {static_cast<QWidget *>(m_aiToggle), static_cast<QWidget *>(m_undoExtButton),
                       static_cast<QWidget *>(m_moreButton), static_cast<QWidget *>(m_saveButton)})
        need += w->sizeHint().width();
    return need;
}

void RecordsPage::_fit_split()
{
    if (!m_split) return;
    const int paper = m_form->paper_min_width();
    m_fitPaper = paper;
    const QMargins frame = m_editPanel->contentsMargins();
    const int avail = m_split->width() - m_split->handleWidth();
    // A shown AI panel always has the width it needs. The form beside it keeps its
    // paper's width where the page holds both with the list at its least; where it
    // does not, the form gives way and scrolls sideways, as it does in a narrow window.
    int formMin = 0;
    if (!m_aiScroll->isHidden()) {
        const int room = avail - _list_least() - frame.left() - frame.right() - m_innerSplit->handleWidth()
                         - m_aiScroll->minimumWidth();
        formMin = std::clamp(room, std::min(paper, FORM_LEAST), paper);
    }
    if (m_form->minimumWidth() != formMin) m_form->setMinimumWidth(formMin);
    // The edit panel's own least width stands for its contents' (a splitter reads the
    // one set over the layout's): the folded toolbar whole, and the AI panel beside the
    // form's least. Only its least: the form's share of a wide window kept here would
    // keep the window from ever narrowing again.
    const int aiEdit = m_innerSplit->handleWidth() + m_aiScroll->minimumWidth() + frame.left() + frame.right();
    int editMin = std::max(420, _toolbar_floor());
    if (!m_aiScroll->isHidden()) editMin = std::max(editMin, aiEdit + std::min(paper, FORM_LEAST));
    if (m_editPanel->minimumWidth() != editMin) m_editPanel->setMinimumWidth(editMin);
    // Only an AI panel the user asked for takes width from the list; shown by itself,
    // it waits until there is room for it (_fit_edit_toolbar).
    const bool ai = m_aiPref.value_or(false);
    const int edit = std::max(m_editPanel->minimumWidth(), (ai ? _ai_room() : paper) + frame.left() + frame.right());
    const int least = _list_least();
    const int list = std::clamp(avail - edit, least, std::max(least, _list_floor()));
    if (m_listPanel->minimumWidth() != list) m_listPanel->setMinimumWidth(list);
    // The form's share beside the AI panel is taken from the list, down to its least.
    if (!m_aiScroll->isHidden() && m_editPanel->width() < formMin + aiEdit && avail > formMin + aiEdit)
        m_split->setSizes({avail - formMin - aiEdit, formMin + aiEdit});
}

void RecordsPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    _fit_split();
}

// ---- categories and filters

void RecordsPage::set_templates(const QList<QVariantMap> &templates)
{
    m_templates = templates;
    ++m_templatesSet;
    m_tmap.clear();
    for (const auto &t : m_templates) m_tmap.insert(t.value("id").toLongLong(), t);
    // A filter on a category that is gone would list nothing and hand its dead id
    // to the next new record.
    if (m_filterTid && !m_tmap.contains(*m_filterTid)) m_filterTid.reset();
    m_table->setColumnHidden(RecordsModel::ColCategory, m_templates.isEmpty());
    m_form->set_templates(m_templates);
}

void RecordsPage::set_list_title(const QString &text)
{
    m_listTitle->set_full_text(text);
    m_listTitle->setToolTip(ui_text::plain_tip(text));
}

void RecordsPage::clear_filters()
{
    m_filterTid.reset();
    QSignalBlocker b(m_statusFilter);
    m_statusFilter->setCurrentIndex(0);
}

void RecordsPage::forget_current() { m_currentId.reset(); }

void RecordsPage::show_first(std::optional<qint64> tid)
{
    if (m_model->rowCount() > 0) m_table->selectRow(0);
    else new_record(tid, false);
}

// ---- the list

void RecordsPage::refresh_list(std::optional<qint64> select_id)
{
    const QString status = m_statusFilter->currentData().toString();
    const QString search = m_hooks.search_text ? m_hooks.search_text().trimmed() : QString();
    const ListRead read{store::change_count(m_db), m_templatesSet, m_filterTid, status, search};
    if (m_listRead == read) {
        // Nothing the list shows has moved since it was read: only the selection may.
        if (select_id && select_id != m_currentId) _select_id(select_id);
        return;
    }
    QVector<RecordListRow> rows;
    try {
        rows = m_db.record_list(m_filterTid.value_or(0), status, search);
        m_listRead = read;
    } catch (const std::exception &e) {
        m_listRead.reset();
        m_hub.show_status(QStringLiteral("기록 목록을 읽지 못했습니다: ") + error_text(e), 5000);
    }
    {
        m_selecting = true;
        m_model->set_rows(rows, m_tmap);
        auto *hh = m_table->horizontalHeader();
        m_model->sort(hh->sortIndicatorSection(), hh->sortIndicatorOrder());
        m_selecting = false;
    }
    _select_id(select_id ? select_id : m_currentId);
    m_countLabel->setText(QStringLiteral("총 %1건").arg(rows.size()));
    const bool empty = rows.isEmpty() && search.isEmpty() && status.isEmpty() && !m_filterTid;
    m_emptyBlock->setVisible(empty);
    m_table->setVisible(!empty);
    {
        // The fitted columns' contents widths over the first rows (the header's precision).
        for (int c = 0; c < m_model->columnCount(); ++c)
            m_want[c] =
                c == RecordsModel::ColTitle ? 0 : static_cast<const QAbstractItemView *>(m_table)->sizeHintForColumn(c);
        m_want[RecordsModel::ColCategory] = std::min(m_want[RecordsModel::ColCategory], CATEGORY_MAX);
    }
    _fit_columns();
    _fit_split();  // the columns' widths follow the rows
}

void RecordsPage::_put_row(qint64 id)
{
    // The list is not read again for one saved record: its row alone is read under the
    // same filters and put where a full reading would show it.
    if (!m_emptyBlock->isHidden()) {
        refresh_list(id);
        return;
    }
    const QString status = m_statusFilter->currentData().toString();
    const QString search = m_hooks.search_text ? m_hooks.search_text().trimmed() : QString();
    std::optional<RecordListRow> row;
    try {
        row = store::record_list_row(m_db, id, m_filterTid.value_or(0), status, search);
    } catch (const std::exception &e) {
        m_hub.show_status(QStringLiteral("기록 목록을 읽지 못했습니다: ") + error_text(e), 5000);
        return;
    }
    m_selecting = true;
    m_model->put_row(id, row, m_tmap);
    m_selecting = false;
    _select_id(id);
    m_countLabel->setText(QStringLiteral("총 %1건").arg(m_model->rowCount()));
    bool wider = false;
    if (const int r = m_model->row_of(id); r >= 0) {
        const auto *view = static_cast<const QAbstractItemView *>(m_table);
        for (int c = 0; c < m_model->columnCount(); ++c) {
            if (c == RecordsModel::ColTitle) continue;
            int want = std::max(m_want[c], view->sizeHintForIndex(m_model->index(r, c)).width());
            if (c == RecordsModel::ColCategory) want = std::min(want, CATEGORY_MAX);
            wider = wider || want != m_want[c];
            m_want[c] = want;
        }
    }
    // The columns and the split are fitted again only for what a save can change: a
    // wider cell, or a form that needs another width (its category's fields).
    if (!wider && m_form->paper_min_width() == m_fitPaper) return;
    _fit_columns();
    _fit_split();
}

void RecordsPage::_fit_columns()
{
    QHeaderView *hh = m_table->horizontalHeader();
    struct Fit {
        int col, want, floor, width;
    };
    // In the order they give way: the category, the date, then status and priority.
    QVector<Fit> cols;
    for (int c :
         {RecordsModel::ColCategory, RecordsModel::ColUpdated, RecordsModel::ColStatus, RecordsModel::ColPriority}) {
        if (hh->isSectionHidden(c)) continue;
        const int floor = hh->sectionSizeHint(c);  // its heading, with room for the sort mark
        const int want = std::max(floor, m_want[c]);
        cols.push_back({c, want, floor, want});
    }
    const int view = m_table->viewport()->width();
    auto shortBy = [&] {
        int sum = 0, widest = TITLE_MIN;
        for (const Fit &f : cols) {
            sum += f.width;
            widest = std::max(widest, f.width);
        }
        return sum + widest - view;  // the title at TITLE_MIN and at least as wide as each
    };
    for (Fit &f : cols) {
        const int over = shortBy();
        if (over <= 0) break;
        f.width = std::max(f.floor, f.width - over);
    }
    if (shortBy() > 0) {
        // Not even the headings fit beside a readable title: every column, the title too,
        // takes an equal share at most, so that nothing scrolls sideways.
        int cap = view;
        auto need = [&](int x) {
            int sum = x;
            for (const Fit &f : cols) sum += std::min(f.width, x);
            return sum;
        };
        while (cap > 1 && need(cap) > view) --cap;
        for (Fit &f : cols) f.width = std::min(f.width, cap);
    }
    for (const Fit &f : cols)
        if (hh->sectionSize(f.col) != f.width) hh->resizeSection(f.col, f.width);
}

bool RecordsPage::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_table->viewport() && e->type() == QEvent::Resize) _fit_columns();
    return QWidget::eventFilter(o, e);
}

void RecordsPage::_select_id(std::optional<qint64> rid)
{
    m_selecting = true;
    const int row = rid ? m_model->row_of(*rid) : -1;
    if (row >= 0) {
        m_table->selectRow(row);
        m_table->scrollTo(m_model->index(row, RecordsModel::ColTitle));
    } else {
        m_table->clearSelection();
    }
    m_selecting = false;
}

void RecordsPage::_on_table_select()
{
    if (m_selecting) return;
    const QModelIndexList sel = m_table->selectionModel()->selectedRows();
    if (sel.isEmpty()) return;
    const qint64 rid = m_model->id_at(sel.first().row());
    if (m_currentId && *m_currentId == rid) return;
    if (!maybe_save()) {
        _select_id(m_currentId);
        return;
    }
    _load(rid);
    // Saving at the question refreshed the list onto the saved row: follow the form.
    _select_id(m_currentId);
}

void RecordsPage::_load(qint64 rid)
{
    QVariantMap r;
    try {
        r = m_db.record(rid);
    } catch (const std::exception &e) {
        m_hub.show_status(QStringLiteral("기록을 읽지 못했습니다: ") + error_text(e), 5000);
        return;
    }
    if (r.isEmpty()) return;
    m_currentId = rid;
    m_form->load(r);
    _update_edit_state();
}

void RecordsPage::_update_edit_state()
{
    if (!m_currentId) m_editState->setText(QStringLiteral("● 새 문서 (저장되지 않음)"));
    else
        m_editState->setText(record_doc::number(*m_currentId)
                             + (m_form->dirty() ? QStringLiteral("   ● 수정됨") : QStringLiteral("   ✓ 저장됨")));
    m_dupButton->setEnabled(m_currentId.has_value());
}

// ---- the gate

bool RecordsPage::maybe_save()
{
    if (!m_form || !m_form->dirty()) return true;
    const auto answer =
        prompts().ask(this, QMessageBox::Question, QStringLiteral("저장하지 않은 변경 사항"),
                      QStringLiteral("현재 문서에 저장하지 않은 변경 사항이 있습니다.\n저장하시겠습니까?"),
                      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Save) return save_record();
    if (answer != QMessageBox::Discard) return false;
    // Put the form back to what is stored, so the discarded text cannot be saved or
    // duplicated later by a caller that stays on this record.
    QVariantMap stored;
    if (m_currentId) {
        try {
            stored = m_db.record(*m_currentId);
        } catch (const std::exception &) {}
    }
    if (!stored.isEmpty()) m_form->load(stored);
    else {
        m_currentId.reset();
        m_form->load(m_newBase);
    }
    m_form->set_dirty(false);
    _update_edit_state();
    return true;
}

// ---- record commands

void RecordsPage::new_record(std::optional<qint64> tid, bool ask)
{
    if (ask && !maybe_save()) return;
    if (!_is_current() && m_hooks.enter) m_hooks.enter(tid);
    const std::optional<qint64> cat = tid ? tid : m_filterTid;
    m_currentId.reset();
    _select_id(std::nullopt);
    m_newBase = {{"template_id", cat ? QVariant(*cat) : QVariant()},
                 {"status", defaults::DEFAULT_STATUS},
                 {"priority", defaults::DEFAULT_PRIORITY}};
    m_form->load(m_newBase);
    m_form->focus_title();
    _update_edit_state();
}

bool RecordsPage::save_record()
{
    if (!_is_current()) return true;
    QVariantMap r = m_form->collect();
    if (r.value("title").toString().trimmed().isEmpty()) {
        prompts().notice(this, QMessageBox::Information, QStringLiteral("저장"),
                         QStringLiteral("제목을 입력해 주세요."));
        m_form->focus_title();
        return false;
    }
    if (m_currentId) r.insert("id", *m_currentId);
    else r.remove("id");
    qint64 id = 0;
    QVariantMap stored;
    try {
        id = m_db.save_record(r);
        stored = m_db.record(id);
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("저장"),
                         QStringLiteral("기록을 저장하지 못했습니다.\n") + error_text(e));
        return false;
    }
    m_currentId = id;
    // The form stays as typed: focus, cursor, selection and scroll are the user's.
    m_form->refill(stored.isEmpty() ? r : stored);
    _put_row(id);
    _update_edit_state();
    m_hub.show_status(QStringLiteral("저장되었습니다 — ") + record_doc::number(id), 3000);
    return true;
}

void RecordsPage::duplicate_record()
{
    if (!maybe_save()) return;
    QVariantMap r = m_form->collect();
    r.remove("id");
    r.remove("created_at");
    r.remove("updated_at");
    const QString title = r.value("title").toString();
    r.insert("title", (title.isEmpty() ? QStringLiteral("제목 없음") : title) + QStringLiteral(" (사본)"));
    r.insert("status", defaults::DEFAULT_STATUS);
    m_currentId.reset();
    _select_id(std::nullopt);
    m_newBase = {{"template_id", r.value("template_id")},
                 {"status", defaults::DEFAULT_STATUS},
                 {"priority", r.value("priority")}};
    m_form->load(r);
    m_form->set_dirty(true);
    _update_edit_state();
}

void RecordsPage::delete_record()
{
    if (!m_currentId) {
        m_form->set_dirty(false);
        new_record(std::nullopt, false);
        return;
    }
    QString title = m_form->title_edit()->text().trimmed();
    if (title.isEmpty()) title = QStringLiteral("(제목 없음)");
    const bool yes = prompts().confirm(
        this, QMessageBox::Question, QStringLiteral("삭제"),
        QStringLiteral("'%1' 기록을 삭제할까요?\n(삭제 직후 상태바의 [실행 취소]로 되돌릴 수 있습니다)").arg(title),
        QMessageBox::No);
    if (!yes) return;
    QVariantMap row;
    try {
        row = m_db.delete_record(*m_currentId);
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("삭제"),
                         QStringLiteral("기록을 삭제하지 못했습니다.\n") + error_text(e));
        return;
    }
    if (!row.isEmpty())
        m_hub.offer_undo(QStringLiteral("'%1' 기록을 삭제했습니다").arg(title), [this, row] { _restore_record(row); });
    m_currentId.reset();
    m_form->set_dirty(false);
    refresh_list();
    show_first(std::nullopt);
}

void RecordsPage::_restore_record(const QVariantMap &row)
{
    // A failure goes to the undo offer, which tells it instead of "되돌렸습니다".
    m_db.record_restore(row);
    if (!_is_current() || m_form->dirty()) return;
    const qint64 rid = row.value("id").toLongLong();
    m_currentId.reset();
    refresh_list(rid);
    _load(rid);
}

void RecordsPage::undo_external()
{
    if (!m_form->undo_external()) return;
    _update_edit_state();
    m_hub.show_status(QStringLiteral("직전 반영을 되돌렸습니다"), 2500);
}

void RecordsPage::convert_to_agent()
{
    if (m_hooks.convert_to_agent) m_hooks.convert_to_agent();
}

// ---- world model into the form

void RecordsPage::insert_entity(const QVariantMap &payload)
{
    QString target = m_form->title_edit()->text().trimmed();
    if (target.isEmpty()) target = m_currentId ? QStringLiteral("(제목 없음)") : QStringLiteral("새 문서");
    const QString name = payload.value("name").toString();
    if (m_form->drop_entity(payload)) {
        _update_edit_state();
        m_hub.show_status(QStringLiteral("'%1' 을(를) '%2' 문서에 넣었습니다").arg(name, target), 3500);
    } else {
        m_hub.show_status(QStringLiteral("'%1' 은(는) '%2' 문서에 이미 들어 있습니다").arg(name, target), 3500);
    }
}

void RecordsPage::_on_entity_dropped(const QVariantMap &payload)
{
    const QString type = payload.value("type").toString();
    if (type != QLatin1String("skill") && type != QLatin1String("agent")) return;
    const qint64 sid = payload.value("skill_id").toLongLong();
    if (!sid) return;
    const QPair<QString, qint64> key{m_currentId ? QString::number(*m_currentId) : QStringLiteral("new"), sid};
    if (m_rewarded.contains(key)) return;
    m_rewarded.insert(key);
    if (m_hooks.grant_xp) m_hooks.grant_xp(sid, defaults::XP_INSERT);
}
