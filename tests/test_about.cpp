// The about box: documents, folders, the backup list, backup now, restore and the
// removal of the sample data, alone and from the main window.
#include <QtTest>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include "ui/help/about.h"
#include "ui/records/form_view.h"
#include "ui/records/records_widgets.h"
#include "ui/help/onboarding.h"
#include "base/platform/paths.h"
#include "window_testutil.h"
#include "db_testutil.h"
#include <QTableView>

// Catches addresses that reach QDesktopServices, so a test run starts no browser or mail program.
// Openings that go through the prompts land in m_prompts->opened instead, and that is the list the
// tests compare.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    // setUrlHandler() finds the method by its name at run time, so it has to be invokable and take
    // a single QUrl.
    Q_INVOKABLE void open(const QUrl &url) { opened << url; }
};

class TestAbout : public WindowTest {
    Q_OBJECT
    UrlCatcher m_desktop;

    qint64 addRecord(const QString &title) { return m_db->save_record(QVariantMap{{"title", title}}); }
    QStringList titles() const
    {
        QStringList out;
        for (const QVariantMap &r : m_db->records()) out << r.value("title").toString();
        // Sorted, so the comparisons do not depend on the order in which the store lists records;
        // "백업 뒤" comes before "백업 전".
        out.sort();
        return out;
    }
    static QStringList labels(const QComboBox *c)
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    }
    QString backupDir() const { return m_db->backup_dir(); }
    // A daily backup file of that stamp holding `bytes`.
    void writeBackup(const QString &stamp, const QByteArray &bytes)
    {
        // mkpath() also succeeds when the folder is already there, so several backups can be
        // written in a row.
        QDir().mkpath(backupDir());
        write_all(QDir(backupDir()).filePath("five_w2h-" + stamp + ".db"), bytes);
    }
    // The text of the document viewer that `open` runs.
    QString viewerText(const std::function<void()> &open, QString *title = nullptr)
    {
        QString text;
        // The fake never shows the dialog; the handler reads the finished widgets instead. A
        // dialog without a text box leaves the result empty.
        m_prompts->on_exec = [&](QDialog &d) {
            if (title) *title = d.windowTitle();
            if (auto *v = d.findChild<QPlainTextEdit *>()) text = v->toPlainText();
            return int(QDialog::Accepted);
        };
        open();
        // The handler refers to locals of this function, so it must not outlive the call.
        m_prompts->on_exec = nullptr;
        return text;
    }

