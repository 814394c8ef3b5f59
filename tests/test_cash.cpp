#include <QtTest>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/core/finance.h"
#include "base/core/errors.h"
#include "ui/theme/theme.h"
#include "ui/world/cash_bar.h"
#include "ui/world/cash_dialog.h"
#include "ui/world/item_window.h"
#include "ui/world/tx_dialog.h"
#include "fake_hub.h"
#include "fake_prompts.h"
#include "testutil.h"

class TestCash : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<QWidget> m_host;
    FakeHub m_hub;
    ItemWindow *m_panel = nullptr;

    CashBar *bar() const { return m_panel->cash; }
    void set_balance(qint64 v)
    {
        m_db->adjust_cash(v);
        bar()->refresh();
    }
    qint64 book(const QString &kind, qint64 amount, const QString &category = {}, const QString &project = {})
    {
        return m_db->tx_save({{"date", "2026-02-01"},
                              {"kind", kind},
                              {"amount", amount},
                              {"category", category},
                              {"project", project},
                              {"memo", ""}});
    }

private slots:
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init()
    {
        clock_::set_now([] { return QDateTime(QDate(2026, 2, 14), QTime(10, 0)); });
        m_data = std::make_unique<TempData>();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_prompts = std::make_unique<FakePrompts>();
        m_hub = FakeHub();
        m_host = std::make_unique<QWidget>();
        m_panel = new ItemWindow(*m_db, nullptr, m_hub, m_host.get());
    }
    void cleanup()
    {
        m_host.reset();
        m_prompts.reset();
        m_db.reset();
        m_data.reset();
        clock_::set_now({});
    }

    void stripShowsTheBalance()
    {
        QCOMPARE(bar()->value_label()->text(), QStringLiteral("0 원"));
        QCOMPARE(bar()->value_label()->property("negative").toBool(), false);
        set_balance(-30000);
        QCOMPARE(bar()->value_label()->text(), QStringLiteral("-30,000 원"));
        QCOMPARE(bar()->value_label()->property("negative").toBool(), true);
        QVERIFY(bar()->hover_html().contains(QStringLiteral("-30,000 원</b><br>-3만 원<hr>")));
        set_balance(1250000);
        QCOMPARE(bar()->value_label()->property("negative").toBool(), false);
        const QVariantMap p = *bar()->payload();
        QCOMPARE(p.value("type").toString(), QStringLiteral("cash"));
        QCOMPARE(p.value("target").toString(), QStringLiteral("how_much"));
        QCOMPARE(p.value("text").toString(), QStringLiteral("보유 현금: 1,250,000원"));
        QCOMPARE(bar()->drag_icon(), QStringLiteral("💰"));
    }

    void dialogPreview_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("preview");
        QTest::newRow("units") << QStringLiteral("120만") << QStringLiteral("= 1,200,000 원  (120만 원)");
        QTest::newRow("sign kept") << QStringLiteral("-3만") << QStringLiteral("= -30,000 원  (-3만 원)");
        QTest::newRow("empty") << ""
                               << " ";
        QTest::newRow("letters") << "abc"
                                 << " ";
    }
    void dialogPreview()
    {
        QFETCH(QString, typed);
        QFETCH(QString, preview);
        CashDialog dlg(0);
        dlg.field()->setText("1");
        dlg.field()->setText(typed);
        QCOMPARE(dlg.preview()->text(), preview);
    }

    void dialogModes_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("target");
        QTest::newRow("deposit ignores the sign")
            << qint64(10000) << QStringLiteral("-3만") << "+" << true << qint64(40000);
        QTest::newRow("withdraw ignores the sign")
            << qint64(10000) << QStringLiteral("-3만") << "-" << true << qint64(-20000);
        QTest::newRow("set keeps the sign") << qint64(10000) << QStringLiteral("-3만") << "=" << true << qint64(-30000);
        QTest::newRow("zero is taken") << qint64(5) << "0"
                                       << "+" << true << qint64(5);
        QTest::newRow("empty stays open") << qint64(5) << ""
                                          << "=" << false << qint64(0);
        QTest::newRow("letters stay open") << qint64(5) << "abc"
                                           << "+" << false << qint64(0);
        QTest::newRow("beyond 64 bits stays open") << std::numeric_limits<qint64>::max() - 5 << "10"
                                                   << "+" << false << qint64(0);
    }
    void dialogModes()
    {
        QFETCH(qint64, balance);
        QFETCH(QString, typed);
        QFETCH(QString, mode);
        QFETCH(bool, accepted);
        QFETCH(qint64, target);
        CashDialog dlg(balance);
        dlg.field()->setText(typed);
        dlg.choose(mode);
        QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
        QCOMPARE(dlg.new_amount.has_value(), accepted);
        if (accepted) {
            QCOMPARE(*dlg.new_amount, target);
            QCOMPARE(dlg.mode, mode);
        }
    }

    // Above 1조 원, or past what the balance can hold, the dialog stays open and says why.
    void limitsAreTold_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("told");  // empty: accepted
        const QString limit = won_limit_text();
        QTest::newRow("deposit of 5,000,000,000,000,000,000") << qint64(0) << "5,000,000,000,000,000,000"
                                                              << "+" << limit;
        QTest::newRow("withdrawal just above 1조") << qint64(0) << "1000000000001"
                                                   << "-" << limit;
        QTest::newRow("withdrawal of exactly 1조") << qint64(0) << QStringLiteral("10000억") << "-" << QString();
        QTest::newRow("set to above 1조") << qint64(0) << "2000000000000"
                                          << "=" << limit;
        QTest::newRow("set a change above 1조")
            << qint64(-1) << QStringLiteral("10000억") << "="
            << QStringLiteral("한 번에 바꿀 수 있는 금액은 1조 원까지입니다. 여러 번으로 나누어 기록해 주세요.");
        QTest::newRow("balance past 64 bits") << std::numeric_limits<qint64>::max() - 5 << "10"
                                              << "+" << QStringLiteral("보유 현금이 계산할 수 있는 범위를 넘습니다.");
    }
    void limitsAreTold()
    {
        QFETCH(qint64, balance);
        QFETCH(QString, typed);
        QFETCH(QString, mode);
        QFETCH(QString, told);
        CashDialog dlg(balance);
        dlg.field()->setText(typed);
        dlg.choose(mode);
        QCOMPARE(dlg.result() == QDialog::Accepted, told.isEmpty());
        if (!told.isEmpty()) QCOMPARE(dlg.preview()->text(), told);
    }

    void editBooks_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("answer");  // to the minus question; 0: none expected
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<QString>("booked");  // kind, amount, category, memo of the new row
        QTest::newRow("deposit") << qint64(100000) << QStringLiteral("-3만") << "+" << 0 << qint64(130000)
                                 << QStringLiteral("수입 30000  인벤토리 현금 입출금");
        QTest::newRow("zero deposit is booked")
            << qint64(0) << "0"
            << "+" << 0 << qint64(0) << QStringLiteral("수입 0  인벤토리 현금 입출금");
        QTest::newRow("into the minus, yes") << qint64(50000) << QStringLiteral("10만") << "-" << int(QMessageBox::Yes)
                                             << qint64(-50000) << QStringLiteral("지출 100000  인벤토리 현금 입출금");
        QTest::newRow("into the minus, no")
            << qint64(50000) << QStringLiteral("10만") << "-" << int(QMessageBox::No) << qint64(50000) << QString();
        QTest::newRow("set negative from zero")
            << qint64(0) << QStringLiteral("-3만") << "=" << int(QMessageBox::Yes) << qint64(-30000)
            << QStringLiteral("지출 30000 잔액 조정 보유 현금 직접 설정");
        QTest::newRow("already negative: no question")
            << qint64(-10000) << QStringLiteral("1만") << "-" << 0 << qint64(-20000)
            << QStringLiteral("지출 10000  인벤토리 현금 입출금");
        QTest::newRow("set to the same books nothing")
            << qint64(50000) << QStringLiteral("5만") << "=" << 0 << qint64(50000) << QString();
    }
    void editBooks()
    {
        QFETCH(qint64, start);
        QFETCH(QString, typed);
        QFETCH(QString, mode);
        QFETCH(int, answer);
        QFETCH(qint64, balance);
        QFETCH(QString, booked);
        set_balance(start);
        const int rowsBefore = m_db->tx_list().size();
        m_prompts->on_exec = [&](QDialog &d) {
            auto *dlg = qobject_cast<CashDialog *>(&d);
            dlg->field()->setText(typed);
            dlg->choose(mode);
            return dlg->result();
        };
        if (answer) m_prompts->answers << QMessageBox::StandardButton(answer);
        bar()->edit();
        QList<FakePrompts::Asked> asks;
        for (const auto &a : m_prompts->asked)
            if (a.kind == "ask") asks << a;
        QCOMPARE(asks.size(), answer ? 1 : 0);
        if (answer) {
            QCOMPARE(asks.first().title, QStringLiteral("보유 현금"));
            QVERIFY(asks.first().text.startsWith(QStringLiteral("이렇게 하면 보유 현금이 -")));
            QVERIFY(asks.first().text.endsWith(QStringLiteral(" 원(마이너스)이 됩니다.\n계속할까요?")));
        }
        QCOMPARE(m_db->cash(), balance);
        QCOMPARE(bar()->value_label()->text(), group_thousands(balance) + QStringLiteral(" 원"));
        const Rows txs = m_db->tx_list();
        if (booked.isEmpty()) {
            QCOMPARE(txs.size(), rowsBefore);
            return;
        }
        QCOMPARE(txs.size(), rowsBefore + 1);
        const QVariantMap &t = txs.first();
        QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                     .arg(t.value("kind").toString(), t.value("amount").toString(), t.value("category").toString(),
                          t.value("memo").toString()),
                 booked);
        QCOMPARE(t.value("date").toString(), QStringLiteral("2026-02-14"));
        QCOMPARE(m_hub.finance_changes, 1);
    }

    void cancelledEditBooksNothing()
    {
        bar()->edit();  // the fake rejects the dialog
        QCOMPARE(m_db->tx_list().size(), 0);
        QCOMPARE(m_hub.finance_changes, 0);
    }

    // ---- the transaction dialog

    void newTransaction()
    {
        book("지출", 5000, QStringLiteral("식비"), QStringLiteral("웹사이트"));
        book("수입", 7000, QStringLiteral("강의"), QStringLiteral("웹사이트"));
        book("지출", 100, QStringLiteral("식비"), QString());
        m_db->wm_save("wm_quests", {{"group_name", QStringLiteral("앱 개발")}, {"name", "q"}});
        m_db->wm_save("wm_quests", {{"group_name", QStringLiteral("웹사이트")}, {"name", "q2"}});
        TxDialog dlg(*m_db);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("거래 기록"));
        QCOMPARE(dlg.date_edit()->date(), QDate(2026, 2, 14));
        QCOMPARE(dlg.kind_box()->currentText(), QStringLiteral("지출"));
        QCOMPARE(dlg.amount_edit()->text(), QString());
        QCOMPARE(dlg.preview()->text(), QStringLiteral(" "));
        QStringList cats, projects;
        for (int i = 0; i < dlg.category_box()->count(); ++i) cats << dlg.category_box()->itemText(i);
        for (int i = 0; i < dlg.project_box()->count(); ++i) projects << dlg.project_box()->itemText(i);
        QCOMPARE(cats, QStringList({"", QStringLiteral("강의"), QStringLiteral("식비")}));
        QCOMPARE(projects, QStringList({"", QStringLiteral("앱 개발"), QStringLiteral("웹사이트")}));

        dlg.amount_edit()->setText(QStringLiteral("-3만"));
        QCOMPARE(dlg.preview()->text(), QStringLiteral("= 30,000 원  (3만 원)"));
        dlg.kind_box()->setCurrentIndex(1);
        dlg.project_box()->setCurrentText(QStringLiteral("  새 프로젝트 "));
        dlg.memo_edit()->setText(QStringLiteral(" 메모 "));
        dlg.save();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.tx.value("amount").toLongLong(), 30000);
        QCOMPARE(dlg.tx.value("kind").toString(), QStringLiteral("수입"));
        QCOMPARE(dlg.tx.value("project").toString(), QStringLiteral("새 프로젝트"));
        QCOMPARE(dlg.tx.value("memo").toString(), QStringLiteral("메모"));
        QCOMPARE(dlg.tx.value("date").toString(), QStringLiteral("2026-02-14"));
        QCOMPARE(m_db->tx_list().size(), 3);  // the dialog stores nothing
        m_db->tx_save(dlg.tx);
        TxDialog next(*m_db);
        QVERIFY(next.project_box()->findText(QStringLiteral("새 프로젝트")) > 0);
    }

    void refusedAmounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("zero") << "0";
        QTest::newRow("half to zero") << "0.5";
        QTest::newRow("unreadable") << QStringLiteral("3백");
        QTest::newRow("5,000,000,000,000,000,000") << "5,000,000,000,000,000,000";
        QTest::newRow("just above 1조") << "1000000000001";
    }
    void refusedAmounts()
    {
        QFETCH(QString, typed);
        TxDialog dlg(*m_db);
        dlg.amount_edit()->setText(typed);
        dlg.save();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.tx.contains("amount"));
        // An amount it can read but not take is told with the limit.
        const auto v = parse_won(typed);
        QCOMPARE(dlg.preview()->text() == won_limit_text(), v && over_won_limit(*v));
    }

    // Two expenses of 5,000,000,000,000,000,000 원 never both reach the store: the
    // dialog refuses each, and so does the store when one is handed over directly.
    void hugeExpensesNeverWrap()
    {
        for (int i = 0; i < 2; ++i) {
            TxDialog dlg(*m_db);
            dlg.amount_edit()->setText("5,000,000,000,000,000,000");
            dlg.save();
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            QCOMPARE(dlg.preview()->text(), won_limit_text());
        }
        const QVariantMap huge{{"date", "2026-02-14"}, {"kind", "지출"}, {"amount", Q_INT64_C(5000000000000000000)}};
        for (int i = 0; i < 2; ++i) QVERIFY_THROWS_EXCEPTION(DatabaseError, m_db->tx_save(huge));
        QCOMPARE(m_db->tx_list().size(), 0);
        QCOMPARE(m_db->cash(), 0);
        TxDialog limit(*m_db);
        limit.amount_edit()->setText(QStringLiteral("10000억"));
        limit.save();
        QCOMPARE(limit.result(), int(QDialog::Accepted));
        m_db->tx_save(limit.tx);
        QCOMPARE(m_db->cash(), -WON_LIMIT);
    }

    void editKeepsIdAndValues()
    {
        const qint64 id = book("수입", 35000, QStringLiteral("강의"), QStringLiteral("웹사이트"));
        const QVariantMap stored = m_db->tx_get(id);
        TxDialog dlg(*m_db, stored);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("거래 수정"));
        QCOMPARE(dlg.amount_edit()->text(), QStringLiteral("35,000"));
        QCOMPARE(dlg.kind_box()->currentText(), QStringLiteral("수입"));
        QCOMPARE(dlg.date_edit()->date(), QDate(2026, 2, 1));
        dlg.save();
        QCOMPARE(dlg.tx, stored);

        QVariantMap odd = stored;
        odd.insert("kind", QStringLiteral("환불"));
        odd.insert("amount", 0);
        odd.insert("date", "2026-13-45");
        TxDialog other(*m_db, odd);
        QCOMPARE(other.kind_box()->currentText(), QStringLiteral("지출"));
        QCOMPARE(other.amount_edit()->text(), QString());
        QCOMPARE(other.date_edit()->date(), QDate(2026, 2, 14));
    }

    // Enter in the amount field runs the dialog's main button, "이 금액으로 설정".
    void enterSetsTheAmount()
    {
        CashDialog dlg(10000);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.field()->setFocus();
        dlg.field()->insert(QStringLiteral("5만"));  // keyClicks types ASCII only
        QTest::keyClick(dlg.field(), Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.mode, QStringLiteral("="));
        QCOMPARE(*dlg.new_amount, qint64(50000));
    }

    // No blank band: the cash dialog is as tall as its lines, and the transaction
    // dialog's preview stands right under the amount, not a row away from it.
    void noBlankGaps()
    {
        CashDialog cash(1250000);
        cash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cash));
        const QList<QPushButton *> buttons = cash.findChildren<QPushButton *>();
        QVERIFY(!buttons.isEmpty());
        const int previewBottom = cash.preview()->geometry().bottom();
        QVERIFY2(buttons.first()->geometry().top() - previewBottom <= 12,
                 qPrintable(QString::number(buttons.first()->geometry().top() - previewBottom)));

        TxDialog tx(*m_db);
        tx.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tx));
        const QRect amount(tx.amount_edit()->mapTo(&tx, QPoint()), tx.amount_edit()->size());
        const QRect preview(tx.preview()->mapTo(&tx, QPoint()), tx.preview()->size());
        QVERIFY2(preview.top() - amount.bottom() <= 4, qPrintable(QString::number(preview.top() - amount.bottom())));
    }

    // With QUENLAY_SHOTS set, the dialogs are saved there for a look.
    void shots()
    {
        const QString out = qEnvironmentVariable("QUENLAY_SHOTS");
        if (out.isEmpty()) QSKIP("QUENLAY_SHOTS is not set");
        QDir().mkpath(out);
        CashDialog cash(1250000);
        cash.field()->setText(QStringLiteral("-3만"));
        cash.show();
        QVERIFY(cash.grab().save(out + "/cash_dialog.png"));
        book("지출", 5000, QStringLiteral("식비"), QStringLiteral("웹사이트"));
        TxDialog tx(*m_db);
        tx.amount_edit()->setText(QStringLiteral("1억 2000만"));
        tx.show();
        QVERIFY(tx.grab().save(out + "/tx_dialog.png"));
    }
};

QTEST_MAIN(TestCash)
#include "test_cash.moc"
