/*
 * Drives the item panel, its dialog and the shared drag, chip, label and key helpers with sent
 * mouse, key and drop events, then checks the store and what the fake hub recorded. Tests mostly
 * write rows straight to the store, so the panel must be refreshed before it shows them. The grid
 * makes slots only in and near the view; far ones are reached through make_visible(), and a slot
 * pointer may die when the grid scrolls or rebuilds. Dialogs and questions are answered by
 * FakePrompts, through queued answers or callbacks set before the action that asks.
 */
#include <QtTest>
#include "db_testutil.h"
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDrag>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSemaphore>
#include <QThread>
#include "base/store/db.h"
#include "base/world/entity_payload.h"
#include "ui/theme/theme.h"
#include "ui/world/cash_bar.h"
#include "ui/world/drag.h"
#include "ui/common/deferred_delete.h"
#include "ui/common/elided_label.h"
#include "ui/world/item_dialog.h"
#include "ui/world/item_slot.h"
#include "ui/world/item_window.h"
#include "ui/world/panel_kit.h"
#include "ui/world/virtual_grid.h"
#include "ui/world/game_window.h"
#include "base/world/world_tables.h"
#include "fake_hub.h"
#include "fake_prompts.h"
#include "testutil.h"

namespace {

// A frame that drags like the slots do and counts how often it was asked for a payload.
struct Draggable : QFrame, DragMixin {
    explicit Draggable(Hub &hub) : DragMixin(hub) {}
    // Mutable because payload() is const and still has to count.
    mutable int asked = 0;
    // Giving no payload ends the attempt right after the count, so these tests never enter a
    // drag's own event loop.
    std::optional<QVariantMap> payload() const override
    {
        ++asked;
        return std::nullopt;
    }
    // The mixin sees each event first. True from it swallows the event; otherwise the frame
    // handles it as usual.
    bool event(QEvent *e) override { return drag_event(this, e) || QFrame::event(e); }
};

// Delivers the event at once and returns what the receiver made of it. `button` is the one that
// changed and `held` those down afterwards, so a move passes NoButton with the held button, and a
// release passes the button with nothing held.
bool send_mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    return QApplication::sendEvent(w, &e);
}

// Press at (5, 5) and move `dist` pixels to the right with the left button held.
bool press_and_move(QWidget *w, int dist)
{
    send_mouse(w, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    // Only the answer to the move is returned: it tells whether the widget swallowed it.
    return send_mouse(w, QEvent::MouseMove, QPoint(5 + dist, 5), Qt::NoButton, Qt::LeftButton);
}

// Records context menu events rather than opening a menu, so that the reason and the position of a
// menu asked for by key can be checked.
struct KeyMenu : QFrame {
    QList<QPair<QContextMenuEvent::Reason, QPoint>> menus;
    void contextMenuEvent(QContextMenuEvent *e) override { menus << qMakePair(e->reason(), e->pos()); }
};

}  // namespace

// init() builds the fixture anew for each test and each data row, and cleanup() takes it down in
// the order the references between the parts require.
class TestWorldPanels : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<QWidget> m_host;
    // A plain member, reset by assignment in init(), so it keeps its address while the panels come
    // and go.
    FakeHub m_hub;
    // Not owned here: the panel is a child of m_host and goes when the host is reset.
    ItemWindow *m_panel = nullptr;
    // One directory for the whole run. Files made by one test are still there in the next, though
    // the store that lists them is new.
    QTemporaryDir m_files;

    // Saves past the panel, which shows the row only after a refresh, and returns the id. An icon
    // left out is stored empty, which makes the slot fall back to the icon of its kind.
    qint64 add(const QString &kind, const QString &name, const QString &path = {}, const QString &icon = {})
    {
        return m_db->wm_save(
            "wm_items",
            {{"kind", kind}, {"name", name}, {"icon", icon}, {"value", ""}, {"description", ""}, {"path", path}});
    }
    // The slots made now, in slot order; the grid makes those in and near the view.
    QList<ItemSlot *> slots_() const
    {
        // findChildren promises no slot order, so the grid's indexes are walked instead. A cell
        // not made yet gives null and is passed over, which makes the result shorter than
        // grid()->count() for a large inventory.
        QList<ItemSlot *> out;
        const auto made = m_panel->scroll()->widget()->findChildren<ItemSlot *>(QString(), Qt::FindDirectChildrenOnly);
        for (int i = 0; i < m_panel->grid()->count(); ++i)
            if (auto *s = qobject_cast<ItemSlot *>(m_panel->grid()->cell(i)); s && made.contains(s)) out << s;
        return out;
    }
    void add_many(int n)
    {
        // One commit for the whole batch keeps thousands of inserts quick. Names count from 0 in
        // id order, so on an unfiltered tab "사람 n" sits in slot n.
        Transaction tx(*m_db);
        for (int i = 0; i < n; ++i) add("who", QStringLiteral("사람 %1").arg(i));
        tx.commit();
    }
    // Takes any widget, even null: what is no slot, or is a slot without an item, gives an empty
    // string.
    static QString name_of(QWidget *w)
    {
        auto *s = qobject_cast<ItemSlot *>(w);
        return s && s->item() ? row_text(*s->item(), "name") : QString();
    }
    // Looks only among the slots made so far and returns null if none of them holds an item.
    ItemSlot *first_item_slot() const
    {
        for (ItemSlot *s : slots_())
            if (s->item()) return s;
        return nullptr;
    }
    // The content is always the same 4 bytes, which is where the "4 B" and "8 B" in the expected
    // texts come from. A subfolder in the name has to exist already.
    QString file(const QString &name)
    {
        const QString p = m_files.filePath(name);
        write_all(p, "data");
        return p;
    }

