// The image tab as a user meets it: every format in and out, what a save keeps
// and refuses, turns and mirrors with undo, the zoom and the fitted view, the
// selection and crop, the resize dialog, the pen, and the editor pane's use of it.
#include <QtTest>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QScrollArea>
#include <QSpinBox>
#include "ui/common/clipboard_ui.h"
#include "ui/documents/image_tab.h"
#include "base/core/errors.h"
#include "ui/theme/theme.h"
#include "ui/workspace/editor_pane.h"
#include "doc_testutil.h"
#include <memory>
#include <optional>

namespace {

// Every pixel its own colour, and the right third half transparent.
QImage pattern(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba((x * 7) & 0xff, (y * 5) & 0xff, (x + y) & 0xff, x >= 2 * w / 3 ? 128 : 255));
    return img;
}

QByteArray encoded(const QImage &img, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, format);
    w.setQuality(quality);
    if (!w.write(img)) qFatal("cannot encode the fixture as %s", format);
    return bytes;
}

QByteArray format_of(const QString &path) { return QImageReader::imageFormat(path); }

QImage read_back(const QString &path)
{
    QImageReader r(path);
    return r.read();
}

QStringList temp_files(const QString &dir) { return QDir(dir).entryList({".~quenlay-*"}, QDir::Files | QDir::Hidden); }

// A 1 × 1 red GIF, as Qt has no GIF writer.
const QByteArray kGif =
    QByteArray::fromHex("47494638396101000100800000ff000000000021f90400000000002c00000000010001000002024401003b");

QPushButton *button(QWidget *tab, const QString &text)
{
    for (QPushButton *b : tab->findChildren<QPushButton *>())
        if (b->text() == text) return b;
    qFatal("no button %s", qPrintable(text));
}

void drag(QWidget *w, QPoint from, QPoint to, int moves = 1)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= moves; ++i) QTest::mouseMove(w, from + (to - from) * i / moves);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

