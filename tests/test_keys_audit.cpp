// The keyboard audit: every dialog walked by Tab alone (every control and the buttons
// reached, nothing typed into a field on the way), the mark of each focused control
// against its unfocused look at 3 : 1 in both themes, and list and cell text against
// its own fill. Then one small case per keyboard or colour mend: the records list's
// Tab, Esc with a menu open, the fixed colours that take a readable shade, the date
// pop-ups. With QUENLAY_SHOTS=folder the focused controls are saved as pictures.
#include <QtTest>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "base/ai/operations.h"
#include "base/ai/world_fill.h"
#include "base/core/defaults.h"
#include "ui/records/ai_panel.h"
#include "ui/ai/quest_ai.h"
#include "ui/records/world_fill_dialog.h"
#include "ui/common/enter_key.h"
#include "ui/common/korean_calendar.h"
#include "ui/common/prompts.h"
#include "ui/dashboard/dashboard.h"
#include "ui/documents/image_tab.h"
#include "ui/records/form_view.h"
#include "ui/main_window/main_window.h"
#include "ui/schedule/toast.h"
#include "ui/common/typing.h"
#include "ui/records/template_dialog.h"
#include "ui/records/records_widgets.h"
#include "ui/schedule/event_dialog.h"
#include "ui/schedule/schedule_view.h"
#include "ui/schedule/todo_panel.h"
#include "ui/world/cash_bar.h"
#include "ui/world/game_window.h"
#include "ui/world/item_dialog.h"
#include "ui/world/item_window.h"
#include "ui/world/quest_window.h"
#include "ui/world/skill_window.h"
#include "ui/world/tx_dialog.h"
#include "window_testutil.h"

namespace {

// One long title without a line break. It fills record titles, people and the AI proposals, so the
// lists, previews and dialogs under audit are laid out with wide content and not just with short
// sample words.
const QString LONG_KO = QStringLiteral("주식회사 한빛소프트웨어개발연구소 모바일 앱 리뉴얼 프로젝트 2차 견적");

// A failing QVERIFY returns from the function it stands in. Inside a helper such as this one the
// test is marked as failed, but by default the caller goes on with its next line.
void settle() { QVERIFY(drain_posted()); }

// The control a focused widget belongs to: the inner editor of a spin box, date field
// or editable drop-down list is that control.
QWidget *owner(QWidget *w)
{
    // The search starts at `w` itself, so a spin box or drop-down list that holds the focus
    // directly is its own owner. The type test comes before the window test, and the climb ends at
    // the window, so a control in a dialog is not taken for part of something outside that dialog.
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (qobject_cast<QAbstractSpinBox *>(p) || qobject_cast<QComboBox *>(p)) return p;
        if (p->isWindow()) break;
    }
    // No spin box or drop-down list on the way up: the widget stands for itself.
    return w;
}

// Builds a label for messages and pictures: class, object name, then caption or text, then size.
// Class and object name come first without a blank between them, because the audits cut the label
// at its first blank to name a picture. A button labelled `QPushButton#NavBtn "x" 80×30` gives
// `QPushButton#NavBtn`, so two buttons with that class and object name share a picture name.
QString name_of(const QWidget *w)
{
    QString n = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) n += QLatin1Char('#') + w->objectName();
    // A field is better known by its placeholder than by what is typed in it, so the text is used
    // just when there is no placeholder. Field and drop-down texts are cut to 20 characters to
    // keep the fault lines short.
    if (auto *b = qobject_cast<const QAbstractButton *>(w)) n += QStringLiteral(" \"") + b->text() + QLatin1Char('"');
    else if (auto *e = qobject_cast<const QLineEdit *>(w))
        n += QStringLiteral(" [") + (e->placeholderText().isEmpty() ? e->text() : e->placeholderText()).left(20)
             + QLatin1Char(']');
    else if (auto *c = qobject_cast<const QComboBox *>(w))
        n += QStringLiteral(" [") + c->currentText().left(20) + QLatin1Char(']');
    return n + QStringLiteral(" %1×%2").arg(w->width()).arg(w->height());
}

// The buttons of one exclusive choice (radio buttons, segmented buttons) that `w` is one
// of; none for a button on its own. They are one stop: Tab enters the choice (at the
// chosen one) and the arrows move between them.
QList<QAbstractButton *> choice_of(QWidget *w)
{
    auto *b = qobject_cast<QAbstractButton *>(w);
    // A button that cannot be checked has no chosen state, so it is an ordinary stop.
    if (!b || !b->isCheckable()) return {};
    QList<QAbstractButton *> peers;
    // An exclusive button group decides the peers wherever its buttons stand in the layout.
    // Without one, auto-exclusive buttons are peers when they share the same direct parent, which
    // is how Qt itself ties them together.
    if (b->group() && b->group()->exclusive()) peers = b->group()->buttons();
    else if (b->autoExclusive() && b->parentWidget())
        for (QAbstractButton *o : b->parentWidget()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly))
            if (o->autoExclusive() && o->isCheckable()) peers << o;
    // Tab cannot land on hidden or disabled buttons, so they must not be picked as the entry of
    // the choice. isVisible() needs the window to be shown already, which is why the audits
    // activate it before asking.
    peers.removeIf([](QAbstractButton *o) { return !o->isVisible() || !o->isEnabled(); });
    // With one button left there is nothing to move between, so it counts as a button on its own
    // and must be reached by itself.
    return peers.size() < 2 ? QList<QAbstractButton *>{} : peers;
}

// True for the buttons of a choice that Tab is not expected to stop at. With three buttons and the
// second one checked, the first and third give true and the second false. With none checked, the
// first is the entry and the other two give true.
bool other_of_a_choice(QWidget *w)
{
    const QList<QAbstractButton *> peers = choice_of(w);
    if (peers.isEmpty()) return false;
    const auto chosen = std::find_if(peers.begin(), peers.end(), [](QAbstractButton *o) { return o->isChecked(); });
    // Compares the entry of the choice, the checked button or else the first peer, with `w`.
    return (chosen != peers.end() ? *chosen : peers.first()) != w;
}

// A choice counts as reached when one of its buttons was, even if Tab came in at another peer than
// the one tab_stops() listed. For a button on its own the peers are empty, and just the direct
// match counts.
bool reached_by_tab(QWidget *w, const QList<QWidget *> &reached)
{
    if (reached.contains(w)) return true;
    const QList<QAbstractButton *> peers = choice_of(w);
    return std::any_of(peers.begin(), peers.end(), [&](QAbstractButton *b) { return reached.contains(b); });
}

// What Tab should reach: every shown, enabled control that takes focus by Tab.
QList<QWidget *> tab_stops(QWidget *top)
{
    QList<QWidget *> out;
    // findChildren() follows the object tree, not the Tab order. The result is therefore a set to
    // check against; the order of a walk comes from tab_walk().
    for (QWidget *w : top->findChildren<QWidget *>()) {
        // isVisibleTo() asks whether the widget shows when `top` does, so a page hidden inside
        // `top` drops out. The policy is tested as a bit because StrongFocus and WheelFocus
        // contain TabFocus. A widget with a focus proxy hands its focus on, so the proxy is the
        // stop.
        if (!w->isVisibleTo(top) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
        // The search also goes into child windows, such as a dialog owned by the main window, and
        // those have their own Tab order. Names beginning with "qt_" belong to widgets that Qt
        // builds inside its own controls.
        if (w->window() != top->window() || w->objectName().startsWith(QLatin1String("qt_")) || other_of_a_choice(w))
            continue;
        QWidget *o = owner(w);
        // Several focusable parts can lead to the same owner; it is listed once.
        if (!out.contains(o)) out << o;
    }
    return out;
}

// The texts of every field, to see that walking through typed nothing.
QStringList field_texts(QWidget *top)
{
    // Hidden fields and the inner line edits of spin boxes and date fields are found too, so a
    // value that was stepped by accident shows up as well. The texts carry no names: two results
    // can be compared as long as the dialog keeps the same fields between the calls.
    QStringList out;
    for (QLineEdit *e : top->findChildren<QLineEdit *>()) out << e->text();
    for (QPlainTextEdit *e : top->findChildren<QPlainTextEdit *>()) out << e->toPlainText();
    for (QTextEdit *e : top->findChildren<QTextEdit *>()) out << e->toPlainText();
    return out;
}

// Key tests read QApplication::focusWidget(), which needs an active window of this application.
// The wait is therefore part of the job: without it the first key could be sent while nothing has
// the focus.
void activate(QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    settle();
}

// Presses Tab from the dialog's first focus on and gives back the controls it reached,
// in order, until it comes round again.
QList<QWidget *> tab_walk(QWidget *top, int limit)
{
    // Holds owners, while `first` and `prev` below hold the raw focus widgets. Coming round is
    // judged by the widget that really had the focus.
    QList<QWidget *> reached;
    // A dialog that set its own first focus keeps it, so the walk starts where a user would.
    // Otherwise it starts at the widget that follows the window in the focus chain.
    if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != top)
        top->nextInFocusChain()->setFocus(Qt::TabFocusReason);
    QWidget *first = nullptr, *prev = nullptr;
    // The limit ends a walk that is caught between some controls and does not come back to its
    // first one. The controls missed that way are then absent from the result.
    for (int i = 0; i < limit; ++i) {
        QWidget *f = QApplication::focusWidget();
        // The focus went nowhere or to another window, so the walk is over.
        if (!f || f->window() != top) break;
        // Round again; a list that Tab walks inside keeps the focus meanwhile.
        if (first && f == first && prev != first) break;
        QWidget *o = owner(f);
        if (!reached.contains(o)) reached << o;
        if (!first) first = f;
        // `prev` tells staying from returning. If the first stop is a list that uses Tab inside,
        // focus equals `first` but so does `prev`, and the walk goes on. Once a button had the
        // focus in between, `prev` is that button and the next arrival at `first` ends the walk.
        prev = f;
        // A real key press, not a call to the focus chain: a text field that takes Tab as a
        // character then shows it in field_texts().
        QTest::keyClick(f, Qt::Key_Tab);
    }
    return reached;
}

