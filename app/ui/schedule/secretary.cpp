// The AI secretary's tab of the schedule tab (SecretaryPanel, with its OpCard):
// building and rendering the chat, sending requests (to Claude on a worker, or to
// a local planner), turning answers into proposals, applying and rejecting them.
#include "ui/common/plain_label.h"
#include "ui/schedule/secretary.h"
#include "ui/common/restyle.h"
#include "base/ai/claude_client.h"
#include "base/ai/attach.h"
#include "ui/common/clipboard_ui.h"
#include "ui/common/flow_row.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/store/world_words.h"
#include "base/core/errors.h"
#include "ui/common/prompts.h"
#include "ui/common/run_or_tell.h"
#include "ui/common/ui_text.h"
#include "ui/schedule/calendar_views.h"
#include "base/schedule/planners.h"
#include "ui/schedule/schedule_view.h"
#include "base/schedule/secretary_ops.h"
#include "ui/schedule/toast.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "base/core/worker.h"
#include "ui/common/file_drop_filter.h"
#include <QButtonGroup>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <type_traits>
#include <utility>

using namespace schedule;

namespace {

// Keeps a word-wrapped label's least height at the height its lines take at its width:
// a layout counts a wrapped label's least size for one assumed width only.
class WrapHeightKeeper : public QObject {
public:
    explicit WrapHeightKeeper(QLabel *label) : QObject(label) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::FontChange
            || e->type() == QEvent::StyleChange)
            fit(static_cast<QLabel *>(o));
        return false;
    }

public:
    static void fit(QLabel *l)
    {
        // Only as laid out: a label not yet shown has no width of its own.
        const int need = l->text().isEmpty() || !l->isVisible() ? 0 : l->heightForWidth(l->width());
        if (need != l->minimumHeight()) l->setMinimumHeight(need);
    }
};

// A chip or tag showing head + name + tail: it asks for room for all of it and,
// given less, cuts the name in the middle so that the head and the tail (a file's
// size and the "×") stay in view.
template <class W> class NameFit : public W {
public:
    NameFit(const char *object_name, const QString &head, const QString &name, const QString &tail, QWidget *parent)
        : W(parent), m_head(head), m_name(name), m_tail(tail)
    {
        this->setObjectName(QLatin1String(object_name));
        if constexpr (std::is_base_of_v<QLabel, W>) this->setTextFormat(Qt::PlainText);
        measure();
    }
    QSize sizeHint() const override { return QSize(m_chrome + advance(m_name), W::sizeHint().height()); }
    QSize minimumSizeHint() const override
    {
        return QSize(m_chrome + advance(QString(QChar(0x2026))), W::sizeHint().height());
    }
    bool cut() const { return m_cut; }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        W::resizeEvent(e);
        fit();
    }
    void changeEvent(QEvent *e) override
    {
        W::changeEvent(e);
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
            measure();
            this->updateGeometry();
        }
    }

private:
    int advance(const QString &name) const { return this->fontMetrics().horizontalAdvance(m_head + name + m_tail); }
    void show_text(const QString &name)
    {
        if constexpr (std::is_base_of_v<QLabel, W>) this->setText(m_head + name + m_tail);
        else this->setText(ui_text::literal(m_head + name + m_tail));  // "&" as typed, no shortcut
    }
    // What the widget adds around its text, measured with the whole text in it.
    void measure()
    {
        if (m_measuring) return;
        m_measuring = true;
        show_text(m_name);
        this->ensurePolished();
        m_chrome = std::max(0, W::sizeHint().width() - advance(m_name));
        m_measuring = false;
        fit();
    }
    void fit()
    {
        if (!this->testAttribute(Qt::WA_Resized)) return;
        const int room = this->width() - m_chrome - advance(QString());
        QString shown = m_name;
        if (advance(m_name) - advance(QString()) > room)
            shown = this->fontMetrics().elidedText(m_name, Qt::ElideMiddle, std::max(room, 0));
        m_cut = shown != m_name;
        show_text(shown);
    }

    QString m_head, m_name, m_tail;
    int m_chrome = 0;
    bool m_cut = false;
    bool m_measuring = false;
};

