#include <QtTest>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include "base/store/db.h"
#include "ui/common/elided_combo.h"
#include "ui/common/elided_label.h"
#include "ui/records/form_view.h"
#include "ui/main_window/main_window.h"
#include "ui/records/records_widgets.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "window_testutil.h"
#include "statement_count.h"

class TestRecordsFlow : public WindowTest {
    Q_OBJECT

    QVariantMap row(qint64 id) const { return m_db->record(id); }
    qint64 selectedId() const
    {
        const auto sel = rec()->records_table()->selectionModel()->selectedRows();
        return sel.isEmpty() ? 0 : rec()->records_model()->id_at(sel.first().row());
    }
    void typeTitle(const QString &t)
    {
        // Korean text cannot go through simulated key clicks; setText edits as typing would.
        rec()->form()->title_edit()->setText(t);
    }
    qint64 saveNew(const QString &title)
    {
        rec()->new_record(std::nullopt, false);
        typeTitle(title);
        if (!rec()->save_record()) return 0;
        return *rec()->current_id();
    }
    // A category with three saved records under it; its id, or 0 where a save failed.
    qint64 threeUnder(const QString &category, const QString &title)
    {
        const qint64 tid = m_db->save_template({{"name", category}, {"color", "#3B82F6"}});
        m_win->_reload_templates();
        for (int i = 0; i < 3; ++i) {
            rec()->new_record(tid, false);
            typeTitle(title.arg(i));
            if (!rec()->save_record()) return 0;
        }
        return tid;
    }
    // The listed ids in shown order, and the selected one.
    QPair<QList<qint64>, qint64> listed() const
    {
        QList<qint64> ids;
        for (int r = 0; r < rec()->records_model()->rowCount(); ++r) ids << rec()->records_model()->id_at(r);
        return {ids, selectedId()};
    }
    void shot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUENLAY_SHOTS");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        m_win->grab().save(dir + "/" + name + ".png");
    }