private slots:
    // The label tests compare fonts with the style sheet's rules, so the theme must be in place
    // before any test runs.
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init()
    {
        m_data = std::make_unique<TempData>();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_prompts = std::make_unique<FakePrompts>();
        m_hub = FakeHub();
        m_host = std::make_unique<QWidget>();
        m_host->resize(900, 700);
        m_panel = new ItemWindow(*m_db, nullptr, m_hub, m_host.get());
        m_panel->move(10, 10);
        m_host->show();
        // The grid makes its slots from what is in view, so the window has to be really shown and
        // laid out before a test counts them.
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    }
    void cleanup()
    {
        // The host goes first because the panel in it uses the database and the hub. Deletes still
        // pending are then carried out while the database is there; only afterwards may prompts,
        // database and its directory go.
        m_host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_prompts.reset();
        m_db.reset();
        m_data.reset();
    }

    // ---- the shared kit

    void chipIsCappedAndCut()
    {
        // The same font as on the chip, 10 pt bold, so that the expected width can be measured
        // rather than fixed: the advance of icon, two spaces and name, plus 28 px.
        QFont f = QApplication::font();
        f.setPointSizeF(10);
        f.setBold(true);
        const QString shortName = QStringLiteral("노트북");
        const QPixmap small = chip_pixmap("📦", shortName);
        QCOMPARE(small.height(), 34);
        QCOMPARE(small.width(), QFontMetrics(f).horizontalAdvance(QStringLiteral("📦  ") + shortName) + 28);
        const QPixmap wide = chip_pixmap("📦", QString(200, QLatin1Char('W')));
        // 200 wide letters would need far more than 320 px, so this is the cap; the height does
        // not change.
        QCOMPARE(wide.size(), QSize(320, 34));
        // Right of the text box (x ≥ width − 8) only the dark fill: the text is cut, no "…".
        const QImage img = wide.toImage();
        // Row 17 is the middle of the 34 px height, where the letters stand. At the full width of
        // 320 the text box ends at 312, so columns 313 to 317 lie past it and short of the chip's
        // outer edge.
        for (int x = 313; x < 318; ++x) QVERIFY2(qGray(img.pixel(x, 17)) < 80, qPrintable(QString::number(x)));
    }

    void dragStartsAtTheDistanceAndNeedsAPress()
    {
        Draggable w(m_hub);
        w.resize(100, 40);
        // Asked from the application, since the distance is a setting of the platform and no fixed
        // number.
        const int d = QApplication::startDragDistance();
        press_and_move(&w, d - 1);  // one pixel short: no drag
        QCOMPARE(w.asked, 0);
        // Ends the first press, so that the next move is measured from its own starting point.
        send_mouse(&w, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
        QVERIFY(press_and_move(&w, d));  // at the distance: asked, and the move swallowed
        QCOMPARE(w.asked, 1);
        send_mouse(&w, QEvent::MouseMove, QPoint(5 + 3 * d, 5), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(w.asked, 1);  // a second drag needs its own press
        send_mouse(&w, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
        send_mouse(&w, QEvent::MouseMove, QPoint(5 + 3 * d, 5), Qt::NoButton, Qt::RightButton);
        QCOMPARE(w.asked, 1);  // the right button drags nothing
        QVERIFY(m_hub.hints.isEmpty());
    }

    void dragHintIsClearedWhenTheDropMissed()
    {
        QWidget src;
        src.show();
        // A drag blocks its caller until it ends, so the cancel is queued beforehand and runs from
        // inside the drag's loop.
        QTimer::singleShot(0, [] { QDrag::cancel(); });
        start_drag(&src, {{"type", "item"}, {"target", "who"}, {"text", "x"}, {"name", "x"}}, m_hub, "👤");
        // The target is announced when the drag begins, and the empty hint takes it back although
        // no drop happened.
        QCOMPARE(m_hub.hints, QStringList({"who", ""}));
    }

    void tabsRowReportsEveryClick()
    {
        QList<int> got;
        QWidget w;
        TabsRow row = _tabs_row({"a", "b", "c"}, [&](int id) { got << id; });
        w.setLayout(row.layout);
        // No tab is chosen by the row itself; the caller has to select the first one.
        QCOMPARE(row.group->checkedId(), -1);
        row.group->button(1)->click();
        // This button is already checked. The second click must be reported all the same, which a
        // handler on the change of state would miss.
        row.group->button(1)->click();
        row.group->button(2)->click();
        QCOMPARE(got, QList<int>({1, 1, 2}));
        QCOMPARE(row.group->button(0)->objectName(), QStringLiteral("GameTab"));
    }

    void elidedLabelNeverNarrowerThanTen()
    {
        ElidedLabel l(QStringLiteral("아주 긴 이름의 아이템입니다"));
        QCOMPARE(l.minimumSizeHint().width(), 10);
        l.resize(4, 20);
        l.show();  // a hidden widget gets its resize only when shown
        // 4 px were asked for, yet the text is cut to fit 10, the least width the label reports.
        QCOMPARE(l.text(), l.fontMetrics().elidedText(l.full_text(), Qt::ElideRight, 10));
        QVERIFY(l.toolTip().isEmpty());
        ElidedLabel html(QStringLiteral("<b>x</b>"));
        html.resize(300, 20);
        // Plain text is set explicitly, or a name that looks like markup would be drawn in bold
        // without its tags.
        QCOMPARE(html.textFormat(), Qt::PlainText);
        QCOMPARE(html.text(), QStringLiteral("<b>x</b>"));
    }

    // Named after it is made, as every maker of one does, the label still takes the
    // rule its name has in the style sheet.
    void elidedLabelTakesTheRuleOfItsName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("points");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("elideFirst");  // its way of eliding set before its name
        QTest::newRow("skill name") << "SkillName" << 10.0 << true << false;
        QTest::newRow("slot name") << "SlotName" << 8.5 << false << false;
        QTest::newRow("panel title") << "PanelTitle" << 10.5 << true << false;
        QTest::newRow("path, elided in the middle") << "PaneSub" << 8.5 << false << true;
    }
    void elidedLabelTakesTheRuleOfItsName()
    {
        QFETCH(QString, name);
        QFETCH(bool, elideFirst);
        QWidget host;
        host.show();
        auto *l = new ElidedLabel(QStringLiteral("아주 긴 이름의 아이템입니다"), &host);
        // Setting the way of eliding first touches the label before it has a name; the rule for
        // the name must still apply afterwards.
        if (elideFirst) l->set_elide(Qt::ElideMiddle, 420);
        l->setObjectName(name);
        l->show();
        QTEST(l->font().pointSizeF(), "points");
        QTEST(l->font().bold(), "bold");
    }

    void emojiButtonReplacesTheWholeField()
    {
        // Starts with content, so that replacing can be told from inserting at the cursor.
        QLineEdit edit(QStringLiteral("📦📦x"));
        std::unique_ptr<QWidget> row(_emoji_row("who", &edit));
        const QList<QPushButton *> buttons = row->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 10);
        buttons.at(9)->click();
        // One picture made of two emoji and a zero-width joiner. It has to arrive whole, since
        // cutting it by character would leave a different picture.
        QCOMPARE(edit.text(), QStringLiteral("🧑\u200D🏫"));
        QCOMPARE(buttons.at(0)->size(), QSize(30, 28));
    }

    void keyActions_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("action");
        QTest::newRow("return") << int(Qt::Key_Return) << "insert";
        QTest::newRow("enter") << int(Qt::Key_Enter) << "insert";
        QTest::newRow("space") << int(Qt::Key_Space) << "insert";
        QTest::newRow("f2") << int(Qt::Key_F2) << "edit";
        QTest::newRow("delete") << int(Qt::Key_Delete) << "delete";
        QTest::newRow("menu") << int(Qt::Key_Menu) << "menu";
        // An empty action stands for a key that is not taken.
        QTest::newRow("letter") << int(Qt::Key_A) << "";
    }
    void keyActions()
    {
        QFETCH(int, key);
        QFETCH(QString, action);
        KeyMenu w;
        w.resize(60, 40);
        QString did;
        // The event is handed to the helper directly, so the test needs neither focus nor an
        // active window.
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        const bool handled = _key_action(
            &w, &e, [&] { did = "insert"; }, [&] { did = "edit"; }, [&] { did = "delete"; });
        // The menu key has no callback of its own: it reaches the widget as a context menu event
        // with the keyboard as its reason, placed at the middle, (29, 19) for 60 × 40.
        if (!w.menus.isEmpty()) {
            did = "menu";
            QCOMPARE(w.menus.first().first, QContextMenuEvent::Keyboard);
            QCOMPARE(w.menus.first().second, w.rect().center());
        }
        QCOMPARE(did, action);
        // False for other keys lets the caller pass them on to the base class.
        QCOMPARE(handled, !action.isEmpty());
    }

    // ---- the item panel

    void slotCounts_data()
    {
        // At least 24 slots, in whole rows of four, and always an empty one left for adding. 23
        // items leave one free in 24; 24 items fill that, so a row is added for 28; 28 items lead
        // to 32.
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("slotCount");
        QTest::newRow("none") << 0 << 24;
        QTest::newRow("23") << 23 << 24;
        QTest::newRow("24") << 24 << 28;
        QTest::newRow("27") << 27 << 28;
        QTest::newRow("28") << 28 << 32;
    }
    void slotCounts()
    {
        QFETCH(int, items);
        QFETCH(int, slotCount);
        for (int i = 0; i < items; ++i) add("who", QStringLiteral("사람 %1").arg(i));
        m_panel->refresh();
        VirtualGrid *grid = m_panel->grid();
        QCOMPARE(grid->count(), slotCount);
        // Every slot, made as it is scrolled to: the items in id order, then empty ones.
        for (int i = 0; i < slotCount; ++i) {
            // Scrolls to the slot and makes it if needed. The pointer is good for this round only,
            // as slots far from the view are dropped again.
            auto *s = qobject_cast<ItemSlot *>(grid->make_visible(i));
            QVERIFY(s);
            QCOMPARE(bool(s->item()), i < items);
            QCOMPARE(s->objectName(), i < items ? QStringLiteral("Slot") : QStringLiteral("SlotEmpty"));
            if (i < items) QCOMPARE(name_of(s), QStringLiteral("사람 %1").arg(i));
        }
        // Four to a row, 68 × 72 px, 5 px apart.
        const QRect a = grid->cell_rect(0), b = grid->cell_rect(1), c = grid->cell_rect(4);
        QCOMPARE(a.size(), QSize(68, 72));
        // QRect::right() is the last column inside the rectangle, hence the extra 1 in the gap.
        // Sideways the gap may be wider than 5, while between rows it is exactly 5.
        QCOMPARE(b.left() - a.right() - 1 >= 5, true);
        QCOMPARE(c.top() - a.bottom() - 1, 5);
        // Slot 4 starting at the same left edge as slot 0 is what proves four columns.
        QCOMPARE(c.left(), a.left());
    }

    void searchAndCountLine()
    {
        add("who", QStringLiteral("김대리"));
        m_db->wm_save("wm_items", {{"kind", "who"}, {"name", "Park"}, {"value", "PM"}, {"description", "Seoul"}});
        add("what", QStringLiteral("노트북"));
        // This kind and "how_much" belong to no tab and are left out of the total too: five rows
        // are stored, but the line says 3.
        add("when", QStringLiteral("옛 일정"));
        add("how_much", QStringLiteral("옛 예산"));
        m_panel->refresh();
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("👤 인물/조직  2개 · 전체 3개"));
        // Spaces alone are trimmed to nothing and filter nothing.
        m_panel->search()->setText("   ");
        QTRY_COMPARE(m_panel->count_label()->text(), QStringLiteral("👤 인물/조직  2개 · 전체 3개"));
        m_panel->search()->setText(" park ");
        // The search waits for a pause in the typing, then filters.
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("👤 인물/조직  2개 · 전체 3개"));
        QTRY_COMPARE(m_panel->count_label()->text(), QStringLiteral("👤 인물/조직  1개 · 전체 3개"));
        QCOMPARE(name_of(slots_().first()), QStringLiteral("Park"));
        QVERIFY(!slots_().at(1)->item());
        // The fields are joined without a separator and compared without regard to case, so "PM"
        // followed by "Seoul" contains "pmseo".
        m_panel->search()->setText("pmseo");  // across the end of the value and the start of the description
        // Filters now, without waiting for the pause.
        m_panel->apply_search();
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("👤 인물/조직  1개 · 전체 3개"));
        // Attaching files makes sense for the "what" tab only; the button appears there after the
        // switch below.
        QVERIFY(!m_panel->attach_button()->isVisibleTo(m_panel));
        m_panel->search()->clear();
        m_panel->tabs()->button(1)->click();
        QCOMPARE(m_panel->kind(), QStringLiteral("what"));
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("📦 아이템  1개 · 전체 3개"));
        QVERIFY(m_panel->attach_button()->isVisibleTo(m_panel));
        QCOMPARE(m_panel->hint_label()->text(),
                 QStringLiteral("탐색기에서 파일·폴더를 이 창으로 끌어오면 첨부됩니다 · 우클릭: 열기"));
    }

    // ---- cost follows what is shown

    void aBigInventoryMakesOnlyTheSlotsInReach()
    {
        add_many(3000);
        m_panel->refresh();
        VirtualGrid *grid = m_panel->grid();
        QCOMPARE(grid->count(), ItemWindow::slot_count(3000));
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("👤 인물/조직  3000개 · 전체 3000개"));
        const int made = int(slots_().size());
        // The bounds are loose because the number depends on the view's height: at least two rows,
        // and far below the 3004 slots the grid counts.
        QVERIFY2(made >= 8 && made < 200, qPrintable(QString::number(made)));
        // The last item is made when scrolled to, shown in the view, with its hover card.
        QWidget *last = grid->make_visible(2999);
        QCOMPARE(name_of(last), QStringLiteral("사람 2999"));
        QVERIFY(!last->visibleRegion().isEmpty());
        // Slot 0 was given up when the view moved to the end, so scrolling does not pile up
        // widgets.
        QVERIFY(!grid->cell(0));
        QVERIFY(slots_().size() < 200);
        // Sent by hand, so the card does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), last->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(last, &enter);
        QVERIFY(HoverCard::instance()->isVisible());
        QVERIFY(HoverCard::instance()->text().contains(QStringLiteral("사람 2999")));
        // The card is one shared instance and would otherwise stay up for later tests.
        HoverCard::hide_card();
        // A search finds the same items as before: "사람 1", "사람 10"-"사람 19", ...
        m_panel->search()->setText(QStringLiteral("사람 29"));
        m_panel->apply_search();
        // 1 + 10 + 100: "사람 29" itself, 290 to 299, and 2900 to 2999. Numbers such as 129 do not
        // match because the search text includes the space before 29.
        QCOMPARE(m_panel->shown_count(), 111);
        QCOMPARE(name_of(grid->make_visible(0)), QStringLiteral("사람 29"));
        QCOMPARE(name_of(grid->make_visible(110)), QStringLiteral("사람 2999"));
        // The slot after the last match, index 111, is empty, so nothing of the unfiltered list
        // remains behind the result.
        QVERIFY(!qobject_cast<ItemSlot *>(grid->make_visible(111))->item());
    }

    // A drag from a slot made by scrolling carries its own item.
    void aSlotMadeByScrollingDragsItsItem()
    {
        add_many(500);
        m_panel->refresh();
        auto *s = qobject_cast<ItemSlot *>(m_panel->grid()->make_visible(420));
        QVERIFY(s);
        const std::optional<QVariantMap> p = s->payload();
        QVERIFY(p);
        // wm_list returns rows in id order, so entry 420 there and slot 420 must be the same item.
        QCOMPARE(*p, item_payload(m_db->wm_list("wm_items").at(420)));
        QCOMPARE(p->value("name").toString(), QStringLiteral("사람 420"));
    }

    void tabWalksThroughEverySlot()
    {
        add_many(300);
        m_panel->refresh();
        // Key focus moves between widgets only in an active window.
        m_host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
        slots_().first()->setFocus(Qt::TabFocusReason);
        // The focused widget is looked up for each key press, as the slots further down are made
        // only while the focus travels. Starting on slot 0, 120 presses end on "사람 120".
        for (int i = 0; i < 120; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *at = QApplication::focusWidget();
        QCOMPARE(name_of(at), QStringLiteral("사람 120"));
        QVERIFY(!at->visibleRegion().isEmpty());  // the view followed
        QTest::keyClick(at, Qt::Key_Backtab);
        QCOMPARE(name_of(QApplication::focusWidget()), QStringLiteral("사람 119"));
        // From the last item Tab leaves the grid: empty slots take no focus.
        m_panel->grid()->make_visible(299)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget());
        QVERIFY(!qobject_cast<ItemSlot *>(QApplication::focusWidget()));
        QVERIFY(!m_panel->grid()->isAncestorOf(QApplication::focusWidget()));
    }

    void aClosedPanelHoldsNoSlots()
    {
        add_many(40);
        m_panel->refresh();
        // Turns null by itself when the slot is deleted, which makes the deletion visible without
        // touching a dead pointer.
        QPointer<ItemSlot> slot = slots_().first();
        QVERIFY(slot);
        m_panel->hide();
        // Hiding does not delete the slots on the spot, so the check has to let the event loop
        // run.
        QTRY_VERIFY(!slot);
        QVERIFY(m_panel->findChildren<ItemSlot *>().isEmpty());
        QCOMPARE(m_panel->shown_count(), 0);
        // Opened again, it reads and shows the items again.
        m_panel->show();
        QCOMPARE(name_of(slots_().first()), QStringLiteral("사람 0"));
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("👤 인물/조직  40개 · 전체 40개"));
    }

    void namesArePlainText()
    {
        // Name, value and description all carry markup, and the description also a line break, so
        // each way into the hover card is covered.
        const qint64 id = m_db->wm_save("wm_items", {{"kind", "who"},
                                                     {"name", "<b>x</b>"},
                                                     {"value", "<i>v</i>"},
                                                     {"description", "<a href='y'>d</a>\n2"},
                                                     {"icon", ""}});
        m_panel->refresh();
        ItemSlot *s = first_item_slot();
        QVERIFY(s);
        const auto *name = s->findChild<ElidedLabel *>();
        QCOMPARE(name->full_text(), QStringLiteral("<b>x</b>"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        // The card shows rich text, so stored text must be escaped, while its line break has to
        // become a real <br>. Either spelling of the escaped quote is accepted below.
        const QString html = s->hover_html();
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
        QVERIFY(html.contains(QStringLiteral("&lt;i&gt;v&lt;/i&gt;")));
        QVERIFY(html.contains(QStringLiteral("&lt;a href=&#x27;y&#x27;&gt;d&lt;/a&gt;<br>2"))
                || html.contains(QStringLiteral("&lt;a href='y'&gt;d&lt;/a&gt;<br>2")));
        QVERIFY(!html.contains(QStringLiteral("<b>x</b>")));
        m_panel->delete_item(m_db->wm_get("wm_items", id));
        // The question shows the name as typed: escaping belongs to the card's text alone.
        QCOMPARE(m_prompts->last().text, QStringLiteral("'<b>x</b>'을(를) 삭제할까요?"));
    }

    void emptyIconShowsTheKindIcon()
    {
        add("where", QStringLiteral("본사"));
        m_panel->_select_kind("where");
        m_panel->refresh();
        ItemSlot *s = first_item_slot();
        QCOMPARE(s->icon(), QStringLiteral("📍"));
        // The drag picture uses the same fallback as the slot, so the two never show different
        // icons.
        QCOMPARE(s->drag_icon(), QStringLiteral("📍"));
        QVERIFY(s->hover_html().contains(QStringLiteral("📍")));
        QCOMPARE(s->findChild<QLabel *>("SlotIcon")->text(), QStringLiteral("📍"));
    }

    void missingFileIsDimmedAndWarned()
    {
        const QString p = file("gone.pdf");
        add("what", "gone.pdf", p);
        // Removed after the row was saved, so the item holds a proper path to a file that no
        // longer exists.
        QFile::remove(p);
        m_panel->_select_kind("what");
        m_panel->refresh();
        ItemSlot *s = first_item_slot();
        QVERIFY(s->missing());
        // The dimming is done by a graphics effect, so its presence is what can be tested.
        QVERIFY(s->graphicsEffect());
        QVERIFY(s->hover_html().contains(QStringLiteral("⚠ 원본을 찾을 수 없습니다 (이동 또는 삭제됨)")));
        // A zero-width space after each slash gives a long path places to wrap in the card.
        QVERIFY(s->hover_html().contains(QStringLiteral("/\u200B")));
        QVERIFY(s->hover_html().contains(QStringLiteral(" · 우클릭 → 열기")));
    }

    void addPathsSkipsWhatIsHeld()
    {
        const QString a = file("a.txt");
        // Starts on another tab, to show that attaching moves to the one where the new items
        // appear.
        m_panel->_select_kind("where");
        m_panel->add_paths({a});
        QCOMPARE(m_panel->kind(), QStringLiteral("what"));  // the item tab is shown
        QCOMPARE(m_hub.status, QStringLiteral("1개 첨부했습니다"));
        QCOMPARE(m_hub.status_ms, 4000);
        // The doubled slash names the same file as the first call; paths are compared in a cleaned
        // form, so it counts as already there.
        m_panel->add_paths({m_files.path() + "//a.txt", file("b.md")});
        QCOMPARE(m_hub.status, QStringLiteral("1개 첨부했습니다 (이미 있는 1개 제외)"));
        const Rows rows = m_db->wm_list("wm_items");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).value("name").toString(), QStringLiteral("b.md"));
        QCOMPARE(rows.at(1).value("icon").toString(), QStringLiteral("📝"));
        // Made from the extension in capitals and the size on disk.
        QCOMPARE(rows.at(1).value("value").toString(), QStringLiteral("MD 파일 · 4 B"));
        QCOMPARE(rows.at(1).value("kind").toString(), QStringLiteral("what"));
    }

    // The store refuses the third of five files (a full disk): none is attached, and
    // attaching again adds each once.
    void attachIsWholeOrNothing()
    {
        QStringList paths;
        for (int i = 0; i < 5; ++i) paths << file(QString("f%1.txt").arg(i));
        refuse_items_after(*m_db, 2);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_panel->add_paths(paths));
        // Two rows had gone in before the failure; the transaction around the batch takes them
        // back.
        QCOMPARE(m_db->row_count("wm_items"), 0);
        m_db->exec("DROP TRIGGER refuse");
        // All five are new again. Had any survived the failure, it would be reported as already
        // there and the count would be lower.
        m_panel->add_paths(paths);
        QCOMPARE(m_db->row_count("wm_items"), 5);
        QCOMPARE(m_hub.status, QStringLiteral("5개 첨부했습니다"));
    }

    // A folder's walk runs on another thread, the interface thread handling its
    // events meanwhile (the walk waits for one posted before it); what is saved is
    // the same as before.
    void folderScanRunsOffTheInterfaceThread()
    {
        // file() makes no folders, so both levels must exist before anything is written into them.
        QVERIFY(QDir(m_files.path()).mkpath("folder/sub"));
        file("folder/a.txt");
        file("folder/sub/b.txt");
        QSemaphore ticked;
        QList<QThread *> threads;
        bool ticked_first = true;
        m_panel->describe = [&](const QString &p) {
            // The token is put back at once, so the second path finds it too. The timeout turns a
            // blocked interface thread into a failed check instead of a test that hangs.
            const bool t = ticked.tryAcquire(1, 30000);
            if (t) ticked.release();
            ticked_first = ticked_first && t;
            threads << QThread::currentThread();
            return describe_path(p);
        };
        // Only the interface thread's event loop can run this. If add_paths() walked the folder
        // while blocking that thread, the token would never come and the wait in describe would
        // time out.
        QTimer::singleShot(0, m_panel, [&ticked] { ticked.release(); });
        m_panel->add_paths({m_files.filePath("folder"), file("c.md"), m_files.filePath("folder")});
        // Read after add_paths() has returned, when the walk is over and the other thread no
        // longer writes to the list.
        QCOMPARE(threads.size(), 2);  // the repeated folder is not read again
        QVERIFY(!threads.contains(QThread::currentThread()));
        QVERIFY(ticked_first);
        QCOMPARE(m_hub.status, QStringLiteral("2개 첨부했습니다 (이미 있는 1개 제외)"));
        const Rows rows = m_db->wm_list("wm_items");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).value("name").toString(), QStringLiteral("folder"));
        QCOMPARE(rows.at(0).value("icon").toString(), QStringLiteral("📁"));
        // The count goes down into subfolders: a.txt and sub/b.txt at 4 bytes each give 2 files
        // and 8 B.
        QCOMPARE(rows.at(0).value("value").toString(), QStringLiteral("폴더 · 파일 2개 · 8 B"));
        QCOMPARE(rows.at(1).value("value").toString(), QStringLiteral("MD 파일 · 4 B"));
    }

    void dropsFromTheFileManager()
    {
        // Keeps to Qt's own order: the drop is sent only if the enter was accepted, and the
        // returned flag tells whether it was.
        auto drop = [this](QMimeData *data) {
            const QPoint at = m_panel->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(m_panel, &enter);
            const bool accepted = enter.isAccepted();
            if (accepted) {
                QDropEvent d(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(m_panel, &d);
            }
            return accepted;
        };
        QMimeData web;
        // A web address is a URL but no local file, so there is nothing on disk to attach.
        web.setUrls({QUrl("https://example.com/a.pdf")});
        QVERIFY(!drop(&web));
        QMimeData text;
        // An existing path given as plain text is refused as well; only file URLs count.
        text.setText(file("c.txt"));
        QVERIFY(!drop(&text));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(file("d.csv")), QUrl::fromLocalFile(m_files.path())});
        QVERIFY(drop(&files));
        QCOMPARE(m_hub.status, QStringLiteral("2개 첨부했습니다"));
        // The folder was second in the list, and the rows keep that order.
        QCOMPARE(m_db->wm_list("wm_items").at(1).value("icon").toString(), QStringLiteral("📁"));
    }

    // The slot's own drag lands on its panel: the drop is handled inside the drag's loop
    // and rebuilds the grid the slot sits in. The slot must outlive the drag. The
    // offscreen platform's drag ends at once, so the drop is delivered the way the
    // drag's loop would, with the guard start_drag holds around it.
    void selfDropKeepsTheSourceAlive()
    {
        add("what", "a.txt", file("a.txt"));
        m_panel->_select_kind("what");
        m_panel->refresh();
        QPointer<ItemSlot> source = first_item_slot();
        QVERIFY(source);
        const std::optional<QVariantMap> payload = source->payload();
        QVERIFY(payload);
        // No QDrag takes over the data here, so the test has to own it.
        std::unique_ptr<QMimeData> mime(make_mime(*payload));
        {
            // While the guard lives, slots thrown out of the grid are kept alive. Without it, the
            // forced deletes below would destroy the source under the drag that is still running.
            NestedLoopGuard guard;
            const QPoint at = m_panel->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(m_panel, &enter);
            QDropEvent d(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(m_panel, &d);
            QCoreApplication::processEvents();  // deferred deletes get their chance here
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(source);  // still there while the drag's loop is on the stack
        }
        // The path is already held, so nothing is added, yet the grid is rebuilt and the old slot
        // replaced.
        QCOMPARE(m_hub.status, QStringLiteral("0개 첨부했습니다 (이미 있는 1개 제외)"));
        // With the guard gone the held-back delete goes through, so outliving the drag does not
        // become a leak.
        QTRY_VERIFY(!source);
        QCOMPARE(slots_().size(), 24);
    }

    void emptySlotSwallowsTheDragMove()
    {
        ItemSlot *empty = slots_().first();
        QVERIFY(!empty->item());
        QVERIFY(!empty->payload());
        // The move is claimed although there is nothing to drag; an unaccepted mouse event would
        // go on to the widgets behind the slot.
        QVERIFY(press_and_move(empty, 3 * QApplication::startDragDistance()));
        QVERIFY(m_hub.hints.isEmpty());
    }

    void deleteAndUndoKeepTheId()
    {
        const qint64 id = add("what", QStringLiteral("견적서"), file("q.pdf"));
        add("what", QStringLiteral("다른 것"));
        m_panel->_select_kind("what");
        m_panel->refresh();
        // Answers wait in a queue, and the next question takes the first. It must be filled before
        // the call that asks.
        m_prompts->answers << QMessageBox::Yes;
        m_panel->delete_item(m_db->wm_get("wm_items", id));
        QCOMPARE(m_prompts->last().title, QStringLiteral("삭제"));
        QCOMPARE(
            m_prompts->last().text,
            QStringLiteral("'견적서'을(를) 삭제할까요?\n(인벤토리에서만 빠지고, 실제 파일/폴더는 삭제되지 않습니다)"));
        // A missing id gives an empty map, which is how a deleted row shows itself here and in the
        // checks below.
        QVERIFY(m_db->wm_get("wm_items", id).isEmpty());
        QVERIFY(QFile::exists(m_files.filePath("q.pdf")));
        QCOMPARE(m_hub.undo_message, QStringLiteral("'견적서'을(를) 삭제했습니다"));
        QCOMPARE(m_hub.undo_ms, 8000);
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("📦 아이템  1개 · 전체 1개"));
        // Runs the action the panel handed to the hub. The row comes back under its old id, so
        // whatever refers to that id still finds it.
        m_hub.undo();
        QCOMPARE(m_db->wm_get("wm_items", id).value("name").toString(), QStringLiteral("견적서"));
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("📦 아이템  2개 · 전체 2개"));
        // No: nothing deleted.
        m_prompts->answers << QMessageBox::No;
        m_panel->delete_item(m_db->wm_get("wm_items", id));
        QVERIFY(!m_db->wm_get("wm_items", id).isEmpty());
    }

    void keysOnAFocusedSlot()
    {
        add("who", QStringLiteral("김대리"));
        m_panel->refresh();
        // This pointer is used to the end of the test, so nothing may rebuild the grid on the way:
        // the edit is rejected and the deletion declined.
        ItemSlot *s = first_item_slot();
        QTest::keyClick(s, Qt::Key_Space);
        QCOMPARE(m_hub.inserted.size(), 1);
        QCOMPARE(m_hub.inserted.first().value("name").toString(), QStringLiteral("김대리"));
        int dialogs = 0;
        // Takes the place of running a dialog. Counting by type makes sure that F2 opens the item
        // dialog and not some other one.
        m_prompts->on_exec = [&](QDialog &d) {
            if (qobject_cast<ItemDialog *>(&d)) ++dialogs;
            return int(QDialog::Rejected);
        };
        QTest::keyClick(s, Qt::Key_F2);
        QCOMPARE(dialogs, 1);
        QTest::keyClick(s, Qt::Key_Delete);  // asks; the default answer keeps it
        QCOMPARE(m_prompts->last().title, QStringLiteral("삭제"));
        QCOMPARE(m_db->wm_list("wm_items").size(), 1);
        QTest::mouseDClick(s, Qt::LeftButton);
        QCOMPARE(m_hub.inserted.size(), 2);
    }

    void addingAnotherKindSwitchesTheTab()
    {
        // Plays the user inside the dialog. Index 2 is "where", while the panel still stands on
        // "who".
        m_prompts->on_exec = [](QDialog &d) {
            auto *dlg = qobject_cast<ItemDialog *>(&d);
            dlg->kind_box()->setCurrentIndex(2);
            dlg->name_edit()->setText(QStringLiteral("  강남 사무실 "));
            dlg->ok();
            return dlg->result();
        };
        QTest::mouseClick(slots_().first(), Qt::LeftButton);  // an empty slot adds
        QCOMPARE(m_panel->kind(), QStringLiteral("where"));
        const QVariantMap it = m_db->wm_list("wm_items").first();
        QCOMPARE(it.value("name").toString(), QStringLiteral("강남 사무실"));
        // No icon was chosen, so the default one followed the change of kind.
        QCOMPARE(it.value("icon").toString(), QStringLiteral("📍"));
        QCOMPARE(it.value("path").toString(), QString());
        // Editing it into another kind keeps the tab; the item leaves it.
        m_prompts->on_exec = [](QDialog &d) {
            auto *dlg = qobject_cast<ItemDialog *>(&d);
            dlg->kind_box()->setCurrentIndex(0);
            dlg->ok();
            return dlg->result();
        };
        // Unlike adding, editing does not follow the item: the tab stays on "where" and shows
        // none, while the total still counts the item as "who".
        m_panel->edit_item(it);
        QCOMPARE(m_panel->kind(), QStringLiteral("where"));
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("📍 장소  0개 · 전체 1개"));
        QCOMPARE(m_db->wm_get("wm_items", it.value("id").toLongLong()).value("kind").toString(), QStringLiteral("who"));
    }

    void itemDialogKindsAndIcons()
    {
        // An empty map means a new item, which starts as the first kind in the box.
        ItemDialog dlg({});
        QCOMPARE(dlg.windowTitle(), QStringLiteral("아이템 추가"));
        QCOMPARE(dlg.kind_box()->currentData().toString(), QStringLiteral("who"));
        QCOMPARE(dlg.icon_edit()->text(), QStringLiteral("👤"));
        QVERIFY(dlg.attach_row()->isHidden());
        QCOMPARE(dlg.value_edit()->placeholderText(), QStringLiteral("역할, 소속, 연락처 등"));
        dlg.kind_box()->setCurrentIndex(1);
        QCOMPARE(dlg.icon_edit()->text(), QStringLiteral("📦"));
        QVERIFY(!dlg.attach_row()->isHidden());
        dlg.emoji_row()->findChildren<QPushButton *>().at(3)->click();  // 📚
        QCOMPARE(dlg.icon_edit()->text(), QStringLiteral("📚"));
        dlg.kind_box()->setCurrentIndex(0);
        QCOMPARE(dlg.icon_edit()->text(), QStringLiteral("📚"));  // the user's own choice stays
        dlg.ok();
        // Rejected is also the result a dialog has before it closes, so this says that ok() did
        // not accept.
        QCOMPARE(dlg.result(), int(QDialog::Rejected));  // no name: stays open
        QVERIFY(!dlg.item.contains("name"));

        // "when" is not among the kinds offered, so the box falls back to its first entry, and the
        // path goes with the change since "who" keeps none.
        ItemDialog legacy({{"id", 7}, {"kind", "when"}, {"icon", QStringLiteral("📅")}, {"path", "/x"}, {"name", "n"}});
        QCOMPARE(legacy.windowTitle(), QStringLiteral("아이템 수정"));
        QCOMPARE(legacy.kind_box()->currentData().toString(), QStringLiteral("who"));
        QCOMPARE(legacy.icon_edit()->text(), QStringLiteral("👤"));  // a default icon follows the kind
        legacy.ok();
        // The id is carried through the dialog, so that saving changes the old row rather than
        // making a second one.
        QCOMPARE(legacy.item.value("id").toInt(), 7);
        QCOMPARE(legacy.item.value("path").toString(), QString());  // only "what" keeps a path
    }

    // A kind without the attach row leaves no gap where it stood: the rows follow each
    // other at the form's spacing and the description takes the spare height.
    void itemDialogHasNoGaps()
    {
        ItemDialog dlg({{"kind", "who"}, {"name", QStringLiteral("김대리")}});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The fields sit in different parent widgets, so their positions can be compared only in
        // the dialog's own coordinates.
        auto top = [&](QWidget *w) { return w->mapTo(&dlg, QPoint()).y(); };
        auto bottom = [&](QWidget *w) { return top(w) + w->height(); };
        QWidget *iconRow = dlg.icon_edit()->parentWidget();
        QVERIFY2(
            top(dlg.value_edit()) - bottom(iconRow) <= 10,
            qPrintable(QStringLiteral("%1 px between 아이콘 and 값").arg(top(dlg.value_edit()) - bottom(iconRow))));
        // With the attach row hidden, the description must be taller than 90 px, or the freed
        // height went elsewhere.
        QVERIFY(dlg.description_edit()->height() > 90);
        dlg.kind_box()->setCurrentIndex(1);  // "what" shows the attach row
        // Showing the row only posts a request for a new layout; positions measured before it is
        // handled would be the old ones.
        QVERIFY(drain_posted());             // the dialog laid out again
        QVERIFY(!dlg.attach_row()->isHidden());
        QVERIFY(top(dlg.attach_row()) - bottom(iconRow) <= 10);
        QVERIFY(dlg.description_edit()->height() >= 90);
    }

    void itemDialogTakesAPickedFile()
    {
        const QString p = file("보고서.docx");
        // Answers the file chooser with this path, so no real one opens.
        m_prompts->on_open = [&](const FakePrompts::Asked &) { return QStringList{p}; };
        ItemDialog dlg({{"kind", "what"}});
        dlg.attach_row()->findChildren<QPushButton *>().at(0)->click();
        QCOMPARE(m_prompts->last().title, QStringLiteral("파일 첨부"));
        QCOMPARE(dlg.path_edit()->text(), p);
        // One pick fills the path, name, icon and value together, as attaching to the panel does.
        QCOMPARE(dlg.name_edit()->text(), QStringLiteral("보고서.docx"));
        QCOMPARE(dlg.icon_edit()->text(), QStringLiteral("📝"));
        QCOMPARE(dlg.value_edit()->text(), QStringLiteral("DOCX 파일 · 4 B"));
        dlg.path_edit()->setText(QStringLiteral("  ./typed//by hand  "));
        dlg.ok();
        QCOMPARE(dlg.item.value("path").toString(), QStringLiteral("./typed//by hand"));  // trimmed only
    }

    // With QUENLAY_SHOTS set, the panel and its dialogs are saved there for a look.
    void shots()
    {
        const QString out = qEnvironmentVariable("QUENLAY_SHOTS");
        if (out.isEmpty()) QSKIP("QUENLAY_SHOTS is not set");
        QDir().mkpath(out);
        // Light comes last, which leaves the application in the theme that initTestCase() set.
        for (const QString &t : {QStringLiteral("dark"), QStringLiteral("light")}) {
            theme::apply(*qApp, t);
            add("what", QStringLiteral("견적서_최종본_수정.pdf"), file("quote.pdf"), QStringLiteral("📕"));
            add("what", QStringLiteral("<b>x</b>"));
            // This file is never written, so the picture includes a slot with a missing original.
            add("what", QStringLiteral("없어진 파일"), m_files.filePath("none.txt"), QStringLiteral("📝"));
            m_db->adjust_cash(-30000);
            m_panel->_select_kind("what");
            m_panel->resize(350, 540);
            m_panel->refresh();
            QCoreApplication::processEvents();
            QVERIFY(m_panel->grab().save(out + "/item_panel_" + t + ".png"));
            ItemDialog dlg({{"kind", "what"}, {"name", QStringLiteral("노트북")}});
            dlg.show();
            QVERIFY(dlg.grab().save(out + "/item_dialog_" + t + ".png"));
            QVERIFY(chip_pixmap("📦", QStringLiteral("노트북")).save(out + "/chip.png"));
        }
    }
};

// Supplies a main() with a QApplication, which the widgets, fonts and pixmaps used above cannot do
// without.
QTEST_MAIN(TestWorldPanels)
#include "test_world_panels.moc"