// The part of a control that shows its focus: a check box or radio button its box and
// words, a list or tree its current row, a tab bar its current tab, else all of it.
QRect mark_area(QWidget *w, QWidget *top)
{
    // `r` is in the widget's own coordinates until the last line moves it to those of `top`. A
    // check box can be stretched by its layout far beyond its words, hence the cut to its size
    // hint; the empty rest would ask for a ring that is not drawn.
    QRect r(QPoint(0, 0), w->size());
    if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w))
        r.setWidth(std::min(w->width(), w->sizeHint().width()));
    else if (auto *v = qobject_cast<QAbstractItemView *>(w); v && v->currentIndex().isValid()) {
        // visualRect() is in viewport coordinates, which headers and frames shift against the
        // view, so the corner is mapped from the viewport. The part of the row that is scrolled
        // away is cut off.
        const QRect item = v->visualRect(v->currentIndex()).intersected(v->viewport()->rect());
        // With the current row scrolled fully out of sight the cut is empty, and the whole view is
        // judged instead.
        if (!item.isEmpty()) return QRect(v->viewport()->mapTo(top, item.topLeft()), item.size());
    } else if (auto *tb = qobject_cast<QTabBar *>(w); tb && tb->currentIndex() >= 0)
        r = tb->tabRect(tb->currentIndex());
    return QRect(w->mapTo(top, r.topLeft()), r.size());
}

// The outcome of one focus_mark() call. The audits skip a control whose `shown` is false and
// report one whose `strong` is below `needed`. When `shown` is false the counts stay 0 and the
// picture stays null.
struct Mark {
    bool shown = true;  // false: scrolled partly out of its view, judged nowhere
    int strong = 0;     // pixels that changed by 3 : 1 or more
    // Worked from the marked area: an 80 × 30 button needs 0.75 × 2 × (80 + 30) = 165 pixels.
    // Width counts up to 400 and height up to 200, so a large editor needs at most 0.75 × 2 × 600
    // = 900.
    int needed = 0;     // a one-pixel ring round most of the area
    QImage after;       // the focused control, for looking at
};

// The control drawn without and with the focus: the pixels of its area (and 2 px round
// it) whose colour changes by 3 : 1 or more make its focus mark.
Mark focus_mark(QWidget *top, QWidget *w)
{
    Mark m;
    // Goes from the innermost scroll area outwards, so a control inside nested areas is brought
    // into view in each of them.
    for (QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p)) area->ensureWidgetVisible(w, 0, 0);
    settle();
    // Checked after the scrolling has settled. A control that is still cut off cannot show its
    // whole ring, and counting its pixels would blame the control for its place.
    if (w->visibleRegion().boundingRect() != w->rect()) {
        m.shown = false;
        return m;
    }
    // The first picture must hold no focus mark. If a neighbour kept the focus, its ring could lie
    // within the 2 px margin and be counted when it vanishes.
    if (QWidget *f = QApplication::focusWidget()) f->clearFocus();
    settle();
    // The whole of `top` is drawn, not just `w`, so that a mark painted by a parent around the
    // control is seen. Both pictures get the same format without alpha and can be compared pixel
    // by pixel.
    const QImage a = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Qt passes the reason on to the widget, and styles can treat keyboard focus unlike a click.
    // The audit is about the look after Tab.
    w->setFocus(Qt::TabFocusReason);
    settle();
    const QImage b = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = mark_area(w, top);
    // Widened by 2 px for a ring outside the control, then cut to the picture so that no pixel
    // beyond its edge is read. Each pixel is compared with itself before and after the focus; the
    // contrast to its neighbours plays no part.
    const QRect r = area.adjusted(-2, -2, 2, 2).intersected(a.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (theme::contrast(a.pixelColor(x, y), b.pixelColor(x, y)) >= 3.0) ++m.strong;
    // Three quarters of a one-pixel ring: the soft pixels of an 8 px rounded corner
    // change by less than the ring itself.
    m.needed = int(0.75 * 2 * (std::min(area.width(), 400) + std::min(area.height(), 200)));
    m.after = b.copy(r);
    return m;
}

// A model's colour role holds a colour or a brush.
QColor colour_of(const QVariant &v)
{
    // Whatever is not a QColor is read as a brush. An invalid value would come out as the black of
    // a default brush, so callers test isValid() first.
    return v.typeId() == QMetaType::QColor ? v.value<QColor>() : v.value<QBrush>().color();
}

// Text of a list, tree or table row against the fill it is drawn on: its own
// background where the model gives one, else the view's rows.
QStringList list_text_faults(QAbstractItemView *v, const QString &where)
{
    QStringList out;
    QAbstractItemModel *m = v->model();
    // A view can have no model, and then there is no text to judge.
    if (!m) return out;
    const QPalette pal = v->palette();
    // A std::function, because the lambda calls itself for child rows.
    std::function<void(const QModelIndex &, int)> rows = [&](const QModelIndex &parent, int depth) {
        // At most 80 rows under each parent are read, so a long list does not slow the audit down.
        for (int r = 0; r < std::min(m->rowCount(parent), 80); ++r)
            for (int c = 0; c < m->columnCount(parent); ++c) {
                const QModelIndex idx = m->index(r, c, parent);
                const QVariant fgv = idx.data(Qt::ForegroundRole), bgv = idx.data(Qt::BackgroundRole);
                // Where the model states neither colour, the view draws with its own palette or
                // style sheet. This check is about the colours a model gives.
                if (!fgv.isValid() && !bgv.isValid()) continue;
                if (idx.data().toString().trimmed().isEmpty()) continue;
                // A stated background without a stated text colour is judged against the palette's
                // normal text.
                const QColor fg = fgv.isValid() ? colour_of(fgv) : pal.color(QPalette::Text);
                QList<QColor> fills;
                // A stated background is the one fill. Without it the row may be a plain or an
                // alternate one, so the text must read on both, and one cell can then give two
                // faults.
                if (bgv.isValid()) fills << colour_of(bgv);
                else fills << pal.color(QPalette::Base) << pal.color(QPalette::AlternateBase);
                for (const QColor &bg : std::as_const(fills))
                    if (const double k = theme::contrast(fg, bg); k < 3.0)
                        out << QStringLiteral("%1: \"%2\" %3 on %4 = %5 : 1")
                                   .arg(where, idx.data().toString().left(24), fg.name(), bg.name())
                                   .arg(k, 0, 'f', 2);
                // Models hang their children on the first column by custom, so the other columns
                // are not asked. Top rows have depth 0 and calls go down while depth is below 2,
                // which makes three levels in all.
                if (c == 0 && depth < 2) rows(idx, depth + 1);
            }
    };
    rows(QModelIndex(), 0);
    return out;
}

// Every fault on its own line, then one failure naming the first.
void expect_none(const QStringList &faults)
{
    // Written to the log before the verdict, because the failure message has room for one fault.
    for (const QString &f : faults) qWarning("%s", qPrintable(f));
    // value(0) gives an empty text for an empty list, where first() would assert.
    QVERIFY2(faults.isEmpty(),
             qPrintable(QStringLiteral("%1 faults; the first: %2").arg(faults.size()).arg(faults.value(0))));
}

}  // namespace

// One database and one main window, made in initTestCase(), serve all the tests here, and Qt runs
// the slots in the order they are declared. What a test opens, adds or switches stays for the next
// one. That is why the tests hide panels, go back to the dashboard, delete their own rows and put
// the prompt handler back. Before each data row init() restores the light theme and the active
// window.
class TestKeysAudit : public WindowTest {
    Q_OBJECT

    qint64 m_record = 0, m_item = 0, m_skill = 0, m_agent = 0, m_quest = 0, m_tx = 0;
    // The theme named in fault lines and picture names; setting it does not change the look of the
    // window.
    QString m_theme;
    // What the next dialog run through the prompts meets: its name and the checks.
    QString m_dialogName;
    // Names that audit_dialog() has met in the current round. dialog() looks here to tell a dialog
    // that was audited from one that did not open.
    QStringList m_dialogsSeen;
    // Faults are gathered across dialogs and judged at the end, so one run shows every weak spot
    // and not just the first.
    QStringList m_faults;

