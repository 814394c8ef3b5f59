// The work page: three panes side by side, the work folder kept in the settings and
// handed to Claude Code, the explorer folded on narrow pages until the user decides,
// editor tabs that follow the explorer, and the quit questions.
#include <QtTest>
#include <QApplication>
#include <QLabel>
#include <QFile>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocument>
#include "base/settings/settings.h"
#include "ui/common/ui_text.h"
#include "ui/theme/theme.h"
#include "ui/common/code_editor.h"
#include "ui/workspace/editor_tab.h"
#include "ui/workspace/work_page.h"
#include "ui/workspace/pane_header.h"
#include "fake_prompts.h"
#include "testutil.h"
#include <memory>

namespace {

// The Claude Code pane's work folder, when the pane tells it.
template <class Pane> std::optional<QString> cwd_of(const Pane *pane)
{
    if constexpr (requires { QString(pane->cwd()); }) return QString(pane->cwd());
    else if constexpr (requires { QString(pane->cwd); }) return QString(pane->cwd);
    else return std::nullopt;
}

}  // namespace

class TestWorkPage : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<FakePrompts> m_fake;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<WorkPage> m_page;
    std::unique_ptr<ScopedHome> m_home;

    QString at(const QString &rel) const { return m_data->file(rel); }
    // The least page width at which the three panes stand side by side.
    int three_panes_min() const
    {
        auto least = [](const QWidget *w) { return qMax(w->minimumWidth(), w->minimumSizeHint().width()); };
        return least(m_page->explorer) + least(m_page->editor) + least(m_page->claude) + 2 * 8 + 24;
    }
    void build(int width = 1400)
    {
        m_page.reset();
        m_settings = std::make_unique<Settings>(at("settings.json"));
        m_page = std::make_unique<WorkPage>(*m_settings);
        m_page->resize(width, 800);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    }

