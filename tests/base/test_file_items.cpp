/*
 * Checks how files, folders and plain requests become stored items: size and path descriptions,
 * path clean-up, and registration with its merging and skipping. The registration tests hand
 * register_items() a list of variant maps and compare two results, the report lines it returns and
 * the rows then found in wm_items. Each test function gets a new database through init(), while
 * the folder for test files lives as long as the test object and is shared by the tests. Expected
 * texts are compared exactly, so a change in wording, spacing or icon in the tested code shows up
 * here.
 */
#include <QtTest>
#include "db_testutil.h"
#include "base/store/db.h"
#include "base/world/file_items.h"
#include "testutil.h"
#include "plain_user_testutil.h"

using Lines = QList<RegistrationLine>;

// A slot ending in _data fills the table for the slot of the same name, which QtTest then runs
// once per row. The row's name is what a failing run prints.
class TestFileItems : public QObject {
    Q_OBJECT
    std::unique_ptr<TempData> m_data;
    // Opened on a path that m_data hands out, so it is declared after it: members are destroyed in
    // reverse order, which closes the database before its folder goes.
    std::unique_ptr<Database> m_db;
    // Not renewed by init(), so a file made in one test is still there in the next. Each test
    // therefore uses names of its own; a reused folder name would change the counts in the folder
    // descriptions.
    QTemporaryDir m_files;

    // Makes the parent folders first, so rel may name a nested path. The content is a run of the
    // same letter because the tests look at nothing but the size; the absolute path comes back for
    // use in a request.
    QString make_file(const QString &rel, int bytes = 0)
    {
        const QString p = m_files.filePath(rel);
        QDir().mkpath(QFileInfo(p).absolutePath());
        write_all(p, QByteArray(bytes, 'x'));
        return p;
    }
    // Writes a row straight through the store, past register_items(). Nothing is trimmed,
    // described or given an icon on the way, which lets a test begin with an untidy name such as "
    // kim " or a path of its choice. Returns the new row's id for item().
    qint64 add(const QString &kind, const QString &name, const QString &value = {}, const QString &desc = {},
               const QString &path = {})
    {
        return m_db->wm_save(
            "wm_items",
            {{"kind", kind}, {"name", name}, {"icon", ""}, {"value", value}, {"description", desc}, {"path", path}});
    }
    QVariantMap item(qint64 id) { return m_db->wm_get("wm_items", id); }
    // Counts the rows of every kind, so it also reveals an item that was saved under an unexpected
    // kind.
    int count() { return m_db->wm_list("wm_items").size(); }

private slots:
    // QtTest calls this before each test function and before each data row, so no row sees items
    // registered by another.
    void init()
    {
        m_data = std::make_unique<TempData>();
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
    }
    void cleanup()
    {
        // The database goes first, while the folder that holds its file still exists.
        m_db.reset();
        m_data.reset();
    }