// A BMP header that claims `w` × `h` pixels, without the pixels.
QByteArray bmp_header(int w, int h)
{
    QByteArray b(54, '\0');
    auto put = [&b](int at, quint32 v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = char((v >> (8 * i)) & 0xff);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, 54 + 64, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, quint32(w), 4);
    put(22, quint32(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return b + QByteArray(64, '\x7f');
}

// What ImageMagick's identify says of a file: "PNG 256x128", or empty without it.
QString identify(const QString &path)
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("identify"));
    if (exe.isEmpty()) return {};
    QProcess p;
    p.start(exe, {QStringLiteral("-format"), QStringLiteral("%m %wx%h\\n"), path});
    if (!p.waitForFinished(60000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

// An outside program's run: its standard output, or none when it is missing or fails.
std::optional<QByteArray> run_tool(const QString &name, const QStringList &args)
{
    const QString exe = QStandardPaths::findExecutable(name);
    if (exe.isEmpty()) return std::nullopt;
    QProcess p;
    p.start(exe, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(name), p.readAllStandardError().constData());
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

// What exiftool reads of a file, numbers as numbers; empty without exiftool.
QJsonObject exif_of(const QString &path)
{
    const auto out = run_tool(QStringLiteral("exiftool"), {"-j", "-n", "-G1", path});
    if (!out) return {};
    return QJsonDocument::fromJson(*out).array().at(0).toObject();
}

// The description of the colour profile exiftool found, whatever group it names.
QString profile_of(const QJsonObject &tags)
{
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().endsWith(QLatin1String(":ProfileDescription"))) return it.value().toString();
    return {};
}

// The chunks of a WebP file's container, in order ("VP8L", "VP8X", "ICCP", ...).
QStringList webp_chunks(const QByteArray &b)
{
    QStringList out;
    for (qsizetype pos = 12; pos + 8 <= b.size();) {
        out << QString::fromLatin1(b.mid(pos, 4));
        const quint32 size =
            quint8(b[pos + 4]) | quint8(b[pos + 5]) << 8 | quint8(b[pos + 6]) << 16 | quint32(quint8(b[pos + 7])) << 24;
        pos += 8 + size + (size & 1);
    }
    return out;
}

}  // namespace

class TestImageEditor : public QObject {
    Q_OBJECT

    DocFolder m_docs;
    QString file(const QString &name, const QByteArray &bytes) { return m_docs.file(name, bytes); }
    QString png(const QString &name, int w, int h) { return file(name, encoded(pattern(w, h), "png")); }
    FakePrompts &fake() { return *m_docs.fake; }
    QString dir() const { return m_docs.data->path(); }

    // A tab shown on screen, so that mouse and key events reach it.
    std::unique_ptr<ImageEditTab> shown(const QString &path)
    {
        auto tab = std::make_unique<ImageEditTab>(path);
        tab->resize(1000, 800);
        tab->show();
        if (!QTest::qWaitForWindowExposed(tab.get())) qFatal("tab not exposed");
        return tab;
    }

private slots:
    void initTestCase() { theme::apply(*qApp, "light"); }
    void init() { m_docs.start(); }
    void cleanup() { m_docs.stop(); }

    // Each format opens as 32-bit ARGB, and a changed picture is written in the
    // format its target's extension names.
    void formatsInAndOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("lossy");
        QTest::newRow("png") << "a.png" << QByteArray("png") << false;
        QTest::newRow("jpg") << "a.jpg" << QByteArray("jpeg") << true;
        QTest::newRow("jpeg, upper case") << "a.JPEG" << QByteArray("jpeg") << true;
        QTest::newRow("jfif") << "a.jfif" << QByteArray("jpeg") << true;
        QTest::newRow("bmp") << "a.bmp" << QByteArray("bmp") << false;
        QTest::newRow("webp") << "a.webp" << QByteArray("webp") << true;
        QTest::newRow("tiff") << "a.tif" << QByteArray("tiff") << false;
        QTest::newRow("ico") << "a.ico" << QByteArray("ico") << false;
    }
    void formatsInAndOut()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(bool, lossy);
        const QImage src = pattern(64, 48).convertToFormat(QImage::Format_RGB32);
        const QString p = file(name, encoded(src, format));
        ImageEditTab tab(p);
        QCOMPARE(tab.image().size(), QSize(64, 48));
        // The picture keeps the format it was decoded in.
        QCOMPARE(tab.image().format(), read_back(p).format());
        QVERIFY(!tab.dirty());

        tab._transform(90);
        QCOMPARE(tab.image().format(), read_back(p).format());
        QVERIFY(tab.dirty());
        tab.save();
        QVERIFY(!tab.dirty());
        QCOMPARE(format_of(p), format);
        const QImage back = read_back(p);
        QCOMPARE(back.size(), QSize(48, 64));
        // A clockwise turn puts the bottom-left pixel at the top left.
        const QRgb want = src.pixel(0, 47), got = back.pixel(0, 0);
        if (lossy) QVERIFY(std::abs(qRed(want) - qRed(got)) < 40 && std::abs(qGreen(want) - qGreen(got)) < 40);
        else QCOMPARE(got, want);
        QVERIFY(temp_files(dir()).isEmpty());
    }

    // JPEG drops the alpha channel (only in the file: the picture keeps it);
    // PNG keeps it; a name the writer does not know fails without a trace.
    void transparencyBySaveFormat()
    {
        const QString p = png("t.png", 30, 30);
        ImageEditTab tab(p);
        tab._mirror(true);
        const QImage before = tab.image();

        const QString jpg = dir() + "/t.jpg";
        tab.save(jpg);
        QCOMPARE(tab.path(), jpg);
        QCOMPARE(format_of(jpg), QByteArray("jpeg"));
        QVERIFY(!read_back(jpg).hasAlphaChannel());
        QCOMPARE(tab.image(), before);
        QCOMPARE(qAlpha(tab.image().pixel(0, 0)), 128);  // mirrored: the transparent side is left now

        // Quality 95, as the same picture encoded so gives the same bytes.
        QCOMPARE(read_all(jpg), encoded(before.convertToFormat(QImage::Format_RGB32), "jpeg", 95));

        const QString again = dir() + "/t2.png";
        tab.save(again);
        QCOMPARE(read_back(again).convertToFormat(QImage::Format_ARGB32), before);

        const QString odd = dir() + "/t.nosuchformat";
        try {
            tab.save(odd);
            QFAIL("an unknown extension saved");
        } catch (const FileError &e) {
            QVERIFY2(e.message().contains("이미지를 저장하지 못했습니다"), qPrintable(e.message()));
        }
        QVERIFY(!QFile::exists(odd));
        QCOMPARE(tab.path(), again);
        QVERIFY(temp_files(dir()).isEmpty());
    }

    // GIF opens but is never written: neither over itself nor under a new name.
    // Saving it unedited over itself has nothing to write and succeeds.
    void gifRefused()
    {
        const QString p = file("a.gif", kGif);
        ImageEditTab tab(p);
        QCOMPARE(tab.image().size(), QSize(1, 1));
        const QDateTime written = QFileInfo(p).lastModified();
        tab.save();
        QCOMPARE(read_all(p), kGif);
        QCOMPARE(QFileInfo(p).lastModified(), written);
        QVERIFY(!tab.dirty());
        QVERIFY_THROWS_EXCEPTION(FileError, tab.save(dir() + "/copy.gif"));
        tab._transform(90);
        for (const QString &target : {QString(), dir() + "/new.GIF"}) {
            try {
                tab.save(target);
                QFAIL("a GIF was saved");
            } catch (const FileError &e) {
                QCOMPARE(e.message(),
                         QString("GIF는 저장을 지원하지 않습니다. '다른 이름'으로 PNG 등으로 저장하세요."));
            }
        }
        QCOMPARE(read_all(p), kGif);
        QVERIFY(!QFile::exists(dir() + "/new.GIF"));
        QVERIFY(temp_files(dir()).isEmpty());
        QVERIFY(tab.dirty());
        tab.save(dir() + "/a.png");
        QCOMPARE(format_of(dir() + "/a.png"), QByteArray("png"));
    }

    // An unchanged picture is written as the very bytes it came from (no second
    // JPEG loss); a change, or another format, encodes anew.
    void unchangedSavesItsOwnBytes_data()
    {
        QTest::addColumn<QString>("steps");  // t: turn right, u: undo
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("same");
        QTest::newRow("untouched") << ""
                                   << "" << true;
        QTest::newRow("turned and undone") << "tu"
                                           << "" << true;
        QTest::newRow("turned") << "t"
                                << "" << false;
        QTest::newRow("untouched under another jpeg name") << ""
                                                           << "copy.jpeg" << true;
        QTest::newRow("untouched as png") << ""
                                          << "copy.png" << false;
    }
    void unchangedSavesItsOwnBytes()
    {
        QFETCH(QString, steps);
        QFETCH(QString, target);
        QFETCH(bool, same);
        const QByteArray bytes = encoded(pattern(40, 30), "jpeg", 40);
        const QString p = file("photo.jpg", bytes);
        ImageEditTab tab(p);
        for (QChar s : steps) s == u't' ? tab._transform(90) : tab.undo();
        const QString out = target.isEmpty() ? p : dir() + "/" + target;
        tab.save(target.isEmpty() ? QString() : out);
        QCOMPARE(read_all(out) == bytes, same);
        if (!same && steps.isEmpty()) QCOMPARE(format_of(out), QByteArray("png"));
        // A second save of what was just written copies it again.
        const QByteArray first = read_all(out);
        tab.save();
        QCOMPARE(read_all(out), first);
    }

    // The format comes from the content, as viewers decide it; the name only says
    // what a changed picture is saved as, and an unchanged one keeps its bytes.
    void formatFromContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("savedAs");  // what identify says of the saved file after a turn
        QTest::newRow("PNG named .jpg") << "a.jpg" << QByteArray("png") << "JPEG";
        QTest::newRow("JPEG named .png") << "a.png" << QByteArray("jpeg") << "PNG";
        QTest::newRow("GIF named .bmp") << "a.bmp" << QByteArray("gif") << "BMP";
        QTest::newRow("BMP named .webp") << "a.webp" << QByteArray("bmp") << "WEBP";
    }
    void formatFromContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, savedAs);
        const QImage src = pattern(24, 16).convertToFormat(QImage::Format_RGB32);
        const QByteArray bytes = content == "gif" ? kGif : encoded(src, content.constData(), 100);
        const QString p = file(name, bytes);
        ImageEditTab tab(p);
        QCOMPARE(tab.image().size(), content == "gif" ? QSize(1, 1) : src.size());
        tab.save();
        QCOMPARE(read_all(p), bytes);
        tab._transform(90);
        tab.save();
        QCOMPARE(format_of(p), savedAs.toLower().toLatin1());
        const QString judged = identify(p);
        if (!judged.isEmpty())
            QVERIFY2(judged.startsWith(savedAs), qPrintable(judged));  // BMP3 is its name for this BMP
    }

    // A 48 MP phone photo opens; a picture beyond the stated limit is refused as
    // too large, with its size, before it is decoded.
    void largePictures()
    {
        QImage photo(8000, 6000, QImage::Format_RGB32);
        photo.fill(QColor(90, 140, 200));
        const QString p = file("phone.jpg", encoded(photo, "jpeg", 60));
        photo = QImage();
        const QString judged = identify(p);
        if (!judged.isEmpty()) QCOMPARE(judged, QStringLiteral("JPEG 8000x6000"));
        {
            ImageEditTab tab(p);
            QCOMPARE(tab.image().size(), QSize(8000, 6000));
        }
        const QString huge = file("huge.bmp", bmp_header(12000, 10000));
        try {
            ImageEditTab tab(huge);
            QFAIL("a 120 MP picture opened");
        } catch (const FileError &e) {
            QVERIFY2(e.message().startsWith(
                         "이미지가 너무 큽니다: 12000 × 10000 px (120 MP). 이 편집기는 100 MP까지 엽니다."),
                     qPrintable(e.message()));
        }
    }

    // Whole copies of a big picture are bounded by memory as well as by count.
    void undoBoundedByMemory()
    {
        QImage big(4000, 4000, QImage::Format_ARGB32);
        big.fill(Qt::white);
        ImageEditTab tab(file("big.png", encoded(big, "png")));
        big = QImage();
        for (int i = 0; i < 21; ++i) tab._transform(90);
        qint64 bytes = 0;
        for (const QImage &img : tab.undo_stack()) bytes += img.sizeInBytes();
        QVERIFY2(bytes <= ImageEditTab::UNDO_BYTES, qPrintable(QString::number(bytes)));
        QCOMPARE(tab.undo_stack().size(), int(ImageEditTab::UNDO_BYTES / tab.image().sizeInBytes()));
        QVERIFY(tab.undo_stack().size() < ImageEditTab::UNDO_LIMIT);
        tab.undo();
        QCOMPARE(tab.image().size(), QSize(4000, 4000));
    }

    // In a narrow pane the selection's status never widens the tool row: no
    // scroll bar comes, the canvas stays where it was, and the crop is the size
    // the status showed.
    void statusNeverMovesTheCanvas()
    {
        auto tab = std::make_unique<ImageEditTab>(png("wide.png", 3000, 2000));
        tab->resize(880, 600);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        QApplication::processEvents();
        const QPoint at = tab->canvas->mapTo(tab.get(), QPoint(0, 0));
        const int minWidth = tab->minimumSizeHint().width();
        QVERIFY(minWidth <= 880);
        const double z = tab->zoom();
        QTest::mousePress(tab->canvas, Qt::LeftButton, Qt::NoModifier, {20, 20});
        for (int i = 1; i <= 8; ++i) {
            QTest::mouseMove(tab->canvas, QPoint(20, 20) + QPoint(10, 6) * i);
            QApplication::processEvents();
            QCOMPARE(tab->canvas->mapTo(tab.get(), QPoint(0, 0)), at);
            QCOMPARE(tab->minimumSizeHint().width(), minWidth);
            for (QScrollBar *bar : tab->findChildren<QScrollBar *>()) QVERIFY(!bar->isVisible());
        }
        QTest::mouseRelease(tab->canvas, Qt::LeftButton, Qt::NoModifier, {100, 68});
        save_shot(tab->grab().toImage(), "image_tab_narrow.png");
        QCOMPARE(tab->zoom(), z);
        const QRect sel = tab->canvas->sel.value();
        QVERIFY(tab->info->text().endsWith(QString(" · 선택 %1 × %2").arg(sel.width()).arg(sel.height())));
        QCOMPARE(sel.width(), int(100 / z) - int(20 / z) + 1);
        button(tab.get(), "✂ 자르기")->click();
        QCOMPARE(tab->image().size(), sel.size());
    }

    // An icon holds 256 × 256 px: a bigger picture is saved shrunk only after the
    // question says so; a small one keeps its size without a question.
    void icoSize()
    {
        ImageEditTab tab(png("a.png", 600, 300));
        const QString ico = dir() + "/a.ico";
        fake().answers << QMessageBox::No;
        QVERIFY_THROWS_EXCEPTION(SaveCancelled, tab.save(ico));
        QVERIFY(!QFile::exists(ico));
        QCOMPARE(fake().last().text,
                 QString("ICO 파일은 256 × 256 px까지만 담을 수 있어, 그림이 600 × 300 px에서 256 × 128 px로 줄어든 채 "
                         "저장됩니다. 편집 중인 그림은 그대로입니다.\n그래도 저장할까요?"));
        fake().answers << QMessageBox::Yes;
        tab.save(ico);
        QCOMPARE(read_back(ico).size(), QSize(256, 128));
        const QString judged = identify(ico);
        if (!judged.isEmpty()) QCOMPARE(judged, QStringLiteral("ICO 256x128"));
        QCOMPARE(tab.image().size(), QSize(600, 300));

        const int asked = fake().asked.size();
        ImageEditTab small(png("s.png", 200, 100));
        small.save(dir() + "/s.ico");
        QCOMPARE(read_back(dir() + "/s.ico").size(), QSize(200, 100));
        QCOMPARE(fake().asked.size(), asked);
    }

    // Quarter turns and mirrors move the right pixels, and undo brings each
    // earlier picture back exactly.
    void turnsAndUndos()
    {
        const QImage src = pattern(640, 480);
        ImageEditTab tab(file("a.png", encoded(src, "png")));
        QCOMPARE(tab.image(), src);

        tab._transform(90);
        QCOMPARE(tab.image().size(), QSize(480, 640));
        QCOMPARE(tab.image().pixel(0, 0), src.pixel(0, 479));
        QCOMPARE(tab.info->text(), QString("480 × 640 px · %1%").arg(qRound(tab.zoom() * 100)));
        for (int i = 0; i < 3; ++i) tab._transform(90);
        QCOMPARE(tab.image(), src);
        for (int i = 0; i < 4; ++i) tab.undo();
        QCOMPARE(tab.image(), src);
        QVERIFY(tab.undo_stack().isEmpty());
        QVERIFY(tab.dirty());  // an undo marks dirty, even back to the saved picture

        tab._transform(-90);
        QCOMPARE(tab.image().pixel(0, 0), src.pixel(639, 0));
        tab.undo();
        tab._mirror(true);
        QCOMPARE(tab.image().pixel(0, 5), src.pixel(639, 5));
        tab._mirror(true);
        tab._mirror(false);
        QCOMPARE(tab.image().pixel(5, 0), src.pixel(5, 479));
        QCOMPARE(tab.undo_stack().size(), 3);
        tab.undo();
        tab.undo();
        QCOMPARE(tab.image().pixel(0, 5), src.pixel(639, 5));
    }

    void undoKeepsTwentySteps()
    {
        ImageEditTab tab(png("a.png", 20, 10));
        QList<QImage> seen;
        for (int i = 0; i < 21; ++i) {
            tab._transform(90);
            seen << tab.image();
        }
        QCOMPARE(tab.undo_stack().size(), 20);
        int undone = 0;
        while (!tab.undo_stack().isEmpty()) {
            tab.undo();
            ++undone;
        }
        QCOMPARE(undone, 20);
        QCOMPARE(tab.image(), seen.first());  // the loaded picture is out of reach
        const QImage now = tab.image();
        tab.undo();  // an empty stack does nothing
        QCOMPARE(tab.image(), now);
    }

    // The zoom stays within 5 % and 1600 %; the picture's zoom survives changes.
    void zoomLimits_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<double>("to");
        QTest::newRow("plus at the top") << 16.0 << "＋" << 16.0;
        QTest::newRow("plus near the top") << 15.0 << "＋" << 16.0;
        QTest::newRow("plus") << 1.0 << "＋" << 1.25;
        QTest::newRow("minus at the bottom") << 0.05 << "－" << 0.05;
        QTest::newRow("minus") << 1.0 << "－" << 0.8;
        QTest::newRow("original size") << 0.3 << "100%" << 1.0;
    }
    void zoomLimits()
    {
        QFETCH(double, from);
        QFETCH(QString, button);
        QFETCH(double, to);
        ImageEditTab tab(png("a.png", 40, 20));
        tab.set_zoom(from);
        ::button(&tab, button)->click();
        QCOMPARE(tab.zoom(), to);
        QCOMPARE(tab.canvas->size(), QSize(int(40 * to), int(20 * to)));
        tab._transform(90);
        QCOMPARE(tab.zoom(), to);
        QCOMPARE(tab.canvas->size(), QSize(int(20 * to), int(40 * to)));
    }

    void fitToView_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<double>("zoom");
        QTest::newRow("large photo") << QSize(4000, 3000) << QSize(800, 600) << 0.2;
        QTest::newRow("tall") << QSize(1000, 4000) << QSize(800, 600) << 0.15;
        QTest::newRow("small never enlarged") << QSize(100, 100) << QSize(1200, 900) << 1.0;
        QTest::newRow("view too narrow") << QSize(4000, 3000) << QSize(40, 600) << 1.0;
    }
    void fitToView()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, view);
        QFETCH(double, zoom);
        ImageEditTab tab(png("a.png", image.width(), image.height()));
        tab.scroll->resize(view);
        tab.set_zoom(3);
        button(&tab, "맞춤")->click();
        QCOMPARE(tab.zoom(), zoom);
    }

    // The load fits before the view has its size; the first showing fits again.
    void firstShowingFits()
    {
        auto tab = shown(png("big.png", 3000, 2000));
        const QSize view = tab->scroll->maximumViewportSize();
        QVERIFY(view.width() > 500);
        QCOMPARE(tab->zoom(), std::min(view.width() / 3000.0, view.height() / 2000.0));
        save_shot(tab->grab().toImage(), "image_tab.png");
    }

    // A drag selects the spanned pixels, both corners included, within the
    // picture; a selection under 3 px is dropped and crop then asks for one.
    void selectionAndCrop()
    {
        const QImage src = pattern(640, 480);
        auto tab = shown(file("a.png", encoded(src, "png")));
        tab->set_zoom(1);
        drag(tab->canvas, {10, 20}, {129, 99}, 3);
        QCOMPARE(tab->canvas->sel, std::optional<QRect>(QRect(10, 20, 120, 80)));
        QCOMPARE(tab->info->text(), QString("640 × 480 px · 100% · 선택 120 × 80"));
        QVERIFY(!tab->dirty());

        button(tab.get(), "✂ 자르기")->click();
        QCOMPARE(tab->image(), src.copy(10, 20, 120, 80));
        QVERIFY(!tab->canvas->sel);
        QCOMPARE(tab->info->text(), QString("120 × 80 px · 100%"));
        QVERIFY(tab->dirty());
        tab->undo();

        // Zoomed in, widget points map to image pixels cut towards zero; a drag
        // beyond the edge stops at it.
        tab->set_zoom(2);
        drag(tab->canvas, {1201, 901}, {1400, 1000});
        QCOMPARE(tab->canvas->sel, std::optional<QRect>(QRect(600, 450, 40, 30)));

        QVERIFY(fake().asked.isEmpty());
        tab->set_zoom(1);
        drag(tab->canvas, {300, 100}, {301, 200});
        QVERIFY(!tab->canvas->sel);
        QCOMPARE(tab->info->text(), QString("640 × 480 px · 100%"));
        button(tab.get(), "✂ 자르기")->click();
        QCOMPARE(fake().asked.size(), 1);
        QCOMPARE(fake().last().title, QString("자르기"));
        QCOMPARE(fake().last().icon, QMessageBox::Information);
        QCOMPARE(fake().last().text,
                 QString("먼저 이미지 위를 드래그해 자를 영역을 선택하세요.\n(펜이 켜져 있으면 끄세요)"));
        QCOMPARE(tab->image(), src);
        QCOMPARE(tab->undo_stack().size(), 0);
    }

    // A stroke is one undo step taken at the press; the tab turns dirty at the
    // release, and the pen paints in its colour and width.
    void penStroke()
    {
        QImage white(200, 100, QImage::Format_ARGB32);
        white.fill(Qt::white);
        auto tab = shown(file("a.png", encoded(white, "png")));

        tab->b_pen->click();
        QCOMPARE(tab->tool, QString("pen"));
        QCOMPARE(tab->canvas->cursor().shape(), Qt::CrossCursor);
        tab->set_zoom(1);
        tab->pen_width->setValue(6);
        QTest::mousePress(tab->canvas, Qt::LeftButton, Qt::NoModifier, {20, 50});
        for (int x : {50, 80, 110, 140, 170}) QTest::mouseMove(tab->canvas, {x, 50});
        QVERIFY(!tab->dirty());
        QTest::mouseRelease(tab->canvas, Qt::LeftButton, Qt::NoModifier, {170, 50});
        QVERIFY(tab->dirty());
        QCOMPARE(tab->undo_stack().size(), 1);
        QCOMPARE(QColor(tab->image().pixel(100, 50)), QColor("#E11D48"));
        QCOMPARE(QColor(tab->image().pixel(100, 52)), QColor("#E11D48"));
        QCOMPARE(QColor(tab->image().pixel(100, 60)), QColor(Qt::white));
        QCOMPARE(QColor(tab->image().pixel(190, 50)), QColor(Qt::white));
        QVERIFY(!tab->canvas->sel);

        // A press alone leaves a round dot.
        QTest::mouseClick(tab->canvas, Qt::LeftButton, Qt::NoModifier, {100, 20});
        QCOMPARE(QColor(tab->image().pixel(100, 20)), QColor("#E11D48"));
        QCOMPARE(tab->undo_stack().size(), 2);

        // Ctrl+Z anywhere in the tab undoes.
        QTest::keyClick(tab->canvas, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(QColor(tab->image().pixel(100, 20)), QColor(Qt::white));
        tab->undo();
        QCOMPARE(tab->image(), white);

        // Undo in the middle of a stroke ends it, so nothing is left without an undo step.
        QTest::mousePress(tab->canvas, Qt::LeftButton, Qt::NoModifier, {20, 80});
        QTest::mouseMove(tab->canvas, {60, 80});
        QTest::keyClick(tab->canvas, Qt::Key_Z, Qt::ControlModifier);
        QTest::mouseMove(tab->canvas, {120, 80});
        QTest::mouseRelease(tab->canvas, Qt::LeftButton, Qt::NoModifier, {120, 80});
        QCOMPARE(tab->image(), white);
        QVERIFY(tab->undo_stack().isEmpty());

        // Another button does nothing; back to select, a drag selects again.
        QTest::mouseClick(tab->canvas, Qt::RightButton, Qt::NoModifier, {100, 50});
        QCOMPARE(tab->image(), white);
        tab->b_pen->click();
        QCOMPARE(tab->tool, QString("select"));
        QCOMPARE(tab->canvas->cursor().shape(), Qt::CrossCursor);
        drag(tab->canvas, {10, 10}, {40, 40});
        QVERIFY(tab->canvas->sel);
        QCOMPARE(tab->image(), white);
    }

    void penColour()
    {
        ImageEditTab tab(png("a.png", 10, 10));
        QVERIFY(tab.b_color->styleSheet().contains("#e11d48"));
        fake().on_color = [](const FakePrompts::Asked &) { return QColor(); };
        tab.b_color->click();
        QCOMPARE(fake().last().kind, QString("color"));
        QCOMPARE(fake().last().title, QString("펜 색상"));
        QCOMPARE(tab.pen_color, QColor("#E11D48"));
        fake().on_color = [](const FakePrompts::Asked &) { return QColor("#123456"); };
        tab.b_color->click();
        QCOMPARE(tab.pen_color, QColor("#123456"));
        QVERIFY(tab.b_color->styleSheet().contains("#123456"));
        QVERIFY(tab.b_color->styleSheet().contains(theme::P["border_strong"]));
        QVERIFY(!tab.dirty());
    }

    // The lock keeps the ratio both ways, rounding half to even; unlocked the
    // boxes are independent; neither goes below 1 nor above 20000.
    void resizeDialog_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("box");  // "w" or "h" typed into, "w=" or "h=" set
        QTest::addColumn<int>("value");
        QTest::addColumn<QSize>("result");
        QTest::newRow("locked width") << QSize(640, 480) << true << "w" << 800 << QSize(800, 600);
        QTest::newRow("locked height") << QSize(640, 480) << true << "h" << 120 << QSize(160, 120);
        QTest::newRow("locked, half to even") << QSize(4, 2) << true << "h" << 5 << QSize(10, 5);
        QTest::newRow("locked, half down to even") << QSize(2, 4) << true << "w" << 5 << QSize(5, 10);
        QTest::newRow("locked, never 0") << QSize(1000, 10) << true << "w" << 20 << QSize(20, 1);
        QTest::newRow("unlocked") << QSize(640, 480) << false << "w" << 800 << QSize(800, 480);
        QTest::newRow("typed 0 not taken") << QSize(640, 480) << false << "w" << 0 << QSize(640, 480);
        QTest::newRow("typed beyond 20000 not taken") << QSize(640, 480) << false << "w" << 30000 << QSize(3000, 480);
        QTest::newRow("set 0 stops at 1") << QSize(640, 480) << false << "w=" << 0 << QSize(1, 480);
        QTest::newRow("set too wide stops at 20000") << QSize(640, 480) << false << "w=" << 30000 << QSize(20000, 480);
        QTest::newRow("locked, set too high stops at 20000")
            << QSize(100, 200) << true << "h=" << 50000 << QSize(10000, 20000);
    }
    void resizeDialog()
    {
        QFETCH(QSize, size);
        QFETCH(bool, keep);
        QFETCH(QString, box);
        QFETCH(int, value);
        QFETCH(QSize, result);
        ResizeDialog dlg(size.width(), size.height());
        QCOMPARE(dlg.windowTitle(), QString("크기 조절"));
        QCOMPARE(dlg.w->value(), size.width());
        QCOMPARE(dlg.h->value(), size.height());
        QVERIFY(dlg.keep->isChecked());
        save_shot(dlg.grab().toImage(), "image_resize_dialog.png");
        QCOMPARE(dlg.b_apply->objectName(), QString("Primary"));
        dlg.keep->setChecked(keep);
        QSpinBox *s = box.startsWith("w") ? dlg.w : dlg.h;
        if (box.endsWith("=")) {
            s->setValue(value);
        } else {
            s->selectAll();
            QTest::keyClicks(s, QString::number(value));
        }
        QCOMPARE(QSize(dlg.w->value(), dlg.h->value()), result);
    }

    // The tab scales to exactly what was accepted; a cancel changes nothing.
    void resizeImage()
    {
        ImageEditTab tab(png("a.png", 64, 48));
        const QImage src = tab.image();
        tab.resize_image();  // the fake rejects
        QCOMPARE(fake().last().kind, QString("exec"));
        QCOMPARE(tab.image(), src);
        QVERIFY(!tab.dirty());

        fake().on_exec = [](QDialog &d) {
            auto &r = static_cast<ResizeDialog &>(d);
            r.keep->setChecked(false);
            r.w->setValue(30);
            r.h->setValue(100);
            return int(QDialog::Accepted);
        };
        button(&tab, "크기")->click();
        QCOMPARE(tab.image().size(), QSize(30, 100));
        QCOMPARE(tab.image().format(), QImage::Format_ARGB32);
        QVERIFY(tab.dirty());
        tab.undo();
        QCOMPARE(tab.image(), src);
    }

    // A transform without memory for its result leaves the picture, the undo
    // stack and the dirty flag alone, and says so.
    void failedTransformLeavesTheImage()
    {
        ImageEditTab tab(png("a.png", 64, 48));
        tab._transform(90);
        tab.save();
        const QImage now = tab.image();
        QVERIFY(!tab._replace(QImage()));
        QCOMPARE(tab.image(), now);
        QCOMPARE(tab.undo_stack().size(), 1);
        QVERIFY(!tab.dirty());
        QCOMPARE(fake().asked.size(), 1);
        QCOMPARE(fake().last().title, QString("이미지 편집"));
        QCOMPARE(fake().last().icon, QMessageBox::Warning);
        QVERIFY(fake().last().text.contains("메모리가 부족해"));
    }

    // An unreadable file fails to open; a failed reload leaves the tab as it
    // was; a good reload starts afresh.
    void loadAndReload()
    {
        try {
            ImageEditTab bad(file("bad.png", "not a picture"));
            QFAIL("a broken file opened");
        } catch (const FileError &e) {
            QVERIFY2(e.message().startsWith("이미지를 읽을 수 없습니다"), qPrintable(e.message()));
        }

        const QString p = png("a.png", 64, 48);
        ImageEditTab tab(p);
        tab._transform(90);
        const QImage turned = tab.image();
        write_all(p, "garbage");
        QVERIFY_THROWS_EXCEPTION(FileError, tab.load());
        QCOMPARE(tab.image(), turned);
        QCOMPARE(tab.undo_stack().size(), 1);
        QVERIFY(tab.dirty());

        write_all(p, encoded(pattern(30, 20), "png"));
        tab.load();
        QCOMPARE(tab.image().size(), QSize(30, 20));
        QVERIFY(tab.undo_stack().isEmpty());
        QVERIFY(!tab.dirty());
        QCOMPARE(tab.saved_mtime(), file_mtime(p));
    }

    // A photo as a camera writes it (EXIF with date, camera and place, in a JPEG
    // a thumbnail too, and an Adobe RGB colour profile; the tags written by
    // exiftool), taken turned: it opens upright (also where the image reader reads
    // no orientation, as in PNG and WebP), and turned and saved over itself it is
    // saved without a question, keeping every tag once with the orientation
    // upright, the pixel size and the thumbnail made anew, and its colour profile,
    // as exiftool reads it.
    void photoMetadataKept_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("JPEG") << "camera.jpg" << QByteArray("jpeg");
        QTest::newRow("PNG") << "camera.png" << QByteArray("png");
        QTest::newRow("lossless WebP") << "camera.webp" << QByteArray("webp");
    }
    void photoMetadataKept()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
            QSKIP("exiftool is not installed: the camera photo cannot be made");
        QImage pixels(80, 40, QImage::Format_RGB32);
        pixels.fill(QColor(40, 90, 160));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) pixels.setPixel(x, y, qRgb(250, 250, 250));  // the top-left corner as stored
        pixels.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        const QString icc = file("adobe.icc", pixels.colorSpace().iccProfile());
        pixels.setColorSpace(QColorSpace());
        const QString thumb = file("thumb.jpg", encoded(pixels.scaled(40, 20), "jpeg", 80));
        const QString p = file(name, encoded(pixels, format.constData(), format == "jpeg" ? 90 : 100));
        QStringList tags = {"-q",
                            "-overwrite_original",
                            "-Make=QuenlayCam",
                            "-Model=Q1",
                            "-DateTimeOriginal=2024:05:01 10:20:30",
                            "-GPSLatitude=37.5665",
                            "-GPSLatitudeRef=N",
                            "-GPSLongitude=126.978",
                            "-GPSLongitudeRef=E",
                            "-Orientation#=6",
                            "-ExifImageWidth=80",
                            "-ExifImageHeight=40",
                            "-ICC_Profile<=" + icc};
        if (format == "jpeg") tags << "-ThumbnailImage<=" + thumb;
        QVERIFY(run_tool(QStringLiteral("exiftool"), tags << p));
        const QJsonObject before = exif_of(p);
        QCOMPARE(before.value("IFD0:Orientation").toInt(), 6);
        QCOMPARE(profile_of(before), QStringLiteral("Adobe RGB"));

        ImageEditTab tab(p);
        // Turned upright as it opened: the stored top-left corner is at the top right.
        QCOMPARE(tab.image().size(), QSize(40, 80));
        QVERIFY(qRed(tab.image().pixel(36, 3)) > 200);
        QCOMPARE(tab.image().colorSpace().iccProfile(), read_all(icc));
        tab._transform(90);  // and once more by hand: now upside down as stored
        QCOMPARE(tab.image().size(), QSize(80, 40));
        tab.save();
        QVERIFY(fake().asked.isEmpty());

        const QJsonObject after = exif_of(p);
        QCOMPARE(after.value("IFD0:Orientation").toInt(), 1);
        for (const char *key :
             {"IFD0:Make", "IFD0:Model", "ExifIFD:DateTimeOriginal", "GPS:GPSLatitude", "GPS:GPSLongitude"})
            QVERIFY2(after.value(key) == before.value(key), key);
        QCOMPARE(after.value("ExifIFD:ExifImageWidth").toInt(), 80);
        QCOMPARE(after.value("ExifIFD:ExifImageHeight").toInt(), 40);
        QCOMPARE(profile_of(after), QStringLiteral("Adobe RGB"));
        // Each written once: exiftool lists every copy it finds.
        const QString all = QString::fromUtf8(
            run_tool(QStringLiteral("exiftool"), {"-a", "-s", "-G1", "-Orientation", "-ProfileDescription", p})
                .value_or(QByteArray()));
        QCOMPARE(all.count(QStringLiteral("Orientation")), 1);
        QCOMPARE(all.count(QStringLiteral("ProfileDescription")), 1);
        const QImage back = read_back(p);
        QCOMPARE(back.size(), QSize(80, 40));
        QVERIFY(qRed(back.pixel(76, 36)) > 200);  // the stored corner, turned half round
        QVERIFY(qRed(back.pixel(3, 3)) < 100);
        QCOMPARE(back.colorSpace().iccProfile(), read_all(icc));
        if (format == "webp") {
            QVERIFY(webp_chunks(read_all(p)).contains(QStringLiteral("VP8L")));
            if (const auto info = run_tool(QStringLiteral("webpinfo"), {p}))
                QVERIFY(info->contains("No error detected."));
        }
        if (format == "jpeg") {
            // The thumbnail shows the new picture: landscape, light corner bottom right.
            const auto small = run_tool(QStringLiteral("exiftool"), {"-b", "-ThumbnailImage", p});
            QVERIFY(small && !small->isEmpty());
            const QImage t = QImage::fromData(*small);
            QVERIFY2(t.width() > t.height(), qPrintable(QStringLiteral("%1x%2").arg(t.width()).arg(t.height())));
            QVERIFY(qRed(t.pixel(t.width() - 2, t.height() - 2)) > 150);
        }

        // Under another name the tags go along; BMP holds none, so a save over
        // a JPEG named .bmp would ask (below), while a new .bmp file just has none.
        const QString png = dir() + QStringLiteral("/copy.png");
        tab.save(png);
        QCOMPARE(exif_of(png).value("IFD0:Make").toString(), QStringLiteral("QuenlayCam"));
        QCOMPARE(exif_of(png).value("IFD0:Orientation").toInt(), 1);
    }

    // Saving over the file asks first, naming what the written format cannot keep
    // of what the file holds; No writes nothing (the tab stays dirty), Yes writes,
    // and the next save has nothing left to ask about. Files that lose nothing are
    // saved without a question. The files come from ImageMagick, exiftool and cwebp.
    void savesAskWhatIsLost_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");  // "%1" is the file made
        QTest::addColumn<QStringList>("lines");
        const QString grad = QStringLiteral("gradient:red-blue");
        // ImageMagick writes gamma, primaries, background and time into every PNG.
        const QString plain = QStringLiteral("png:exclude-chunk=bKGD,cHRM,gAMA,tIME");
        QTest::newRow("CMYK JPEG") << "cmyk.jpg"
                                   << "convert" << QStringList{"-size", "40x30", grad, "-colorspace", "CMYK", "%1"}
                                   << QStringList{
                                          "· CMYK 색상 — RGB 색상으로 바뀝니다(이 편집기는 CMYK JPEG를 쓰지 못합니다)"};
        QTest::newRow("16-bit PNG named .jpg")
            << "deep.jpg"
            << "convert" << QStringList{"-size", "40x30", grad, "-depth", "16", "-define", plain, "PNG48:%1"}
            << QStringList{"· 16비트 색 깊이 — JPEG 파일은 8비트만 담아 8비트로 줄어듭니다"};
        QTest::newRow("transparent PNG named .bmp")
            << "clear.bmp"
            << "convert" << QStringList{"-size",   "40x30", "xc:none", "-fill", "red", "-draw", "rectangle 0,0 9,9",
                                        "-define", plain,   "PNG32:%1"}
            << QStringList{"· 투명한 부분 — BMP 파일은 투명도를 담지 못해 불투명하게 저장됩니다"};
        QTest::newRow("tagged JPEG named .bmp")
            << "tagged.bmp"
            << "exiftool" << QStringList{"-q", "-overwrite_original", "-Make=QuenlayCam", "-XMP-dc:Title=제목", "%1"}
            << QStringList{"· EXIF 촬영 정보(날짜·카메라·위치 등) — BMP 파일에는 담을 수 없어 빠집니다",
                           "· XMP 정보 — BMP 파일에는 담을 수 없어 빠집니다"};
        QTest::newRow("animated WebP")
            << "anim.webp"
            << "convert" << QStringList{"-size", "40x30", "-delay", "10", "xc:red", "xc:blue", "%1"}
            << QStringList{"· 그림 2장(움직이는 그림의 프레임, 여러 크기의 아이콘 등) — 보이는 한 장만 저장됩니다"};
        QTest::newRow("plain JPEG") << "plain.jpg"
                                    << "convert" << QStringList{"-size", "40x30", grad, "%1"} << QStringList{};
        QTest::newRow("16-bit PNG") << "deep.png"
                                    << "convert"
                                    << QStringList{"-size", "40x30", grad, "-depth", "16", "-define", plain, "PNG48:%1"}
                                    << QStringList{};
        QTest::newRow("PNG gamma, primaries, background and time")
            << "chunks.png"
            << "convert" << QStringList{"-size", "40x30", grad, "-background", "white", "PNG24:%1"}
            << QStringList{"· PNG 감마·원색 정보(gAMA·cHRM) — 'Custom'이라는 이름의 ICC 색 프로파일로 바뀝니다",
                           "· PNG 배경색 정보(bKGD) — 빠집니다", "· PNG 수정 시각(tIME) — 빠집니다"};
        QTest::newRow("progressive JPEG")
            << "progressive.jpg"
            << "convert" << QStringList{"-size", "40x30", grad, "-interlace", "JPEG", "%1"}
            << QStringList{"· 점진적(progressive) JPEG — 기본(baseline) JPEG로 바뀝니다"};
        QTest::newRow("tagged JPEG") << "tagged.jpg"
                                     << "exiftool" << QStringList{"-q", "-overwrite_original", "-Make=QuenlayCam", "%1"}
                                     << QStringList{};
        QTest::newRow("interlaced PNG") << "interlaced.png"
                                        << "convert" << QStringList{"-size", "40x30",   grad,  "-interlace",
                                                                    "PNG",   "-define", plain, "PNG24:%1"}
                                        << QStringList{"· 인터레이스(interlaced) PNG — 인터레이스 없는 PNG로 바뀝니다"};
        // A PNG holds gamma and primaries; it is this program's writer that drops them.
        QTest::newRow("16-bit grey PNG with gamma")
            << "deepgrey.png"
            << "convert" << QStringList{"-size",       "40x30",   grad,
                                        "-colorspace", "Gray",    "-depth",
                                        "16",          "-define", "png:exclude-chunk=bKGD,cHRM,tIME",
                                        "%1"}
            << QStringList{"· PNG 감마·원색 정보(gAMA·cHRM) — 이 편집기의 PNG 저장은 이 정보를 옮기지 못해 빠집니다"};
    }

    // A PNG or JPEG that states no pixel density is saved stating none, not the
    // 96 dpi the reader assumed; one that states a density keeps it.
    void noDensityWhereNoneWas_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("density");  // as identify reports it after the save
        const QString grad = QStringLiteral("gradient:red-blue");
        QTest::newRow("PNG without pHYs")
            << "none.png" << QStringList{"-size", "40x30", grad, "PNG24:%1"} << "Undefined";
        QTest::newRow("JPEG without a unit") << "none.jpg" << QStringList{"-size", "40x30", grad, "%1"} << "Undefined";
        QTest::newRow("PNG at 300 dpi") << "dpi.png" << QStringList{"-size",         "40x30",    grad,  "-units",
                                                                    "PixelsPerInch", "-density", "300", "PNG24:%1"}
                                        << "PixelsPerCentimeter";
        QTest::newRow("JPEG at 300 dpi") << "dpi.jpg" << QStringList{"-size",         "40x30",    grad,  "-units",
                                                                     "PixelsPerInch", "-density", "300", "%1"}
                                         << "PixelsPerInch";
    }
    void noDensityWhereNoneWas()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(QString, density);
        const QString p = dir() + u'/' + name;
        if (!run_tool(QStringLiteral("convert"), args.replaceInStrings(QStringLiteral("%1"), p)))
            QSKIP("ImageMagick is not installed: the file cannot be made");
        ImageEditTab tab(p);
        tab._transform(90);
        fake().on_ask = [](const FakePrompts::Asked &) { return QMessageBox::Yes; };
        tab.save();
        const std::optional<QByteArray> units = run_tool(QStringLiteral("identify"), {"-format", "%U", p});
        if (!units) QSKIP("identify is not installed");
        QCOMPARE(QString::fromLatin1(*units), density);
        QCOMPARE(read_back(p).size(), QSize(30, 40));
    }
    void savesAskWhatIsLost()
    {
        QFETCH(QString, name);
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        QFETCH(QStringList, lines);
        const QString p = dir() + u'/' + name;
        // exiftool tags a JPEG made here (under a JPEG's name, which it insists
        // on); the others make the whole file.
        const QString made = tool == u"exiftool" ? dir() + QStringLiteral("/tagged-src.jpg") : p;
        if (tool == u"exiftool")
            write_all(made, encoded(pattern(40, 30).convertToFormat(QImage::Format_RGB32), "jpeg", 90));
        if (!run_tool(tool, args.replaceInStrings(QStringLiteral("%1"), made)))
            QSKIP(qPrintable(tool + QStringLiteral(" is not installed (or failed): the file cannot be made")));
        if (made != p) QVERIFY(QFile::rename(made, p));
        const QByteArray bytes = read_all(p);
        ImageEditTab tab(p);
        tab._transform(90);
        if (lines.isEmpty()) {
            tab.save();
            QVERIFY(fake().asked.isEmpty());
            QVERIFY(read_all(p) != bytes);
            return;
        }
        const QString question = QStringLiteral("이대로 저장하면 이 파일에 있던 다음 내용이 빠지거나 바뀝니다.\n")
                                 + lines.join(u'\n') + QStringLiteral("\n그래도 덮어쓸까요?");
        fake().answers << QMessageBox::No;
        QVERIFY_THROWS_EXCEPTION(SaveCancelled, tab.save());
        QCOMPARE(fake().last().title, QStringLiteral("저장"));
        QVERIFY2(fake().last().text == question, qPrintable(fake().last().text));
        QCOMPARE(read_all(p), bytes);
        QVERIFY(tab.dirty());
        fake().answers << QMessageBox::Yes;
        tab.save();
        QVERIFY(!tab.dirty());
        QVERIFY(read_all(p) != bytes);
        fake().clear();
        tab._transform(90);
        tab.save();
        QVERIFY2(fake().asked.isEmpty(), qPrintable(fake().last().text));
        if (name == u"cmyk.jpg") {
            const QString judged =
                run_tool(QStringLiteral("identify"), {"-format", "%[colorspace]", p}).value_or(QByteArray());
            QCOMPARE(judged, QStringLiteral("sRGB"));
        }
    }

    // An animated lossless WebP (from img2webp) turned and saved over itself: the
    // question names the frames that go, and the frame kept stays lossless, as
    // webpinfo reads it.
    void animatedLosslessWebpStaysLossless()
    {
        const QString red = dir() + QStringLiteral("/r.png"), blue = dir() + QStringLiteral("/b.png");
        write_all(red, encoded(pattern(40, 30).convertToFormat(QImage::Format_RGB32), "png"));
        write_all(blue, encoded(pattern(40, 30).mirrored(true, false).convertToFormat(QImage::Format_RGB32), "png"));
        const QString p = dir() + QStringLiteral("/anim.webp");
        if (!run_tool(QStringLiteral("img2webp"), {"-lossless", red, "-d", "100", blue, "-o", p}))
            QSKIP("img2webp is not installed: the file cannot be made");
        ImageEditTab tab(p);
        const QImage before = tab.image().convertToFormat(QImage::Format_RGB32);
        tab._transform(90);
        fake().answers << QMessageBox::Yes;
        tab.save();
        QCOMPARE(
            fake().last().text,
            QStringLiteral("이대로 저장하면 이 파일에 있던 다음 내용이 빠지거나 바뀝니다.\n"
                           "· 그림 2장(움직이는 그림의 프레임, 여러 크기의 아이콘 등) — 보이는 한 장만 저장됩니다\n"
                           "그래도 덮어쓸까요?"));
        const std::optional<QByteArray> info = run_tool(QStringLiteral("webpinfo"), {p});
        if (!info) QSKIP("webpinfo is not installed");
        QVERIFY2(info->contains("Format: Lossless"), info->constData());
        // Lossless: every pixel is the turned frame's.
        QCOMPARE(read_back(p).convertToFormat(QImage::Format_RGB32), before.transformed(QTransform().rotate(90)));
    }

    // A picture large enough to go to a worker (a small file of many pixels) is
    // decoded, turned, mirrored and saved there, with the same result.
    void largePictureOnAWorker()
    {
        QImage big(4200, 3200, QImage::Format_RGB32);
        big.fill(QColor(30, 120, 200));
        big.setPixel(0, 0, qRgb(255, 0, 0));
        const QString p = file("big.png", encoded(big, "png"));
        ImageEditTab tab(p);
        QCOMPARE(tab.image().size(), QSize(4200, 3200));
        tab._transform(90);
        tab._mirror(true);
        QCOMPARE(tab.image().size(), QSize(3200, 4200));
        tab.save();
        const QImage back = read_back(p);
        QCOMPARE(back.size(), QSize(3200, 4200));
        QCOMPARE(QColor(back.pixel(0, 0)), QColor(255, 0, 0));
        QVERIFY(fake().asked.isEmpty());
    }

    // The picture stays at its depth: a 16-bit PNG (from ImageMagick) is turned,
    // cut, scaled and drawn on at 16 bits and saved as a 16-bit PNG; a grey
    // picture the pen draws on becomes a colour picture of its depth.
    void depthKept()
    {
        const QString p = dir() + QStringLiteral("/deep.png");
        if (!run_tool(QStringLiteral("convert"), {"-size", "64x48", "gradient:red-blue", "-depth", "16", "-define",
                                                  "png:exclude-chunk=bKGD,cHRM,gAMA,tIME", "PNG48:" + p})) {
            QImage deep(64, 48, QImage::Format_RGBX64);
            deep.fill(QColor(200, 40, 90));
            QVERIFY(QImageWriter(p).write(deep));
        }
        auto tab = shown(p);
        QCOMPARE(tab->image().format(), QImage::Format_RGBX64);
        tab->_transform(90);
        tab->_mirror(true);
        tab->canvas->sel = QRect(2, 2, 40, 30);
        tab->crop();
        QCOMPARE(tab->image().format(), QImage::Format_RGBX64);
        tab->set_zoom(1);
        tab->b_pen->click();
        QTest::mouseClick(tab->canvas, Qt::LeftButton, Qt::NoModifier, {10, 10});
        QCOMPARE(tab->image().format(), QImage::Format_RGBX64);
        QCOMPARE(QColor(tab->image().pixel(10, 10)), QColor("#E11D48"));
        tab->save();
        QVERIFY(fake().asked.isEmpty());
        QCOMPARE(read_back(p).format(), QImage::Format_RGBX64);
        QCOMPARE(read_back(p).size(), QSize(40, 30));
        if (const auto depth = run_tool(QStringLiteral("identify"), {"-format", "%z", p}))
            QCOMPARE(*depth, QByteArray("16"));

        QImage grey(30, 20, QImage::Format_Grayscale8);
        grey.fill(128);
        auto g = shown(file("grey.png", encoded(grey, "png")));
        QCOMPARE(g->image().format(), QImage::Format_Grayscale8);
        g->_transform(90);
        QCOMPARE(g->image().format(), QImage::Format_Grayscale8);
        g->set_zoom(1);
        g->b_pen->click();
        QTest::mouseClick(g->canvas, Qt::LeftButton, Qt::NoModifier, {5, 5});
        QCOMPARE(g->image().format(), QImage::Format_RGB32);
        QCOMPARE(QColor(g->image().pixel(5, 5)), QColor("#E11D48"));
        g->undo();
        QCOMPARE(g->image().format(), QImage::Format_Grayscale8);
    }

    // A lossless WebP (made by cwebp, or ImageMagick) is saved lossless, its pixels
    // exact after a turn; a lossy one is saved lossy.
    void webpLosslessKept_data()
    {
        QTest::addColumn<bool>("lossless");
        QTest::newRow("lossless") << true;
        QTest::newRow("lossy") << false;
    }
    void webpLosslessKept()
    {
        QFETCH(bool, lossless);
        const QImage src = pattern(48, 32).convertToFormat(QImage::Format_RGB32);
        const QString png = file("src.png", encoded(src, "png"));
        const QString p = dir() + QStringLiteral("/pic.webp");
        QStringList args = lossless ? QStringList{"-quiet", "-lossless", png, "-o", p}
                                    : QStringList{"-quiet", "-q", "60", png, "-o", p};
        if (!run_tool(QStringLiteral("cwebp"), args)
            && !run_tool(QStringLiteral("convert"),
                         {png, "-define", lossless ? "webp:lossless=true" : "webp:lossless=false", p}))
            QSKIP("neither cwebp nor ImageMagick is installed: the WebP cannot be made");
        QCOMPARE(webp_chunks(read_all(p)).value(0), lossless ? QStringLiteral("VP8L") : QStringLiteral("VP8 "));
        ImageEditTab tab(p);
        tab._transform(90);
        tab.save();
        QVERIFY(fake().asked.isEmpty());
        const QStringList chunks = webp_chunks(read_all(p));
        QVERIFY2(chunks.contains(QStringLiteral("VP8L")) == lossless, qPrintable(chunks.join(u',')));
        if (lossless) QCOMPARE(read_back(p).pixel(0, 0), src.pixel(0, 31));
        if (const auto info = run_tool(QStringLiteral("webpinfo"), {p}))
            QVERIFY(info->contains("Format: Lossless") == lossless);
    }

    // A photo whose tag says it was taken turned opens upright.
    void photoOrientationApplied()
    {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        QImageWriter w(&buf, "jpeg");
        if (!w.supportsOption(QImageIOHandler::ImageTransformation)) QSKIP("the JPEG writer writes no orientation");
        w.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(w.write(pattern(60, 40).convertToFormat(QImage::Format_RGB32)));
        ImageEditTab tab(file("phone.jpg", bytes));
        QCOMPARE(tab.image().size(), QSize(40, 60));
    }

    // The editor pane opens images in this tab, copies the picture itself and
    // repaints it after a theme switch.
    void paneUsesTheTab()
    {
        EditorPane pane;
        const QString p = png("a.png", 32, 16);
        auto *tab = qobject_cast<ImageEditTab *>(pane.open_file(p));
        QVERIFY(tab);
        QCOMPARE(tab->save_filter(),
                 QString("PNG (*.png);;JPEG (*.jpg *.jpeg);;BMP (*.bmp);;WebP (*.webp);;모든 파일 (*)"));
        QApplication::clipboard()->clear();
        pane.btn_copy->click();
        QCOMPARE(QApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32), tab->image());
        QVERIFY(QApplication::clipboard()->text().isEmpty());

        tab->_transform(90);
        QVERIFY(pane.tabs->tabText(0).startsWith("● "));
        QVERIFY(fake().asked.isEmpty());
    }

    // How the tab looks, light and dark, with a selection (kept as shots when
    // QUENLAY_SHOTS is set).
    void looks()
    {
        QImage img = pattern(320, 200);
        auto tab = shown(file("a.png", encoded(img, "png")));
        tab->set_zoom(1);
        drag(tab->canvas, {40, 40}, {160, 120});
        // The dots under the transparent third follow the theme at the next paint.
        QHash<QString, QSet<QRgb>> dots;
        for (const char *mode : {"light", "dark"}) {
            theme::apply(*qApp, mode);
            tab->apply_theme();
            QApplication::processEvents();
            save_shot(tab->grab().toImage(), QString("image_tab_%1.png").arg(mode));
            const QImage canvas = tab->canvas->grab().toImage();
            for (int y = 0; y < 8; ++y)
                for (int x = 300; x < 308; ++x) dots[mode] << canvas.pixel(x, y);
        }
        QVERIFY(dots["light"] != dots["dark"]);
        QVERIFY(dots["light"].size() > 1);  // a pattern, not a flat fill
        theme::apply(*qApp, "light");
    }
};

QTEST_MAIN(TestImageEditor)
#include "test_image_editor.moc"