private slots:
    void init() { QVERIFY(open_window()); }
    void cleanup() { close_window(); }

    // Type, save: the row is stored, listed, selected, and the status bar names it.
    void saveRoad()
    {
        m_win->show_category(std::nullopt);
        QVERIFY(rec()->empty_block()->isVisible());
        QCOMPARE(rec()->edit_state()->text(), QStringLiteral("● 새 문서 (저장되지 않음)"));
        typeTitle(QStringLiteral("로고 디자인 의뢰"));
        rec()->form()->field_edit("what")->insertPlainText(QStringLiteral("명함 로고"));
        QVERIFY(rec()->form()->dirty());
        QTest::mouseClick(rec()->save_button(), Qt::LeftButton);
        QVERIFY(boxes().isEmpty());
        const auto rows = m_db->records();
        QCOMPARE(rows.size(), 1);
        const qint64 id = rows[0].value("id").toLongLong();
        QCOMPARE(rows[0].value("title").toString(), QStringLiteral("로고 디자인 의뢰"));
        QCOMPARE(rows[0].value("what").toString(), QStringLiteral("명함 로고"));
        QCOMPARE(rec()->current_id(), std::optional<qint64>(id));
        QCOMPARE(selectedId(), id);
        QVERIFY(rec()->records_table()->isVisible());
        QCOMPARE(rec()->count_label()->text(), QStringLiteral("총 1건"));
        QCOMPARE(m_win->statusBar()->currentMessage(),
                 QStringLiteral("저장되었습니다 — 5W2H-%1").arg(id, 5, 10, QLatin1Char('0')));
        QCOMPARE(rec()->edit_state()->text(), QStringLiteral("5W2H-%1   ✓ 저장됨").arg(id, 5, 10, QLatin1Char('0')));
        QVERIFY(!rec()->form()->dirty());
        shot("records_light");
        theme::apply(*qApp, "dark");
        shot("records_dark");
    }

    void emptyTitleRefused_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("   ");
    }
    void emptyTitleRefused()
    {
        QFETCH(QString, title);
        rec()->new_record(std::nullopt, false);
        typeTitle(title);
        rec()->form()->field_edit("how")->insertPlainText("x");
        QVERIFY(!rec()->save_record());
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].text, QStringLiteral("제목을 입력해 주세요."));
        QVERIFY(m_db->records().isEmpty());
        // A gate answered Save stops its caller too.
        m_prompts->answers = {QMessageBox::Save};
        m_win->show_dashboard();
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_RECORDS);
    }

    void categorySwitchKeepsExtra()
    {
        const qint64 a = m_db->save_template({{"name", "디자인"}, {"extra_fields", QStringList{"예산"}}});
        m_db->save_template({{"name", "번역"}, {"extra_fields", QStringList{"마감"}}});
        m_win->_reload_templates();
        QVERIFY(!rec()->records_table()->isColumnHidden(0));
        rec()->new_record(a, false);
        typeTitle(QStringLiteral("브로슈어"));
        QLineEdit *budget = rec()->form()->extra_edit("예산");
        QVERIFY(budget);
        budget->setText(QStringLiteral("300만"));
        QComboBox *cat = rec()->form()->category_box();
        cat->setCurrentIndex(cat->findText(QStringLiteral("번역")));
        QVERIFY(rec()->save_record());
        const ExtraList extra = extra_from_variant(row(*rec()->current_id()).value("extra"));
        QVERIFY(extra.contains({QStringLiteral("예산"), QStringLiteral("300만")}));
    }

    void deleteAndUndo()
    {
        const qint64 a = saveNew("A");
        const qint64 b = saveNew("B");
        rec()->_load(b);
        m_prompts->answers = {QMessageBox::Yes};
        rec()->delete_record();
        QVERIFY(row(b).isEmpty());
        QCOMPARE(boxes().last().text,
                 QStringLiteral("'B' 기록을 삭제할까요?\n(삭제 직후 상태바의 [실행 취소]로 되돌릴 수 있습니다)"));
        QVERIFY(m_win->undo_button()->isVisible());
        QCOMPARE(rec()->current_id(), std::optional<qint64>(a));  // first row loaded
        // A second deletion replaces the first offer.
        m_prompts->answers = {QMessageBox::Yes};
        rec()->delete_record();
        QVERIFY(row(a).isEmpty());
        QCOMPARE(rec()->edit_state()->text(), QStringLiteral("● 새 문서 (저장되지 않음)"));
        m_win->undo_button()->click();
        QVERIFY(!row(a).isEmpty());
        QVERIFY(row(b).isEmpty());
        QCOMPARE(rec()->current_id(), std::optional<qint64>(a));
        QCOMPARE(selectedId(), a);
        QCOMPARE(m_win->statusBar()->currentMessage(), QStringLiteral("되돌렸습니다"));
        QVERIFY(!m_win->undo_button()->isVisible());
    }

    // The category went while the undo was on offer: the record comes back without it.
    void undoAfterItsCategoryIsDeleted()
    {
        const qint64 t = m_db->save_template({{"name", QStringLiteral("사라질 분류")}});
        const qint64 id = m_db->save_record({{"title", QStringLiteral("분류 있던 기록")}, {"template_id", t}});
        m_win->open_record(id);
        QCOMPARE(rec()->current_id(), std::optional<qint64>(id));
        m_prompts->answers = {QMessageBox::Yes};
        rec()->delete_record();
        m_db->delete_template(t);
        m_win->undo_button()->click();
        QCOMPARE(row(id).value("title").toString(), QStringLiteral("분류 있던 기록"));
        QVERIFY(row(id).value("template_id").isNull());
        QCOMPARE(m_win->statusBar()->currentMessage(), QStringLiteral("되돌렸습니다"));
        QCOMPARE(selectedId(), id);
    }

    void deleteNewAsksNothing()
    {
        saveNew("A");
        rec()->new_record(std::nullopt, false);
        typeTitle("draft");
        m_prompts->clear();
        rec()->delete_record();
        QVERIFY(boxes().isEmpty());
        QVERIFY(!m_win->undo_button()->isVisible());
        QVERIFY(!rec()->form()->dirty());
        QCOMPARE(m_db->records().size(), 1);
    }

    // Discard must not leave the thrown-away text on screen as if saved.
    void discardReloads()
    {
        const qint64 a = saveNew(QStringLiteral("원본"));
        typeTitle(QStringLiteral("버릴 글"));
        m_prompts->answers = {QMessageBox::Discard};
        m_win->show_dashboard();
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_DASH);
        QCOMPARE(rec()->form()->title_edit()->text(), QStringLiteral("원본"));
        m_win->pages()->setCurrentIndex(PAGE_RECORDS);
        rec()->duplicate_record();
        QCOMPARE(rec()->form()->title_edit()->text(), QStringLiteral("원본 (사본)"));
        QCOMPARE(rec()->edit_state()->text(), QStringLiteral("● 새 문서 (저장되지 않음)"));
        QVERIFY(rec()->form()->dirty());
        // Discarding the unsaved copy starts a fresh new record.
        m_prompts->answers = {QMessageBox::Discard};
        m_win->show_dashboard();
        QVERIFY(rec()->form()->title_edit()->text().isEmpty());
        QVERIFY(!rec()->current_id());
        QCOMPARE(row(a).value("title").toString(), QStringLiteral("원본"));
        QCOMPARE(m_db->records().size(), 1);
    }

    // A record written on Windows: saving a new title leaves its notes' CR LF alone.
    void titleEditKeepsStoredLineEnds()
    {
        const QString notes = QStringLiteral("특약:\r\n- 선금 30%\r\n");
        const qint64 id = m_db->save_record({{"title", "가져온 기록"}, {"notes", notes}, {"what", "a\r\nb"}});
        m_win->show_category(std::nullopt);
        rec()->refresh_list(id);
        rec()->_load(id);
        QCOMPARE(rec()->current_id(), std::optional<qint64>(id));
        typeTitle(QStringLiteral("고친 제목"));
        QVERIFY(rec()->save_record());
        QCOMPARE(row(id).value("title").toString(), QStringLiteral("고친 제목"));
        QCOMPARE(row(id).value("notes").toString(), notes);
        QCOMPARE(row(id).value("what").toString(), QStringLiteral("a\r\nb"));
    }

    void cancelKeepsRowAndEdits()
    {
        const qint64 a = saveNew("A");
        const qint64 b = saveNew("B");
        typeTitle(QStringLiteral("B 수정"));
        m_prompts->answers = {QMessageBox::Cancel};
        rec()->records_table()->selectRow(rec()->records_model()->row_of(a));
        QCOMPARE(selectedId(), b);
        QCOMPARE(rec()->form()->title_edit()->text(), QStringLiteral("B 수정"));
        m_prompts->answers = {QMessageBox::Discard};
        rec()->records_table()->selectRow(rec()->records_model()->row_of(a));
        QCOMPARE(rec()->current_id(), std::optional<qint64>(a));
        QCOMPARE(rec()->form()->title_edit()->text(), QStringLiteral("A"));
        QCOMPARE(row(b).value("title").toString(), QStringLiteral("B"));
    }

    // Saving at the question after a click on another row: the list and the form
    // end on the clicked record, and it stays reachable by a click.
    void saveAtQuestionFollowsClick()
    {
        const qint64 a = saveNew("A");
        const qint64 b = saveNew("B");
        typeTitle(QStringLiteral("B 수정"));
        m_prompts->answers = {QMessageBox::Save};
        rec()->records_table()->selectRow(rec()->records_model()->row_of(a));
        QCOMPARE(row(b).value("title").toString(), QStringLiteral("B 수정"));
        QCOMPARE(rec()->current_id(), std::optional<qint64>(a));
        QCOMPARE(rec()->form()->title_edit()->text(), QStringLiteral("A"));
        QCOMPARE(selectedId(), a);
        rec()->records_table()->selectRow(rec()->records_model()->row_of(b));
        QCOMPARE(rec()->current_id(), std::optional<qint64>(b));
        QCOMPARE(rec()->form()->title_edit()->text(), QStringLiteral("B 수정"));
    }

    // A save puts its one row where a full reading of the list would: the sort, the
    // filter and the selection as they were.
    void saveUpdatesItsRowInPlace()
    {
        const qint64 a = saveNew("A");
        const qint64 b = saveNew("B");
        saveNew("C");
        QHeaderView *hh = rec()->records_table()->horizontalHeader();
        hh->setSortIndicator(RecordsModel::ColTitle, Qt::AscendingOrder);
        rec()->status_filter()->setCurrentIndex(rec()->status_filter()->findText(QStringLiteral("초안")));
        rec()->records_table()->selectRow(rec()->records_model()->row_of(b));
        QCOMPARE(rec()->current_id(), std::optional<qint64>(b));

        typeTitle("Z");  // moves to the end of the title order
        QVERIFY(rec()->save_record());
        const auto inPlace = listed();
        QCOMPARE(inPlace.first.last(), b);
        QCOMPARE(inPlace.second, b);
        QCOMPARE(rec()->records_model()->data(rec()->records_model()->index(2, RecordsModel::ColTitle)).toString(),
                 QStringLiteral("Z"));
        rec()->refresh_list();
        QCOMPARE(listed(), inPlace);

        // Saved out of the filter: gone from the list as a full reading leaves it out.
        rec()->records_table()->selectRow(rec()->records_model()->row_of(a));
        QComboBox *status = rec()->form()->status_box();
        status->setCurrentIndex(status->findText(QStringLiteral("완료")));
        QVERIFY(rec()->save_record());
        const auto filtered = listed();
        QVERIFY(!filtered.first.contains(a));
        QCOMPARE(rec()->count_label()->text(), QStringLiteral("총 2건"));
        rec()->refresh_list();
        QCOMPARE(listed(), filtered);

        // A new record takes its place in the order too.
        rec()->new_record(std::nullopt, false);
        typeTitle("B2");
        QVERIFY(rec()->save_record());
        const auto added = listed();
        QCOMPARE(added.first.size(), 3);
        QCOMPARE(added.second, *rec()->current_id());
        rec()->refresh_list();
        QCOMPARE(listed(), added);
    }

    // A saved row is put where a full reading puts it, and every other row still finds
    // its place, in a list long enough that each step moves only some of the rows:
    // to the top, within the middle, down, in and out, unsorted and under a sort.
    void putRowKeepsEveryPlace_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::newRow("store order") << -1 << int(Qt::AscendingOrder);
        QTest::newRow("title ascending") << int(RecordsModel::ColTitle) << int(Qt::AscendingOrder);
        QTest::newRow("title descending") << int(RecordsModel::ColTitle) << int(Qt::DescendingOrder);
    }
    void putRowKeepsEveryPlace()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QMap<qint64, RecordListRow> now;
        auto make = [](qint64 id, const QString &title, int minute) {
            RecordListRow r;
            r.id = id;
            r.title = title;
            r.status = QStringLiteral("초안");
            r.priority = QStringLiteral("보통");
            r.updated_at = QStringLiteral("2026-12-01 10:%1:00").arg(minute, 2, 10, QLatin1Char('0'));
            return r;
        };
        for (int i = 1; i <= 40; ++i)
            now.insert(i, make(i, QStringLiteral("기록 %1").arg((i * 7) % 40, 2, 10, QLatin1Char('0')), i));
        auto stored = [&] {
            QVector<RecordListRow> rows(now.begin(), now.end());
            std::sort(rows.begin(), rows.end(), [](const RecordListRow &a, const RecordListRow &b) {
                return a.updated_at != b.updated_at ? a.updated_at > b.updated_at : a.id > b.id;
            });
            return rows;
        };
        const QMap<qint64, QVariantMap> templates;
        RecordsModel model;
        model.set_rows(stored(), templates);
        if (column >= 0) model.sort(column, Qt::SortOrder(order));

        struct Step {
            const char *what;
            qint64 id;  // 0: the first shown at that step, -1: the last
            std::optional<RecordListRow> row;
        };
        const QList<Step> steps = {
            {"the middle to the top", 17, make(17, QStringLiteral("기록 가"), 59)},
            {"a new title, same time", 30, make(30, QStringLiteral("가 맨 앞"), 30)},
            {"within the middle", 5, make(5, QStringLiteral("기록 05"), 25)},
            {"down to the end", 39, make(39, QStringLiteral("힣 맨 뒤"), 0)},
            {"a new newest", 41, make(41, QStringLiteral("기록 새"), 58)},
            {"a new oldest", 42, make(42, QStringLiteral("기록 옛"), 0)},
            {"out of the middle", 12, std::nullopt},
            {"out, the first shown", 0, std::nullopt},
            {"out, the last shown", -1, std::nullopt},
            {"back in", 12, make(12, QStringLiteral("기록 12"), 12)},
        };
        for (const Step &step : steps) {
            const qint64 id = step.id > 0 ? step.id : model.id_at(step.id == 0 ? 0 : model.rowCount() - 1);
            if (step.row) now.insert(id, *step.row);
            else now.remove(id);
            model.put_row(id, step.row, templates);
            RecordsModel full;
            full.set_rows(stored(), templates);
            if (column >= 0) full.sort(column, Qt::SortOrder(order));
            QCOMPARE(model.rowCount(), full.rowCount());
            for (int r = 0; r < full.rowCount(); ++r) {
                QVERIFY2(model.id_at(r) == full.id_at(r), step.what);
                QVERIFY2(model.row_of(model.id_at(r)) == r, step.what);
            }
            if (!step.row) QVERIFY2(model.row_of(id) == -1, step.what);
        }
    }

    // The list and the form's value cells paint their own background, so nothing beneath
    // them is painted again when they change: each must paint every pixel of itself as the
    // sheet's background would, in either theme and in a cell's drop-hint colour too.
    void ownBackgroundsPaintAsTheSheet_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("hint");
        QTest::newRow("light") << "light" << false;
        QTest::newRow("light, hinted cell") << "light" << true;
        QTest::newRow("dark") << "dark" << false;
        QTest::newRow("dark, hinted cell") << "dark" << true;
    }
    void ownBackgroundsPaintAsTheSheet()
    {
        QFETCH(QString, theme);
        QFETCH(bool, hint);
        QVERIFY(saveNew("A"));
        QVERIFY(saveNew("B"));  // two rows: most of the list is its bare background
        theme::apply(*qApp, theme);
        rec()->form()->set_drop_hint(hint ? QStringLiteral("what") : QString());
        QTableView *list = rec()->records_table();
        QFrame *cell = nullptr;
        for (QFrame *c : rec()->form()->cells_of("what"))
            if (c->objectName() == QLatin1String("ValueCell")) cell = c;
        QVERIFY(cell);
        QCOMPARE(cell->property("hint").toBool(), hint);
        // What a widget paints over a magenta page, its children included.
        auto painted = [](QWidget *w) {
            QImage img(w->size(), QImage::Format_RGB32);
            img.fill(Qt::magenta);
            w->render(&img, {}, {}, QWidget::DrawChildren);
            return img;
        };
        const QList<QPair<QWidget *, QWidget *>> owners = {{list, list->viewport()}, {cell, cell}};
        for (const auto &[w, own] : owners) {
            QVERIFY2(own->testAttribute(Qt::WA_OpaquePaintEvent), qPrintable(w->objectName()));
            const QImage mine = painted(w);
            own->setAttribute(Qt::WA_OpaquePaintEvent, false);  // the sheet paints it, as beneath a child
            const QImage sheet = painted(w);
            own->setAttribute(Qt::WA_OpaquePaintEvent, true);
            QCOMPARE(mine, sheet);
            const QRect area(own->mapTo(w, QPoint(0, 0)), own->size());
            int left = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) left += mine.pixel(x, y) == QColor(Qt::magenta).rgb();
            QCOMPARE(left, 0);
        }
    }

    // The header's search filters once the typing pauses, through the store's LIKE: the
    // same records a full reading under that text lists, in the same order.
    void searchFiltersAfterAPause()
    {
        for (const char *t : {"의뢰 1", "의뢰 2", "의뢰 10", "견적 1"}) saveNew(QString::fromUtf8(t));
        m_win->show_category(std::nullopt);
        QCOMPARE(rec()->records_model()->rowCount(), 4);
        m_win->search_box()->setText(QStringLiteral("의뢰 1"));
        QCOMPARE(rec()->records_model()->rowCount(), 4);  // not at each keystroke
        QTRY_COMPARE(rec()->records_model()->rowCount(), 2);
        QCOMPARE(rec()->count_label()->text(), QStringLiteral("총 2건"));
        QStringList shown;
        for (int r = 0; r < 2; ++r)
            shown << rec()->records_model()->data(rec()->records_model()->index(r, RecordsModel::ColTitle)).toString();
        QCOMPARE(shown, (QStringList{QStringLiteral("의뢰 10"), QStringLiteral("의뢰 1")}));
        m_win->search_box()->setText(QString());
        QTRY_COMPARE(rec()->records_model()->rowCount(), 4);
    }

    // A visit to the list with nothing changed reads nothing of the store; a record
    // saved elsewhere, or another filter, makes the next visit read the list again.
    void visitReadsOnlyAfterAChange()
    {
        const qint64 a = saveNew(QStringLiteral("의뢰 A"));
        m_win->show_category(std::nullopt);
        m_win->show_dashboard();
        {
            const StatementCount reads(*m_db);
            m_win->show_category(std::nullopt);
            QCOMPARE(reads.texts(), QStringList());
        }
        QCOMPARE(listed(), qMakePair(QList<qint64>{a}, a));
        m_win->show_dashboard();
        const qint64 b = m_db->save_record({{"title", QStringLiteral("의뢰 B")}, {"status", QStringLiteral("초안")}});
        m_win->show_category(std::nullopt);
        QCOMPARE(rec()->records_model()->rowCount(), 2);
        QVERIFY(listed().first.contains(b));
        QCOMPARE(rec()->count_label()->text(), QStringLiteral("총 2건"));
        rec()->status_filter()->setCurrentIndex(rec()->status_filter()->findText(QStringLiteral("완료")));
        QCOMPARE(rec()->records_model()->rowCount(), 0);
    }

    // With the theme's style sheet, at the form's least width: a short category name shows
    // whole; only one that cannot fit is elided.
    void categoryBoxElidesOnlyWhatDoesNotFit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("whole");
        QTest::newRow("의뢰·견적") << QStringLiteral("의뢰·견적") << true;
        QTest::newRow("웹 유지보수") << QStringLiteral("웹 유지보수") << true;
        QTest::newRow("long") << QStringLiteral("의뢰·견적 검토 및 계약 체결 장기 고객") << false;
    }
    void categoryBoxElidesOnlyWhatDoesNotFit()
    {
        QFETCH(QString, name);
        QFETCH(bool, whole);
        theme::apply(*qApp, "light");
        FormView f;
        f.set_templates({{{"id", 1}, {"name", name}, {"color", "#3B82F6"}}});
        f.load({{"id", 3}, {"template_id", 1}, {"title", "T"}});
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        f.resize(f.paper_min_width(), 600);  // measured once polished by the style sheet
        QTRY_COMPARE(f.width(), f.paper_min_width());
        auto *box = qobject_cast<ElidedComboBox *>(f.category_box());
        QVERIFY(box);
        QTRY_VERIFY(box->width() >= box->minimumSizeHint().width());
        if (whole) QCOMPARE(box->shown_text(), name);
        else QVERIFY2(box->shown_text().endsWith(QChar(0x2026)), qPrintable(box->shown_text()));
        // Squeezed to the least it asks for, which is what a narrower page gives it.
        box->setFixedWidth(box->minimumSizeHint().width());
        QTRY_COMPARE(box->width(), box->minimumSizeHint().width());
        if (whole) QCOMPARE(box->shown_text(), name);
        else QVERIFY2(box->shown_text().endsWith(QChar(0x2026)), qPrintable(box->shown_text()));
    }

    // A name of the previous-category group that the category takes up moves under its
    // own section, also when the cells would otherwise stay as they are.
    void categoryTakingUpAPreviousFieldMovesIt()
    {
        const qint64 tid = m_db->save_template({{"name", "디자인"}, {"extra_fields", QStringList{"예산"}}});
        m_win->_reload_templates();
        const qint64 id = m_db->save_record(
            {{"title", "T"}, {"template_id", tid}, {"extra", QVariantMap{{"예산", "100"}, {"마감", "금요일"}}}});
        m_win->open_record(id);
        FormView *form = rec()->form();
        QCOMPARE(form->extra_display_names(), (QStringList{"예산", "마감"}));
        QCOMPARE(form->extra_field_names(), QStringList{"예산"});
        QVariantMap t = m_db->templates().first();
        t.insert("extra_fields", QStringList{"예산", "마감"});
        m_db->save_template(t);
        m_win->_reload_templates();
        QCOMPARE(form->extra_field_names(), (QStringList{"예산", "마감"}));
        QCOMPARE(form->extra_edit("마감")->text(), QStringLiteral("금요일"));
        bool previousShown = false;
        for (QLabel *l : form->findChildren<QLabel *>())
            if (l->isVisibleTo(form) && l->text().startsWith(QStringLiteral("이전 분류 항목"))) previousShown = true;
        QVERIFY(!previousShown);
    }

    void statusFilterKeepsSelection()
    {
        const qint64 a = saveNew("A");
        rec()->status_filter()->setCurrentIndex(rec()->status_filter()->findText(QStringLiteral("초안")));
        QCOMPARE(selectedId(), a);
        rec()->status_filter()->setCurrentIndex(rec()->status_filter()->findText(QStringLiteral("완료")));
        QCOMPARE(selectedId(), 0);
        QCOMPARE(rec()->current_id(), std::optional<qint64>(a));
        QVERIFY(!rec()->empty_block()->isVisible());
    }

    // Record text reaches the list and its tool tip as typed, never as markup.
    void plainTextInList()
    {
        m_db->save_record({{"title", "<b>굵게</b>"}, {"what", "<img src=x> & 1"}});
        m_win->show_category(std::nullopt);
        const QModelIndex t = rec()->records_model()->index(0, RecordsModel::ColTitle);
        QCOMPARE(t.data().toString(), QStringLiteral("<b>굵게</b>"));
        const QString tip = t.data(Qt::ToolTipRole).toString();
        QVERIFY(tip.contains("&lt;img src=x&gt; &amp; 1"));
        QVERIFY(!tip.contains("<img"));
    }

    void toolbarFolds()
    {
        m_win->show_category(std::nullopt);
        m_win->resize(900, 800);
        QApplication::processEvents();
        QVERIFY(rec()->edit_panel()->width() < RecordsPage::AI_AUTO_HIDE);
        QVERIFY(rec()->more_button()->isVisible());
        QVERIFY(!rec()->dup_button()->isVisible());
        QVERIFY(rec()->save_button()->isVisible());
        QVERIFY(!rec()->ai_scroll()->isVisible());
        m_win->resize(2400, 900);
        QApplication::processEvents();
        QVERIFY(rec()->ai_scroll()->isVisible());
        QVERIFY(!rec()->more_button()->isVisible());
        QVERIFY(rec()->del_button()->isVisible());
        QTest::mouseClick(rec()->ai_toggle(), Qt::LeftButton);
        m_win->resize(2600, 900);
        QApplication::processEvents();
        QVERIFY(!rec()->ai_scroll()->isVisible());
    }

    // At the default 1480 × 900 window the list keeps a readable title column and the
    // form shows whole; an AI panel the user asks for stands whole beside it, the list
    // then yields width.
    void defaultWindowHoldsListAndForm_data()
    {
        QTest::addColumn<bool>("aiByUser");
        QTest::newRow("AI by the width") << false;
        QTest::newRow("AI asked for") << true;
    }
    void defaultWindowHoldsListAndForm()
    {
        QFETCH(bool, aiByUser);
        const qint64 tid = m_db->save_template({{"name", "외주 계약서 검토 및 수정 요청 분류"}, {"color", "#3B82F6"}});
        m_win->_reload_templates();
        rec()->new_record(tid, false);
        typeTitle("[샘플] 쇼핑몰 상세페이지 리뉴얼 의뢰 — 3월 말 오픈 목표");
        QVERIFY(rec()->save_record());
        m_win->resize(1480, 900);
        m_win->show_category(std::nullopt);
        QVERIFY(drain_posted());
        if (aiByUser) {
            if (!rec()->ai_toggle()->isChecked()) QTest::mouseClick(rec()->ai_toggle(), Qt::LeftButton);
            else {
                QTest::mouseClick(rec()->ai_toggle(), Qt::LeftButton);
                QTest::mouseClick(rec()->ai_toggle(), Qt::LeftButton);
            }
            QVERIFY(drain_posted());
            QVERIFY(rec()->ai_scroll()->isVisible());
            QVERIFY(rec()->ai_scroll()->width() >= rec()->ai_scroll()->minimumWidth());
            // The panel whole in its view, not run under the form.
            QScrollArea *ai = rec()->ai_scroll();
            QVERIFY2(ai->widget()->width() <= ai->viewport()->width(),
                     qPrintable(QStringLiteral("panel %1 in a view of %2")
                                    .arg(ai->widget()->width())
                                    .arg(ai->viewport()->width())));
            QVERIFY(ai->viewport()->width() >= ai->widget()->minimumSizeHint().width());
        } else {
            const int title = rec()->records_table()->horizontalHeader()->sectionSize(RecordsModel::ColTitle);
            QVERIFY2(title >= RecordsPage::TITLE_MIN, qPrintable(QStringLiteral("title %1 list %2 form %3 paper %4")
                                                                     .arg(title)
                                                                     .arg(rec()->records_table()->width())
                                                                     .arg(rec()->form()->width())
                                                                     .arg(rec()->form()->paper_min_width())));
        }
        FormView *form = rec()->form();
        // Beside an AI panel asked for, the form gives way where the page cannot hold both.
        if (!aiByUser) {
            QVERIFY2(!form->horizontalScrollBar()->isVisible(), qPrintable(QString::number(form->width())));
            QVERIFY(form->width() >= form->paper_min_width());
        }
        shot(aiByUser ? "records_default_ai" : "records_default");
    }

    // With the AI panel asked for, the list still reads: its fitted columns give way
    // before the title, nothing in it scrolls sideways; the AI panel stays whole.
    // The window's least width reads the same before and after the posted layout work runs.
    bool settled_minimum()
    {
        const int a = m_win->minimumSizeHint().width();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        return a == m_win->minimumSizeHint().width();
    }
    void aiBesideReadableList_data()
    {
        QTest::addColumn<bool>("minimum");
        QTest::newRow("1480 x 900") << false;
        QTest::newRow("minimum window") << true;
    }
    void aiBesideReadableList()
    {
        QFETCH(bool, minimum);
        QVERIFY(threeUnder(QStringLiteral("디자인·개발 외주 의뢰 분류 — 장기 고객"),
                           QStringLiteral("주식회사 한빛소프트웨어개발연구소 모바일 앱 리뉴얼 %1")));
        m_win->show_category(std::nullopt);
        m_win->resize(1480, 900);
        QTRY_COMPARE(m_win->size(), QSize(1480, 900));
        QTRY_VERIFY(settled_minimum());
        const int before = m_win->minimumSizeHint().width();
        if (!rec()->ai_toggle()->isChecked()) QTest::mouseClick(rec()->ai_toggle(), Qt::LeftButton);
        QTRY_VERIFY(rec()->ai_scroll()->isVisible());
        QTRY_VERIFY(settled_minimum());
        if (minimum) {
            // Turned on in a wide window, the panel does not keep the window from narrowing.
            const QSize least = m_win->minimumSizeHint().expandedTo(m_win->minimumSize());
            m_win->resize(least);
            QTRY_COMPARE(m_win->size(), least);
            QTRY_VERIFY(settled_minimum());
            QVERIFY2(m_win->width() < 1480, qPrintable(QString::number(m_win->width())));
        }
        QScrollArea *ai = rec()->ai_scroll();
        QVERIFY(ai->isVisible());
        QVERIFY(ai->width() >= ai->minimumWidth());
        const QRect aiRect(ai->mapTo(rec(), QPoint()), ai->size());
        QVERIFY2(rec()->rect().contains(aiRect),
                 qPrintable(QStringLiteral("AI panel to %1 in %2").arg(aiRect.right()).arg(rec()->width())));

        QTableView *table = rec()->records_table();
        QHeaderView *hh = table->horizontalHeader();
        const int title = hh->sectionSize(RecordsModel::ColTitle);
        QString widths;
        for (int c = 0; c < RecordsModel::ColumnCount; ++c) widths += QString::number(hh->sectionSize(c)) + ' ';
        for (int c :
             {RecordsModel::ColCategory, RecordsModel::ColStatus, RecordsModel::ColPriority, RecordsModel::ColUpdated})
            QVERIFY2(hh->sectionSize(c) <= title,
                     qPrintable(QStringLiteral("column %1 over the title: ").arg(c) + widths));
        QVERIFY2(title >= RecordsPage::TITLE_MIN, qPrintable(widths));
        QVERIFY2(!table->horizontalScrollBar()->isVisible(),
                 qPrintable(widths + QStringLiteral("in %1").arg(table->viewport()->width())));
        // The form gives way by scrolling, down to its least.
        FormView *form = rec()->form();
        QVERIFY(form->width() >= std::min(form->paper_min_width(), RecordsPage::FORM_LEAST));
        shot(minimum ? "records_ai_min" : "records_ai_1480");
        // Turned off again, the window may narrow to where it could before.
        QTest::mouseClick(rec()->ai_toggle(), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(m_win->minimumSizeHint().width() <= before,
                                  qPrintable(QString::number(m_win->minimumSizeHint().width())), 10000);
    }

    // In the narrowest window: the list title elides a long category name before the
    // status filter, the category column never outgrows the title column nor hides its
    // heading under the sort mark, and the edit state stands whole before "✨ AI".
    void narrowPageGivesWayWithoutCuts()
    {
        const QString name = QStringLiteral("디자인·개발 외주 의뢰 견적 및 계약 검토 분류 — 장기 고객");
        const qint64 tid = threeUnder(name, QStringLiteral("스타트업 IR 피칭 덱 디자인 %1"));
        QVERIFY(tid);
        m_win->show_category(std::nullopt);
        m_win->show_work();
        m_win->show_schedule();
        m_win->show_category(tid);
        m_win->resize(m_win->minimumSizeHint());
        QVERIFY(drain_posted());
        ElidedLabel *title = rec()->list_title();
        QCOMPARE(title->full_text(), name + QStringLiteral(" 기록"));
        const QRect t(title->mapTo(m_win.get(), QPoint()), title->size());
        const QRect f(rec()->status_filter()->mapTo(m_win.get(), QPoint()), rec()->status_filter()->size());
        QVERIFY2(t.right() < f.left(), qPrintable(QStringLiteral("%1 / %2").arg(t.right()).arg(f.left())));
        QVERIFY(title->text().endsWith(QChar(0x2026)));
        QVERIFY(title->toolTip().contains(QStringLiteral("장기 고객")));

        QHeaderView *hh = rec()->records_table()->horizontalHeader();
        const int cat = hh->sectionSize(RecordsModel::ColCategory);
        QVERIFY2(
            cat <= hh->sectionSize(RecordsModel::ColTitle),
            qPrintable(QStringLiteral("category %1, title %2").arg(cat).arg(hh->sectionSize(RecordsModel::ColTitle))));
        QVERIFY(cat >= hh->sectionSizeHint(RecordsModel::ColCategory));

        QLabel *state = rec()->edit_state();
        const QRect s(state->mapTo(m_win.get(), QPoint()), state->size());
        const QRect ai(rec()->ai_toggle()->mapTo(m_win.get(), QPoint()), rec()->ai_toggle()->size());
        QVERIFY(state->text().contains(QStringLiteral("저장됨")));
        // "✓ 저장됨" stays on one line.
        QVERIFY(state->contentsRect().width() >= state->fontMetrics().horizontalAdvance(QStringLiteral("✓ 저장됨")));
        // Whole: on one line, or wrapped between its words with the height for the lines.
        int word = 0;
        for (const QString &w : state->text().split(' ', Qt::SkipEmptyParts))
            word = std::max(word, state->fontMetrics().horizontalAdvance(w));
        const bool whole =
            s.width() >= state->sizeHint().width()
            || (state->contentsRect().width() >= word && state->height() >= state->heightForWidth(state->width()));
        QVERIFY2(whole && s.right() < ai.left(),
                 qPrintable(QStringLiteral("state %1..%2, AI from %3").arg(s.left()).arg(s.right()).arg(ai.left())));
    }

    void insertGivesXpOnce()
    {
        const qint64 sid = m_db->wm_save("wm_skills", {{"name", "타이포"}, {"group_name", "디자인"}});
        const qint64 a = saveNew("A");
        QVariantMap p{{"type", "skill"}, {"skill_id", sid}, {"name", "타이포"}, {"text", "타이포"}, {"target", "how"}};
        m_win->show_dashboard();
        m_win->wm_insert(p);
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_RECORDS);
        QCOMPARE(rec()->current_id(), std::optional<qint64>(a));
        QCOMPARE(m_db->wm_get("wm_skills", sid).value("exp").toLongLong(), 10);
        QVERIFY(m_win->statusBar()->currentMessage().contains(QStringLiteral("넣었습니다")));
        rec()->form()->field_edit("how")->clear();
        m_win->wm_insert(p);
        QCOMPARE(m_db->wm_get("wm_skills", sid).value("exp").toLongLong(), 10);
    }
};

QTEST_MAIN(TestRecordsFlow)
#include "test_records_flow.moc"