    // Order matters: records need the ids of their categories, and the quest needs the id of the
    // skill saved before it. The ids kept in the members are what the tests later open and edit.
    void seed()
    {
        Database &db = *m_db;
        // Category colours that fall below 3 : 1 on a white or a dark row.
        const QStringList colors{"#EAB308", "#4A5568", "#14B8A6", "#22C55E", "#64748B", "#2F6FED"};
        QList<qint64> templates;
        for (int i = 0; i < colors.size(); ++i)
            templates << db.save_template({{"name", QStringLiteral("분류 %1").arg(i)},
                                           {"color", colors[i]},
                                           {"extra_fields", QVariantList{QStringLiteral("계약 기간")}}});
        // Ten records share six categories by remainder, so record 6 falls into category 0 again.
        // Statuses and priorities turn the same way through their own lists.
        for (int i = 0; i < 10; ++i) {
            const qint64 id = db.save_record({{"template_id", templates[i % templates.size()]},
                                              {"title", QStringLiteral("기록 %1 ").arg(i) + LONG_KO},
                                              {"status", defaults::STATUSES.value(i % defaults::STATUSES.size())},
                                              {"priority", defaults::PRIORITIES.value(i % defaults::PRIORITIES.size())},
                                              {"who", LONG_KO},
                                              {"what", QStringLiteral("디자인 시안")}});
            // Keeps the id of the first record; 0 means none has been saved yet.
            if (!m_record) m_record = id;
        }
        m_item = db.wm_save("wm_items", {{"kind", "what"},
                                         {"name", QStringLiteral("노트북")},
                                         {"icon", "💻"},
                                         {"description", QStringLiteral("작업용")}});
        m_skill = db.wm_save("wm_skills", {{"group_name", QStringLiteral("디자인")},
                                           {"name", QStringLiteral("SWOT 분석")},
                                           {"icon", "🎨"},
                                           {"level", 3},
                                           {"description", QStringLiteral("설명")}});
        m_agent = db.wm_save(
            "wm_skills", {{"group_name", QStringLiteral("에이전트")},
                          {"name", QStringLiteral("검토 에이전트")},
                          {"icon", "🤖"},
                          {"kind", "agent"},
                          {"agent_json",
                           R"({"name": "reviewer", "description": "검토", "tools": ["Read"], "prompt": "검토하라"})"}});
        // Three objectives with progress 0, 1 and 2 of 3. objectiveStepKeepsTheFocus() counts on
        // three rows and steps the first one.
        QVariantList objectives;
        for (int i = 0; i < 3; ++i)
            objectives << QVariantMap{{"text", QStringLiteral("목표 %1").arg(i)}, {"cur", i}, {"goal", 3}};
        m_quest = db.wm_save("wm_quests", {{"group_name", QStringLiteral("웹사이트")},
                                           {"name", QStringLiteral("시안 납품")},
                                           {"status", "진행중"},
                                           {"purpose", QStringLiteral("납품")},
                                           {"description", QStringLiteral("설명")},
                                           {"objectives", objectives},
                                           {"skill_ids", QVariantList{m_skill}},
                                           {"fee", 350000}});
        // Taken from clock_, the same source the event dialog gets its day from, so that the
        // seeded event and the new one meet on one date.
        const QDate today = clock_::now().date();
        m_tx = db.tx_save({{"date", today.toString("yyyy-MM-dd")},
                           {"kind", "지출"},
                           {"amount", 125000},
                           {"category", QStringLiteral("외주")},
                           {"memo", QStringLiteral("메모")}});
        // An event at nine, so that a new one at nine shows the conflict note.
        db.ev_save({{"date", today.toString("yyyy-MM-dd")},
                    {"start", 9.0},
                    {"end", 10.0},
                    {"all_day", false},
                    {"title", QStringLiteral("겹치는 회의")},
                    {"kind", "work"},
                    {"rep", "none"},
                    {"skip", ""},
                    {"until", ""}});
    }

    // Opens a panel by name and gives it back as its own class. The result is null when the name
    // belongs to another class, so callers check it with QVERIFY before use.
    template <class T> T *panel(const QString &name)
    {
        m_win->hub_wm()->open(name);
        QApplication::processEvents();
        return qobject_cast<T *>(m_win->hub_wm()->window(name));
    }

    // The checks on one dialog: the Tab walk, then the mark of every control it reached.
    void audit_dialog(QDialog &dlg)
    {
        const QString name = m_dialogName;
        // Noted before the checks, so a dialog that opened but has faults is not also reported as
        // missing.
        m_dialogsSeen << name;
        activate(&dlg);
        // Stops and texts are taken before the first key, since the walk could change both.
        const QList<QWidget *> stops = tab_stops(&dlg);
        const QStringList before = field_texts(&dlg);
        // The limit grows with the dialog: ten stops allow 60 + 4 × 10 = 100 key presses. That
        // leaves room for lists that use several presses.
        const QList<QWidget *> reached = tab_walk(&dlg, 60 + 4 * int(stops.size()));
        // The controls in the order they were walked, printed beside a missed one so that the
        // place where the order breaks can be found.
        QStringList walked;
        for (QWidget *w : reached) walked << name_of(w);
        for (QWidget *w : stops)
            if (!reached_by_tab(w, reached))
                m_faults << QStringLiteral("%1 %2: Tab never reaches %3 (walked: %4)")
                                .arg(name, m_theme, name_of(w), walked.join(", "));
        if (field_texts(&dlg) != before)
            m_faults << QStringLiteral("%1 %2: walking through by Tab changed a field's text").arg(name, m_theme);
        // A dialog with push buttons must let Tab reach at least one of them; a dialog without any
        // passes.
        const auto buttons = dlg.findChildren<QPushButton *>();
        if (std::none_of(buttons.begin(), buttons.end(), [&](QPushButton *b) { return reached.contains(b); })
            && !buttons.isEmpty())
            m_faults << QStringLiteral("%1 %2: Tab reaches none of the buttons").arg(name, m_theme);
        // Enter on a focused button presses that button, not another one.
        for (QWidget *w : reached)
            if (auto *b = qobject_cast<QPushButton *>(w);
                b && !b->autoDefault() && !b->isDefault() && !presses_on_enter(b))
                m_faults << QStringLiteral("%1 %2: Enter on the focused %3 does not press it")
                                .arg(name, m_theme, name_of(b));
        // Comes after the walk, because focus_mark() takes the focus away and sets it by itself,
        // which would upset the order being walked. The stops are judged, not the reached
        // controls, so a control that Tab misses still has its mark checked.
        for (QWidget *w : stops) {
            const Mark m = focus_mark(&dlg, w);
            if (!m.shown) continue;
            save_shot(m.after, QStringLiteral("focus_%1_%2_%3.png").arg(name, m_theme, name_of(w).section(' ', 0, 0)));
            if (m.strong < m.needed)
                m_faults << QStringLiteral("%1 %2: focus on %3 changes %4 px by 3 : 1, a ring needs %5")
                                .arg(name, m_theme, name_of(w))
                                .arg(m.strong)
                                .arg(m.needed);
        }
        // Lists on hidden pages are left out: they are not what the user sees in this state.
        for (QAbstractItemView *v : dlg.findChildren<QAbstractItemView *>())
            if (v->isVisibleTo(&dlg)) m_faults << list_text_faults(v, name + QLatin1Char(' ') + m_theme);
        // The handler showed the dialog itself, so it hides it too and makes the main window
        // active again. The next opener then starts from the same state.
        dlg.hide();
        QApplication::setActiveWindow(m_win.get());
    }

    // Every dialog run through the prompts while a name is set is audited, then cancelled.
    void audit_through_prompts()
    {
        // With no name set, a dialog is cancelled without being checked. Tests that put in their
        // own handler call audit_through_prompts() afterwards, both to bring the audit back and to
        // drop a lambda that refers to their local variables.
        m_prompts->on_exec = [this](QDialog &dlg) {
            if (!m_dialogName.isEmpty()) audit_dialog(dlg);
            return int(QDialog::Rejected);
        };
    }

    // Sets the name for the time of `open`, runs it and clears the name again. The dialog has to
    // come up before `open` returns. Several dialogs opened by one call are audited under the same
    // name.
    void dialog(const QString &name, const std::function<void()> &open)
    {
        m_dialogName = name;
        open();
        if (!m_dialogsSeen.contains(name)) m_faults << name + QStringLiteral(": no dialog was opened");
        m_dialogName.clear();
    }