private slots:
    void initTestCase()
    {
        // Handlers are set per scheme and hold for the whole process, so one registration serves
        // the whole run.
        for (const char *s : {"file", "http", "https", "mailto"})
            QDesktopServices::setUrlHandler(s, &m_desktop, "open");
    }
    void cleanupTestCase()
    {
        // Taken back before m_desktop is destroyed with the test object.
        for (const char *s : {"file", "http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(s);
    }
    void init()
    {
        open_data();
        // One catcher serves the whole run, so its list has to be emptied for each test.
        m_desktop.opened.clear();
    }
    void cleanup() { close_window(); }

    void links_data()
    {
        // Besides the scheme, the rows pin two finer rules: a parenthesis in the address is
        // refused, and so is a scheme in capitals.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("mailto") << "mailto:help@example.invalid" << true;
        QTest::newRow("http") << "http://example.invalid/" << true;
        QTest::newRow("https") << "https://example.invalid/a?b=c" << true;
        QTest::newRow("https with (") << "https://example.invalid/(x)" << false;
        QTest::newRow("HTTPS in capitals") << "HTTPS://example.invalid/" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("relative") << "about.html" << false;
    }
    void links()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        QCOMPARE(AboutDialog::_open_link(address), opened);
        // The return value alone would not show that the address was really passed on, or that a
        // refused one was held back.
        QCOMPARE(m_prompts->opened.size(), opened ? 1 : 0);
        if (opened) QCOMPARE(m_prompts->opened.first().toString(), address);
    }

    // The box's own contact links go through the checked opener, not the label's.
    void contactLinksGoThroughTheCheck()
    {
        AboutDialog box(*m_db);
        QLabel *contact = nullptr;
        // The contact label is recognised by its mailto link, as it is looked up by neither name
        // nor position.
        for (QLabel *l : box.findChildren<QLabel *>())
            if (l->text().contains("mailto:")) contact = l;
        QVERIFY(contact);
        // With external links on, QLabel would open the address itself instead of emitting
        // linkActivated, and the check would be passed by.
        QVERIFY(!contact->openExternalLinks());
        emit contact->linkActivated("mailto:support@example.invalid");
        emit contact->linkActivated("file:///etc");
        // Two links were activated but only the mailto one may arrive.
        QCOMPARE(m_prompts->opened.size(), 1);
        QCOMPARE(m_prompts->opened.first().scheme(), QStringLiteral("mailto"));
    }

    void documents()
    {
        AboutDialog box(*m_db);
        QString title;
        const QString notices = viewerText([&] { box._show_notices(); }, &title);
        QCOMPARE(title, QStringLiteral("오픈소스 고지"));
        QCOMPARE(notices, read_resource("assets/THIRD_PARTY_NOTICES.txt"));
        QVERIFY(!notices.isEmpty());
        // A missing file reads as a sentence that names its path, not as an empty text.
        QCOMPARE(read_resource("assets/nothing-here.txt"),
                 QStringLiteral("(assets/nothing-here.txt 파일을 찾을 수 없습니다)"));

        // The licence folder button opens the shipped folder; the plain viewer has none.
        m_prompts->on_exec = [&](QDialog &d) {
            // The click happens while the viewer's exec is being answered, the only time this test
            // can reach the dialog.
            for (QPushButton *b : d.findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("라이선스 전문 폴더 열기")) b->click();
            return int(QDialog::Accepted);
        };
        box._show_notices();
        box._show_eula();
        QCOMPARE(m_prompts->opened.size(), 1);
        QCOMPARE(m_prompts->opened.first(), QUrl::fromLocalFile(paths::resource("assets/licenses")));
    }

    // Each folder button makes its folder first; the error-log folder of a fresh data folder too.
    void folderButtons_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("folder");  // relative to the data folder
        // An empty name stands for the data folder itself, which exists already and is left out of
        // the check for absence.
        QTest::newRow("data") << "데이터 폴더"
                              << "";
        QTest::newRow("backups") << "백업 폴더"
                                 << "backups";
        QTest::newRow("logs") << "오류 기록 폴더"
                              << "logs";
    }
    void folderButtons()
    {
        QFETCH(QString, caption);
        QFETCH(QString, folder);
        const QString dir = QDir(m_data->path()).filePath(folder);
        // Shows that the folder found afterwards was made by the click.
        if (!folder.isEmpty()) QVERIFY(!QFileInfo::exists(dir));
        AboutDialog box(*m_db);
        box.button(caption)->click();
        QVERIFY(QFileInfo(dir).isDir());
        // Comparing the whole list also proves that the folder was opened just once.
        QCOMPARE(m_prompts->opened, (QList<QUrl>{QUrl::fromLocalFile(QDir(dir).absolutePath())}));
    }

    void backupList()
    {
        {
            AboutDialog box(*m_db);
            QCOMPARE(labels(box.backup_combo), QStringList{"(아직 백업이 없습니다)"});
            // The combo holds one entry even without backups, so _restore() has to tell the
            // placeholder from a file.
            box._restore();  // the placeholder: nothing asked, nothing done
            QVERIFY(m_prompts->asked.isEmpty());
        }
        // Empty files will do, because listing them does not require a readable database.
        writeBackup("20250102", {});
        writeBackup("20250310", {});
        writeBackup("2025031", {});  // not a day's stamp: shown as it stands
        QDir().mkpath(backupDir());
        // Copies set aside by a restore lie in the same folder but must not be offered.
        write_all(QDir(backupDir()).filePath("before-restore-20250310-101010.db"), "x");
        AboutDialog box(*m_db);
        // Newest first by stamp: "20250310" sorts above its own prefix "2025031", which sorts
        // above "20250102".
        QCOMPARE(labels(box.backup_combo), (QStringList{"2025-03-10 자동 백업", "2025031", "2025-01-02 자동 백업"}));
        // The entry shows a date but carries the full path, which is what a test or a restore
        // needs to find the file.
        QCOMPARE(box.backup_combo->itemData(0).toString(), QDir(backupDir()).filePath("five_w2h-20250310.db"));
    }

    // Twice on one day: one entry, holding the later state.
    void backupNowTwice()
    {
        AboutDialog box(*m_db);
        addRecord("첫째");
        box._backup_now();
        addRecord("둘째");
        box._backup_now();
        // The file is named after the day, so the second backup replaces the first and adds no
        // entry.
        QCOMPARE(box.backup_combo->count(), 1);
        QCOMPARE(box.backup_combo->itemText(0),
                 QDate::currentDate().toString("yyyy-MM-dd") + QStringLiteral(" 자동 백업"));
        const QList<FakePrompts::Asked> asked = boxes();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().title, QStringLiteral("백업"));
        QCOMPARE(asked.last().text, QStringLiteral("지금 상태를 오늘 날짜 백업으로 저장했습니다."));

        // The first backup held one record; two in the copy prove that the second one was written
        // over it.
        Database copy(box.backup_combo->itemData(0).toString());
        QCOMPARE(copy.records().size(), 2);
    }

    void backupNowFails()
    {
        // A file where the backup folder should be.
        write_all(backupDir(), "not a folder");
        // The box is built with the plain file already in place, so both its listing and its
        // backup meet the obstacle.
        AboutDialog box(*m_db);
        box._backup_now();
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes().first().icon, QMessageBox::Warning);
        QVERIFY(boxes().first().text.startsWith(QStringLiteral("백업하지 못했습니다.\n")));
        QCOMPARE(labels(box.backup_combo), QStringList{"(아직 백업이 없습니다)"});
    }

    // "지금 백업" while another program holds the store: a bounded wait with the
    // window answering, then the warning says the file is in use.
    void backupNowWhileLocked()
    {
        addRecord("첫째");
        // A short limit of 400 ms keeps the test quick and still leaves the event loop time to
        // turn.
        m_db->set_busy_wait_ms(400);
        AboutDialog box(*m_db);
        {
            // The inner block bounds the lock: it is held during the backup and released before
            // the results are checked.
            StoreLock other(m_db->path());
            QVERIFY(other.held());
            LoopTicks loop;
            box._backup_now();
            // At least one tick during the call shows that the wait did not block the event loop.
            QVERIFY(loop.ticks() > 0);
        }
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes().first().icon, QMessageBox::Warning);
        QVERIFY2(boxes().first().text.startsWith(QStringLiteral(
                     "백업하지 못했습니다.\n데이터 파일이 다른 프로그램에 잠겨 있어 백업하지 못했습니다.")),
                 qPrintable(boxes().first().text));
        QCOMPARE(labels(box.backup_combo), QStringList{"(아직 백업이 없습니다)"});
    }

    void restore_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << false;
        QTest::newRow("No") << int(QMessageBox::No) << false;
        // No answer is queued for this row, so the fake returns the box's own default, which the
        // test expects to be No.
        QTest::newRow("default (Enter)") << int(QMessageBox::NoButton) << false;
        QTest::newRow("damaged backup") << int(QMessageBox::Yes) << true;
    }
    void restore()
    {
        QFETCH(int, answer);
        QFETCH(bool, damaged);
        // One record goes in before the backup and one after: the backup holds one, the store two,
        // and the count tells which state is current.
        addRecord("백업 전");
        m_db->backup_daily(true);
        if (damaged) {
            const QString file = m_db->backups().first().path;
            QByteArray bytes = read_all(file);
            // SQLite's header takes the first 100 bytes and is left whole, so the file still
            // starts like a database; bytes 100 to 4099 are overwritten without changing the
            // length.
            bytes.replace(100, 4000, QByteArray(4000, '\x5a'));  // the schema pages trodden on
            write_all(file, bytes);
        }
        addRecord("백업 뒤");
        int restored = 0;
        // The callback counts completed restores, so a refusal or a failure must leave it at 0.
        AboutDialog box(*m_db, [&] { ++restored; });
        if (answer == QMessageBox::Yes) m_prompts->answers << QMessageBox::Yes;
        if (answer == QMessageBox::No) m_prompts->answers << QMessageBox::No;
        box._restore();

        // The question is the first box; an outcome message, if there is one, follows it.
        const FakePrompts::Asked question = boxes().first();
        QCOMPARE(question.title, QStringLiteral("백업에서 복원"));
        QCOMPARE(question.def, QMessageBox::No);
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(question.text.startsWith("'" + box.backup_combo->itemText(0) + "' 상태로"));

        // Only Yes with a readable backup changes anything. In the other three rows the store, the
        // callback count and the dialog result must stay as they were.
        const bool done = answer == QMessageBox::Yes && !damaged;
        QCOMPARE(restored, done ? 1 : 0);
        QCOMPARE(titles(), done ? QStringList{"백업 전"} : (QStringList{"백업 뒤", "백업 전"}));
        const QStringList before = QDir(backupDir()).entryList({"before-restore-*.db"});
        // A refused or failed restore must leave no such copy behind.
        QCOMPARE(before.size(), done ? 1 : 0);
        QCOMPARE(box.result(), done ? int(QDialog::Accepted) : int(QDialog::Rejected));
        if (answer == QMessageBox::Yes) {
            const FakePrompts::Asked told = boxes().last();
            QCOMPARE(told.title, QStringLiteral("백업에서 복원"));
            QCOMPARE(told.text, damaged ? QStringLiteral("복원하지 못했습니다.\n백업 파일도 손상되었습니다")
                                        : QStringLiteral("복원했습니다."));
        } else {
            // Without a Yes the question stays the only box: nothing is reported about a restore
            // that was not wanted.
            QCOMPARE(boxes().size(), 1);
        }
        if (done) {
            // The copy kept first holds what the store held just before.
            Database kept(QDir(backupDir()).filePath(before.first()));
            QCOMPARE(kept.records().size(), 2);
        }
    }

    void sampleRemoval()
    {
        {
            AboutDialog box(*m_db);
            // Without sample data the button is not made at all, so both the member and the lookup
            // by caption give null.
            QVERIFY(!box.sample_button);
            QVERIFY(!box.button(QStringLiteral("샘플 데이터 지우기")));
        }
        install_sample(*m_db);
        addRecord("내 기록");
        int restored = 0;
        // Built only after the sample is installed, since the first box showed that the button
        // depends on it.
        AboutDialog box(*m_db, [&] { ++restored; });
        QVERIFY(box.sample_button);
        QCOMPARE(box.sample_button->objectName(), QStringLiteral("Danger"));

        // The refusal is tried first, while there is still a sample whose survival can be checked.
        m_prompts->answers << QMessageBox::No;
        box._remove_sample();
        QVERIFY(has_sample(*m_db));
        QCOMPARE(restored, 0);

        m_prompts->answers << QMessageBox::Yes;
        box._remove_sample();
        QVERIFY(!has_sample(*m_db));
        // The user's own record has to survive the removal.
        QCOMPARE(titles(), QStringList{"내 기록"});
        QCOMPARE(restored, 1);
        // The box is never shown, so isVisible() would be false in either case; isHidden() tells
        // that the button itself was hidden.
        QVERIFY(box.sample_button->isHidden());
        QVERIFY(boxes().last().text.startsWith(QStringLiteral("샘플 ")));
        QVERIFY(boxes().last().text.endsWith(QStringLiteral("개를 지웠습니다.")));
    }

    // From the main window: F1 opens the box; a restore gives up the unsaved edits and
    // shows a new record over the restored list.
    void restoreFromWindowReloadsViews()
    {
        addRecord("백업 전");
        m_db->backup_daily(true);
        addRecord("백업 뒤");
        m_win = std::make_unique<MainWindow>(*m_db, m_db->path(), *m_settings, false);
        m_win->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
        m_win->show_category(std::nullopt);
        // Leaves an unsaved edit in the form, which the restore is expected to drop without
        // asking.
        rec()->form()->title_edit()->setText(QStringLiteral("쓰던 것"));

        bool ran = false;
        m_prompts->on_exec = [&](QDialog &d) {
            auto *box = qobject_cast<AboutDialog *>(&d);
            // Another dialog run through the prompts is turned down, and `ran` stays false unless
            // the about box was the one opened.
            if (!box) return int(QDialog::Rejected);
            ran = true;
            // Queued only here, so that no earlier question can use up the Yes.
            m_prompts->answers << QMessageBox::Yes;
            box->_restore();
            // Passes on the box's result as a real exec would, so the window learns whether the
            // restore took place.
            return box->result();
        };
        QTest::keyClick(m_win.get(), Qt::Key_F1);
        // The fake answers exec at once, so the whole restore has finished by the time keyClick()
        // returns.
        QVERIFY(ran);
        QCOMPARE(titles(), QStringList{"백업 전"});
        // No current id together with a clean, empty title means a new record is shown, not the
        // edited one.
        QVERIFY(!rec()->current_id());
        QVERIFY(!rec()->form()->dirty());
        QVERIFY(rec()->form()->title_edit()->text().isEmpty());
        QCOMPARE(rec()->records_model()->rowCount(), 1);
        // The unsaved-changes question was not asked: a restore gives the edits up.
        for (const auto &b : boxes()) QVERIFY(b.title != QStringLiteral("저장하지 않은 변경 사항"));
    }

    // The sample removal reached from the window asks about unsaved edits first.
    void sampleRemovalFromWindowAsksFirst()
    {
        install_sample(*m_db);
        m_win = std::make_unique<MainWindow>(*m_db, m_db->path(), *m_settings, false);
        m_win->show();
        m_win->show_category(std::nullopt);
        m_win->new_record(std::nullopt, false);
        rec()->form()->title_edit()->setText(QStringLiteral("쓰던 것"));
        m_prompts->on_exec = [&](QDialog &d) {
            if (auto *box = qobject_cast<AboutDialog *>(&d)) {
                // Answers are used in order: Yes confirms the removal, then Cancel meets the
                // question about unsaved edits.
                m_prompts->answers << QMessageBox::Yes << QMessageBox::Cancel;
                box->_remove_sample();
            }
            return int(QDialog::Rejected);
        };
        m_win->show_about();
        QStringList asked;
        for (const auto &b : boxes()) asked << b.title;
        // The order matters: removal is confirmed first, and the edits are asked about only once
        // it is really wanted.
        QCOMPARE(asked, (QStringList{"샘플 데이터 지우기", "저장하지 않은 변경 사항"}));
        // Cancel stops the whole removal: the sample is still there and the typed title is kept.
        QVERIFY(has_sample(*m_db));
        QCOMPARE(rec()->form()->title_edit()->text(), QStringLiteral("쓰던 것"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it brings in
// the meta-object code of the Q_OBJECT classes declared in this .cpp.
QTEST_MAIN(TestAbout)
#include "test_about.moc"
