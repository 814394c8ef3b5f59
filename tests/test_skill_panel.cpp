// The skill panel: cells and cards, level steps, group tabs, hover texts, the agent card's
// actions, its menu and the skill dialog.
#include <QtTest>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include "base/store/db.h"
#include "base/world/entity_payload.h"
#include "base/core/json.h"
#include "ui/theme/theme.h"
#include "ui/world/skill_window.h"
#include "ui/world/virtual_grid.h"
#include "fake_hub.h"
#include "fake_prompts.h"
#include "testutil.h"

namespace {

// The fake hub, also keeping the agent actions and record openings it was asked for.
struct AgentHub : FakeHub {
    // Grows in call order and is compared as a whole list, so an extra, missing or reordered call
    // fails a test. init() empties it by assigning a new AgentHub.
    QStringList calls;  // "attach 3", "edit 3", "install 3", "samples", "open 7"
    void wm_attach_agent(qint64 id) override { calls << QStringLiteral("attach %1").arg(id); }
    void wm_edit_agent(qint64 id) override { calls << QStringLiteral("edit %1").arg(id); }
    void wm_install_agent(qint64 id) override { calls << QStringLiteral("install %1").arg(id); }
    void wm_install_samples() override { calls << QStringLiteral("samples"); }
    void open_record(qint64 id) override { calls << QStringLiteral("open %1").arg(id); }
};

// Separators become "-", so a test can compare the grouping of a menu as well as its texts. Hidden
// or disabled actions would be listed too.
QStringList entries(const QMenu *m)
{
    QStringList out;
    for (QAction *a : m->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Walks the popup menus that open next: at each level picks the entry of that text
// (keyboard, as a user would); `seen` gets the first menu's entries.
void pick_in_menu(QStringList path, QStringList *seen, QMenu *parent = nullptr, int tries = 0)
{
    // Must be armed before the menu is opened, because the code that opens it does not return
    // until the menu is closed. The lambda copies `path`, and is mutable so that it can take
    // entries off its copy; `seen` is a plain pointer and has to outlive the timer.
    QTimer::singleShot(tries ? 20 : 0, [=]() mutable {
        auto *m = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // After a submenu entry is activated, the parent stays the active popup until the submenu
        // appears. Finding the parent therefore means "not open yet", not "wrong menu".
        if (!m || m == parent) {
            if (tries < 1500) pick_in_menu(path, seen, parent, tries + 1);  // looks for 30 s at least
            return;
        }
        // Filled before the wanted entry is looked up, so a text that matches nothing still yields
        // the full list. agentMenu() uses this with "-none-" to read a menu without triggering
        // anything.
        if (seen) *seen = entries(m);
        // `path` must not be empty here. The first call needs at least one entry, and the
        // recursion below runs only while entries are left.
        const QString want = path.takeFirst();
        QAction *hit = nullptr;
        for (QAction *a : m->actions())
            if (a->text() == want) hit = a;
        // Without a match, the submenu and its parent are both closed. A menu left open would keep
        // the test waiting inside the call that opened it.
        if (!hit) {
            m->close();
            if (parent) parent->close();
            return;
        }
        // Return acts on the active action: a plain entry is triggered, an entry with a submenu
        // opens it.
        m->setActiveAction(hit);
        QTest::keyClick(m, Qt::Key_Return);
        // `seen` is dropped here so that a submenu does not overwrite the first menu's list, and
        // `m` is passed on as the popup to wait past.
        if (!path.isEmpty()) pick_in_menu(path, nullptr, m);
    });
}

}  // namespace

// Each test starts with an empty store, a cleared hub and a new panel. The usual course is to
// write rows with add() or addAgent(), call refreshed(), then look the cards up by name. Card
// pointers should be fetched again after a refresh or a tab click, since the panel may have
// replaced the widgets.
class TestSkillPanel : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    // The panel is built on this database, so it has to outlive m_host; cleanup() keeps that order
    // by hand.
    std::unique_ptr<Database> m_db;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<QWidget> m_host;
    AgentHub m_hub;
    // Owned by m_host as its parent, so it is not deleted here. The pointer is stale between
    // cleanup() and the next init().
    SkillWindow *m_panel = nullptr;

    // Writes straight to the store and returns the new id; the panel shows the row only after a
    // refresh. The icon is stored empty on purpose of the tests that expect the default icon to be
    // shown instead.
    qint64 add(const QString &name, const QString &group = {}, qint64 level = 1, qint64 max = 10, qint64 exp = 0,
               const QString &desc = {})
    {
        return m_db->wm_save("wm_skills", {{"name", name},
                                           {"group_name", group},
                                           {"kind", "skill"},
                                           {"icon", ""},
                                           {"level", level},
                                           {"max_level", max},
                                           {"exp", exp},
                                           {"description", desc}});
    }
    // The JSON text is stored unparsed, so a test can pass broken text. Level 2 and 35 experience
    // are fixed. With `record` 0 the row gets no record_id, and the card's menu then lacks the
    // entry that opens the source document.
    qint64 addAgent(const QString &name, const QString &agentJson, qint64 record = 0)
    {
        QVariantMap row{{"name", name}, {"group_name", "에이전트"}, {"kind", "agent"}, {"icon", "🤖"},
                        {"level", 2},   {"max_level", 10},          {"exp", 35},       {"agent_json", agentJson}};
        if (record) row.insert("record_id", record);
        return m_db->wm_save("wm_skills", row);
    }
    // The scroll area's content as a plain widget, for searching its children. Access by cell
    // index goes through m_panel->grid() instead.
    QWidget *grid() const { return m_panel->scroll()->widget(); }
    // The cards made now, in cell order; the grid makes those in and near the view.
    QList<SkillCard *> cards() const
    {
        // Child order need not be cell order, so the result is built by walking the cell indexes.
        // Going through cell(i) also leaves out old cards that are still children of the content
        // but no longer belong to a cell.
        QList<SkillCard *> out;
        const auto made = grid()->findChildren<SkillCard *>(QString(), Qt::FindDirectChildrenOnly);
        for (int i = 0; i < m_panel->grid()->count(); ++i)
            if (auto *c = qobject_cast<SkillCard *>(m_panel->grid()->cell(i)); c && made.contains(c)) out << c;
        return out;
    }
    // One transaction covers all the inserts, which matters with 2000 rows. Groups repeat by i %
    // 3: skills 0, 3, 6 fall in "그룹 0" and skills 2, 5, 8 in "그룹 2".
    void add_many(int n)
    {
        Transaction tx(*m_db);
        for (int i = 0; i < n; ++i) add(QStringLiteral("스킬 %1").arg(i), QStringLiteral("그룹 %1").arg(i % 3));
        tx.commit();
    }
    // Searches the cards made now, so a skill far outside the view gives null although it exists;
    // make_visible() is the way to reach such a card. With equal names the first cell wins.
    SkillCard *card(const QString &name) const
    {
        for (SkillCard *c : cards())
            if (c->skill().value("name").toString() == name) return c;
        return nullptr;
    }
    // Add cells are told from other buttons by their object name. Like cards(), this sees only
    // cells that have been made.
    QList<QPushButton *> addCells() const
    {
        QList<QPushButton *> out;
        for (QPushButton *b : grid()->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))
            if (b->objectName() == QLatin1String("SkillEmpty")) out << b;
        return out;
    }
    QList<QAbstractButton *> tabs() const { return m_panel->tab_row()->findChildren<QAbstractButton *>(); }
    // Compares the text as it stands on the button: an "&" in a group name must be given as "&&",
    // and an elided name is not found by its full form.
    QAbstractButton *tab(const QString &text) const
    {
        for (QAbstractButton *b : tabs())
            if (b->text() == text) return b;
        return nullptr;
    }
    // Reads the store afresh at each call, so it shows what was saved and not what a card holds. A
    // deleted id gives an empty map.
    QVariantMap row(qint64 id) const { return m_db->wm_get("wm_skills", id); }
    // The event is sent, not posted, so the handler and the menu it opens run inside this call.
    // Any pick_in_menu() has to come first.
    void contextMenu(QWidget *w)
    {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w, &e);
    }
    // Widgets given to deleteLater() stay alive until their deferred delete event is handled.
    // Delivering those events here keeps replaced cards and buttons from turning up in the child
    // searches.
    void refreshed()
    {
        m_panel->refresh();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase() { theme::apply(*qApp, "light"); }
    // Runs before each test function and again for each data row, so rows of one table do not
    // share stored skills.
    void init()
    {
        m_data = std::make_unique<TempData>();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_prompts = std::make_unique<FakePrompts>();
        // Assigning keeps the hub at the same address while clearing its recorded calls,
        // insertions and undo.
        m_hub = AgentHub();
        m_host = std::make_unique<QWidget>();
        m_host->resize(900, 700);
        m_panel = new SkillWindow(*m_db, nullptr, m_hub, m_host.get());
        m_panel->move(10, 10);
        m_host->show();
        // The checks on visible regions, focus and key presses need a window that is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    }
    // The order matters. The host goes first and takes the panel with it, then pending deletes are
    // delivered while the store still exists, then the database closes, and last the temporary
    // folder that holds its file is removed.
    void cleanup()
    {
        m_host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_prompts.reset();
        m_db.reset();
        m_data.reset();
    }

    void layoutTexts()
    {
        QCOMPARE(m_panel->size(), QSize(480, 450));
        QStringList labels;
        for (QLabel *l : m_panel->findChildren<QLabel *>()) labels << l->text();
        QVERIFY(labels.contains(QStringLiteral("어떻게 할 것인가  ·  방법과 에이전트")));
        QVERIFY(labels.contains(QStringLiteral(
            "드래그 → '어떻게' 칸 · 에이전트는 Claude Code 패널로\n쓸수록 경험치가 쌓여 레벨이 오릅니다")));
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("SKILL  0"));
        // The button is found by its caption. The exact list compared below also shows that one
        // click reached the hub, not none or two.
        for (QPushButton *b : m_panel->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("📦 샘플 에이전트")) QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(m_hub.calls, QStringList{"samples"});
    }

    // A card's name takes its style's rule, also on cards made by a tab: the name is
    // given after the label is made, and the label must not be styled before it.
    void cardNamesTakeTheirStyle()
    {
        add("SWOT", "분석");
        add("파이썬", "개발");
        refreshed();
        // Counts over cards() at the time of the call, so the same lambda serves before and after
        // the tab click.
        auto bold_names = [this] {
            int bold = 0;
            for (SkillCard *c : cards())
                if (auto *n = c->findChild<QLabel *>(QStringLiteral("SkillName")); n && n->font().bold()) ++bold;
            return bold;
        };
        QCOMPARE(bold_names(), 2);
        // No refreshed() follows, so the one bold name counted next belongs to the card that the
        // tab itself brought up.
        QTest::mouseClick(tab("분석"), Qt::LeftButton);
        QCOMPARE(bold_names(), 1);
    }

    // Covers the padding of the two-column grid: an odd count gets one add cell to fill its row (9
    // gives 10, 11 gives 12), a full last row gets none (10 stays 10), and an empty panel still
    // offers eight.
    void cellCounts_data()
    {
        QTest::addColumn<int>("skills");
        QTest::addColumn<int>("cells");
        QTest::newRow("none: eight add cells") << 0 << 8;
        QTest::newRow("nine") << 9 << 10;
        QTest::newRow("ten: no add cell") << 10 << 10;
        QTest::newRow("eleven") << 11 << 12;
    }
    void cellCounts()
    {
        QFETCH(int, skills);
        QFETCH(int, cells);
        for (int i = 0; i < skills; ++i) add(QStringLiteral("s%1").arg(i));
        refreshed();
        QCOMPARE(SkillWindow::cell_count(skills), cells);
        QCOMPARE(int(cards().size()), skills);
        // Holds only if all the cells have been made. The largest case is twelve cells, six rows,
        // which has to lie within the range the grid makes.
        QCOMPARE(int(addCells().size()), cells - skills);
        VirtualGrid *g = m_panel->grid();
        QCOMPARE(g->count(), cells);
        // cards in id order, two per row, then add cells, each 62 px high
        for (int i = 0; i < cells; ++i) {
            QWidget *cell = g->make_visible(i);
            QVERIFY(cell);
            auto *card = qobject_cast<SkillCard *>(cell);
            QCOMPARE(bool(card), i < skills);
            if (card) QCOMPARE(card->skill().value("name").toString(), QStringLiteral("s%1").arg(i));
            else QCOMPARE(cell->objectName(), QStringLiteral("SkillEmpty"));
            QCOMPARE(cell->height(), 62);
            // i - i % 2 is the left cell of the same row, for example 4 for cell 5. Both cells of
            // a row must share its top.
            const QRect first = g->cell_rect(i - i % 2);
            QCOMPARE(cell->geometry().top(), first.top());
            // 4 px above the first row, then 62 px of cell and a 5 px gap for each row. Cell 4 is
            // in row 2, so its top is 4 + 2 * 67 = 138.
            if (i % 2) QVERIFY(cell->geometry().left() > first.right());
            else QCOMPARE(cell->geometry().top(), 4 + (i / 2) * (62 + 5));
        }
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("SKILL  %1").arg(skills));
        // the add button and every add cell open the dialog for a new skill
        m_prompts->clear();
        if (!addCells().isEmpty()) QTest::mouseClick(addCells().first(), Qt::LeftButton);
        for (QPushButton *b : m_panel->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("+ 스킬 추가")) QTest::mouseClick(b, Qt::LeftButton);
        // One title comes from the button and one more from the add cell if there is any: ten
        // skills give one dialog, nine give two.
        QCOMPARE(m_prompts->titles(), QStringList(addCells().isEmpty() ? 1 : 2, QStringLiteral("스킬 추가")));
    }

    // ---- cost follows what is shown

    void manySkillsMakeOnlyTheCardsInReach()
    {
        add_many(2000);
        refreshed();
        QCOMPARE(m_panel->grid()->count(), 2000);
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("SKILL  2000"));
        // Loose bounds, as the number depends on the height of the view. What counts is that it
        // stays far below 2000.
        QVERIFY2(cards().size() >= 4 && cards().size() < 120, qPrintable(QString::number(cards().size())));
        // Cell 1999 is too far down to exist yet, so make_visible() has to scroll there and make
        // it before it can be returned.
        auto *last = qobject_cast<SkillCard *>(m_panel->grid()->make_visible(1999));
        QVERIFY(last);
        QCOMPARE(last->skill().value("name").toString(), QStringLiteral("스킬 1999"));
        QVERIFY(!last->visibleRegion().isEmpty());
        QVERIFY(last->hover_html().contains(QStringLiteral("스킬 1999")));
        QCOMPARE(last->payload()->value("name").toString(), QStringLiteral("스킬 1999"));
        // After the jump to the end, the cards made at the top must not have piled up on those
        // made at the bottom.
        QVERIFY(cards().size() < 120);
        // A group tab shows the same skills as the store holds for that group.
        QTest::mouseClick(tab(QStringLiteral("그룹 2")), Qt::LeftButton);
        // The indexes with i % 3 == 2 run from 2 to 1997, which is (1997 - 2) / 3 + 1 = 666
        // skills. The first of them is "스킬 2".
        QCOMPARE(m_panel->grid()->count(), 666);
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("SKILL  666"));
        QCOMPARE(cards().first()->skill().value("name").toString(), QStringLiteral("스킬 2"));
        QVERIFY(!cards().first()->visibleRegion().isEmpty());  // back at the top
    }

    void aClosedPanelHoldsNoCards()
    {
        add_many(30);
        refreshed();
        // A QPointer turns null when its object is destroyed, so it can watch the card without
        // keeping it alive.
        QPointer<SkillCard> c = cards().first();
        QVERIFY(c);
        m_panel->hide();
        // The deletion may be deferred, so this keeps running the event loop until the card is
        // gone or the wait times out.
        QTRY_VERIFY(!c);
        QVERIFY(m_panel->findChildren<SkillCard *>().isEmpty());
        QVERIFY(m_panel->shown().isEmpty());
        m_panel->show();
        // Checked directly after show() with no refresh by the test: showing the panel has to read
        // the skills and make the cards by itself.
        QCOMPARE(cards().first()->skill().value("name").toString(), QStringLiteral("스킬 0"));
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("SKILL  30"));
    }

    // The expected results pack level and experience into a QPoint. The ll suffix is needed
    // because QtTest requires each value to have exactly its column's type, here qint64.
    void levels_data()
    {
        QTest::addColumn<qint64>("level");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("exp");
        QTest::addColumn<QString>("expText");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QPoint>("afterUp");  // (level, exp)
        QTest::addColumn<QPoint>("afterDown");
        // A step in either direction starts the new level at 0 experience, so the 40 points are
        // lost both ways.
        QTest::newRow("3 of 10") << 3ll << 10ll << 40ll << "40/100" << 40 << QPoint(4, 0) << QPoint(2, 0);
        QTest::newRow("master 10 of 10") << 10ll << 10ll << 0ll << "마스터" << 100 << QPoint(10, 0) << QPoint(9, 0);
        // A level above the maximum is shown as stored, but a step brings it into range: 12 + 1
        // and 12 - 1 both end at 10.
        QTest::newRow("12 of 10 as entered")
            << 12ll << 10ll << 0ll << "마스터" << 100 << QPoint(10, 0) << QPoint(10, 0);
        // Level 0 is the floor. A step down changes nothing and keeps the 40 points, while a step
        // up reaches 1 and resets them.
        QTest::newRow("level 0") << 0ll << 10ll << 40ll << "40/100" << 40 << QPoint(1, 0) << QPoint(0, 40);
    }
    void levels()
    {
        QFETCH(qint64, level);
        QFETCH(qint64, max);
        QFETCH(qint64, exp);
        QFETCH(QString, expText);
        QFETCH(int, bar);
        QFETCH(QPoint, afterUp);
        QFETCH(QPoint, afterDown);
        const qint64 id = add("기획", {}, level, max, exp);
        refreshed();
        SkillCard *c = card("기획");
        QVERIFY(c);
        QCOMPARE(c->level_label()->text(), QStringLiteral("Lv.%1").arg(level));
        QCOMPARE(c->exp_label()->text(), expText);
        QCOMPARE(c->bar()->value(), bar);
        QCOMPARE(c->bar()->maximum(), 100);
        for (const auto &[step, want] : {std::pair{+1, afterUp}, std::pair{-1, afterDown}}) {
            // Puts the row back to its start, since the step up has changed it. Saving with an id
            // updates that row and leaves the columns not named here, such as the name, as they
            // were.
            m_db->wm_save("wm_skills", {{"id", id}, {"level", level}, {"exp", exp}});
            m_panel->change_level(row(id), step);
            QCOMPARE(QPoint(int(row(id).value("level").toLongLong()), int(row(id).value("exp").toLongLong())), want);
        }
        // through the card's menu as well
        m_db->wm_save("wm_skills", {{"id", id}, {"level", level}, {"exp", exp}});
        refreshed();
        // Two texts for two menus: the first opens the submenu, the second is picked inside it.
        pick_in_menu({QStringLiteral("레벨 직접 조정"), QStringLiteral("한 단계 올리기")}, nullptr);
        contextMenu(card("기획"));
        QTRY_COMPARE(row(id).value("level").toLongLong(), qint64(afterUp.x()));
    }

    void groupTabs()
    {
        add("SWOT", "분석");
        // Ids are given in ascending order, so the other skill of this group, saved just before,
        // is last - 1. The deletions below rely on that.
        const qint64 last = add("3C", "분석");
        add("파이썬", "개발");
        add("메모");
        refreshed();
        QStringList texts;
        for (QAbstractButton *b : tabs()) texts << b->text();
        // "전체" comes first and the groups follow in sorted order, not in the order they were
        // added. The skill without a group gets no tab but still counts in the total of 4.
        QCOMPARE(texts, (QStringList{"전체", "개발", "분석"}));
        QVERIFY(tab("전체")->isChecked());
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("SKILL  4"));
        // Kept to compare by identity: switching tabs must reuse this row of buttons and not build
        // another.
        QWidget *const tabRow = m_panel->tab_row();
        QTest::mouseClick(tab("분석"), Qt::LeftButton);
        QCOMPARE(m_panel->group, std::optional<QString>(QStringLiteral("분석")));
        QVERIFY(tab("분석")->isChecked());
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("SKILL  2"));
        QCOMPARE(int(cards().size()), 2);
        // A tab picks from what the panel read: the store's rows of the group, the tabs kept.
        QCOMPARE(m_panel->shown(), m_db->wm_list("wm_skills", {{"group_name", QStringLiteral("분석")}}));
        QCOMPARE(m_panel->tab_row(), tabRow);
        QTest::mouseClick(tab("전체"), Qt::LeftButton);
        QCOMPARE(m_panel->shown(), m_db->wm_list("wm_skills"));
        QTest::mouseClick(tab("분석"), Qt::LeftButton);
        QCOMPARE(m_panel->tab_row(), tabRow);
        // a new skill starts in the selected group, from the button and from an add cell
        QStringList presets;
        // Stands in for running the dialog: it notes the preset group and rejects, so no skill is
        // saved. The cast relies on skill dialogs being the only ones opened while it is set.
        m_prompts->on_exec = [&](QDialog &d) {
            presets << static_cast<SkillDialog &>(d).group_box()->currentText();
            return int(QDialog::Rejected);
        };
        QTest::mouseClick(addCells().first(), Qt::LeftButton);
        m_panel->add_skill();
        QCOMPARE(presets, (QStringList{"분석", "분석"}));
        // the group's last skill gone: all groups again
        m_prompts->answers = {QMessageBox::Yes, QMessageBox::Yes};
        m_panel->delete_skill(row(last - 1));
        QCOMPARE(m_panel->group, std::optional<QString>(QStringLiteral("분석")));
        m_panel->delete_skill(row(last));
        QCOMPARE(m_panel->group, std::nullopt);
        QVERIFY(tab("전체")->isChecked());
        QCOMPARE(m_panel->count_label()->text(), QStringLiteral("SKILL  2"));
        // the selection survives reopening
        m_panel->group = QStringLiteral("개발");
        refreshed();
        QVERIFY(tab("개발")->isChecked());
    }

    // Long or many group names: no tab is cut. Short names stay whole, long ones share
    // the row elided with the whole name in the tool tip, and what still does not fit
    // goes to another line of tabs.
    void groupTabsHoldLongNames_data()
    {
        // "two long" mixes long names with a short one that must stay whole; "twelve" has too many
        // long names for a single line.
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("two long") << QStringList{QStringLiteral("디자인 및 사용자 경험 설계 그룹"),
                                                 "Northwind International Consulting", "개발"};
        QStringList many;
        for (int i = 0; i < 12; ++i) many << QStringLiteral("고객사 %1 전담 작업 그룹").arg(i);
        QTest::newRow("twelve") << many;
    }
    void groupTabsHoldLongNames()
    {
        QFETCH(QStringList, groups);
        for (const QString &g : groups) add("스킬", g);
        refreshed();
        m_panel->show();
        // Lets the pending layout run; the positions read below would otherwise be those from
        // before it.
        QApplication::processEvents();
        const QRect row(QPoint(0, 0), m_panel->tab_row()->size());
        QList<QRect> placed;
        QStringList full;
        for (QAbstractButton *b : tabs()) {
            // Mapped into the tab row's coordinates, since the buttons may sit in nested widgets
            // where their own positions are relative to another parent.
            const QRect r(b->mapTo(m_panel->tab_row(), QPoint(0, 0)), b->size());
            QVERIFY2(row.contains(r), qPrintable(b->text()));
            // Compared with all tabs placed so far, so each pair is covered once, across lines as
            // well as within one.
            for (const QRect &o : std::as_const(placed)) QVERIFY2(!o.intersects(r), qPrintable(b->text()));
            placed << r;
            // The button doubles "&" to show it literally. Undoing that gives the text as drawn,
            // which is what has to be measured.
            const QString shown = b->text().replace("&&", "&");
            // The text must leave at least 22 px of the button's width free: a tab 100 px wide may
            // hold up to 78 px of text.
            QVERIFY2(b->fontMetrics().horizontalAdvance(shown) <= b->width() - 22, qPrintable(shown));
            // U+2026 is the ellipsis. A tab ending in it is taken as elided, and its tool tip is
            // collected in place of the cut name.
            if (shown.endsWith(QChar(0x2026))) {
                QVERIFY(!b->toolTip().isEmpty());
                full << b->toolTip();
            } else {
                full << shown;
            }
        }
        QCOMPARE(tabs().first()->text(), QStringLiteral("전체"));
        // One tab for each group plus "전체": four for the first row, thirteen for the second. No
        // group may be merged away or dropped for lack of room.
        QCOMPARE(int(full.size()), int(groups.size()) + 1);
        for (const QString &g : groups)
            QVERIFY2(std::any_of(full.begin(), full.end(), [&](const QString &t) { return t.contains(g); }),
                     qPrintable(g));
        // the grid keeps its room below the tabs
        QVERIFY(m_panel->scroll()->height() > 150);
    }

    // A group name with "&" is shown as typed, with no shortcut letter, and still
    // filters by the name as stored.
    void groupTabShowsAnAmpersand()
    {
        add("예산표", "R&D 팀");
        add("메모");
        refreshed();
        QAbstractButton *b = tab("R&&D 팀");
        QVERIFY(b);
        // A single "&" would turn the letter after it into an Alt shortcut and vanish from the
        // text; the doubled one gives no mnemonic.
        QVERIFY(QKeySequence::mnemonic(b->text()).isEmpty());
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(m_panel->group, std::optional<QString>(QStringLiteral("R&D 팀")));
        QCOMPARE(int(cards().size()), 1);
    }

    void hoverTexts()
    {
        // Name, group and description all carry characters special to HTML, and the description a
        // line break too, so a field inserted without escaping shows up below.
        add("<script>", "R&D <팀>", 3, 10, 40, "첫 줄 <b>\n둘째 줄");
        add("빈 설명");
        addAgent("<에이전트>",
                 json::dump_line_text(ojson{
                     {"name", "a-b"}, {"description", "x < y"}, {"tools", {"Read", "Bash"}}, {"model", "sonnet"}}));
        // Text that does not parse must still give an agent card. Its hover text falls back to an
        // empty agent name, all tools and the model "inherit".
        addAgent("깨진 것", "{not json");
        refreshed();
        const QString plain = card("<script>")->hover_html();
        QVERIFY(plain.contains(QStringLiteral("&lt;script&gt;")));
        QVERIFY(plain.contains(QStringLiteral("R&amp;D &lt;팀&gt;")));
        QVERIFY(plain.contains(QStringLiteral("첫 줄 &lt;b&gt;<br>둘째 줄")));
        QVERIFY(plain.contains(QStringLiteral("[마스터 레벨 : 10]")));
        QVERIFY(plain.contains(QStringLiteral("[현재 레벨 3]")));
        QVERIFY(plain.contains(QStringLiteral("EXP 40 / 100")));
        QVERIFY(plain.contains(QStringLiteral("경험치: 문서에 넣기 +10 · 퀘스트 완료 +50")));
        QVERIFY(!plain.contains(QStringLiteral("<script>")));
        const QString empty = card("빈 설명")->hover_html();
        QVERIFY(empty.contains(QStringLiteral("<i>설명 없음</i>")));
        // Without a group the whole line is left out, not shown with an empty value.
        QVERIFY(!empty.contains(QStringLiteral("그룹:")));
        QVERIFY(empty.contains(QStringLiteral("⚡")));

        const QString agent = card("<에이전트>")->hover_html();
        QVERIFY(agent.contains(QStringLiteral("&lt;에이전트&gt;")));
        QVERIFY(agent.contains(QStringLiteral("[에이전트 · a-b]")));
        QVERIFY(agent.contains(QStringLiteral("x &lt; y")));
        QVERIFY(agent.contains(QStringLiteral("도구: Read, Bash")));
        QVERIFY(agent.contains(QStringLiteral("모델: sonnet")));
        QVERIFY(agent.contains(QStringLiteral("[레벨 2]")));
        QVERIFY(agent.contains(QStringLiteral("경험치: 실행 완료 +20 · 문서에 넣기 +10 · 퀘스트 완료 +50")));
        QVERIFY(!agent.contains(QStringLiteral("마스터 레벨")));
        const QString broken = card("깨진 것")->hover_html();
        QVERIFY(card("깨진 것")->is_agent());
        QVERIFY(broken.contains(QStringLiteral("[에이전트 · ]")));
        QVERIFY(broken.contains(QStringLiteral("도구: 모든 도구")));
        QVERIFY(broken.contains(QStringLiteral("모델: inherit")));
    }

    void agentCardActions()
    {
        const qint64 aid = addAgent("보고 도우미", json::dump_line_text(ojson{{"name", "report-helper"}}), 7);
        const qint64 sid = add("타이포");
        refreshed();
        SkillCard *agent = card("보고 도우미");
        QVERIFY(agent->badge());
        // Mouse events pass through the badge to the card beneath it, so a click or double-click
        // on the badge acts on the card.
        QVERIFY(agent->badge()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(QStringList({"에이전트", "AGENT"}).contains(agent->badge()->text()));
        QVERIFY(agent->badge()->width() <= 46);
        QCOMPARE(agent->badge()->y(), 44);
        // The badge is centred in a strip 46 px wide that starts at x 6. A badge 40 px wide sits
        // at 6 + 3 = 9.
        QCOMPARE(agent->badge()->x(), 6 + (46 - agent->badge()->width()) / 2);
        QVERIFY(!card("타이포")->badge());
        QCOMPARE(agent->payload()->value("type").toString(), QStringLiteral("agent"));
        QCOMPARE(agent->payload()->value("target").toString(), QStringLiteral("how"));

        // double-click attaches, and inserts nothing
        QTest::mouseDClick(agent, Qt::LeftButton);
        // A simulated double-click also contains ordinary presses and releases. Exactly one entry
        // shows that those do not attach a second time.
        QCOMPARE(m_hub.calls, QStringList{QStringLiteral("attach %1").arg(aid)});
        QVERIFY(m_hub.inserted.isEmpty());
        // keys: Enter activates, F2 edits (the hub, for an agent)
        agent->setFocus();
        QTest::keyClick(agent, Qt::Key_Return);
        QTest::keyClick(agent, Qt::Key_F2);
        // The list was not cleared, so its first entry is still the double-click; Return added the
        // second and F2 the third.
        QCOMPARE(m_hub.calls, (QStringList{QStringLiteral("attach %1").arg(aid), QStringLiteral("attach %1").arg(aid),
                                           QStringLiteral("edit %1").arg(aid)}));
        // No dialog or question was opened, which shows that F2 on an agent goes to the hub and
        // not to the skill dialog.
        QVERIFY(m_prompts->asked.isEmpty());
        // a plain skill's activation puts it into the record
        QTest::keyClick(card("타이포"), Qt::Key_Space);
        QCOMPARE(m_hub.inserted.size(), 1);
        QCOMPARE(m_hub.inserted.first().value("skill_id").toLongLong(), sid);
        QCOMPARE(m_hub.inserted.first().value("type").toString(), QStringLiteral("skill"));
    }

    void agentMenu()
    {
        const qint64 aid = addAgent("보고 도우미", json::dump_line_text(ojson{{"name", "report-helper"}}), 7);
        addAgent("고아", json::dump_line_text(ojson{{"name", "orphan"}}));
        add("타이포");
        refreshed();
        QStringList seen;
        // Picks a harmless entry while `seen` takes the whole menu, so one opening serves both the
        // list and the insertion checks.
        pick_in_menu({QStringLiteral("표에 넣기")}, &seen);
        contextMenu(card("보고 도우미"));
        QCOMPARE(seen, (QStringList{"🤖 Claude Code에 붙이기", "작업 폴더에 설치 (.claude/agents)",
                                    "원본 5W2H 문서 열기", "-", "표에 넣기", "레벨 직접 조정", "수정", "-", "삭제"}));
        QCOMPARE(m_hub.inserted.size(), 1);
        QCOMPARE(m_hub.inserted.first().value("type").toString(), QStringLiteral("agent"));
        QVERIFY(m_hub.calls.isEmpty());
        for (const auto &[entry, call] :
             {std::pair{"🤖 Claude Code에 붙이기", "attach"},
              std::pair{"작업 폴더에 설치 (.claude/agents)", "install"}, std::pair{"원본 5W2H 문서 열기", "open"}}) {
            // Cleared for each entry, as the whole list is compared with a single call.
            m_hub.calls.clear();
            pick_in_menu({QString::fromUtf8(entry)}, nullptr);
            contextMenu(card("보고 도우미"));
            QCOMPARE(m_hub.calls,
                     QStringList{QStringLiteral("%1 %2").arg(call).arg(QString(call) == "open" ? 7 : aid)});
        }
        pick_in_menu({QStringLiteral("-none-")}, &seen);
        contextMenu(card("고아"));
        QVERIFY(!seen.contains(QStringLiteral("원본 5W2H 문서 열기")));
        QCOMPARE(seen.first(), QStringLiteral("🤖 Claude Code에 붙이기"));
        pick_in_menu({QStringLiteral("-none-")}, &seen);
        contextMenu(card("타이포"));
        QCOMPARE(seen, (QStringList{"표에 넣기", "레벨 직접 조정", "수정", "-", "삭제"}));
    }

    void deleteAndUndoKeepTheId()
    {
        const qint64 aid = addAgent("보고 도우미", json::dump_line_text(ojson{{"name", "report-helper"}}), 7);
        refreshed();
        m_prompts->answers = {QMessageBox::Yes};
        QTest::keyClick(card("보고 도우미"), Qt::Key_Delete);
        QCOMPARE(m_prompts->last().title, QStringLiteral("삭제"));
        QCOMPARE(m_prompts->last().text, QStringLiteral("'보고 도우미'을(를) 삭제할까요?"));
        QVERIFY(row(aid).isEmpty());
        QVERIFY(!card("보고 도우미"));
        QCOMPARE(m_hub.undo_message, QStringLiteral("'보고 도우미'을(를) 삭제했습니다"));
        // Runs the undo that the deletion handed to the hub. The row must return under its old id
        // with its record link, and the card must reappear without a refresh by the test.
        m_hub.undo();
        QCOMPARE(row(aid).value("record_id").toLongLong(), 7);
        QVERIFY(card("보고 도우미"));
        // No keeps it
        m_prompts->answers = {QMessageBox::No};
        m_panel->delete_skill(row(aid));
        QVERIFY(!row(aid).isEmpty());
    }

    void dialogEditsAPlainSkill()
    {
        const qint64 id = add("기획", "분석", 3, 10, 70, "설명");
        refreshed();
        // QVERIFY cannot be used in a lambda that returns a value, so a failed check returns early
        // instead. The edits are then not made, and the comparisons after the key press fail.
        m_prompts->on_exec = [&](QDialog &d) {
            auto &dlg = static_cast<SkillDialog &>(d);
            if (dlg.windowTitle() != QStringLiteral("스킬 수정")) return int(QDialog::Rejected);
            // The stored icon is empty, yet the field shows the default one.
            if (dlg.icon_edit()->text() != SKILL_ICON) return int(QDialog::Rejected);
            if (dlg.icon_edit()->maxLength() != 8) return int(QDialog::Rejected);
            // an empty name keeps the dialog open
            dlg.show();
            dlg.name_edit()->setText("  ");
            dlg.save();
            // Either sign of closing after a blank name ends the run here, so the new name is not
            // entered and the name check below fails.
            if (dlg.result() == QDialog::Accepted || !dlg.isVisible()) return int(QDialog::Accepted);
            // The spaces around the name, group and description must be trimmed before saving.
            dlg.name_edit()->setText("  기획 2  ");
            dlg.group_box()->setCurrentText(" 개발 ");
            dlg.icon_edit()->clear();
            // A level above the maximum is accepted and stored as entered, and the card then shows
            // "마스터".
            dlg.level_box()->setValue(12);
            dlg.max_box()->setValue(10);
            dlg.description_edit()->setPlainText(" 새 설명 ");
            dlg.save();
            return dlg.result();
        };
        QTest::keyClick(card("기획"), Qt::Key_F2);
        const QVariantMap r = row(id);
        QCOMPARE(r.value("name").toString(), QStringLiteral("기획 2"));
        QCOMPARE(r.value("group_name").toString(), QStringLiteral("개발"));
        QCOMPARE(r.value("icon").toString(), QString());
        QCOMPARE(r.value("level").toLongLong(), 12);
        QCOMPARE(r.value("max_level").toLongLong(), 10);
        QCOMPARE(r.value("description").toString(), QStringLiteral("새 설명"));
        QCOMPARE(r.value("exp").toLongLong(), 70);  // editing never resets the experience
        QCOMPARE(r.value("kind").toString(), QStringLiteral("skill"));
        SkillCard *c = card("기획 2");
        QVERIFY(c);
        // The cleared icon is saved as an empty string, and the card puts the default in its place
        // when it is shown.
        QCOMPARE(c->drag_icon(), SKILL_ICON);
        QCOMPARE(c->exp_label()->text(), QStringLiteral("마스터"));
    }

    void dialogForANewSkill()
    {
        // Given just a group and no id, the dialog counts as one for a new skill and has to supply
        // the other values itself.
        SkillDialog dlg({{"group_name", "분석"}}, {"개발", "분석"}, nullptr);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("스킬 추가"));
        QCOMPARE(dlg.group_box()->currentText(), QStringLiteral("분석"));
        // One entry more than the two groups passed in.
        QCOMPARE(dlg.group_box()->count(), 3);
        QCOMPARE(dlg.level_box()->value(), 1);
        QCOMPARE(dlg.max_box()->value(), 10);
        QCOMPARE(dlg.icon_edit()->text(), SKILL_ICON);
        // A level may start at 0, but the maximum has to be at least 1.
        QCOMPARE(dlg.level_box()->minimum(), 0);
        QCOMPARE(dlg.max_box()->minimum(), 1);
        QCOMPARE(dlg.max_box()->maximum(), 999);
    }

    // Writes pictures for viewing by eye and compares nothing. It is skipped unless the
    // environment variable names a folder.
    void shots()
    {
        const QString dir = qEnvironmentVariable("QUENLAY_SHOTS");
        if (dir.isEmpty()) QSKIP("QUENLAY_SHOTS not set");
        add("SWOT 분석", "분석", 3, 10, 40, "강점·약점");
        add("가격 협상", "협상", 10, 10, 0);
        add("파이썬 자동화으로 아주 긴 이름의 스킬", "개발", 1, 10, 85);
        addAgent("주간 보고서", json::dump_line_text(ojson{{"name", "weekly-report"}}), 3);
        refreshed();
        save_shot(m_host->grab().toImage(), "skill_panel.png");
        card("SWOT 분석")->setFocus();
        // The hover card is one shared instance, filled here directly with a card's text so that
        // no mouse movement or delay is involved. It is hidden at the end because it does not
        // belong to m_host and cleanup() would leave it open.
        HoverCard::instance()->show_at(card("주간 보고서")->hover_html(), QPoint(100, 100));
        save_shot(HoverCard::instance()->grab().toImage(), "skill_hover_agent.png");
        HoverCard::instance()->show_at(card("SWOT 분석")->hover_html(), QPoint(100, 100));
        save_shot(HoverCard::instance()->grab().toImage(), "skill_hover_plain.png");
        HoverCard::hide_card();
    }
};

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSkillPanel)
#include "test_skill_panel.moc"