    void all_dialogs()
    {
        // The names are the same in the light and the dark round. Without clearing, a dialog seen
        // in light would hide that it did not open in dark.
        m_dialogsSeen.clear();
        hide_panels();
        m_win->show_dashboard();
        auto *items = panel<ItemWindow>("item");
        auto *skills = panel<SkillWindow>("skill");
        auto *quests = panel<QuestWindow>("quest");
        // The panels own the functions that open the next dialogs, so a missing one ends the round
        // here, before a null pointer is used.
        QVERIFY(items && skills && quests);
        const QVariantMap item = m_db->wm_get("wm_items", m_item);
        const QVariantMap skill = m_db->wm_get("wm_skills", m_skill);
        const QVariantMap quest = m_db->wm_get("wm_quests", m_quest);
        dialog("item-dialog", [&] { items->edit_item(item); });
        dialog("cash-dialog", [&] { items->cash->edit(); });
        dialog("skill-dialog", [&] { skills->edit_skill(skill); });
        dialog("quest-dialog", [&] { quests->edit_quest(quest); });
        dialog("quest-ai-dialog", [&] { quests->add_with_ai(); });
        dialog("agent-dialog", [&] { m_win->wm_edit_agent(m_agent); });
        hide_panels();
        m_win->show_dashboard();
        auto *dash = m_win->findChild<Dashboard *>();
        QVERIFY(dash);
        dialog("tx-dialog", [&] { dash->edit_tx(m_tx); });
        m_win->show_schedule();
        auto *sched = m_win->findChild<ScheduleView *>();
        QVERIFY(sched);
        // Nine o'clock today is where seed() put an event, so this dialog is audited with its
        // conflict note showing.
        dialog("event-dialog", [&] { sched->open_new(clock_::now().date(), 9.0); });
        dialog("categories-dialog", [&] { m_win->manage_templates(); });
        dialog("settings-dialog", [&] { m_win->open_ai_settings(); });
        dialog("about", [&] { m_win->show_about(); });
        dialog("guide", [&] { m_win->show_onboarding(); });
        // The two AI previews need a current record: the form supplies the names of its extra
        // fields, and the AI panel is the parent of both dialogs.
        m_win->open_record(m_record);
        auto *ai = qobject_cast<AIPanel *>(rec()->ai_panel());
        QVERIFY(ai);
        // The proposal is filled by hand, so the preview can be audited without a request to an AI
        // service. The long text stands in every proposed field.
        ai_ops::FillProposal fill;
        for (const char *k : {"who", "what", "why"}) fill.fields[k] = LONG_KO;
        fill.title = LONG_KO;
        dialog("fill-preview", [&] {
            FillPreviewDialog dlg(m_db->record(m_record), fill, rec()->form()->extra_field_names(), ai);
            prompts().exec(dlg);
        });
        // The plan has both kinds of entry: an existing item, named "I" plus its id (id 1 gives
        // "I1"), and one new entity. It goes through clean_result() with the catalog entries
        // before the dialog is built from it.
        ai_ops::WorldFillPlan plan;
        plan.title = LONG_KO;
        plan.fields["what"] = {{QStringLiteral("I%1").arg(m_item)}, LONG_KO};
        plan.new_entities << ai_ops::NewEntity{"item", "who", "who", LONG_KO, LONG_KO, LONG_KO};
        dialog("world-fill", [&] {
            const world_fill::Catalog cat = world_fill::build_catalog(*m_db);
            world_fill::clean_result(plan, cat.entries);
            world_fill::WorldFillDialog dlg(plan, cat.entries, false, ai);
            prompts().exec(dlg);
        });
        dialog("image-resize", [&] {
            ResizeDialog dlg(1600, 1000, m_win.get());
            prompts().exec(dlg);
        });
        m_win->show_dashboard();
    }

private slots:
    // The seed comes before the window, so the window starts with these categories and records in
    // its database. The prompt handler stands before it as well, so a dialog run through the
    // prompts during start would be cancelled.
    void initTestCase()
    {
        open_audit_data();
        seed();
        audit_through_prompts();
        m_win = std::make_unique<MainWindow>(*m_db, m_db->path(), *m_settings, false);
        m_win->resize(1480, 900);
        activate(m_win.get());
    }
    void cleanupTestCase() { close_window(); }

    // Runs before every test and every data row, so a row that switched to dark does not leak into
    // the next one. Tests that need dark switch to it themselves.
    void init()
    {
        theme::apply(*qApp, "light");
        activate(m_win.get());
    }

    // ---- the audit

    void dialogs_data()
    {
        // The column name must match the QFETCH in each test that uses these rows; four other data
        // functions call this one.
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void dialogs()
    {
        QFETCH(QString, mode);
        m_theme = mode;
        m_win->set_theme(mode);
        // Cleared just before the round, since the same list is shared with other tests.
        m_faults.clear();
        all_dialogs();
        expect_none(m_faults);
    }

    // The main window's own controls, on the records page and in the three panels.
    void windowFocusMarks_data() { dialogs_data(); }
    void windowFocusMarks()
    {
        QFETCH(QString, mode);
        m_theme = mode;
        m_win->set_theme(mode);
        hide_panels();
        m_win->open_record(m_record);
        QStringList faults;
        // `root` chooses the controls, but the pictures are taken of the whole main window, so
        // that a panel is judged as it stands in it.
        auto audit = [&](const QString &screen, QWidget *root) {
            for (QWidget *w : tab_stops(root)) {
                // Positions are mapped into the main window, which works for controls that live in
                // it. A control in a window of its own is passed over.
                if (w->window() != m_win.get()) continue;
                const Mark m = focus_mark(m_win.get(), w);
                if (!m.shown) continue;
                save_shot(m.after,
                          QStringLiteral("focus_%1_%2_%3.png").arg(screen, mode, name_of(w).section(' ', 0, 0)));
                if (m.strong < m.needed)
                    faults << QStringLiteral("%1 %2: focus on %3 changes %4 px by 3 : 1, a ring needs %5")
                                  .arg(screen, mode, name_of(w))
                                  .arg(m.strong)
                                  .arg(m.needed);
            }
        };
        audit(QStringLiteral("records"), rec());
        for (const char *name : {"item", "skill", "quest"}) {
            // One panel at a time: an open neighbour could cover part of a control and so spoil
            // the pictures.
            hide_panels();
            m_win->hub_wm()->open(name);
            settle();
            audit(QString::fromLatin1(name), m_win->hub_wm()->window(name));
        }
        hide_panels();
        expect_none(faults);
    }

    // The records list's text in both themes: every status, priority and category colour.
    void recordsListTextReadsOnItsRows_data() { dialogs_data(); }
    void recordsListTextReadsOnItsRows()
    {
        QFETCH(QString, mode);
        m_win->set_theme(mode);
        // No category is chosen, so the list must hold at least the ten seeded records with their
        // mixed statuses, priorities and colours.
        m_win->show_category(std::nullopt);
        QTableView *table = rec()->records_table();
        QVERIFY(table->model()->rowCount() >= 10);
        save_shot(table->grab().toImage(), QStringLiteral("records-list_%1.png").arg(mode));
        const QStringList faults = list_text_faults(table, QStringLiteral("records ") + mode);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        // A colour that already reads keeps its stated value.
        const QColor blue("#2F6FED");
        // By the usual luminance formula this blue has about 4.5 : 1 on white, so there is nothing
        // to mend in the light theme. The check guards against a mend that changes every colour it
        // is given.
        if (mode == "light") QCOMPARE(theme::readable_in_list(blue), blue);
    }

    // ---- the mends, one small case each

    void readableShadeKeepsHueAndReachesThreeToOne_data()
    {
        // Pairs of text and fill on dark, white and light grey, plus one that reads already. The
        // last must come back unchanged; the others must gain contrast and keep their hue.
        QTest::addColumn<QString>("fg");
        QTest::addColumn<QString>("bg");
        QTest::newRow("dark 보통 on surface") << "#4A5568"
                                              << "#12151C";
        QTest::newRow("yellow on white") << "#EAB308"
                                         << "#FFFFFF";
        QTest::newRow("warning on light dialog") << "#D97706"
                                                 << "#F3F4F9";
        QTest::newRow("quest green under white") << "#34D399"
                                                 << "#FFFFFF";
        QTest::newRow("already fine") << "#0F1424"
                                      << "#FFFFFF";
    }
    void readableShadeKeepsHueAndReachesThreeToOne()
    {
        QFETCH(QString, fg);
        QFETCH(QString, bg);
        const QColor in(fg), back(bg);
        const QColor out = theme::readable(in, {back});
        QVERIFY2(theme::contrast(out, back) >= 3.0, qPrintable(out.name()));
        // An input that reads must come back exactly. Otherwise the hue may shift by 3 degrees,
        // which leaves room for rounding to whole colour values. The difference does not wrap at
        // 360, which suits these colours, with hues from about 32 to 218.
        if (theme::contrast(in, back) >= 3.0) QCOMPARE(out, in);
        else QVERIFY2(std::abs(out.hslHue() - in.hslHue()) <= 3, qPrintable(out.name() + " from " + fg));
    }

    void recordsListTabLeavesTheList()
    {
        m_win->show_category(std::nullopt);
        QTableView *table = rec()->records_table();
        // Row 2 has rows above and below it, so a Tab that walked the table's cells or rows would
        // show as a change.
        table->selectRow(2);
        settle();
        const qint64 current = rec()->records_model()->id_at(2);
        table->setFocus(Qt::TabFocusReason);
        settle();
        QTest::keyClick(table, Qt::Key_Tab);
        settle();
        QVERIFY2(QApplication::focusWidget() != table, "Tab stayed in the list");
        // Qt keeps the current index and the selection apart, so both are checked, and the record
        // id besides: leaving the list must not open or select another record.
        QCOMPARE(table->currentIndex().row(), 2);
        QCOMPARE(table->selectionModel()->selectedRows().value(0).row(), 2);
        QCOMPARE(rec()->records_model()->id_at(table->selectionModel()->selectedRows().value(0).row()), current);
        // The arrows still walk the rows.
        table->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(table, Qt::Key_Down);
        settle();
        QCOMPARE(table->selectionModel()->selectedRows().value(0).row(), 3);
    }

    void escClosesAnOpenMenuBeforeThePanels()
    {
        hide_panels();
        m_win->show_dashboard();
        auto *skills = panel<SkillWindow>("skill");
        auto *items = panel<ItemWindow>("item");
        QVERIFY(skills && items && skills->isVisible() && items->isVisible());
        auto *card = skills->findChild<SkillCard *>();
        QVERIFY(card);
        bool menuSeen = false, menuClosedByEsc = false;
        // The menu runs its own event loop, so the sendEvent() below does not return until it is
        // closed. The key must therefore come from a timer that fires inside that loop.
        QTimer::singleShot(50, [&] {
            QWidget *menu = QApplication::activePopupWidget();
            menuSeen = qobject_cast<QMenu *>(menu);
            if (!menu) return;
            QTest::keyClick(menu, Qt::Key_Escape);
            menuClosedByEsc = !QApplication::activePopupWidget();
            // If Esc did not close the menu, it is closed here. Otherwise the test would hang in
            // the menu's loop instead of failing.
            if (!menuClosedByEsc) static_cast<QMenu *>(menu)->close();
        });
        QContextMenuEvent ev(QContextMenuEvent::Keyboard, QPoint(10, 10), card->mapToGlobal(QPoint(10, 10)));
        // A context menu event with the keyboard as its reason, as the menu key sends it. The
        // flags set by the timer are read once this call is back.
        QApplication::sendEvent(card, &ev);
        QVERIFY(menuSeen);
        QVERIFY(menuClosedByEsc);
        QVERIFY2(skills->isVisible() && items->isVisible(), "Esc in the menu closed a panel behind it");
        // Without a menu, Esc closes the front-most panel as before.
        activate(m_win.get());
        m_win->setFocus();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_win.get(), Qt::Key_Escape);
        // At least one of the two must have closed. Which one lay in front is left open.
        QVERIFY(!skills->isVisible() || !items->isVisible());
        hide_panels();
    }

