/*
 * Runs CSV export, PDF export and print preview through a main window and its store, then checks
 * the files, dialogs, message boxes and status text that result. init opens a window and makes the
 * fake save dialog answer with m_answer, so a test sets that path before it starts an export. The
 * fake prompts record what was asked, and the tests read this back through saves() and boxes().
 * Tests that need records call seed first, which also fills in the category ids.
 */
#include <QtTest>
#include <QStandardPaths>
#include <QComboBox>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QStackedWidget>
#include <QStatusBar>
#include "base/core/clock.h"
#include "base/store/db.h"
#include "ui/records/form_view.h"
#include "ui/main_window/main_window.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "window_testutil.h"

namespace {

// Expected in both folder rows of saveFailedBox_data. It is compared as part of the whole box
// text, so the line break counts too.
const QString DENIED =
    QStringLiteral("파일이 다른 프로그램(Excel, PDF 뷰어 등)에서 열려 있거나 이 폴더에 쓸 권한이 없습니다.\n"
                   "파일을 닫거나 다른 위치·이름으로 다시 저장해 보세요.");

// "title|category" of each data row of a CSV without quoted fields.
QStringList csv_rows(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split("\r\n");
    QStringList out;
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        const QStringList f = lines[i].split(',');
        // Column 1 is the category and column 2 the title, so a record without a category ends in
        // a bare bar, as in "기타|". value() gives an empty string past the end, so a short row
        // yields a mismatch and not a crash.
        out << f.value(2) + "|" + f.value(1);
    }
    return out;
}

}  // namespace

// Qt Test runs init and cleanup around every data row, on one and the same object. Fields
// therefore outlive a row unless something resets them: init clears m_answer, and seed overwrites
// the two ids.
class TestExportFlow : public WindowTest {
    Q_OBJECT
    QString m_answer;  // the path the save dialog gives
    // The save dialogs asked so far: title, suggested name and the filter in `choices`.
    QList<FakePrompts::Asked> saves() const
    {
        // The order of asking is kept, so last() on the result is the most recent save dialog.
        QList<FakePrompts::Asked> out;
        for (const FakePrompts::Asked &a : m_prompts->asked)
            if (a.kind == QLatin1String("save")) out << a;
        return out;
    }
    // Category ids, valid only after seed has run in the current test.
    qint64 m_design = 0, m_translate = 0;

    void seed()
    {
        m_design = m_db->save_template({{"name", "디자인"}, {"color", "#2F6FED"}});
        m_translate = m_db->save_template({{"name", "번역"}});
        auto add = [&](const QString &title, qint64 tid, const QString &status) {
            // A tid of 0 stands for no category and is stored as a null variant, not as the number
            // 0.
            m_db->save_record({{"title", title},
                               {"template_id", tid ? QVariant(tid) : QVariant()},
                               {"status", status},
                               {"priority", "보통"}});
        };
        // The expected CSV rows list these in reverse, the last one added first, so changing the
        // order here changes the tables below.
        add("로고 작업", m_design, "진행중");
        add("배너 작업", m_design, "초안");
        add("번역 로고", m_translate, "진행중");
        add("기타", 0, "완료");
        // The categories went straight into the store, so the window has to be told to load them.
        m_win->_reload_templates();
    }

private slots:
    void init()
    {
        // The clock is fixed before the window opens, so nothing in it starts from the real time.
        clock_::set_now([] { return QDateTime(QDate(2026, 2, 3), QTime(10, 0)); });
        m_answer.clear();
        QVERIFY(open_window());
        // The lambda reads m_answer when the dialog is asked, so a test may set or change it at
        // any point before the export. An empty answer means the user cancelled.
        m_prompts->on_save = [this](const FakePrompts::Asked &) { return m_answer; };
    }
    void cleanup() { close_window(); }

