// The first-run guide, the sample request it installs and its removal, and the
// main window's glue around them.
#include <QtTest>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include "base/core/clock.h"
#include "base/store/db.h"
#include "ui/records/form_view.h"
#include "ui/main_window/main_window.h"
#include "ui/help/onboarding.h"
#include "ui/records/records_page.h"
#include "ui/records/records_widgets.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "fake_prompts.h"
#include "db_testutil.h"

namespace {
void shot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUENLAY_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w->grab().save(dir + "/" + name + ".png");
}
}  // namespace

class TestOnboarding : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<MainWindow> m_win;
    std::unique_ptr<FakePrompts> m_prompts;
    QTimer *m_driver = nullptr;

    RecordsPage *rec() const { return m_win->records(); }

    void open(bool onboarded)
    {
        if (onboarded) m_settings->set("onboarded", true);
        m_win = std::make_unique<MainWindow>(*m_db, m_db->path(), *m_settings);
        m_win->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
    }
    // Answers the guide once it runs modally: through to the end, or Esc on page 1.
    void drive(bool finish)
    {
        m_driver = new QTimer(this);
        m_driver->setInterval(20);
        connect(m_driver, &QTimer::timeout, this, [this, finish] {
            auto *d = qobject_cast<OnboardingDialog *>(QApplication::activeModalWidget());
            if (!d) return;
            m_driver->stop();
            if (finish) {
                for (int i = 0; i < 3; ++i) QTest::mouseClick(d->next_button, Qt::LeftButton);
            } else {
                QTest::keyClick(d, Qt::Key_Escape);
            }
        });
        m_driver->start();
    }

    void click(QPushButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    void tick(QCheckBox *b, bool on)
    {
        if (b->isChecked() != on) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
        QCOMPARE(b->isChecked(), on);
    }
    // Through the guide's own buttons up to the last page.
    void walk(OnboardingDialog &d, bool sample, bool cats)
    {
        click(d.next_button);
        tick(d.sample_box, sample);
        tick(d.templates_box, cats);
        click(d.next_button);
        QCOMPARE(d.stack->currentIndex(), 2);
    }
    void setToday(const QDate &day)
    {
        clock_::set_now([day] { return QDateTime(day, QTime(9, 30)); });
    }

private slots:
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init()
    {
        m_data = std::make_unique<TempData>();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        m_prompts = std::make_unique<FakePrompts>();
        m_prompts->on_exec = [](QDialog &d) { return d.exec(); };  // the guide runs for real; `drive` answers it
        setToday(QDate(2026, 3, 9));
    }
    void cleanup()
    {
        delete m_driver;
        m_driver = nullptr;
        m_win.reset();
        m_prompts.reset();
        m_settings.reset();
        clock_::set_now({});
        m_db.reset();
        m_data.reset();
    }

    // Navigation: step label, button texts, the back button, and the flag that makes
    // page 2 final; going back and forth installs nothing more.
    void navigation()
    {
        int aiCalls = 0;
        OnboardingDialog d(*m_db, [&] { ++aiCalls; });
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.windowTitle(), QStringLiteral("Quenlay 시작하기"));
        QCOMPARE(d.stack->currentIndex(), 0);
        QCOMPARE(d.step_label->text(), QStringLiteral("1 / 3"));
        QVERIFY(!d.back_button->isVisible());
        QCOMPARE(d.next_button->text(), QStringLiteral("다음"));
        shot(&d, "onboarding_1");

        click(d.next_button);
        QCOMPARE(d.step_label->text(), QStringLiteral("2 / 3"));
        QVERIFY(d.back_button->isVisible());
        QVERIFY(d.templates_box->isChecked() && d.sample_box->isChecked());
        QVERIFY(d.templates_box->isEnabled() && d.sample_box->isEnabled());
        QCOMPARE(count(*m_db, "records"), 0);
        shot(&d, "onboarding_2");

        click(d.next_button);
        QVERIFY(d.installed);
        QCOMPARE(d.step_label->text(), QStringLiteral("3 / 3"));
        QCOMPARE(d.next_button->text(), QStringLiteral("시작하기"));
        click(d.ai_button);
        QCOMPARE(aiCalls, 1);
        shot(&d, "onboarding_3");

        click(d.back_button);
        QCOMPARE(d.stack->currentIndex(), 1);
        QVERIFY(!d.templates_box->isEnabled() && !d.sample_box->isEnabled());
        QCOMPARE(d.next_button->text(), QStringLiteral("다음"));
        click(d.next_button);
        click(d.back_button);
        click(d.next_button);
        QCOMPARE(count(*m_db, "records"), 1);
        QCOMPARE(count(*m_db, "wm_quests"), 3);
        QCOMPARE(count(*m_db, "templates"), 3);
        QCOMPARE(count(*m_db, "events"), 1);

        d._go(99);
        QCOMPARE(d.stack->currentIndex(), 2);
        d._go(-5);
        QCOMPARE(d.stack->currentIndex(), 0);
        QVERIFY(!d.back_button->isVisible());

        d._go(2);
        click(d.next_button);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!d.isVisible());
    }

    // Enter alone walks through the guide, also from a tick box of page 2: each page
    // starts on "다음" / "시작하기", never on "이전".
    void enterAloneFinishes()
    {
        OnboardingDialog d(*m_db);
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto enter = [] {
            QWidget *f = QApplication::focusWidget();
            QVERIFY(f);
            QTest::keyClick(f, Qt::Key_Return);
        };
        QCOMPARE(QApplication::focusWidget(), d.next_button);
        enter();
        QCOMPARE(d.stack->currentIndex(), 1);
        d.sample_box->setFocus(Qt::TabFocusReason);
        enter();
        QCOMPARE(d.stack->currentIndex(), 2);
        QCOMPARE(QApplication::focusWidget(), d.next_button);
        enter();
        QTRY_VERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(count(*m_db, "records"), 1);
    }

    void withoutAiCallback()
    {
        OnboardingDialog d(*m_db);
        d._go(2);
        click(d.ai_button);  // nothing to call, nothing breaks
        QCOMPARE(d.stack->currentIndex(), 2);
    }

    // What each choice of page 2 writes, beside a category "회의록" the user already has.
    void choices_data()
    {
        QTest::addColumn<bool>("sample");
        QTest::addColumn<bool>("cats");
        QTest::addColumn<bool>("ownMeeting");
        QTest::addColumn<int>("templates");
        QTest::addColumn<int>("records");
        QTest::newRow("both") << true << true << false << 3 << 1;
        QTest::newRow("both, own 회의록") << true << true << true << 3 << 1;
        QTest::newRow("sample only") << true << false << false << 3 << 1;
        QTest::newRow("categories only, own 회의록") << false << true << true << 3 << 0;
        QTest::newRow("categories only") << false << true << false << 3 << 0;
        QTest::newRow("neither") << false << false << false << 0 << 0;
        QTest::newRow("neither, own 회의록") << false << false << true << 1 << 0;
    }
    void choices()
    {
        QFETCH(bool, sample);
        QFETCH(bool, cats);
        QFETCH(bool, ownMeeting);
        QFETCH(int, templates);
        QFETCH(int, records);
        const QVariantMap own{{"name", QStringLiteral("회의록")},
                              {"color", QStringLiteral("#112233")},
                              {"description", QStringLiteral("내가 만든 분류")},
                              {"hints", QVariantMap{{"who", QStringLiteral("팀원")}}},
                              {"extra_fields", QStringList{QStringLiteral("안건 번호")}}};
        QVariantMap ownStored;
        if (ownMeeting) {
            m_db->save_template(own);
            ownStored = template_named(*m_db, QStringLiteral("회의록"));
        }

        OnboardingDialog d(*m_db);
        d.show();
        walk(d, sample, cats);
        QVERIFY(d.installed);
        QVERIFY(!d.sample_box->isEnabled() && !d.templates_box->isEnabled());

        QCOMPARE(count(*m_db, "templates"), templates);
        QCOMPARE(count(*m_db, "records"), records);
        QCOMPARE(count(*m_db, "wm_quests"), 3 * records);
        QCOMPARE(count(*m_db, "wm_items"), 2 * records);
        QCOMPARE(count(*m_db, "events"), records);
        QCOMPARE(has_sample(*m_db), records == 1);
        if (ownMeeting) QCOMPARE(template_named(*m_db, QStringLiteral("회의록")), ownStored);
        if (templates == 3) {
            // Missing ones follow in table order after the user's.
            QStringList names;
            for (const QVariantMap &t : m_db->templates()) names << t.value("name").toString();
            QCOMPARE(names, ownMeeting ? QStringList({"회의록", "의뢰·견적", "아이디어·메모"})
                                       : QStringList({"의뢰·견적", "회의록", "아이디어·메모"}));
        }
    }

    // Closing before page 2 is left writes nothing, on either of the first two pages.
    void closedEarly_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("page 1") << 0;
        QTest::newRow("page 2") << 1;
    }
    void closedEarly()
    {
        QFETCH(int, page);
        OnboardingDialog d(*m_db);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        if (page == 1) click(d.next_button);
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!d.installed);
        for (const char *t : {"templates", "records", "wm_quests", "wm_items", "events"}) QCOMPARE(count(*m_db, t), 0);
    }

    // ---- the main window's side: the empty-state button and the guide on a first start

    void emptyStateButton()
    {
        open(true);
        m_win->show_category(std::nullopt);
        QVERIFY(rec()->empty_block()->isVisible());
        auto *b = rec()->empty_block()->findChild<QPushButton *>("EmptySample");
        QVERIFY(b);
        QCOMPARE(b->text(), QStringLiteral("샘플 의뢰로 둘러보기"));
        QTest::mouseClick(b, Qt::LeftButton);

        QCOMPARE(m_db->records().size(), 1);
        QCOMPARE(count(*m_db, "templates"), 3);
        QVERIFY(!rec()->empty_block()->isVisible());
        QVERIFY(rec()->records_table()->isVisible());
        QCOMPARE(rec()->records_model()->rowCount(), 1);
        const QString title = QStringLiteral("[샘플] A사 상세페이지 제작 의뢰");
        QCOMPARE(rec()->records_model()->index(0, RecordsModel::ColTitle).data().toString(), title);
        QCOMPARE(rec()->current_id(), std::optional<qint64>(m_db->records()[0].value("id").toLongLong()));
        QCOMPARE(rec()->form()->title_edit()->text(), title);
        QCOMPARE(m_win->category_buttons().size(), 3);
        QCOMPARE(m_win->statusBar()->currentMessage(),
                 QStringLiteral("샘플 의뢰를 넣었습니다 — 정보 창(F1)에서 한 번에 지울 수 있습니다"));
    }

    // Typing in the new-record form is not thrown away by the sample button: Cancel keeps it.
    void emptyStateKeepsTyping()
    {
        open(true);
        m_win->show_category(std::nullopt);
        rec()->form()->title_edit()->setText(QStringLiteral("쓰던 의뢰"));
        QVERIFY(rec()->form()->dirty());
        m_prompts->on_ask = [](const FakePrompts::Asked &) { return QMessageBox::Cancel; };
        QTest::mouseClick(rec()->empty_block()->findChild<QPushButton *>("EmptySample"), Qt::LeftButton);
        QCOMPARE(m_db->records().size(), 0);
        QCOMPARE(rec()->form()->title_edit()->text(), QStringLiteral("쓰던 의뢰"));
    }

    // A first start with an empty store: the guide comes by itself; afterwards
    // onboarded is set and, with the sample in, all records are shown.
    void firstStart_data()
    {
        QTest::addColumn<bool>("finish");
        QTest::newRow("through to 시작하기") << true;
        QTest::newRow("Esc on page 1") << false;
    }
    void firstStart()
    {
        QFETCH(bool, finish);
        drive(finish);
        open(false);
        QTRY_VERIFY_WITH_TIMEOUT(m_settings->get("onboarded") == ojson(true), 5000);
        QVERIFY(!QApplication::activeModalWidget());
        if (finish) {
            QCOMPARE(m_win->pages()->currentIndex(), PAGE_RECORDS);
            QCOMPARE(rec()->records_model()->rowCount(), 1);
            QCOMPARE(m_win->category_buttons().size(), 3);
            QVERIFY(m_win->nav("records")->isChecked());
            QVERIFY(!rec()->filter_tid());
            // The focus stands on the page the guide left open.
            QTRY_COMPARE(m_win->focusWidget(), m_win->nav("records"));
        } else {
            QCOMPARE(count(*m_db, "records"), 0);
            QCOMPARE(count(*m_db, "templates"), 0);
            QCOMPARE(m_win->pages()->currentIndex(), PAGE_DASH);
        }
    }

    void hiddenWindow()
    {
        m_win = std::make_unique<MainWindow>(*m_db, m_db->path(), *m_settings);
        m_win->show_onboarding();
        QVERIFY(m_settings->get("onboarded").is_null());
        QCOMPARE(count(*m_db, "records"), 0);
    }

    // A store that refuses the meeting: the guide says so and goes on, the window says
    // so without claiming success, and what was written before is listed.
    void installFailure()
    {
        m_db->exec("CREATE TRIGGER no_events BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'blocked'); END");
        {
            FakePrompts fake;
            OnboardingDialog d(*m_db);
            d.show();
            walk(d, true, true);
            QVERIFY(d.installed);
            QCOMPARE(fake.titles(), QStringList{QStringLiteral("시작 데이터")});
            QCOMPARE(fake.last().icon, QMessageBox::Warning);
            QCOMPARE(fake.last().parent.data(), &d);
            QVERIFY2(fake.last().text.startsWith(QStringLiteral("시작 데이터를 넣지 못했습니다.\n")),
                     qPrintable(fake.last().text));
        }
        QCOMPARE(count(*m_db, "events"), 0);

        open(true);
        m_win->show_category(std::nullopt);
        QStringList asked;
        m_prompts->on_ask = [&](const FakePrompts::Asked &a) {
            asked << a.text;
            return a.def;
        };
        m_win->_add_sample();
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].startsWith(QStringLiteral("샘플 의뢰를 넣지 못했습니다.\n")));
        QVERIFY(m_win->statusBar()->currentMessage().isEmpty());
        QCOMPARE(rec()->records_model()->rowCount(), 2);
    }

    // A reload on a category filter whose category is gone falls back to all records.
    void reloadDropsDeadFilter()
    {
        open(true);
        const QMap<QString, qint64> ids = install_templates(*m_db);
        m_win->_reload_templates();
        m_win->show_category(ids.value(QStringLiteral("회의록")));
        m_db->delete_template(ids.value(QStringLiteral("회의록")));
        m_win->_reload_views();
        QVERIFY(!rec()->filter_tid());
        QCOMPARE(m_win->category_buttons().size(), 2);
        QVERIFY(m_win->nav("records")->isChecked());
        QVERIFY(!rec()->form()->collect().value("template_id").toLongLong());
    }
};

QTEST_MAIN(TestOnboarding)
#include "test_onboarding.moc"