constexpr int PLANNER_DELAY_MS = 350;
constexpr int TITLE_W = 230;

// Old widgets are hidden now and deleted later: a click may still be running in one.
void clear_layout(QLayout *lay)
{
    while (QLayoutItem *item = lay->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clear_layout(inner);
        }
        delete item;
    }
}

QString file_icon(const QString &kind)
{
    if (kind == u"image") return QStringLiteral("🖼");
    return kind == u"pdf" ? QStringLiteral("📕") : QStringLiteral("📎");
}

QVariantMap planner_plan(const ScheduleModel &m, const QString &key)
{
    if (key == u"conflicts") return plan_conflicts(m);
    if (key == u"focus") return plan_focus(m);
    return plan_postpone(m);
}

}  // namespace

// ---------------------------------------------------------------- the card

OpCard::OpCard(ScheduleView &sv, const QVariantMap &op, QWidget *parent)
    : QFrame(parent), m_sv(sv), m_oid(op.value("oid").toString())
{
    const QString type = op.value("type").toString();
    const QString status = op.value("status").toString();
    m_pending = status == u"pending";
    setObjectName("OpCard");
    setProperty("pending", m_pending);
    setProperty("hot", !m_oid.isEmpty() && m_oid == sv.hover_op);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(10, 8, 10, 8);
    v->setSpacing(3);
    const auto [title, line] = op_text(op);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *tag = plain_label(label_of(OP_LABEL, type), "OpTag", this);
    tag->setProperty("kind", type);
    m_title = plain_label(QString(), "OpTitle", this);
    m_title->ensurePolished();
    QFont f = m_title->font();
    f.setStrikeOut(type == u"delete" && status == u"applied");
    m_title->setFont(f);
    m_title->setText(QFontMetrics(f).elidedText(title, Qt::ElideRight, TITLE_W));
    m_title->setToolTip(ui_text::plain_tip(title));
    top->addWidget(tag);
    top->addWidget(m_title, 1);
    v->addLayout(top);

    m_line = plain_label(line, "OpLine", this);
    m_line->setWordWrap(true);
    v->addWidget(m_line);
    QList<QLabel *> labels{tag, m_title, m_line};
    const QString reason = op.value("reason").toString();
    if (!reason.isEmpty()) {
        auto *r = plain_label(reason, "OpReason", this);
        r->setWordWrap(true);
        v->addWidget(r);
        labels << r;
    }

    auto *end = new QHBoxLayout;
    end->addStretch(1);
    if (m_pending) {
        m_reject = new QPushButton(QStringLiteral("거절"), this);
        m_apply = new QPushButton(QStringLiteral("적용"), this);
        for (QPushButton *b : {m_reject, m_apply}) {
            b->setObjectName("ToolBtn");
            b->setAutoDefault(false);
            end->addWidget(b);
        }
        const QString oid = m_oid;
        ScheduleView *view = &sv;
        connect(m_reject, &QPushButton::clicked, this, [view, oid] { view->reject_ops({oid}); });
        connect(m_apply, &QPushButton::clicked, this, [view, oid] { view->apply_ops({oid}); });
    } else {
        m_status = plain_label(label_of(STATUS_LABEL, status), "OpStatus", this);
        m_status->setProperty("applied", status == u"applied");
        end->addWidget(m_status);
        labels << m_status;
    }
    v->addLayout(end);

    if (status == u"rejected") {
        const QString muted = QStringLiteral("color: %1;").arg(theme::c("text_3").name());
        for (QLabel *l : labels) l->setStyleSheet(muted);
    }
}

void OpCard::set_hot(bool hot)
{
    if (property("hot").toBool() == hot) return;
    setProperty("hot", hot);
    repolish(this);
}

void OpCard::enterEvent(QEnterEvent *ev)
{
    QFrame::enterEvent(ev);
    if (m_pending) m_sv.set_hover_op(m_oid, true);
}

void OpCard::leaveEvent(QEvent *ev)
{
    QFrame::leaveEvent(ev);
    if (m_sv.hover_op == m_oid) m_sv.set_hover_op(QString());
}