    void csvFollowsPage_data()
    {
        // The category is given by name because this function runs before init and seed, when no
        // id exists yet.
        QTest::addColumn<QString>("category");  // "", "디자인"
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("dashboard");
        QTest::addColumn<QStringList>("rows");
        const QStringList all = {"기타|", "번역 로고|번역", "배너 작업|디자인", "로고 작업|디자인"};
        QTest::newRow("every record") << ""
                                      << ""
                                      << "" << false << all;
        QTest::newRow("category") << "디자인"
                                  << ""
                                  << "" << false << QStringList{"배너 작업|디자인", "로고 작업|디자인"};
        QTest::newRow("category and status") << "디자인"
                                             << "진행중"
                                             << "" << false << QStringList{"로고 작업|디자인"};
        QTest::newRow("status") << ""
                                << "진행중"
                                << "" << false << QStringList{"번역 로고|번역", "로고 작업|디자인"};
        QTest::newRow("search") << ""
                                << ""
                                << "로고" << false << QStringList{"번역 로고|번역", "로고 작업|디자인"};
        // All three filters are set here, yet all four records are expected, because the dashboard
        // is the page showing at export time.
        QTest::newRow("other page ignores filters") << "디자인"
                                                    << "진행중"
                                                    << "로고" << true << all;
    }
    void csvFollowsPage()
    {
        QFETCH(QString, category);
        QFETCH(QString, status);
        QFETCH(QString, search);
        QFETCH(bool, dashboard);
        QFETCH(QStringList, rows);
        seed();
        // Any non-empty name selects m_design, so a row for another category would need a change
        // here as well.
        m_win->show_category(category.isEmpty() ? std::nullopt : std::optional<qint64>(m_design));
        if (!status.isEmpty()) rec()->status_filter()->setCurrentIndex(rec()->status_filter()->findData(status));
        if (!search.isEmpty()) {
            m_win->search_box()->setText(search);
            // The list is refreshed by hand so that the search is surely applied before the
            // export.
            rec()->refresh_list();
        }
        // Switching pages comes last, so the filters are already in force on the records page when
        // it is left.
        if (dashboard) {
            m_win->show_dashboard();
            QCOMPARE(m_win->pages()->currentIndex(), PAGE_DASH);
        }
        m_answer = m_data->file("목록.csv");
        rec()->export_csv();
        QVERIFY(boxes().isEmpty());
        QCOMPARE(saves().size(), 1);
        QCOMPARE(saves()[0].title, QStringLiteral("CSV로 내보내기"));
        QCOMPARE(QFileInfo(saves()[0].text).fileName(), QStringLiteral("5W2H_기록.csv"));
        QCOMPARE(saves()[0].choices.value(0), QStringLiteral("CSV 파일 (*.csv)"));
        QCOMPARE(csv_rows(read_all(m_answer)), rows);
        // The message counts the exported rows, not the stored ones: the row with category and
        // status gives 1 although the store holds four records.
        QCOMPARE(m_win->statusBar()->currentMessage(),
                 QStringLiteral("%1건 CSV 내보내기 완료: %2").arg(rows.size()).arg(m_answer));
    }