    void multiLineFieldsPassTabOn_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("item") << "item";
        QTest::newRow("skill") << "skill";
    }
    void multiLineFieldsPassTabOn()
    {
        QFETCH(QString, which);
        std::unique_ptr<QDialog> dlg;
        if (which == "item") dlg = std::make_unique<ItemDialog>(m_db->wm_get("wm_items", m_item));
        else dlg = std::make_unique<SkillDialog>(m_db->wm_get("wm_skills", m_skill), QStringList{});
        activate(dlg.get());
        auto *desc = dlg->findChild<QPlainTextEdit *>();
        QVERIFY(desc);
        // Kept to show that the key was neither typed into the field nor replaced selected text.
        const QString text = desc->toPlainText();
        desc->setFocus(Qt::TabFocusReason);
        QTest::keyClick(desc, Qt::Key_Tab);
        QCOMPARE(desc->toPlainText(), text);
        QVERIFY(QApplication::focusWidget() != desc);
        // The next stop after the description is the cancel button, in both dialogs.
        QCOMPARE(qobject_cast<QPushButton *>(QApplication::focusWidget())->text(), QStringLiteral("취소"));
        // The icon quick picks stand under the icon field and are reached there, before the buttons.
        if (which == "item") {
            // The walk starts at the first drop-down list, the icon field, because tab_walk()
            // keeps a focus that is already in the dialog.
            dlg->findChild<QComboBox *>()->setFocus(Qt::TabFocusReason);
            const QList<QWidget *> walk = tab_walk(dlg.get(), 40);
            // -1 means not met. Both must be found before their places in the walk are compared.
            int firstPick = -1, cancel = -1;
            for (int i = 0; i < walk.size(); ++i) {
                auto *b = qobject_cast<QPushButton *>(walk[i]);
                if (!b) continue;
                // The quick picks are told from other buttons by their size of 30 × 28 alone, so a
                // change of that size in the dialog has to be made here too. The first one met is
                // kept.
                if (b->text() == QStringLiteral("취소")) cancel = i;
                else if (firstPick < 0 && b->size() == QSize(30, 28)) firstPick = i;
            }
            QVERIFY(firstPick >= 0 && cancel >= 0);
            QVERIFY2(firstPick < cancel, qPrintable(QStringLiteral("pick %1, 취소 %2").arg(firstPick).arg(cancel)));
        }
    }

    // Outside the code and document editors, where Tab is text, a multi-line field of the
    // window passes Tab on: the record's cells and the AI request, the quest's description.
    void windowTextFieldsPassTabOn()
    {
        hide_panels();
        m_win->open_record(m_record);
        QPushButton *ai = rec()->ai_toggle();
        // click() toggles, so the AI panel is opened just when it is closed, and put back the same
        // way after the walk. Open, its request field is among the stops.
        const bool aiWasOn = ai->isChecked();
        if (!aiWasOn) ai->click();
        settle();
        QStringList typed;
        auto walk = [&](const QString &screen, QWidget *root) {
            for (QWidget *w : tab_stops(root)) {
                auto *plain = qobject_cast<QPlainTextEdit *>(w);
                auto *rich = qobject_cast<QTextEdit *>(w);
                // Passes over whatever is not an editable text field. Read-only text cannot take a
                // Tab as a character.
                if ((!plain || plain->isReadOnly()) && (!rich || rich->isReadOnly())) continue;
                const QString before = plain ? plain->toPlainText() : rich->toPlainText();
                w->setFocus(Qt::TabFocusReason);
                QTest::keyClick(w, Qt::Key_Tab);
                const QString after = plain ? plain->toPlainText() : rich->toPlainText();
                // Two ways to fail: the Tab was written into the text, or the field kept the focus
                // without writing it.
                if (after != before || QApplication::focusWidget() == w)
                    typed << screen + QLatin1Char(' ') + name_of(w);
            }
        };
        walk(QStringLiteral("records"), rec());
        if (!aiWasOn) ai->click();
        auto *quests = panel<QuestWindow>("quest");
        QVERIFY(quests);
        // The quest has to be shown first, since its description field is judged just while it is
        // visible.
        quests->_show(m_quest);
        settle();
        walk(QStringLiteral("quest"), quests);
        hide_panels();
        QVERIFY2(typed.isEmpty(), qPrintable(QStringLiteral("Tab typed into: ") + typed.join(", ")));
    }

    // The fixed colours on their own fills, in both themes.
    void fixedColoursReadInBothThemes_data() { dialogs_data(); }
    void fixedColoursReadInBothThemes()
    {
        QFETCH(QString, mode);
        theme::apply(*qApp, mode);
        // Never shown, so nothing would apply the style sheet by itself: ensurePolished() does
        // that, and after it the palettes hold the styled colours. Object names and the "kind"
        // property are set before, because style rules pick widgets by them.
        QDialog back;  // the dialog colour behind the conflict note
        auto *note = new QLabel(QStringLiteral("겹치는 일정"), &back);
        note->setObjectName("ConflictNote");
        auto *tag = new QLabel(QStringLiteral("퀘스트"), &back);
        tag->setObjectName("OpTag");
        tag->setProperty("kind", "quest");
        back.ensurePolished();
        note->ensurePolished();
        tag->ensurePolished();
        QVERIFY2(theme::contrast(note->palette().color(QPalette::WindowText), theme::c("bg")) >= 3.0,
                 qPrintable(note->palette().color(QPalette::WindowText).name()));
        // The tag's words stay white; its fill takes a green that white reads on.
        tag->resize(tag->sizeHint());
        const QImage img = tag->grab().toImage();
        // Two pixels in from the left at half height, which lies in the tag's padding beside the
        // words, so it gives the fill and not a letter.
        const QColor fill = img.pixelColor(2, img.height() / 2);
        QCOMPARE(tag->palette().color(QPalette::WindowText), QColor(Qt::white));
        QVERIFY2(theme::contrast(fill, Qt::white) >= 3.0, qPrintable(fill.name()));
        QVERIFY2(std::abs(fill.hslHue() - theme::c("hue_quest").hslHue()) <= 4, qPrintable(fill.name()));
        // The categories list: each name in its own colour, or a shade that reads.
        for (const QString &c : {QStringLiteral("#EAB308"), QStringLiteral("#4A5568"), QStringLiteral("#22C55E")}) {
            const QColor shown = theme::readable(QColor(c), {theme::c("surface"), theme::c("accent_soft")});
            QVERIFY2(theme::contrast(shown, theme::c("surface")) >= 3.0, qPrintable(c));
        }
    }

    void categoriesDialogNamesRead_data() { dialogs_data(); }
    void categoriesDialogNamesRead()
    {
        QFETCH(QString, mode);
        theme::apply(*qApp, mode);
        // Replaces the audit for this one dialog. The lambda refers to local variables, so the
        // usual handler must be back before the test returns.
        m_prompts->on_exec = [&](QDialog &dlg) {
            auto *list = dlg.findChild<QListWidget *>();
            if (!list) return int(QDialog::Rejected);
            // Shown so that the list is laid out and can be drawn; the handler then cancels the
            // dialog, and nothing is saved through it.
            dlg.show();
            settle();
            save_shot(list->grab().toImage(), QStringLiteral("categories-list_%1.png").arg(mode));
            for (int i = 0; i < list->count(); ++i) {
                const QColor fg = list->item(i)->foreground().color();
                const double k = theme::contrast(fg, theme::c("surface"));
                if (k < 3.0) qWarning("%s %s %.2f", qPrintable(list->item(i)->text()), qPrintable(fg.name()), k);
                // A name that reads adds an empty entry, and those are removed before the verdict.
                m_faults << (k < 3.0 ? list->item(i)->text() : QString());
            }
            return int(QDialog::Rejected);
        };
        // The handler adds to this list while manage_templates() runs, so it has to be empty
        // before that call.
        m_faults.clear();
        m_win->manage_templates();
        audit_through_prompts();
        m_faults.removeAll(QString());
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join(", ")));
    }

    void questDesignerFailureShowsAsAnError()
    {
        QuestAIDialog d(*m_db, *m_settings);
        activate(&d);
        // Taken before the failure. Without it the test could not tell a line that turned red from
        // one that was red all along.
        const QColor caption = d.status_label()->palette().color(QPalette::WindowText);
        // A path in the data folder for which no file was made, so attaching it must fail.
        d.add_files({m_data->file("nowhere.bin")});
        QVERIFY(d.status_label()->text().startsWith(QStringLiteral("첨부하지 못했습니다: ")));
        QCOMPARE(d.status_label()->palette().color(QPalette::WindowText), theme::c("danger"));
        QVERIFY(caption != theme::c("danger"));
    }

    // Where a question's text names its buttons, the buttons carry those names; other
    // questions keep Qt's own captions.
    void questionButtonsCarryTheirNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        // The words in square brackets in the text are the ones the buttons must carry, in the
        // order yes, no. The second row has none.
        QTest::newRow("delivery fee")
            << "'시안' 납품 대금 1,500,000 원을 실제로 받았나요?\n\n[예] 기록합니다.\n[아니요] 기록하지 않습니다."
            << QStringList{"예", "아니요"};
        QTest::newRow("plain question") << "삭제할까요?" << QStringList{};
    }
    void questionButtonsCarryTheirNames()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QtPrompts qt;
        QStringList seen;
        QTimer poll;
        poll.setInterval(10);
        // ask() blocks, so the box is looked for from a timer inside its loop, every 10 ms until
        // it is there. The captions are read before the click, since the box is gone afterwards.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) return;
            poll.stop();
            seen = {box->button(QMessageBox::Yes)->text(), box->button(QMessageBox::No)->text()};
            box->button(QMessageBox::No)->click();
        });
        poll.start();
        QCOMPARE(qt.ask(m_win.get(), QMessageBox::Question, "질문", text, QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::NoButton),
                 QMessageBox::No);
        if (words.isEmpty()) {
            QVERIFY(!seen.contains("예") && !seen.contains("아니요"));
            // Two captions prove that the poll met the box. An empty list would pass the line
            // above as well. Qt's own captions depend on the language, so their wording is not
            // fixed here.
            QCOMPARE(seen.size(), 2);
        } else QCOMPARE(seen, words);
    }

    // Tab reaches every page button of the sidebar, the categories too, and stops
    // nowhere without a focus mark (the scrolling lists are no stops of their own).
    void sidebarTabReachesEveryPage()
    {
        hide_panels();
        m_win->show_dashboard();
        activate(m_win.get());
        auto *side = m_win->findChild<QFrame *>("Sidebar");
        QVERIFY(side);
        QList<QPushButton *> pages;
        for (QPushButton *b : side->findChildren<QPushButton *>("NavBtn"))
            if (b->isVisibleTo(side)) pages << b;
        QVERIFY(pages.size() >= 4 + 6);  // 대시보드, 일정, 전체 기록, 상점 (작업 when shown) and the six categories
        // Starts at the first page button, so one press after another should meet the rest before
        // the focus leaves the sidebar.
        pages.first()->setFocus(Qt::TabFocusReason);
        QSet<QWidget *> reached;
        // Sixty presses are the upper bound; normally the loop ends when the focus steps out of
        // the sidebar.
        for (int i = 0; i < 60; ++i) {
            QWidget *f = QApplication::focusWidget();
            QVERIFY(f);
            if (!side->isAncestorOf(f)) break;
            // A scrolling list that takes Tab would be a stop without a visible mark.
            QVERIFY2(!qobject_cast<QAbstractScrollArea *>(f), qPrintable(name_of(f)));
            reached << f;
            QTest::keyClick(f, Qt::Key_Tab);
        }
        for (QPushButton *b : std::as_const(pages)) QVERIFY2(reached.contains(b), qPrintable(b->text()));
        QCOMPARE(m_win->pages()->currentIndex(), int(PAGE_DASH));  // Tab moves the focus, not the page
    }

    void datePopupsReadKoreanFromSunday()
    {
        TxDialog tx(*m_db, m_db->tx_get(m_tx));
        QDateEdit *date = tx.findChild<QDateEdit *>();
        QVERIFY(date && date->calendarPopup());
        QCalendarWidget *cal = date->calendarWidget();
        QCOMPARE(cal->firstDayOfWeek(), Qt::Sunday);
        QCOMPARE(cal->locale().language(), QLocale::Korean);
        // Qt counts weekdays from Monday as 1, so 7 is Sunday.
        QCOMPARE(cal->locale().dayName(7, QLocale::ShortFormat), QStringLiteral("일"));
        // Korean order in the title ("2026년 12월"), Saturday as a weekday, Sunday readable in red.
        auto *year = cal->findChild<QToolButton *>("qt_calendar_yearbutton");
        auto *month = cal->findChild<QToolButton *>("qt_calendar_monthbutton");
        QVERIFY(year && month);
        QVERIFY(year->text().endsWith(QStringLiteral("년")));
        QLayout *bar = year->parentWidget()->layout();
        QVERIFY(bar->indexOf(year) < bar->indexOf(month));
        // No brush means that Saturday has no colour of its own. Qt's calendar shows Saturday in
        // red like Sunday unless it is told otherwise.
        QCOMPARE(cal->weekdayTextFormat(Qt::Saturday).foreground().style(), Qt::NoBrush);
        // Day names are small text, so they are held to 4.5 : 1 and not to the 3 : 1 used for
        // marks and lists.
        const QColor sunday = cal->weekdayTextFormat(Qt::Sunday).foreground().color();
        QVERIFY(theme::contrast(sunday, cal->palette().color(QPalette::AlternateBase)) >= 4.5);
        QVERIFY(
            theme::contrast(cal->headerTextFormat().foreground().color(), cal->palette().color(QPalette::AlternateBase))
            >= 4.5);
        // The to-do list's "날짜 선택…" calendar.
        bool seen = false;
        m_prompts->on_exec = [&](QDialog &dlg) {
            if (auto *c = dlg.findChild<QCalendarWidget *>()) {
                seen = true;
                // On failure QCOMPARE leaves with a plain return, which does not fit a handler
                // that returns an int. The inner lambda returns nothing, so the macro can stand
                // there.
                [&] {
                    QCOMPARE(c->firstDayOfWeek(), Qt::Sunday);
                    QCOMPARE(c->locale().language(), QLocale::Korean);
                }();
            }
            return int(QDialog::Rejected);
        };
        // The menu belongs to the test and is not shown: triggering the action is enough to run
        // what it does.
        std::unique_ptr<QMenu> menu(schedule::due_menu(m_win.get(), [](const QString &) {}));
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("날짜 선택…")) a->trigger();
        audit_through_prompts();
        // The calendar checks run just when the dialog holds a calendar, so this makes sure that
        // they did run.
        QVERIFY(seen);
    }
    // Ctrl+S between two bursts of typing: the second goes on where the first ended, in
    // the same field, which keeps the focus, and the form keeps its scroll position.
    void ctrlSKeepsTheFieldAndItsCursor_data()
    {
        // `first` is what is typed before the save. The title row ending in a blank catches a save
        // that trims the field while the user is still writing.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("first");
        QTest::newRow("누가") << "who"
                              << "who";
        QTest::newRow("제목") << "title"
                              << "Title";
        QTest::newRow("제목 before a space") << "title"
                                             << "Title ";
        QTest::newRow("태그") << "tags"
                              << "tag";
        QTest::newRow("결정 사항") << "extra"
                                   << "who";
    }
    void ctrlSKeepsTheFieldAndItsCursor()
    {
        QFETCH(QString, field);
        QFETCH(QString, first);
        // Twelve filler fields push the thirteenth below the visible part of the form, so that the
        // scroll position has something to lose.
        QStringList extras;
        for (int i = 0; i < 12; ++i) extras << QStringLiteral("항목 %1").arg(i);
        extras << QStringLiteral("결정 사항");
        // The row's tag is part of the name, so each row gets its own category. The window has to
        // reload its categories before it can show the new one.
        const qint64 tid = m_db->save_template(
            {{"name", QStringLiteral("회의 ") + QTest::currentDataTag()}, {"extra_fields", extras}});
        m_win->_reload_templates();
        m_win->show_category(tid);
        rec()->new_record(tid, false);
        FormView *form = rec()->form();
        QWidget *edit = field == "who"     ? static_cast<QWidget *>(form->field_edit("who"))
                        : field == "title" ? static_cast<QWidget *>(form->title_edit())
                        : field == "tags"  ? static_cast<QWidget *>(form->tags_edit())
                                           : static_cast<QWidget *>(form->extra_edit(QStringLiteral("결정 사항")));
        QVERIFY(edit);
        // The record gets a title even when another field is under test; in the title rows the
        // typed text serves.
        if (field != "title") form->title_edit()->setText("T");
        form->ensureWidgetVisible(edit);
        // Focus as by a click. With Tab as the reason a line edit selects its whole text, and the
        // cursor would not be the user's own.
        edit->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, first);
        settle();
        // Read after the first typing, because typing may itself scroll the cursor into view.
        const int scroll = form->verticalScrollBar()->value();
        if (field == "extra") QVERIFY2(scroll > 0, "the field should lie below the fold");
        QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
        // The new record has no id until it is saved, so an id shows that Ctrl+S got through.
        QTRY_VERIFY(rec()->current_id().has_value());
        settle();
        QVERIFY(!form->dirty());
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(form->verticalScrollBar()->value(), scroll);
        // Typed without touching the cursor. After "Title" the stored text must be "Titlezz"; a
        // cursor sent back to the start would give "zzTitle", and a selected text would leave just
        // "zz".
        QTest::keyClicks(edit, "zz");
        QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(!form->dirty());
        const QVariantMap stored = m_db->record(*rec()->current_id());
        const QString value = field == "extra"
                                  ? extra_get(extra_from_variant(stored.value("extra")), QStringLiteral("결정 사항"))
                                  : stored.value(field).toString();
        QCOMPARE(value, first + "zz");
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(form->verticalScrollBar()->value(), scroll);

        // Leave the shared window as it was for the next rows.
        m_db->delete_record(*rec()->current_id());
        m_db->delete_template(tid);
        m_win->_reload_templates();
        // The record was deleted in the database, behind the form's back, so the page must let go
        // of it before it could save it again.
        rec()->forget_current();
        m_win->show_dashboard();
    }

    // ---- panels, tables and to-dos by keys

    // I, K and Q put the focus into their panel; Tab goes round the panel's own controls;
    // Esc closes it and gives the focus back.
    void panelKeysTakeAndGiveBackTheFocus_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::newRow("item") << "item" << int(Qt::Key_I);
        QTest::newRow("skill") << "skill" << int(Qt::Key_K);
        QTest::newRow("quest") << "quest" << int(Qt::Key_Q);
    }
    void panelKeysTakeAndGiveBackTheFocus()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        hide_panels();
        m_win->show_dashboard();
        // The button that has the focus before the key; each way of closing the panel must lead
        // back to it.
        QPushButton *start = m_win->nav("dash");
        start->setFocus(Qt::TabFocusReason);
        settle();
        QTest::keyClick(start, Qt::Key(key));
        settle();
        GameWindow *g = m_win->hub_wm()->window(name);
        QVERIFY(g && g->isVisible());
        QWidget *f = QApplication::focusWidget();
        QVERIFY2(f && g->isAncestorOf(f), qPrintable(f ? name_of(f) : QStringLiteral("no focus")));
        // Round the panel and back to where Tab started, never outside it.
        QWidget *first = f;
        QList<QWidget *> walk;
        // Eighty presses at most. If the walk does not come round by then, the comparison after
        // the loop fails.
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            QVERIFY2(now && g->isAncestorOf(now), qPrintable(QStringLiteral("Tab left the panel after %1").arg(
                                                      walk.isEmpty() ? QString() : name_of(walk.last()))));
            if (now == first) break;
            walk << now;
        }
        QCOMPARE(QApplication::focusWidget(), first);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        QVERIFY(!g->isVisible());
        QCOMPARE(QApplication::focusWidget(), start);
        // The same key again, then once more: the second press closes it, focus back too.
        QTest::keyClick(start, Qt::Key(key));
        settle();
        QVERIFY(g->isVisible() && g->isAncestorOf(QApplication::focusWidget()));
        // With the focus in a text field the letter would be typed and not close the panel, so the
        // second press is tried just when no field has it.
        if (!user_typing()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            settle();
            QVERIFY(!g->isVisible());
            QCOMPARE(QApplication::focusWidget(), start);
        }
        // Esc in the panel's search field, where it has one, closes it too.
        QTest::keyClick(start, Qt::Key(key));
        settle();
        QLineEdit *search = nullptr;
        // Takes the first visible line edit as the search field. A panel without one skips this
        // part.
        for (QLineEdit *e : g->findChildren<QLineEdit *>())
            if (e->isVisible() && !search) search = e;
        if (search) {
            search->setFocus(Qt::TabFocusReason);
            QTest::keyClick(search, Qt::Key_Escape);
            settle();
            QVERIFY(!g->isVisible());
            QCOMPARE(QApplication::focusWidget(), start);
        }
        hide_panels();
    }

    // "＋" on an objective keeps the focus on that "＋"; the row's controls come in
    // the order they stand, before the status button.
    void objectiveStepKeepsTheFocus()
    {
        hide_panels();
        m_win->show_dashboard();
        auto *quests = panel<QuestWindow>("quest");
        QVERIFY(quests);
        quests->_select_tab(1);
        quests->_show(m_quest);
        settle();
        // Collects the visible rows anew on each call. A step can rebuild the quest page, and row
        // pointers from before it must not be used again.
        auto parts = [&] {
            QList<QWidget *> out;
            for (QFrame *row : quests->findChildren<QFrame *>(QStringLiteral("QuestObj")))
                if (row->isVisible()) out << row;
            return out;
        };
        QList<QWidget *> rows = parts();
        QCOMPARE(rows.size(), 3);
        auto plus_of = [](QWidget *row) {
            for (QPushButton *b : row->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("＋")) return b;
            // The cast gives both returns of the lambda the same type; a bare nullptr would not
            // compile.
            return static_cast<QPushButton *>(nullptr);
        };
        // Read from the database and not taken as 0, so the test also works on a quest whose
        // progress was changed before.
        const qint64 before = m_db->wm_get("wm_quests", m_quest).value("objectives").toList().value(0).toMap().value("cur").toLongLong();
        QPushButton *plus = plus_of(rows[0]);
        plus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(plus, Qt::Key_Space);
        settle();
        const auto objs = [&] { return m_db->wm_get("wm_quests", m_quest).value("objectives").toList(); };
        // The step stops at the goal of 3. From the seeded 0 it gives min(0 + 1, 3) = 1.
        QCOMPARE(objs().value(0).toMap().value("cur").toLongLong(), std::min<qint64>(before + 1, 3));
        rows = parts();
        QWidget *f = QApplication::focusWidget();
        // Compared with the "＋" of the freshly collected row, so the focus has to be on the button
        // that stands there now.
        QVERIFY2(f && f == plus_of(rows[0]), qPrintable(f ? name_of(f) : QStringLiteral("no focus")));
        // Back down by keys: "－" is one Shift+Tab away.
        QTest::keyClick(f, Qt::Key_Backtab);
        QCOMPARE(qobject_cast<QPushButton *>(QApplication::focusWidget())->text(), QStringLiteral("－"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        QCOMPARE(objs().value(0).toMap().value("cur").toLongLong(), before);
        QCOMPARE(qobject_cast<QPushButton *>(QApplication::focusWidget())->text(), QStringLiteral("－"));
        // Field, "－", "＋", "×", row by row, then what stands below, the status button last.
        rows = parts();
        rows[0]->findChild<QLineEdit *>()->setFocus(Qt::TabFocusReason);
        QStringList seen;
        // Three rows of four controls are twelve stops. The two extra presses go on into what
        // stands below and are not compared.
        for (int i = 0; i < 14; ++i) {
            QWidget *w = QApplication::focusWidget();
            if (auto *b = qobject_cast<QPushButton *>(w)) seen << b->text();
            else if (qobject_cast<QLineEdit *>(w)) seen << QStringLiteral("field");
            QTest::keyClick(w, Qt::Key_Tab);
        }
        const QStringList row{"field", "－", "＋", "×"};
        QCOMPARE(seen.mid(0, 12), row + row + row);
        hide_panels();
    }

    // Tab leaves the dashboard's table in one press; ↑/↓ pick a row. Delete twice (each
    // confirmed) deletes two rows, the focus staying in the table; Ctrl+Z undoes the last.
    void dashboardTableByKeys()
    {
        hide_panels();
        const QDate today = clock_::now().date();
        QList<qint64> ids;
        // Dated one to four days back, so that with the seeded entry of today the table has at
        // least five rows, and rows 2 and 3 exist.
        for (int i = 0; i < 4; ++i)
            ids << m_db->tx_save({{"date", today.addDays(-1 - i).toString("yyyy-MM-dd")},
                                  {"kind", "수입"},
                                  {"amount", 1000 * (i + 1)},
                                  {"memo", QStringLiteral("키 %1").arg(i)}});
        m_win->show_dashboard();
        auto *dash = m_win->findChild<Dashboard *>();
        dash->refresh();
        settle();
        TxTable *t = dash->tx_table();
        QVERIFY(t->rowCount() >= 5);
        t->setCurrentCell(1, 0);
        t->setFocus(Qt::TabFocusReason);
        QTest::keyClick(t, Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() != t, "Tab walked inside the table");
        t->setFocus(Qt::TabFocusReason);
        QTest::keyClick(t, Qt::Key_Down);
        QCOMPARE(t->currentIndex().row(), 2);
        const int rows = t->rowCount();
        // Both ids are read before anything is deleted: row 3 moves up to row 2 after the first
        // Delete, and the test expects to find `second` there.
        const qint64 first = t->row_id(2), second = t->row_id(3);
        const QString secondMemo = t->text(3, 4);
        // The answer for the question that Delete asks. It is set anew before each press, one
        // answer for one question.
        m_prompts->answers = {QMessageBox::Yes};
        QTest::keyClick(t, Qt::Key_Delete);
        settle();
        QVERIFY(m_db->tx_get(first).isEmpty());
        // The table is asked for again after each change, because a refresh may have put another
        // one in its place.
        t = dash->tx_table();
        QCOMPARE(QApplication::focusWidget(), t);
        QCOMPARE(t->currentIndex().row(), 2);
        QCOMPARE(t->row_id(2), second);
        m_prompts->answers = {QMessageBox::Yes};
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        settle();
        QVERIFY(m_db->tx_get(second).isEmpty());
        t = dash->tx_table();
        // Both deletions took a row away. Ctrl+Z then brings back the second one alone, which
        // makes it `rows` - 1 further down.
        QCOMPARE(t->rowCount(), rows - 2);
        QCOMPARE(QApplication::focusWidget(), t);
        QVERIFY(m_win->undo_button()->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        settle();
        QCOMPARE(m_db->tx_get(second).value("memo").toString(), secondMemo);
        QVERIFY(!m_win->undo_button()->isVisible());
        QCOMPARE(dash->tx_table()->rowCount(), rows - 1);
        QCOMPARE(QApplication::focusWidget(), dash->tx_table());
        // Clears away what this test added, so that later tests find the earlier entries.
        for (qint64 id : ids) m_db->tx_delete(id);
        dash->refresh();
    }

    // A to-do added with a due date, starred, renamed and deleted, by keys alone.
    void todoByKeysAlone()
    {
        hide_panels();
        m_win->show_schedule();
        auto *sched = m_win->findChild<ScheduleView *>();
        sched->_set_tab("todo");
        settle();
        auto *todos = sched->findChild<TodoPanel *>();
        QVERIFY(todos);
        QTRY_COMPARE(QApplication::focusWidget(), todos->input);
        // The due date: Tab to the calendar button, Space, "내일" by the arrows.
        QTest::keyClick(todos->input, Qt::Key_Tab);
        auto *dueBtn = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY(dueBtn && dueBtn->text() == QStringLiteral("📅"));
        // Space opens the menu, which holds the test in its own loop. The timer of 0 ms fires in
        // there and presses the arrows: the first ↓ marks the first entry, the second ↓ "내일".
        QTimer::singleShot(0, [] {
            QWidget *menu = QApplication::activePopupWidget();
            if (!menu) return;
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::keyClick(dueBtn, Qt::Key_Space);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        const QString tomorrow = clock_::today().addDays(1).toString("yyyy-MM-dd");
        QCOMPARE(todos->new_due(), tomorrow);
        // The menu gives the window back its focus (offscreen, by activating it again).
        if (!QApplication::focusWidget()) activate(m_win.get());
        // The focus may come back on the calendar button or on the field; one Shift+Tab leads from
        // the button to the field.
        if (QApplication::focusWidget() == dueBtn) QTest::keyClick(dueBtn, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), todos->input);
        QTest::keyClicks(todos->input, QStringLiteral("Send quote"));
        QTest::keyClick(todos->input, Qt::Key_Return);
        settle();
        // Finds the new to-do by its due date, since its id is not known yet. This works as long
        // as nothing else is due tomorrow.
        auto mine = [&]() -> QVariantMap {
            for (const QVariantMap &t : m_db->todo_list())
                if (t.value("due").toString() == tomorrow) return t;
            return {};
        };
        QCOMPARE(mine().value("text").toString(), QStringLiteral("Send quote"));
        const qint64 id = mine().value("id").toLongLong();
        // Looks the row up by id each time. Starring, renaming and deleting rebuild the list, and
        // a row kept from before could be gone. Null means that the to-do is no longer listed.
        auto row_of = [&](qint64 want) -> TodoRow * {
            for (TodoRow *r : todos->rows())
                if (r->todo().value("id").toLongLong() == want) return r;
            return nullptr;
        };
        // Into the list by Tab, then ↓ to the new row.
        for (int i = 0; i < 10 && !qobject_cast<QCheckBox *>(QApplication::focusWidget()); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(qobject_cast<QCheckBox *>(QApplication::focusWidget()));
        // Twenty presses at most; the comparison below fails if the row was not met by then.
        for (int i = 0; i < 20 && QApplication::focusWidget() != row_of(id)->check(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), row_of(id)->check());
        // S stars it; the rebuilt list keeps the focus on it, now at the top.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S);
        QTRY_VERIFY(mine().value("star").toBool());
        QTRY_COMPARE(QApplication::focusWidget(), row_of(id)->check());
        QCOMPARE(todos->rows().value(0), row_of(id));
        // F2 renames.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QVERIFY(qobject_cast<InlineEdit *>(QApplication::focusWidget()));
        // Typed without clearing the field first, so the old text must come up selected. Otherwise
        // the result would hold both texts and not match.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Send quote again"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(mine().value("text").toString(), QStringLiteral("Send quote again"));
        QTRY_COMPARE(QApplication::focusWidget(), row_of(id)->check());
        // D opens the due-date menu on the row; "마감일 없애기" is its last entry.
        QTimer::singleShot(0, [] {
            QWidget *menu = QApplication::activePopupWidget();
            if (!menu) return;
            // In a menu with nothing marked yet, ↑ goes to the last entry.
            QTest::keyClick(menu, Qt::Key_Up);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_D);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        if (!QApplication::focusWidget()) activate(m_win.get());
        QTRY_VERIFY(m_db->todo_list().size() > 0);
        // mine() searches by due date, which has just been taken away, so from here on the to-do
        // is found by its id.
        auto byId = [&]() -> QVariantMap {
            for (const QVariantMap &t : m_db->todo_list())
                if (t.value("id").toLongLong() == id) return t;
            return {};
        };
        QTRY_COMPARE(byId().value("due").toString(), QString());
        QTRY_COMPARE(QApplication::focusWidget(), row_of(id)->check());
        // Delete deletes it, with the toast's undo; the focus stays in the list or the field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QTRY_VERIFY(byId().isEmpty());
        QVERIFY(sched->toast->has_undo());
        QTRY_VERIFY(!row_of(id));
        // Which control gets the focus after the deletion is left open, as long as it is inside
        // the to-do panel.
        QWidget *after = QApplication::focusWidget();
        QVERIFY(after && todos->isAncestorOf(after));
        sched->_set_tab("overview");
        m_win->show_dashboard();
    }

    // On the schedule's side tab row the arrows move between the tabs; the calendar stays.
    void scheduleSideTabArrows()
    {
        hide_panels();
        m_win->show_schedule();
        auto *sched = m_win->findChild<ScheduleView *>();
        sched->_set_tab("overview");
        settle();
        // The calendar's title tells its period. Left and Right could also turn the calendar, so
        // an unchanged title at the end shows that the tab row kept the keys.
        const QString shown = sched->title_label()->text();
        QPushButton *overview = sched->tab_button("overview");
        overview->setFocus(Qt::TabFocusReason);
        QTest::keyClick(overview, Qt::Key_Right);
        settle();
        QCOMPARE(sched->tab(), QStringLiteral("todo"));
        QCOMPARE(QApplication::focusWidget(), sched->tab_button("todo"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(sched->tab(), QStringLiteral("ai"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        settle();
        QCOMPARE(sched->tab(), QStringLiteral("overview"));
        QCOMPARE(QApplication::focusWidget(), overview);
        QCOMPARE(sched->title_label()->text(), shown);
        m_win->show_dashboard();
    }

    // The categories dialog fits a 1366 × 768 screen (a 40 px task bar, the window's
    // frame): every button stands on it and Tab reaches each.
    void categoriesDialogFitsASmallScreen()
    {
        TemplateDialog dlg(*m_db);
        // The room left for the dialog's inside: 768 - 40 = 728 px in height less the whole frame,
        // and 1366 px in width less half of DIALOG_FRAME.
        const QSize room(1366 - DIALOG_FRAME / 2, 768 - 40 - DIALOG_FRAME);
        // A set minimum size and the one the layout asks for can differ; the larger of the two in
        // each direction is as small as the dialog gets.
        const QSize least = dlg.minimumSizeHint().expandedTo(dlg.minimumSize());
        QVERIFY2(least.height() <= room.height() && least.width() <= room.width(),
                 qPrintable(QStringLiteral("least %1×%2").arg(least.width()).arg(least.height())));
        // Shrinks the dialog where it is too large and leaves it alone where it fits.
        dlg.resize(dlg.size().boundedTo(room));
        activate(&dlg);
        QVERIFY(dlg.height() <= room.height());
        QList<QPushButton *> buttons;
        for (QPushButton *b : dlg.findChildren<QPushButton *>())
            if (b->isVisibleTo(&dlg) && b->isEnabled()) buttons << b;
        QVERIFY(buttons.size() >= 10);
        QSet<QPushButton *> reached;
        dlg.nextInFocusChain()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 60; ++i) {
            QWidget *f = QApplication::focusWidget();
            if (auto *b = qobject_cast<QPushButton *>(f)) {
                // Gives a scroll area time to bring the focused button into view before its place
                // is measured.
                settle();
                // Shown on the dialog where it has the focus (scrolled into view).
                const QRect r(b->mapTo(&dlg, QPoint(0, 0)), b->size());
                QVERIFY2(dlg.rect().contains(r), qPrintable(b->text()));
                // Lying within the dialog's rectangle is not enough: a scroll area can still cut
                // the button off, and then its visible part is smaller than the button.
                QVERIFY2(b->visibleRegion().boundingRect() == b->rect(), qPrintable(b->text() + " is cut"));
                reached << b;
            }
            QTest::keyClick(f, Qt::Key_Tab);
        }
        for (QPushButton *b : buttons) QVERIFY2(reached.contains(b), qPrintable(b->text() + " not reached"));
    }
};

// Makes the QApplication and runs the test slots. The class is declared in a .cpp file, so the
// generated .moc file has to be included after it.
QTEST_MAIN(TestKeysAudit)
#include "test_keys_audit.moc"