// ---------------------------------------------------------------- building

SecretaryPanel::SecretaryPanel(ScheduleView &sv, QWidget *parent) : QWidget(parent), m_sv(sv) { _build_ai(); }

void SecretaryPanel::_build_ai()
{
    QWidget *panel = this;
    panel->setObjectName("AIChatPanel");
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *head = new QHBoxLayout;
    head->setContentsMargins(12, 8, 12, 8);
    auto *modeLabel = plain_label(QStringLiteral("적용 방식"), "CardHint", panel);
    head->addWidget(modeLabel);
    head->addStretch(1);
    head->addWidget(
        new clipboard_ui::CopyButton([this] { return chat_text(); }, QStringLiteral("대화 전체 복사"), panel));
    m_suggestMode = new QPushButton(QStringLiteral("제안 후 확인"), panel);
    m_suggestMode->setToolTip(QStringLiteral("AI 제안을 하나씩 확인한 뒤 적용합니다"));
    m_suggestMode->setProperty("seg", "first");
    m_autoMode = new QPushButton(QStringLiteral("바로 적용"), panel);
    m_autoMode->setToolTip(
        QStringLiteral("AI 제안 중 추가·수정은 확인 없이 바로 적용합니다 (삭제는 항상 확인을 받습니다)"));
    m_autoMode->setProperty("seg", "last");
    auto *modes = new QButtonGroup(panel);
    modes->setExclusive(true);
    for (auto [b, key] : {std::pair{m_suggestMode, "suggest"}, std::pair{m_autoMode, "auto"}}) {
        b->setObjectName("SegBtn");
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setChecked(m_aiMode == QLatin1String(key));
        modes->addButton(b);
        head->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, k = QString(key)] { m_aiMode = k; });
    }
    v->addLayout(head);

    auto *line = new QFrame(panel);
    line->setObjectName("Divider");
    line->setFixedHeight(1);
    v->addWidget(line);

    m_scroll = new QScrollArea(panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(m_scroll);
    body->setObjectName("AsideBody");
    m_messages = new QVBoxLayout(body);
    m_messages->setContentsMargins(14, 14, 14, 14);
    m_messages->setSpacing(18);
    m_scroll->setWidget(body);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int max) { bar->setValue(max); });
    v->addWidget(m_scroll, 1);

    auto *box = new QFrame(panel);
    box->setObjectName("ChatBox");
    auto *bv = new QVBoxLayout(box);
    bv->setContentsMargins(12, 10, 12, 10);
    bv->setSpacing(6);
    for (const Chip &c : CHIPS) {
        auto *row = new QHBoxLayout;
        auto *chip = new QPushButton(c.text, box);
        chip->setObjectName("Chip");
        chip->setCursor(Qt::PointingHandCursor);
        chip->setAutoDefault(false);
        connect(chip, &QPushButton::clicked, this, [this, c] { send(c.text, c.local); });
        row->addWidget(chip);
        row->addStretch(1);
        bv->addLayout(row);
        m_chips << chip;
    }
    // The attached files' chips wrap at the panel's width instead of widening it.
    m_fileRow = new FlowRow;
    m_fileRow->setSpacing(4);
    bv->addLayout(m_fileRow);

    auto *inputRow = new QHBoxLayout;
    m_attach = new QPushButton(QStringLiteral("＋"), box);
    m_attach->setFixedWidth(34);
    m_attach->setAutoDefault(false);
    m_attach->setToolTip(QStringLiteral("파일 첨부 — 이미지(png·jpg 등) · PDF · Word · Excel · 텍스트 파일"));
    connect(m_attach, &QPushButton::clicked, this, [this] {
        const QStringList paths =
            prompts().open_files(&m_sv, QStringLiteral("파일 첨부"), QString(), FILE_FILTER, true);
        if (!paths.isEmpty()) add_files(paths);
    });
    m_input = new QLineEdit(box);
    m_input->setPlaceholderText(QStringLiteral("예: 금요일 회의를 전부 다음 주로 옮겨줘"));
    m_input->setToolTip(QStringLiteral("아이템창의 파일이나 탐색기의 텍스트 파일을 여기로 끌어 놓으면 첨부됩니다"));
    connect(m_input, &QLineEdit::returnPressed, this, [this] { send(); });
    m_send = new QPushButton(QStringLiteral("➜"), box);
    m_send->setObjectName("Primary");
    m_send->setFixedWidth(38);
    m_send->setAutoDefault(false);
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    // The usual button padding leaves no room for a glyph in these narrow buttons.
    for (QPushButton *b : {m_attach, m_send}) b->setStyleSheet(QStringLiteral("padding: 6px 0px;"));
    inputRow->addWidget(m_attach);
    inputRow->addWidget(m_input, 1);
    inputRow->addWidget(m_send);
    bv->addLayout(inputRow);
    m_note = plain_label(QString(), "CardHint", box);
    m_note->setWordWrap(true);
    // The box's least height counts the note's lines at its width, so that a short
    // window scrolls the conversation rather than pressing the note onto the input.
    new WrapHeightKeeper(m_note);
    bv->addWidget(m_note);
    v->addWidget(box);

    const auto drop = [this](const QStringList &paths, const std::optional<QVariantMap> &payload) {
        _ai_drop(paths, payload);
    };
    new FileDropFilter(m_input, drop);
    new FileDropFilter(box, drop);
    panel->setFocusProxy(m_input);

    m_sv.model().msgs = {QVariantMap{{"role", "ai"}, {"text", GREETING}, {"ops", QVariantList()}, {"intro", true}}};
}