private slots:
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init()
    {
        m_data = std::make_unique<TempData>();
        m_fake = std::make_unique<FakePrompts>();
        m_home = std::make_unique<ScopedHome>(at("home"));
        QDir().mkpath(at("work"));
    }
    void cleanup()
    {
        m_page.reset();
        m_settings.reset();
        m_fake.reset();
        m_home.reset();
        m_data.reset();
    }

    void threePanesSideBySide()
    {
        build(1500);  // 270 + 760 + 430, two handles and the margins
        QSplitter *s = m_page->splitter;
        save_shot(m_page->grab().toImage(), "work_page.png");
        QCOMPARE(s->count(), 3);
        QCOMPARE(s->widget(0), static_cast<QWidget *>(m_page->explorer));
        QCOMPARE(s->widget(1), static_cast<QWidget *>(m_page->editor));
        QCOMPARE(s->widget(2), static_cast<QWidget *>(m_page->claude));
        QCOMPARE(s->handleWidth(), 8);
        QCOMPARE(m_page->layout()->contentsMargins(), QMargins(12, 12, 12, 12));
        // The asked widths, where the panes' own rows fit in them.
        auto fit = [](const QWidget *w, int asked) { return qMax(asked, w->minimumSizeHint().width()); };
        const int left = fit(m_page->explorer, 270), right = fit(m_page->claude, 430);
        QCOMPARE(s->sizes()[0], left);
        QCOMPARE(s->sizes()[2], right);
        // Only the editor takes extra width.
        const int middle = s->sizes()[1];
        m_page->resize(1700, 800);
        QTRY_COMPARE(s->sizes(), (QList<int>{left, middle + 200, right}));
        // The explorer does not count towards the page's minimum width.
        const int min = m_page->minimumSizeHint().width();
        QCOMPARE(min, qMax(m_page->editor->minimumWidth(), m_page->editor->minimumSizeHint().width())
                          + qMax(m_page->claude->minimumWidth(), m_page->claude->minimumSizeHint().width()) + 8 + 24);
    }

    // At 1500 px the panes stand exactly at 270, 760 and 430 px; a wider page widens the
    // editor alone, and the editor's head row keeps every button whole.
    void paneWidthsAsAsked()
    {
        build(1500);
        QSplitter *s = m_page->splitter;
        QTRY_COMPARE(s->sizes(), (QList<int>{270, 760, 430}));
        m_page->resize(1600, 800);
        QTRY_COMPARE(s->sizes(), (QList<int>{270, 860, 430}));
        for (QPushButton *b : m_page->editor->header->findChildren<QPushButton *>())
            if (b->isVisible()) QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
    }

    // A path in a tool tip shows as typed, even when its folder's name looks like markup.
    void pathTipsShowAsTyped_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("explorer root") << "explorer";
        QTest::newRow("editor path") << "editor";
        QTest::newRow("editor tab") << "tab";
        QTest::newRow("Claude Code folder") << "claude";
    }
    void pathTipsShowAsTyped()
    {
        QFETCH(QString, where);
        build();
        const QString folder = at(QStringLiteral("<u>x</u> & <b>굵게</b>"));
        const QString file = folder + QStringLiteral("/<i>a</i>.txt");
        QVERIFY(QDir().mkpath(folder));
        write_all(file, "x");
        m_page->explorer->set_root(folder);
        QVERIFY(m_page->editor->open_file(file));
        QString tip, typed;
        if (where == "explorer") {
            tip = m_page->explorer->root_label->toolTip();
            typed = QStringLiteral("📁 ") + folder;
        } else if (where == "editor") {
            tip = m_page->editor->path_label->toolTip();
            typed = file;
        } else if (where == "tab") {
            tip = m_page->editor->tabs->tabToolTip(m_page->editor->tabs->currentIndex());
            typed = file;
        } else {
            tip = m_page->claude->cwd_label()->toolTip();
            typed = QStringLiteral("작업 폴더: ") + QDir::toNativeSeparators(folder);
        }
        QCOMPARE(tip, ui_text::plain_tip(typed));
        // What the tip shows: the tip is rich text, and it reads back as the path typed.
        QVERIFY(Qt::mightBeRichText(tip));
        QTextDocument shown;
        shown.setHtml(tip);
        QCOMPARE(shown.toPlainText(), typed);
    }

    // The path label elides in the middle to the width it gets, the full path in its tip.
    void pathLabelElidesToItsWidth()
    {
        build(1500);
        const QString path = at(QStringLiteral("아주/깊은/폴더/안에/또/폴더/그리고/마지막/파일이름이_긴_문서.txt"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        m_page->editor->open_file(path);
        QLabel *label = m_page->editor->path_label;
        QTRY_VERIFY(label->width() > 0);
        // The layout may settle over a few events on a busy machine: the label follows it.
        QTRY_VERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= std::min(label->width(), 420));
        QCOMPARE(label->toolTip(), ui_text::plain_tip(path));
        const QString shown = label->text();
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.endsWith(QStringLiteral(".txt")));
    }

    // Shown by the user on a page too narrow for all three panes, the explorer still folds
    // away: the editor's buttons and the Claude Code pane are never cut.
    void explorerFoldsWhereThreePanesCannotFit()
    {
        build(1400);
        m_page->editor->btn_tree->click();  // hide
        m_page->editor->btn_tree->click();  // and show again: the user's choice
        QVERIFY(!m_page->explorer->isHidden());
        const int all = three_panes_min();
        m_page->resize(all - 1, 800);
        QTRY_VERIFY(m_page->explorer->isHidden());
        QVERIFY(!m_page->editor->btn_tree->isChecked());
        QTRY_VERIFY(m_page->claude->width() >= m_page->claude->minimumSizeHint().width());
        QTRY_VERIFY(m_page->editor->width() >= m_page->editor->minimumSizeHint().width());
        m_page->resize(all, 800);
        QTRY_VERIFY(!m_page->explorer->isHidden());
    }

    void narrowPageFoldsTheExplorerUntilTheUserChooses()
    {
        build(1000);
        QPushButton *toggle = m_page->editor->btn_tree;
        QVERIFY(m_page->explorer->isHidden());
        QVERIFY(!toggle->isChecked());
        m_page->resize(1100, 800);
        QTRY_VERIFY(!m_page->explorer->isHidden());
        QVERIFY(toggle->isChecked());
        m_page->resize(1099, 800);
        QTRY_VERIFY(m_page->explorer->isHidden());

        // Shown by the user: narrowing no longer hides it, as long as the three panes
        // fit at their least widths.
        toggle->click();
        QVERIFY(!m_page->explorer->isHidden());
        QVERIFY(toggle->isChecked());
        const int all = three_panes_min();
        QVERIFY(all < 1099);
        m_page->resize(all, 800);
        QTRY_COMPARE(m_page->width(), all);
        QVERIFY(!m_page->explorer->isHidden());
        // Hidden by the user: widening no longer shows it.
        toggle->click();
        QVERIFY(m_page->explorer->isHidden());
        QVERIFY(!toggle->isChecked());
        m_page->resize(1600, 800);
        QTRY_COMPARE(m_page->width(), 1600);
        QVERIFY(m_page->explorer->isHidden());
        QVERIFY(!toggle->isChecked());
    }

    void workFolderIsKept()
    {
        build();
        QCOMPARE(m_page->explorer->root(), QString());
        if (const auto cwd = cwd_of(m_page->claude)) QCOMPARE(*cwd, QDir::homePath());
        m_page->explorer->set_root(at("work"));
        QCOMPARE(Settings(at("settings.json")).get_str("work_root"), at("work"));
        if (const auto cwd = cwd_of(m_page->claude)) QCOMPARE(*cwd, at("work"));

        // The next start opens there.
        build();
        QCOMPARE(m_page->explorer->root(), at("work"));
        if (const auto cwd = cwd_of(m_page->claude)) QCOMPARE(*cwd, at("work"));
        m_page->explorer->show_all_drives();
        QCOMPARE(Settings(at("settings.json")).get_str("work_root"), QString());
    }

    void deletedWorkFolderStartsOnAllDrives()
    {
        QDir().mkpath(at("gone"));
        Settings(at("settings.json")).set("work_root", at("gone").toStdString());
        QVERIFY(QDir(at("gone")).removeRecursively());
        build();
        QCOMPARE(m_page->explorer->root(), QString());
        if (const auto cwd = cwd_of(m_page->claude)) QCOMPARE(*cwd, QDir::homePath());
    }

    void editorTabsFollowTheExplorer()
    {
        QDir().mkpath(at("work/into"));
        write_all(at("work/a.txt"), "a\n");
        write_all(at("work/b.txt"), "b\n");
        build();
        m_page->explorer->set_root(at("work"));
        emit m_page->explorer->fileActivated(at("work/a.txt"));
        emit m_page->explorer->fileActivated(at("work/b.txt"));
        QTabWidget *tabs = m_page->editor->tabs;
        QCOMPARE(tabs->count(), 2);

        // Moved: the tab follows.
        QCOMPARE(m_page->explorer->transfer({at("work/a.txt")}, at("work/into"), true), QStringList{"a.txt"});
        QCOMPARE(m_page->editor->tab_list()[0]->path(), at("work/into/a.txt"));
        // Renamed: it follows again.
        m_fake->on_text = [](const FakePrompts::Asked &) { return std::optional<QString>("A.md"); };
        m_page->explorer->rename_path(at("work/into"));
        QCOMPARE(m_page->editor->tab_list()[0]->path(), at("work/A.md/a.txt"));
        // Sent to the trash: its tab closes.
        m_fake->answers = {QMessageBox::Yes};
        m_page->explorer->trash_path(at("work/b.txt"));
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(m_page->editor->tab_list()[0]->path(), at("work/A.md/a.txt"));
    }

    void quitAsksTheEditorAfterClaude()
    {
        write_all(at("work/a.txt"), "a\n");
        build();
        QVERIFY(m_page->maybe_close());  // nothing unsaved: no question
        QVERIFY(m_fake->asked.isEmpty());
        m_page->editor->open_file(at("work/a.txt"));
        qobject_cast<EditorTab *>(m_page->editor->tabs->widget(0))->editor->appendPlainText("+");
        m_fake->answers = {QMessageBox::Cancel};
        QVERIFY(!m_page->maybe_close());
        QCOMPARE(m_fake->boxes().last().title, QString("저장하지 않은 파일"));
        m_fake->answers = {QMessageBox::Discard};
        QVERIFY(m_page->maybe_close());
    }
};

QTEST_MAIN(TestWorkPage)
#include "test_work_page.moc"