    void humanSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        // One below the first step stays in bytes and is shown without a decimal.
        QTest::newRow("below a KB") << qint64(1023) << "1023 B";
        QTest::newRow("one KB") << qint64(1024) << "1.0 KB";
        QTest::newRow("one and a half KB") << qint64(1536) << "1.5 KB";
        QTest::newRow("one MB") << qint64(1048576) << "1.0 MB";
        // The unit is chosen before rounding: 1048575 is below 1048576 and stays in KB, and
        // 1048575 / 1024 = 1023.999 then rounds up to 1024.0.
        QTest::newRow("just under a MB") << qint64(1048575) << "1024.0 KB";
        // TB is the last unit, so larger sizes just grow the number: 2^52 / 2^40 = 2^12 = 4096.
        QTest::newRow("TB however large") << (qint64(1) << 52) << "4096.0 TB";
    }
    void humanSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(human_size(bytes), text);
    }

    void describeFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("summary");
        QTest::newRow("upper-case extension")
            << "REPORT.TXT" << QStringLiteral("📝") << QStringLiteral("TXT 파일 · 10 B");
        // Without an extension the summary starts at the word for file, with no blank left over
        // from the missing part.
        QTest::newRow("no extension") << "Makefile" << QStringLiteral("📄") << QStringLiteral("파일 · 10 B");
        QTest::newRow("last extension only") << "a.tar.gz" << QStringLiteral("📄") << QStringLiteral("GZ 파일 · 10 B");
        // The one dot here begins the name, so "bashrc" must not be shown as a file type.
        QTest::newRow("leading dot is no extension")
            << ".bashrc" << QStringLiteral("📄") << QStringLiteral("파일 · 10 B");
        QTest::newRow("trailing dot is no extension")
            << "note." << QStringLiteral("📄") << QStringLiteral("파일 · 10 B");
        // This icon is two code points, the symbol and U+FE0F. The comparison is exact, so an icon
        // table that loses the second one fails here although both may look alike on screen.
        QTest::newRow("variation selector icon")
            << "deck.pptx" << QStringLiteral("📽\uFE0F") << QStringLiteral("PPTX 파일 · 10 B");
    }
    void describeFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QString, summary);
        // Ten bytes for each row, which is why every expected summary ends in "10 B".
        const PathSummary s = describe_path(make_file(name, 10));
        QCOMPARE(s.icon, icon);
        QCOMPARE(s.text, summary);
    }

    void describeFolders()
    {
        QDir().mkpath(m_files.filePath("empty"));
        QCOMPARE(describe_path(m_files.filePath("empty")).text, QStringLiteral("폴더 · 파일 0개 · 0 B"));
        QCOMPARE(describe_path(m_files.filePath("empty")).icon, QStringLiteral("📁"));
        make_file("tree/a.txt", 1000);
        make_file("tree/sub/b.txt", 536);
        // A hidden file of no bytes, two folders down: it must raise the count without changing
        // the size.
        make_file("tree/sub/deeper/.hidden", 0);
        // The scan goes through subfolders but counts files alone: a.txt, b.txt and .hidden make
        // 3, and 1000 + 536 + 0 = 1536 bytes make 1.5 KB.
        QCOMPARE(describe_path(m_files.filePath("tree")).text, QStringLiteral("폴더 · 파일 3개 · 1.5 KB"));
        // A link to a folder is not followed.
        QVERIFY(QFile::link(m_files.filePath("tree"), m_files.filePath("looped/link"))
                || (QDir().mkpath(m_files.filePath("looped"))
                    && QFile::link(m_files.filePath("tree"), m_files.filePath("looped/link"))));
        // The link is the folder's single entry. It is not counted as a file itself, and the three
        // files behind it stay out too.
        QCOMPARE(describe_path(m_files.filePath("looped")).text, QStringLiteral("폴더 · 파일 0개 · 0 B"));
        // A missing path is an ordinary answer with its own text and the plain document icon, not
        // an error to catch.
        QCOMPARE(describe_path(m_files.filePath("gone")).text, QStringLiteral("찾을 수 없음"));
        QCOMPARE(describe_path(m_files.filePath("gone")).icon, QStringLiteral("📄"));
    }

    // A folder that can't be listed is described like an empty one. Permission bits don't hold
    // root back, so the test needs a plain user and is skipped, with the reason, where there is
    // none.
    void unreadableFolderCountsNothing()
    {
        make_file("locked/a.txt", 5);
        const PlainUser user({m_files.path()});
        if (!user.why_not().isEmpty()) QSKIP(qPrintable(user.why_not()));
        QFile::setPermissions(m_files.filePath("locked"), QFileDevice::Permissions());
        // The text is kept and compared after the permissions are back. A failing QCOMPARE returns
        // at once, and a folder left locked could not be cleared away with the rest of m_files.
        const QString text = describe_path(m_files.filePath("locked")).text;
        QFile::setPermissions(m_files.filePath("locked"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(text, QStringLiteral("폴더 · 파일 0개 · 0 B"));
    }

    void folderScanStopsAtTheLimit()
    {
        // A folder of its own, so the 20,000 files go at the end of this test instead of staying
        // in m_files.
        QTemporaryDir dir;
        auto touch = [&](int i) {
            QFile f(dir.filePath(QStringLiteral("d%1/f%2").arg(i / 1000).arg(i)));
            // Files are spread a thousand to a folder: i = 1999 goes to d1/f1999 and i = 2000
            // first makes d2. Numbers have to come in rising order, since opening a file fails
            // while its folder is missing.
            if (i % 1000 == 0) QDir().mkpath(QFileInfo(f).absolutePath());
            return f.open(QIODevice::WriteOnly);
        };
        for (int i = 0; i < 19999; ++i) QVERIFY(touch(i));
        // One below the limit the count is exact and carries no plus sign.
        QCOMPARE(describe_path(dir.path()).text, QStringLiteral("폴더 · 파일 19,999개 · 0 B"));
        // The 20,000th file is enough to reach the limit. The plus sign appears although no
        // further file exists, so it means "at least this many".
        QVERIFY(touch(19999));
        QCOMPARE(describe_path(dir.path()).text, QStringLiteral("폴더 · 파일 20,000+개 · 0 B"));
    }

    void pathKeysAndExpansion()
    {
        // Worked out on the text alone, as none of these folders need exist: the doubled slash and
        // "." drop out, and ".." takes "c" with it.
        QCOMPARE(normalize_path("/a//b/./c/../d"), QStringLiteral("/a/b/d"));
        // Keys are what two spellings of one path are compared by, so a doubled or trailing slash
        // must not matter.
        QCOMPARE(path_key("/a//b/"), path_key("/a/b"));
        QCOMPARE(path_display_name("/a/b/report.pdf"), QStringLiteral("report.pdf"));
        // The root has no last part to show, so it stands for itself.
        QCOMPARE(path_display_name("/"), QStringLiteral("/"));
        // Set to a real value so that an expansion would be visible: the lines below would then
        // give /tmp/x/f. The second variable is unset to show that an unknown name isn't blanked
        // out either.
        qputenv("QUENLAY_TEST_DIR", "/tmp/x");
        qunsetenv("QUENLAY_UNSET_VAR");
        QCOMPARE(expand_user_path("~/a"), QDir::homePath() + "/a");
        QCOMPARE(expand_user_path("~"), QDir::homePath());
        // The tilde stands for the home folder when it is alone or followed by a slash. With a
        // user's name behind it, it stays as written.
        QCOMPARE(expand_user_path("~other/a"), QStringLiteral("~other/a"));
        // Variables stay as written: a path never takes a value from the environment.
        QCOMPARE(expand_user_path("%QUENLAY_TEST_DIR%/f"), QStringLiteral("%QUENLAY_TEST_DIR%/f"));
        QCOMPARE(expand_user_path("$QUENLAY_TEST_DIR/f"), QStringLiteral("$QUENLAY_TEST_DIR/f"));
        QCOMPARE(expand_user_path("${QUENLAY_TEST_DIR}/f"), QStringLiteral("${QUENLAY_TEST_DIR}/f"));
        QCOMPARE(expand_user_path("$QUENLAY_UNSET_VAR/%QUENLAY_UNSET_VAR%/f"),
                 QStringLiteral("$QUENLAY_UNSET_VAR/%QUENLAY_UNSET_VAR%/f"));
    }

    void registersNewItems()
    {
        // Covers what a loosely typed request may hold. Names are trimmed, a kind that isn't known
        // exactly as spelled becomes "what" (so "WHO" does too), the number 12 turns into text,
        // and 0 and false count as not given.
        const Lines out = register_items(
            *m_db,
            {
                QVariantMap{
                    {"kind", "who"}, {"name", QStringLiteral(" 김대리 ")}, {"value", QStringLiteral("디자이너")}},
                QVariantMap{{"kind", "where"}, {"name", QStringLiteral("강남 사무실")}},
                QVariantMap{{"kind", "when"}, {"name", QStringLiteral("다음 주")}},  // unknown kind → what
                QVariantMap{{"kind", "WHO"}, {"name", "Kim"}, {"value", 0}, {"description", false}},
                QVariantMap{{"kind", "what"}, {"name", QStringLiteral("부품")}, {"value", 12}},
                QVariantMap{{"kind", "who"}, {"path", "/tmp"}},  // no name: no line
                QVariantMap{{"kind", "what"}},                   // neither: no line
                QVariant(QStringLiteral("bare text")),           // not an object
            });
        // Five lines for eight entries, in the order of the request. The brackets appear just
        // where a value is left after the conversion, so Kim with the value 0 has none.
        const Lines want = {
            {"✅", QStringLiteral("인물/조직 · 김대리  (디자이너)")},
            {"✅", QStringLiteral("장소 · 강남 사무실")},
            {"✅", QStringLiteral("아이템 · 다음 주")},
            {"✅", QStringLiteral("아이템 · Kim")},
            {"✅", QStringLiteral("아이템 · 부품  (12)")},
        };
        QCOMPARE(out, want);
        const Rows rows = m_db->wm_list("wm_items");
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(0).value("name").toString(), QStringLiteral("김대리"));
        QCOMPARE(rows.at(0).value("icon").toString(), QStringLiteral("👤"));
        QCOMPARE(rows.at(2).value("kind").toString(), QStringLiteral("what"));
        QCOMPARE(rows.at(2).value("icon").toString(), QStringLiteral("📦"));
        QCOMPARE(rows.at(3).value("value").toString(), QString());
        QCOMPARE(rows.at(3).value("description").toString(), QString());
        // An empty request gives an empty report and no exception.
        QVERIFY(register_items(*m_db, {}).isEmpty());
    }

    // The store refuses the third of five entries: the block is one transaction, so
    // nothing of it stays and registering again makes each once.
    void refusedEntryKeepsNoneOfTheBlock()
    {
        QVariantList block;
        for (int i = 0; i < 5; ++i) block << QVariantMap{{"kind", "who"}, {"name", QString("사람%1").arg(i)}};
        // Lets two items in and makes the store refuse the next one, through the trigger that is
        // dropped by name below.
        refuse_items_after(*m_db, 2);
        // The refusal reaches the caller as an exception instead of turning into a report line.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, register_items(*m_db, block));
        // Two entries had been accepted before the refusal; without the rollback this would be 2.
        QCOMPARE(count(), 0);
        m_db->exec("DROP TRIGGER refuse");
        QCOMPARE(register_items(*m_db, block).size(), 5);
        QCOMPARE(count(), 5);
    }

    void mergesByKindAndName()
    {
        // Saved with blanks around the name and no value, so the match has to trim and ignore
        // case, and the value is free to be filled in.
        const qint64 kim = add("who", "  kim ", "", QStringLiteral("첫 만남"));
        const qint64 full = add("who", QStringLiteral("박과장"), QStringLiteral("팀장"), QStringLiteral("연락처 있음"));
        const Lines out = register_items(
            *m_db, {
                       QVariantMap{{"kind", "who"},
                                   {"name", "KIM"},
                                   {"value", QStringLiteral("PM")},
                                   {"description", QStringLiteral("회의 담당")}},
                       QVariantMap{{"kind", "who"}, {"name", "kim"}, {"description", QStringLiteral("회의 담당")}},
                       QVariantMap{{"kind", "where"}, {"name", "KIM"}},
                       QVariantMap{{"kind", "who"},
                                   {"name", QStringLiteral("박과장")},
                                   {"value", QStringLiteral("부장")},
                                   {"description", QStringLiteral("연락처")}},
                   });
        // The first KIM fills the empty value and adds a description line. The second brings a
        // description that is already there, so nothing changes. Under "where" the same name is a
        // new item. The last one has a value already, and its description is contained in the
        // stored one.
        const Lines want = {
            {"🔁", QStringLiteral("인물/조직 · KIM — 기존 항목에 정보 추가")},
            {"⏭", QStringLiteral("인물/조직 · kim — 이미 등록됨")},
            {"✅", QStringLiteral("장소 · KIM")},
            {"⏭", QStringLiteral("인물/조직 · 박과장 — 이미 등록됨")},
        };
        QCOMPARE(out, want);
        QCOMPARE(item(kim).value("value").toString(), QStringLiteral("PM"));
        // A new description goes below the old one on its own line instead of replacing it.
        QCOMPARE(item(kim).value("description").toString(), QStringLiteral("첫 만남\n회의 담당"));
        QCOMPARE(item(kim).value("name").toString(), QStringLiteral("  kim "));  // the stored name stays
        // A value that is already set wins over the one in the request.
        QCOMPARE(item(full).value("value").toString(), QStringLiteral("팀장"));
        QCOMPARE(item(full).value("description").toString(), QStringLiteral("연락처 있음"));
        // Two saved at the start plus the KIM under "where".
        QCOMPARE(count(), 3);
    }

    void mergesIntoItemsSavedEarlierInTheCall()
    {
        const Lines out = register_items(*m_db, {
                                                    QVariantMap{{"kind", "where"}, {"name", QStringLiteral("본사")}},
                                                    QVariantMap{{"kind", "where"},
                                                                {"name", QStringLiteral("본사")},
                                                                {"description", QStringLiteral("3층")}},
                                                });
        // The first entry has to be findable before the second is looked at; a lookup built once
        // before the loop and not updated would store the place twice.
        QCOMPARE(out.at(1), RegistrationLine("🔁", QStringLiteral("장소 · 본사 — 기존 항목에 정보 추가")));
        QCOMPARE(count(), 1);
        QCOMPARE(m_db->wm_list("wm_items").at(0).value("description").toString(), QStringLiteral("3층"));
    }

    void registersFiles()
    {
        const QString pdf = make_file("docs/견적서.pdf", 2048);
        // The path wrapped in double quotes, as it may arrive when copied as text. The quotes must
        // be gone before the path is looked up or stored.
        const QString viaVar = QLatin1Char('"') + pdf + QLatin1Char('"');
        const QString missing = m_files.filePath("없음.txt");
        const Lines out = register_items(
            *m_db,
            {
                QVariantMap{{"kind", "what"}, {"path", viaVar}},
                QVariantMap{{"kind", "what"}, {"name", QStringLiteral("다시")}, {"path", pdf}},
                QVariantMap{{"kind", "what"}, {"name", QStringLiteral("빠진 것")}, {"path", missing}},
                QVariantMap{
                    {"kind", "what"}, {"path", m_files.filePath("docs//./")}, {"value", QStringLiteral("폴더 값")}},
                // No path: matched by name, but only against items that were there before the call.
                QVariantMap{{"kind", "what"}, {"name", QStringLiteral("견적서.pdf")}},
            });
        // A path is matched before the name, so the second entry is skipped under the stored
        // item's name and not its own. A missing path is reported and saves nothing. For the
        // folder the line shows the description of the path, even though the request's own value
        // is what gets stored.
        const Lines want = {
            {"✅", QStringLiteral("아이템 · 견적서.pdf  (PDF 파일 · 2.0 KB)")},
            {"⏭", QStringLiteral("'견적서.pdf' — 이미 등록된 파일/폴더")},
            {"⏭", QStringLiteral("'빠진 것' — 경로를 찾을 수 없음: ") + missing},
            {"✅", QStringLiteral("아이템 · docs  (폴더 · 파일 1개 · 2.0 KB)")},
            {"✅", QStringLiteral("아이템 · 견적서.pdf")},
        };
        QCOMPARE(out, want);
        const Rows rows = m_db->wm_list("wm_items");
        // The file, the folder and the last entry, which has a name but no path. The two skipped
        // entries leave no row.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).value("path").toString(), pdf);  // without the quotes
        QCOMPARE(rows.at(0).value("icon").toString(), QStringLiteral("📕"));
        QCOMPARE(rows.at(0).value("value").toString(), QStringLiteral("PDF 파일 · 2.0 KB"));
        // Stored in its normalized form: "docs//./" lost its tail.
        QCOMPARE(rows.at(1).value("path").toString(), m_files.filePath("docs"));
        QCOMPARE(rows.at(1).value("value").toString(), QStringLiteral("폴더 값"));  // the request's value wins
        QCOMPARE(rows.at(1).value("icon").toString(), QStringLiteral("📁"));
        // In a later call the name meets the file item.
        QCOMPARE(register_items(*m_db, {QVariantMap{{"name", QStringLiteral("docs")}, {"value", "x"}}}),
                 Lines({{"⏭", QStringLiteral("아이템 · docs — 이미 등록됨")}}));
        // A missing path without a name is named by the path itself.
        const Lines again = register_items(*m_db, {QVariantMap{{"path", missing}}});
        // arg() replaces both places of %1, so the path appears once as the name and once as the
        // path.
        QCOMPARE(again, Lines({{"⏭", QStringLiteral("'%1' — 경로를 찾을 수 없음: %1").arg(missing)}}));
    }

    void pathAlreadyHeldByAnyKindIsSkipped()
    {
        const QString f = make_file("a.txt", 1);
        // Saved as a person, while the request below asks for "what": the search by path must go
        // across kinds. The extra "/./" in the request shows that paths are compared normalized.
        add("who", QStringLiteral("담당자"), {}, {}, f);
        const Lines out = register_items(*m_db, {QVariantMap{{"kind", "what"}, {"path", m_files.path() + "/./a.txt"}}});
        QCOMPARE(out, Lines({{"⏭", QStringLiteral("'담당자' — 이미 등록된 파일/폴더")}}));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below has to stay,
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFileItems)
#include "test_file_items.moc"