// ---------------------------------------------------------------- rendering

bool SecretaryPanel::_secretary_shown() const
{
    return m_sv.tab() == u"ai" && m_sv.aside() && !m_sv.aside()->isHidden();
}

void SecretaryPanel::_update_intro()
{
    if (!m_intro) return;
    // Laying out the week's lanes for this sentence waits until someone can read it.
    m_introStale = !_secretary_shown();
    if (m_introStale) return;
    int conflicts = 0;
    for (const QDate &d : m_sv.model().days)
        for (const QVariantMap &e : m_sv.model().timed_of(d))
            if (!e.contains("ghost") && e.value("lane").toInt() != 0) ++conflicts;
    m_intro->setText(
        conflicts > 0 ? m_introText + QStringLiteral(" 지금 보고 계신 주에 겹치는 일정이 %1건 있습니다.").arg(conflicts)
                      : m_introText);
}

void SecretaryPanel::_render_ai()
{
    if (!m_messages) return;
    const qsizetype pending = m_sv.model().pending_ops().size();
    m_sv.tab_button("ai")->setText(pending ? QStringLiteral("✨ AI 비서  (%1)").arg(pending)
                                           : QStringLiteral("✨ AI 비서"));

    clear_layout(m_messages);
    m_cards.clear();
    m_allRows.clear();
    m_intro = nullptr;

    QWidget *body = m_scroll->widget();
    for (const QVariant &mv : std::as_const(m_sv.model().msgs)) {
        const QVariantMap msg = mv.toMap();
        const bool user = msg.value("role").toString() == u"user";
        const Qt::Alignment align = user ? Qt::AlignRight : Qt::AlignLeft;
        auto *w = new QWidget(body);
        auto *col = new QVBoxLayout(w);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(6);
        auto *who = plain_label(user ? QStringLiteral("나") : QStringLiteral("AI 비서"), "MsgWho", w);
        who->setProperty("user", user);
        who->setAlignment(align);
        col->addWidget(who);
        const QString text = msg.value("text").toString();
        auto *t = plain_label(ai_ops::shown_reply(text), "MsgText", w);
        if (msg.value("intro").toBool()) {
            m_intro = t;
            m_introText = text;
        }
        t->setProperty("user", user);
        t->setAlignment(align);
        t->setWordWrap(true);
        t->setTextInteractionFlags(Qt::TextSelectableByMouse);
        col->addWidget(t);
        const QStringList files = msg.value("files").toStringList();
        if (user && !files.isEmpty()) {
            auto *row = new FlowRow;
            row->setSpacing(4);
            row->setLineAlignment(Qt::AlignRight);
            for (const QString &name : files) {
                auto *tag = new NameFit<QLabel>("FileTag", QStringLiteral("📎 "), name, QString(), w);
                tag->setToolTip(ui_text::plain_tip(name));
                row->addWidget(tag);
            }
            col->addLayout(row);
        }
        QStringList open;
        for (const QVariant &ov : msg.value("ops").toList()) {
            const QVariantMap op = ov.toMap();
            auto *card = new OpCard(m_sv, op, w);
            col->addWidget(card);
            m_cards << card;
            if (card->pending()) open << card->oid();
        }
        if (open.size() > 1) {
            auto *row = new QHBoxLayout;
            auto *all = new QPushButton(QStringLiteral("제안 %1건 모두 적용").arg(open.size()), w);
            all->setObjectName("Primary");
            auto *none = new QPushButton(QStringLiteral("모두 거절"), w);
            for (QPushButton *b : {all, none}) b->setAutoDefault(false);
            connect(all, &QPushButton::clicked, this, [this, open] { apply_ops(open); });
            connect(none, &QPushButton::clicked, this, [this, open] { reject_ops(open); });
            row->addWidget(all, 1);
            row->addWidget(none);
            col->addLayout(row);
            m_allRows << all << none;
        }
        m_messages->addWidget(w);
    }
    _update_intro();
    if (m_busy) m_messages->addWidget(plain_label(QStringLiteral("일정을 살펴보는 중…"), "MsgBusy", body));
    m_messages->addStretch(1);

    for (QWidget *w :
         {static_cast<QWidget *>(m_input), static_cast<QWidget *>(m_send), static_cast<QWidget *>(m_attach)})
        w->setEnabled(!m_busy);
    _render_files();
    _render_note();
}