    void csvNothingToExport_data()
    {
        QTest::addColumn<bool>("seeded");
        QTest::newRow("empty store") << false;
        QTest::newRow("filtered to nothing") << true;
    }
    void csvNothingToExport()
    {
        QFETCH(bool, seeded);
        if (seeded) {
            seed();
            m_win->show_category(std::nullopt);
            // seed uses the statuses 진행중, 초안 and 완료, so this filter leaves an empty list while the
            // store still has four records.
            rec()->status_filter()->setCurrentIndex(rec()->status_filter()->findData("보류"));
        }
        m_answer = m_data->file("none.csv");
        rec()->export_csv();
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].title, QStringLiteral("CSV 내보내기"));
        QCOMPARE(boxes()[0].text, QStringLiteral("내보낼 기록이 없습니다."));
        // The empty list is noticed before any path is asked for, so no save dialog appears and no
        // file is created.
        QVERIFY(saves().isEmpty());
        QVERIFY(!QFileInfo::exists(m_answer));
    }

    // The form as it stands, saved or not, goes out under a name made from its title.
    void pdfCommand_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("suggested");
        // The slash and the single backslash would both act as path separators in a file name, so
        // each becomes an underscore.
        QTest::newRow("title with slashes") << "견적/수정\\본" << false << "견적_수정_본.pdf";
        QTest::newRow("no title") << "" << false << "5W2H.pdf";
        // The name is suggested before the user cancels, so it is checked in this row as well.
        QTest::newRow("cancelled") << "견적" << true << "견적.pdf";
    }
    void pdfCommand()
    {
        QFETCH(QString, title);
        QFETCH(bool, cancel);
        QFETCH(QString, suggested);
        rec()->new_record(std::nullopt, false);
        rec()->form()->title_edit()->setText(title);
        const QString target = m_data->file("out.pdf");
        m_answer = cancel ? QString() : target;
        // Clears any earlier message, so an empty status bar after a cancel shows that the export
        // reported nothing.
        m_win->statusBar()->clearMessage();
        rec()->export_pdf();
        QCOMPARE(saves().size(), 1);
        QCOMPARE(saves()[0].title, QStringLiteral("PDF로 저장"));
        QCOMPARE(QFileInfo(saves()[0].text).fileName(), suggested);
        QCOMPARE(saves()[0].choices.value(0), QStringLiteral("PDF 파일 (*.pdf)"));
        QVERIFY(boxes().isEmpty());
        if (cancel) {
            QVERIFY(!QFileInfo::exists(target));
            QVERIFY(m_win->statusBar()->currentMessage().isEmpty());
        } else {
            QVERIFY(read_all(target).startsWith("%PDF"));
            QCOMPARE(m_win->statusBar()->currentMessage(), QStringLiteral("PDF 저장 완료: ") + target);
        }
        // The row without a title is left out, since setting an empty title need not change the
        // form.
        if (!title.isEmpty()) QVERIFY(rec()->form()->dirty());  // exporting saves nothing
        QVERIFY(m_db->records().isEmpty());
    }

    // The save dialogs open in the documents folder (or home), never in the folder the
    // program was started from; then in the folder the user last saved to.
    void saveDialogsStartWhereTheUserSaves()
    {
        // The current directory belongs to the whole process, so it is noted here and put back at
        // the end for the tests that follow.
        const QString started = QDir::currentPath();
        const QString work = m_data->file("start");
        QDir().mkpath(work);
        QDir::setCurrent(work);  // a launcher's folder
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // A machine may have no documents folder, so the expected start is worked out the same way
        // for wherever the test runs.
        const QString first = QFileInfo(docs).isDir() ? docs : QDir::homePath();
        // The CSV export further down needs records, as it asks for no path when the list is
        // empty.
        seed();
        rec()->new_record(std::nullopt, false);
        rec()->form()->title_edit()->setText(QStringLiteral("견적"));
        m_answer = QString();  // cancelled: nothing remembered
        rec()->export_pdf();
        QCOMPARE(QFileInfo(saves().last().text).absolutePath(), QDir(first).absolutePath());
        const QString there = m_data->file("보낸 문서");
        QDir().mkpath(there);
        m_answer = there + "/a.pdf";
        rec()->export_pdf();
        QVERIFY(QFileInfo::exists(m_answer));
        // The PDF was saved to `there` and the CSV dialog now opens there, so both exports share
        // one remembered folder. Only the suggestion matters here; m_answer still holds the PDF's
        // path.
        rec()->export_csv();
        QCOMPARE(QFileInfo(saves().last().text).absolutePath(), there);
        QCOMPARE(QFileInfo(saves().last().text).fileName(), QStringLiteral("5W2H_기록.csv"));
        QDir::setCurrent(started);
    }

    void saveFailedBox_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("reason");
        // "folder" is a marker and not a path; the test swaps it for a directory it creates.
        QTest::newRow("pdf onto a folder") << "pdf"
                                           << "folder"
                                           << "PDF 저장" << DENIED;
        QTest::newRow("csv onto a folder") << "csv"
                                           << "folder"
                                           << "CSV 내보내기" << DENIED;
        // On Linux /dev/full can be opened but each write fails for lack of space, so this error
        // comes up during writing and has a different reason text.
        QTest::newRow("pdf left empty") << "pdf"
                                        << "/dev/full"
                                        << "PDF 저장"
                                        << "PDF 파일을 만들지 못했습니다.";
    }
    void saveFailedBox()
    {
        QFETCH(QString, command);
        QFETCH(QString, target);
        QFETCH(QString, title);
        QFETCH(QString, reason);
        seed();
        m_win->show_category(std::nullopt);
        if (target == "folder") {
            m_answer = m_data->file("held.pdf");
            // A directory under the target name cannot be opened for writing by any user, so this
            // works even where permission bits would be ignored.
            QDir().mkpath(m_answer);
        } else {
            if (!QFileInfo::exists(target)) QSKIP("no such device here");
            m_answer = target;
        }
        m_win->statusBar()->clearMessage();
        if (command == "pdf") rec()->export_pdf();
        else rec()->export_csv();
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].title, title);
        // The box shows the failure line, the full path, an empty line and then the reason.
        QCOMPARE(boxes()[0].text,
                 QStringLiteral("저장하지 못했습니다.\n") + m_answer + QStringLiteral("\n\n") + reason);
        QVERIFY(m_win->statusBar()->currentMessage().isEmpty());
    }

    void printPreview_data()
    {
        QTest::addColumn<bool>("records_page");
        QTest::newRow("records page") << true;
        QTest::newRow("dashboard") << false;
    }
    void printPreview()
    {
        QFETCH(bool, records_page);
        seed();
        m_win->show_category(std::nullopt);
        if (!records_page) m_win->show_dashboard();
        // These copies are taken while the dialog is open, because the checks run only after
        // print_preview has returned.
        QString title;
        QSize size;
        int pages = -1;
        bool opened = false;
        QTimer poll;
        poll.setInterval(20);
        // print_preview blocks while its dialog is open, so the dialog is inspected from a timer
        // that fires inside the modal loop. Ticks that find no preview, or one with no pages yet,
        // just wait for the next; reject() then ends the loop and lets the test go on.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dlg = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
            if (!dlg) return;
            auto *view = dlg->findChild<QPrintPreviewWidget *>();
            if (!view || view->pageCount() == 0) return;
            opened = true;
            title = dlg->windowTitle();
            size = dlg->size();
            pages = view->pageCount();
            dlg->reject();
        });
        poll.start();
        QTimer guard;  // a dialog that never paints must not hang the run
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] {
            if (QWidget *w = QApplication::activeModalWidget()) w->close();
        });
        // If the guard closes the dialog after 20 seconds, `opened` is still false and the records
        // page row fails at the comparison below.
        guard.start(20000);
        m_prompts->on_exec = [](QDialog &d) { return d.exec(); };  // the preview paints only when shown
        rec()->print_preview();
        // On the dashboard no preview may open at all, so the flag stays false and the list of
        // prompts stays empty.
        QCOMPARE(opened, records_page);
        QCOMPARE(m_prompts->titles(), records_page ? QStringList{QStringLiteral("인쇄 미리보기")} : QStringList());
        if (records_page) {
            QCOMPARE(title, QStringLiteral("인쇄 미리보기"));
            QCOMPARE(size, QSize(900, 1000));
            QCOMPARE(pages, 1);
        }
    }
};

QTEST_MAIN(TestExportFlow)
#include "test_export_flow.moc"
