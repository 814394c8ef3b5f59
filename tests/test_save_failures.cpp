// Saves on a full disk, as a user meets them: every tab of the work tab, the
// settings file and the records' CSV export name the system's own reason, keep
// the old file and leave no temporary file behind. The disk is a small tmpfs,
// filled but for one page, so a save's write is cut short half-way, as on a
// nearly full disk; where no file system can be mounted the cases skip.
#include <QtTest>
#include <QImage>
#include <QRandomGenerator>
#include "base/core/errors.h"
#include "base/settings/settings.h"
#include "ui/records/exporter.h"
#include "ui/theme/theme.h"
#include "ui/workspace/editor_pane.h"
#include "ui/common/editor_tab_base.h"
#include "ui/common/code_editor.h"
#include <QPlainTextEdit>
#include "fake_prompts.h"
#include "testutil.h"
#include <cerrno>
#include <memory>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A tmpfs of its own, mounted for the test and gone after it.
class SmallDisk {
public:
    SmallDisk()
    {
        const QByteArray at = QFile::encodeName(m_dir.path());
        if (::mount("tmpfs", at.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0)
            m_why =
                QStringLiteral("no tmpfs can be mounted here (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SmallDisk()
    {
        if (m_why.isEmpty()) ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    const QString &why_not() const { return m_why; }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // The disk from now on read-only, as a mount of a write-protected medium.
    bool make_read_only()
    {
        return ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                       MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, "size=1m,mode=0700")
               == 0;
    }

    // Fills the disk with one file but for `free` bytes (whole pages).
    bool fill_leaving(qint64 free)
    {
        const int fd = ::open(QFile::encodeName(file(".filler")).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return false;
        const QByteArray chunk(64 * 1024, 'f');
        qint64 size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
            if (n > 0) size += n;
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        const bool full = errno == ENOSPC;
        const bool ok = full && ::ftruncate(fd, std::max<qint64>(0, size - free)) == 0;
        ::close(fd);
        return ok;
    }
    // Every name in the disk's folder but the filler's.
    QStringList names() const
    {
        QStringList out = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        out.removeAll(".filler");
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_why;
};

const qint64 PAGE = 4096;

QString no_space() { return QString::fromLocal8Bit(std::strerror(ENOSPC)); }

QByteArray text_of_size(qint64 n, const QByteArray &line)
{
    QByteArray out;
    while (out.size() < n) out += line;
    return out;
}

QByteArray noise_png()
{
    QImage img(96, 96, QImage::Format_RGB32);
    QRandomGenerator rnd(7);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, rnd.generate() | 0xff000000u);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

}  // namespace

class TestSaveFailures : public QObject {
    Q_OBJECT
    // A fresh small disk and data folder per test function.
    std::unique_ptr<SmallDisk> m_disk;
    std::unique_ptr<TempData> m_data;

private slots:
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init()
    {
        m_data = std::make_unique<TempData>();
        isolate_ai_env(*m_data);
        m_disk = std::make_unique<SmallDisk>();
        if (!m_disk->why_not().isEmpty()) QSKIP(qPrintable(m_disk->why_not()));
    }
    void cleanup()
    {
        m_disk.reset();
        m_data.reset();
    }

    // Save as, from a file on the ordinary disk onto the full one, through the pane
    // as the user does it: the box names the reason, nothing is left on that disk.
    void tabsNameTheReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const auto fixture = [](const QString &rel) { return read_all(QStringLiteral(QUENLAY_FIXTURES "/") + rel); };
        QTest::newRow("text") << "notes.txt" << text_of_size(5 * PAGE, "가나다라 마바사 — a line of notes\n");
        QTest::newRow("code") << "tool.py" << text_of_size(5 * PAGE, "print('hello')\n");
        QTest::newRow("csv") << "table.csv" << text_of_size(5 * PAGE, "이름,금액,메모\n홍길동,1200,첫 줄\n");
        QTest::newRow("xlsx") << "sales.xlsx" << fixture("xlsx/sales.xlsx");
        QTest::newRow("docx") << "report.docx" << fixture("docx/report.docx");
        QTest::newRow("image") << "noise.png" << noise_png();
    }
    void tabsNameTheReason()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QVERIFY2(bytes.size() > PAGE, "the content must not fit the free page");
        const QString source = m_data->file(name);
        write_all(source, bytes);
        FakePrompts fake;
        EditorPane pane;
        pane.resize(900, 600);
        EditorTabBase *tab = pane.open_file(source);
        QVERIFY2(tab, qPrintable(fake.last().text));
        const QString target = m_disk->file(name);
        QVERIFY(m_disk->fill_leaving(PAGE));
        fake.clear();
        fake.on_save = [target](const FakePrompts::Asked &) { return target; };
        QVERIFY(!pane.save_tab(tab, true));
        const FakePrompts::Asked box = fake.last();
        QCOMPARE(box.title, QString("저장"));
        QVERIFY2(box.text.contains(no_space()), qPrintable(box.text));
        QVERIFY2(!box.text.contains("Unknown error"), qPrintable(box.text));
        QCOMPARE(m_disk->names(), QStringList());
        QCOMPARE(tab->path(), source);
        QCOMPARE(read_all(source), bytes);
    }

    // A file on a read-only mount, saved in place: the read-only answer, not a
    // program holding the file (root may write any file's bits, not the mount).
    void readOnlyMountSaysSo()
    {
        const QString p = m_disk->file("notes.txt");
        write_all(p, "old\n");
        FakePrompts fake;
        EditorPane pane;
        EditorTabBase *tab = pane.open_file(p);
        QVERIFY(tab);
        qobject_cast<QPlainTextEdit *>(pane.findChild<CodeEditor *>())->appendPlainText("new");
        QVERIFY(tab->dirty());
        if (!m_disk->make_read_only()) QSKIP("the disk cannot be made read-only here");
        QVERIFY(!pane.save_tab(tab));
        QVERIFY2(fake.last().text.contains(QStringLiteral("읽기 전용 파일이라 저장할 수 없습니다")),
                 qPrintable(fake.last().text));
        QCOMPARE(read_all(p), QByteArray("old\n"));
        QVERIFY(tab->dirty());
    }

    // The settings file: the error names the reason, the old file and its backup stay.
    void settingsNameTheReason()
    {
        const QString path = m_disk->file("settings.json");
        Settings s(path);
        s.set("model", "m1");
        s.set("model", "m2");  // a backup now exists
        const QByteArray before = read_all(path), backup = read_all(path + ".bak");
        QVERIFY(!backup.isEmpty());
        QVERIFY(m_disk->fill_leaving(PAGE));
        const QStringList names = m_disk->names();
        QString message;
        try {
            // Kept keys the program does not know make the file long enough.
            s.update({{"notes", std::string(5 * PAGE, 'n')}, {"model", "m3"}});
        } catch (const FileError &e) {
            message = e.message();
        }
        QVERIFY2(message.contains(no_space()), qPrintable(message));
        QVERIFY2(message.contains("설정 파일을 저장할 수 없습니다"), qPrintable(message));
        QCOMPARE(read_all(path), before);
        QCOMPARE(read_all(path + ".bak"), backup);
        QCOMPARE(m_disk->names(), names);
    }

    // Room for the new file but not for the copy of the old one: the save goes
    // through, and the last good backup stays whole rather than cut short.
    void settingsBackupNeverCutShort()
    {
        const QString path = m_disk->file("settings.json");
        Settings s(path);
        s.update({{"notes", std::string(3 * PAGE, 'a')}});
        s.update({{"model", "m"}});
        const QByteArray backup = read_all(path + ".bak");
        QVERIFY(Settings::read_object(path + ".bak"));
        // A key in the clear, from a file written by hand: its copy is written anew, protected.
        write_all(path, "{\"serpapi_api_key\": \"serp-key\", \"notes\": \"" + QByteArray(3 * PAGE, 'b') + "\"}");
        QVERIFY(m_disk->fill_leaving(5 * PAGE));
        s.update({{"notes", std::string(3 * PAGE, 'c')}});
        QVERIFY(read_all(path).contains(QByteArray(3 * PAGE, 'c')));
        QCOMPARE(read_all(path + ".bak"), backup);
        QCOMPARE(m_disk->names(), QStringList({"settings.json", "settings.json.bak"}));
    }

    // The records list's CSV export, written in place.
    void recordExportNamesTheReason()
    {
        QList<QVariantMap> records;
        for (int i = 0; i < 200; ++i)
            records << QVariantMap{
                {"id", i + 1}, {"title", QStringLiteral("의뢰 %1").arg(i)}, {"w_what", QString(40, u'가')}};
        QVERIFY(m_disk->fill_leaving(PAGE));
        QString message;
        try {
            exporter::export_csv(records, {}, m_disk->file("records.csv"));
        } catch (const FileError &e) {
            message = e.message();
        }
        QVERIFY2(message.contains(no_space()), qPrintable(message));
    }
};

QTEST_MAIN(TestSaveFailures)
#include "test_save_failures.moc"