void SecretaryPanel::_render_note()
{
    qint64 events = m_sv.model().events.size();
    qint64 quests = 0;
    try {
        events = _event_count();
        quests = _open_quest_count();
    } catch (const std::exception &) {
        // the note only counts; a failing read leaves it at zero
    }
    m_note->setText(QStringLiteral("일정 %1개 · 할 일 %2개 · 퀘스트 %3개를 참고합니다. 제안은 캘린더에 점선으로 "
                                   "먼저 표시되며, 적용 후에도 되돌릴 수 있습니다.")
                        .arg(events)
                        .arg(m_sv.model().todos.size())
                        .arg(quests));
    WrapHeightKeeper::fit(m_note);
}

qint64 SecretaryPanel::_open_quest_count() const
{
    const quint64 changes = store::change_count(m_sv.db());
    if (changes != m_questCountChanges) {
        m_questCount = store::open_quest_count(m_sv.db());
        m_questCountChanges = changes;
    }
    return m_questCount;
}

qint64 SecretaryPanel::_event_count() const
{
    if (m_sv.db().ev_version() != m_countVersion) {
        m_eventCount = m_sv.db().row_count(QStringLiteral("events"));
        m_countVersion = m_sv.db().ev_version();
    }
    return m_eventCount;
}

void SecretaryPanel::_render_files()
{
    clear_layout(m_fileRow);
    m_fileChips.clear();
    for (const QVariantMap &a : std::as_const(m_files)) {
        auto *chip =
            new NameFit<QPushButton>("Chip", file_icon(a.value("kind").toString()) + " ", a.value("name").toString(),
                                     "  " + a.value("size").toString() + "  ×", m_input->parentWidget());
        chip->setAutoDefault(false);
        chip->setToolTip(QStringLiteral("눌러서 첨부 취소"));
        const QString path = a.value("path").toString();
        connect(chip, &QPushButton::clicked, this, [this, path] {
            m_files.removeIf([&path](const QVariantMap &f) { return f.value("path").toString() == path; });
            _render_files();
        });
        m_fileRow->addWidget(chip);
        m_fileChips << chip;
    }
}

std::optional<QString> SecretaryPanel::chat_text() const { return schedule::chat_text(m_sv.model().msgs); }

// ---------------------------------------------------------------- highlighting

void SecretaryPanel::focus_op(const QString &oid)
{
    m_sv._set_tab("ai");
    set_hover_op(oid, false);
    for (OpCard *card : std::as_const(m_cards))
        if (card->oid() == oid) m_scroll->ensureWidgetVisible(card);
}

void SecretaryPanel::set_hover_op(const QString &oid, bool reveal)
{
    if (oid == m_sv.hover_op) return;
    m_sv.hover_op = oid;
    if (reveal && !oid.isEmpty()) {
        for (const QVariantMap &op : m_sv.model()._all_ops()) {
            if (op.value("oid").toString() != oid) continue;
            const QVariantMap ev = op.value("ev").toMap();
            const QDate d = pk((ev.isEmpty() ? op.value("snap").toMap() : ev).value("date").toString());
            if (d.isValid() && !m_sv.model()._week_days().contains(d)) {
                m_sv.model().anchor = d;
                m_sv.model().view = QStringLiteral("week");
                m_sv._read_events(false);
                m_sv.model().refresh_model();
                m_sv.refresh_calendar_only();
            }
            break;
        }
    }
    for (OpCard *card : std::as_const(m_cards)) card->set_hot(!oid.isEmpty() && card->oid() == oid);
    m_sv.grid()->update();
    m_sv.header()->update();
    m_sv.month_view()->update();
}

// ---------------------------------------------------------------- attachments

void SecretaryPanel::add_files(const QStringList &paths)
{
    QStringList skipped;
    for (const QString &path : paths) {
        const bool held = std::any_of(m_files.cbegin(), m_files.cend(),
                                      [&path](const QVariantMap &a) { return a.value("path").toString() == path; });
        if (held) continue;
        try {
            m_files << load_attachment(path);
        } catch (const std::exception &e) {
            skipped << QFileInfo(path).fileName() + " (" + error_text(e) + ")";
        }
    }
    _render_files();
    if (!skipped.isEmpty()) m_sv.toast_msg(QStringLiteral("첨부하지 못했습니다: ") + skipped.join(", "));
}

void SecretaryPanel::_ai_drop(const QStringList &paths, const std::optional<QVariantMap> &payload)
{
    m_sv._set_tab("ai");
    if (!paths.isEmpty()) add_files(paths);
    else if (payload) m_input->setText((m_input->text().trimmed() + " " + payload->value("text").toString()).trimmed());
    m_input->setFocus();
}

// ---------------------------------------------------------------- sending

void SecretaryPanel::send(const std::optional<QString> &given, const QString &local)
{
    QString text = (given ? *given : m_input->text()).trimmed();
    if ((text.isEmpty() && m_files.isEmpty()) || m_busy) return;
    if (text.isEmpty()) text = FILES_ONLY_TEXT;
    QStringList names;
    for (const QVariantMap &a : std::as_const(m_files)) names << a.value("name").toString();
    m_sv.model().msgs << QVariantMap{{"role", "user"}, {"text", text}, {"files", names}, {"ops", QVariantList()}};
    m_input->clear();
    const QList<QVariantMap> files = std::exchange(m_files, {});
    m_busy = true;
    _render_ai();

    if (!local.isEmpty() && files.isEmpty()) {
        QTimer::singleShot(PLANNER_DELAY_MS, this, [this, local] {
            QVariantMap plan;
            try {
                plan = planner_plan(m_sv.full_model(), local);
            } catch (const std::exception &e) {
                plan = {{"reply", FAILED_REPLY + error_text(e)}, {"ops", QVariantList()}};
            }
            _ai_done(plan);
        });
        return;
    }
    _ask_model(text, files);
}

void SecretaryPanel::_ask_model(const QString &text, const QList<QVariantMap> &files)
{
    ojson events;
    try {
        events = event_contexts(m_sv.full_model()._all_events());
    } catch (const std::exception &e) {
        _ai_done({{"reply", FAILED_REPLY + error_text(e)}, {"ops", QVariantList()}});
        return;
    }
    const QStringList todos = todo_lines(m_sv.model().todos);
    ojson quests = ojson::array();
    Entries stored_quests;
    try {
        stored_quests = m_sv.db().wm_list("wm_quests");
        quests = quest_contexts(stored_quests);
    } catch (const std::exception &) {
        // the request still goes out, without the quests it could not read
    }
    const QDateTime now = clock_::now();
    const QString today = iso(now.date());
    const QString weekday = weekday_name(now.date());
    const QString time = fmt(now.time().hour() + now.time().minute() / 60.0);
    QVariantList attachments;
    for (const QVariantMap &a : files) attachments << a;
    const QString key = m_sv.settings().anthropic_key();
    const QString model = m_sv.settings().get_str(settings_key::model);
    const QString effort = m_sv.settings().get_str(settings_key::effort);

    auto *w = new Worker([=](Worker &self) -> QVariant {
        ClaudeClient client(key, model, effort);
        client.set_cancel_flag(&self.cancel_flag());
        return QVariant::fromValue(
            client.schedule_plan(events, todos, today, weekday, time, text, attachments, quests));
    });
    connect(w, &Worker::done, this, [this, w](const QVariant &v) {
        if (m_worker != w) return;
        Entries stored;
        try {
            stored = m_sv.db().wm_list("wm_quests");
        } catch (const std::exception &) {
            // without the stored quests none can be found repeated
        }
        QVariantMap plan;
        try {
            plan = plan_of(v.value<ai_ops::SchedulePlan>(), m_sv.all_events(), stored);
        } catch (const std::exception &e) {
            plan = {{"reply", FAILED_REPLY + error_text(e)}, {"ops", QVariantList()}};
        }
        _ai_done(plan);
    });
    connect(w, &Worker::failed, this, [this, w](const QString &msg) {
        if (m_worker != w) return;
        _ai_done({{"reply", FAILED_REPLY + msg}, {"ops", QVariantList()}});
    });
    m_worker = w;
    w->start();
}

void SecretaryPanel::_ai_done(const QVariantMap &plan)
{
    QVariantList proposals;
    QStringList immediate;
    for (const QVariant &cv : plan.value("ops").toList()) {
        QVariantMap op = cv.toMap();
        op.insert("oid", make_oid(clock_::now().time(), ++m_counter));
        op.insert("status", "pending");
        bool waits = op.value("type").toString() == u"delete";
        if (op.value("id").isValid()) {
            if (const auto snap = m_sv._real(op.value("id"))) {
                op.insert("snap", *snap);
                // A change to a repeating event waits for the user's scope, at the
                // occurrence it concerns.
                if (_recurring(*snap)) {
                    const QDate occ =
                        series_occurrence(*snap, op.value("ev").toMap(), clock_::today(), m_sv.model().hol);
                    if (occ.isValid()) op.insert("occ", iso(occ));
                    waits = true;
                }
            }
        }
        if (!waits) immediate << op.value("oid").toString();
        proposals << op;
    }
    m_sv.model().msgs << QVariantMap{{"role", "ai"}, {"text", plan.value("reply")}, {"ops", proposals}};
    m_busy = false;
    m_sv.refresh();
    // Deletions and changes to repeating events always wait for the user.
    if (m_aiMode == u"auto" && !immediate.isEmpty()) apply_ops(immediate);
}

// ---------------------------------------------------------------- applying

void SecretaryPanel::_update_ops(const std::function<void(QVariantMap &op)> &change)
{
    for (QVariant &mv : m_sv.model().msgs) {
        QVariantMap msg = mv.toMap();
        QVariantList ops = msg.value("ops").toList();
        if (ops.isEmpty()) continue;
        for (QVariant &ov : ops) {
            QVariantMap op = ov.toMap();
            change(op);
            ov = op;
        }
        msg.insert("ops", ops);
        mv = msg;
    }
}

void SecretaryPanel::apply_ops(const QStringList &oids)
{
    // A change to a repeating event asks which occurrences it concerns, as the
    // event dialog does; all questions come before anything is written.
    QPointer<SecretaryPanel> self(this);
    QHash<QString, std::pair<QString, QDate>> scopes;  // oid → scope and occurrence
    bool declined = false;
    for (const QVariantMap &op : m_sv.model()._all_ops()) {
        const QString oid = op.value("oid").toString();
        const QString type = op.value("type").toString();
        if (!oids.contains(oid) || op.value("status").toString() != u"pending"
            || (type != u"update" && type != u"delete"))
            continue;
        QVariantMap cur;
        try {
            cur = m_sv.db().ev_get(op.value("id").toLongLong());
        } catch (const std::exception &) {
            continue;  // the apply below reports the failing store
        }
        if (cur.isEmpty() || !_recurring(cur)) continue;
        QDate occ = pk(op.value("occ").toString());
        if (!occ.isValid()) occ = series_occurrence(cur, op.value("ev").toMap(), clock_::today(), m_sv.model().hol);
        const auto asked =
            m_sv._ask_scope(cur, occ, type == u"delete" ? QStringLiteral("삭제") : QStringLiteral("변경"));
        if (!self) return;
        if (asked) scopes.insert(oid, {*asked, occ});
        else declined = true;
    }

    ScheduleView::Snapshot snap;
    if (!run_or_tell(&m_sv, QStringLiteral("일정"), ScheduleView::UNREAD_SNAPSHOT, [&] { snap = m_sv._snapshot(); }))
        return;
    int count = 0;
    QString error;
    const CutPath cut = [this](const QVariantMap &series, const QDate &occ, const QString &scope,
                               const std::optional<QVariantMap> &replacement) {
        m_sv._cut_series(series, occ, scope, replacement);
    };
    _update_ops([&](QVariantMap &op) {
        const QString oid = op.value("oid").toString();
        if (!error.isEmpty() || !oids.contains(oid) || op.value("status").toString() != u"pending") return;
        try {
            if (const auto asked = scopes.find(oid); asked != scopes.end()) {
                op.insert("occ", iso(asked->second));  // the occurrence the question named
                const SeriesScope scope{asked->first, cut};
                count += apply_op(m_sv.db(), op, &scope) ? 1 : 0;
            } else {
                count += apply_op(m_sv.db(), op) ? 1 : 0;
            }
        } catch (const std::exception &e) {
            error = error_text(e);
        }
    });
    m_sv.hover_op.clear();
    bool quest = false;
    for (const QVariantMap &op : m_sv.model()._all_ops())
        quest = quest
                || (oids.contains(op.value("oid").toString()) && op.value("type").toString() == u"quest"
                    && op.value("status").toString() == u"applied");
    m_sv.reload();
    if (quest && m_sv.on_quests_changed) m_sv.on_quests_changed();
    if (!error.isEmpty())
        m_sv.toast_msg(QStringLiteral("AI 제안을 적용하지 못했습니다: ") + error,
                       count ? std::optional(snap) : std::nullopt);
    else if (count) m_sv.toast_msg(QStringLiteral("AI 제안 %1건을 적용했습니다.").arg(count), snap);
    else if (!declined) m_sv.toast_msg(QStringLiteral("적용할 수 있는 제안이 없습니다."));
    // a declined scope question writes nothing and says nothing, as in the event dialog
}

void SecretaryPanel::reject_ops(const QStringList &oids)
{
    _update_ops([&](QVariantMap &op) {
        if (oids.contains(op.value("oid").toString()) && op.value("status").toString() == u"pending")
            op.insert("status", "rejected");
    });
    m_sv.hover_op.clear();
    m_sv.refresh();
}

// ---------------------------------------------------------------- closing

Worker *SecretaryPanel::worker() const { return m_worker; }

bool SecretaryPanel::maybe_close()
{
    if (!m_worker || !m_worker->isRunning()) return true;
    if (prompts().ask(&m_sv, QMessageBox::Question, QStringLiteral("AI 비서"),
                      QStringLiteral("AI 비서가 응답을 기다리는 중입니다. 그래도 닫을까요?"),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    m_worker->cancel();
    m_worker.clear();
    m_busy = false;
    _render_ai();
    return true;
}
