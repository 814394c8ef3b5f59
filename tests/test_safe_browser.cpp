/*
 * Shows Markdown in a SafeBrowser and checks what comes out: the text, images, links and drawn
 * marks, and that neither outside pictures nor a clicked link get past its rules. Several tests
 * walk the finished QTextDocument block by block, others grab the painted view and read its
 * pixels. Link tests script their answers through FakePrompts, while UrlCatcher would notice an
 * address that went to the desktop instead. The handlers it needs are registered once for the
 * whole run, and its list and the tooltip are reset before each test.
 */
#include <QtTest>
#include <QClipboard>
#include <QGuiApplication>
#include "ui/common/safe_browser.h"
#include "ui/theme/theme.h"
#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QTextList>
#include <QTextTable>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QToolTip>
#include "fake_prompts.h"
#include "testutil.h"

const QString REFUSED_TIP = QString::fromUtf8("보안을 위해 웹 링크(http/https)만 열 수 있습니다");

// Takes what the desktop would have opened: Qt hands web addresses to a handler
// registered for their scheme instead of the system browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    // QDesktopServices calls its handler by method name through the meta-object system, so this
    // must stay invokable and keep the name given in initTestCase.
    Q_INVOKABLE void open(const QUrl &url) { opened << url; }
};

namespace {

// Records every resource the view is asked for and what it answered.
class ProbeBrowser : public SafeBrowser {
public:
    QList<QUrl> asked;
    QList<QVariant> answered;
    QVariant loadResource(int type, const QUrl &name) override
    {
        // Both lists grow once per request, so answered[i] belongs to asked[i]; resources() relies
        // on that pairing.
        asked << name;
        answered << SafeBrowser::loadResource(type, name);
        return answered.last();
    }
};

// Lists the image formats in document order, one entry per picture even where neighbours share a
// fragment.
QList<QTextImageFormat> images_of(QTextDocument *doc)
{
    QList<QTextImageFormat> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                for (int i = 0; i < it.fragment().length(); ++i)
                    out << it.fragment().charFormat().toImageFormat();  // one per image
    return out;
}

// Gives one entry per anchor fragment, so a link whose text mixes formats would appear more than
// once.
QStringList hrefs_of(QTextDocument *doc)
{
    QStringList out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor()) out << it.fragment().charFormat().anchorHref();
    return out;
}

// Measures a resource in whichever form it was answered: image, pixmap or encoded bytes. Bytes
// that do not decode give 0x0, and a value of another type gives an invalid size of -1x-1, so both
// count as "no picture" in a width <= 1 check.
QSize size_of(const QVariant &v)
{
    if (v.userType() == QMetaType::QImage) return v.value<QImage>().size();
    if (v.userType() == QMetaType::QPixmap) return v.value<QPixmap>().size();
    if (v.userType() == QMetaType::QByteArray) return QImage::fromData(v.toByteArray()).size();
    return {};
}

}  // namespace

class TestSafeBrowser : public QObject {
    Q_OBJECT
    UrlCatcher m_desktop;

    // The refusal tip on screen now, or empty.
    static QString shownTip() { return QToolTip::isVisible() ? QToolTip::text() : QString(); }

private slots:
    void initTestCase()
    {
        for (const QString &scheme : WEB_SCHEMES) QDesktopServices::setUrlHandler(scheme, &m_desktop, "open");
    }
    void cleanupTestCase()
    {
        // The handlers are registered for the whole process, so they are removed while m_desktop
        // still exists.
        for (const QString &scheme : WEB_SCHEMES) QDesktopServices::unsetUrlHandler(scheme);
    }
    void init()
    {
        m_desktop.opened.clear();
        QToolTip::hideText();
        // A tooltip can stay up briefly after hideText, so this waits for it to go; otherwise a
        // refusal tip from the previous row could be read as this row's result.
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // A long line of code wraps instead of widening the view, on a tinted background;
    // a boxed part stands in a frame of its own.
    void codeBlocksWrapOnATint()
    {
        SafeBrowser b;
        b.resize(300, 200);
        // The flag in each part says whether it is boxed: the code block is not, the second part
        // is. The 400 letters have no space to break at and are far wider than the 300 px view.
        b.setMarkdownParts({{QStringLiteral("```\n") + QString(400, QLatin1Char('x')) + QStringLiteral("\n```"), false},
                            {QStringLiteral("<b>굵게</b> 나"), true}});
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        // Layout may still settle after the window appears, hence the retry; the extra pixel
        // allows for rounding of the fractional document width.
        QTRY_VERIFY(b.document()->size().width() <= b.viewport()->width() + 1);
        QCOMPARE(b.horizontalScrollBar()->maximum(), 0);
        bool tinted = false;
        for (QTextBlock blk = b.document()->begin(); blk.isValid(); blk = blk.next())
            if (blk.text().startsWith(QStringLiteral("xxx")))
                tinted = blk.blockFormat().background().style() != Qt::NoBrush;
        QVERIFY(tinted);
        QVERIFY(b.toPlainText().contains(QStringLiteral("굵게")));
        // Exactly one child frame also proves that the code block gets its tint from the block
        // format and not from a frame.
        QCOMPARE(b.document()->rootFrame()->childFrames().size(), 1);  // the boxed part
    }

    // Each %1 becomes the temporary folder that holds pic.png, so those rows point at a picture
    // that really exists. The flag marks the rows whose HTML must appear as literal text.
    void resources_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("rawHtmlShownAsText");
        QTest::newRow("img http") << "![a](http://example.com/p.png)" << false;
        QTest::newRow("img https") << "![a](https://example.com/p.png)" << false;
        QTest::newRow("img file url") << "![a](file://%1/pic.png)" << false;
        QTest::newRow("img absolute path") << "![a](%1/pic.png)" << false;
        QTest::newRow("img relative") << "![a](pic.png)" << false;
        QTest::newRow("img qrc") << "![a](qrc:/qt-project.org/styles/commonstyle/images/file-16.png)" << false;
        QTest::newRow("img share") << "![a](//server/share/pic.png)" << false;
        QTest::newRow("img reference") << "![a][p]\n\n[p]: file://%1/pic.png" << false;
        QTest::newRow("raw img tag") << "x <img src=\"file://%1/pic.png\"> y" << true;
        QTest::newRow("raw html block") << "<div><img src=\"https://example.com/t.gif\"></div>" << true;
        QTest::newRow("raw script") << "<script>alert(1)</script>" << true;
        QTest::newRow("link reference") << "[site][1]\n\n[1]: https://example.com/page" << false;
    }
    void resources()
    {
        QFETCH(QString, markdown);
        QFETCH(bool, rawHtmlShownAsText);
        QTemporaryDir dir;
        // The unusual size of 37x23 identifies the picture: if a lookup returns that size, the
        // file on disk was read.
        QImage real(37, 23, QImage::Format_RGB32);
        real.fill(Qt::red);
        QVERIFY(real.save(dir.filePath("pic.png")));
        const QString oldCwd = QDir::currentPath();
        // The relative row could find pic.png through the working directory or the search paths,
        // so both point at the folder. A refusal then comes from the view and not from a file that
        // cannot be found.
        QDir::setCurrent(dir.path());

        ProbeBrowser view;
        view.setSearchPaths({dir.path()});
        int providerCalls = 0;
        // Counts calls to a provider set on the document the view starts with; the count must stay
        // at zero.
        view.document()->setResourceProvider([&](const QUrl &) {
            ++providerCalls;
            return QVariant();
        });
        view.resize(400, 300);
        // In a row without %1, arg() leaves the text as it is and only prints a warning.
        view.setMarkdown(markdown.arg(dir.path()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        (void)view.grab();
        // The old directory comes back only after the grab, because painting can itself request
        // images and relative names must still be resolvable then.
        QDir::setCurrent(oldCwd);

        // Asks the document directly for each image left in it, which also covers a picture that
        // was stored without going through loadResource.
        for (const QTextImageFormat &f : images_of(view.document())) {
            QVERIFY2(size_of(view.document()->resource(QTextDocument::ImageResource, QUrl(f.name()))) != real.size(),
                     qPrintable(f.name()));
        }
        // Every answer given during layout and painting must be empty or at most one pixel wide,
        // so a tiny placeholder passes and a real picture does not.
        for (int i = 0; i < view.answered.size(); ++i)
            QVERIFY2(size_of(view.answered[i]).width() <= 1, qPrintable(view.asked[i].toString()));
        QCOMPARE(providerCalls, 0);
        if (rawHtmlShownAsText) {
            // HTML shown as text leaves no image objects in the document, and its angle brackets
            // remain readable.
            QVERIFY(images_of(view.document()).isEmpty());
            QVERIFY(view.toPlainText().contains('<'));
        }
        // An empty source means that the view never navigated to a document of its own.
        QVERIFY(view.source().isEmpty());
    }

    void dataImageShows()
    {
        // The picture is encoded in memory and travels inside the link itself, so showing it needs
        // neither a file nor the network.
        QImage img(5, 3, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        ProbeBrowser view;
        view.setMarkdown("![x](data:image/png;base64," + QString::fromLatin1(png.toBase64()) + ")");
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        (void)view.grab();
        const auto imgs = images_of(view.document());
        QCOMPARE(imgs.size(), 1);
        QVERIFY(imgs[0].name().startsWith("data:"));
        // Getting 5x3 back proves that the embedded bytes were decoded and not replaced by a
        // placeholder.
        QCOMPARE(size_of(view.document()->resource(QTextDocument::ImageResource, QUrl(imgs[0].name()))), QSize(5, 3));
    }

    // Blanking an image must not disturb the walk over the fragments: these once
    // looped for ever and read freed memory.
    void imagesNextToEachOther_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("names");
        // A data: image keeps its name, while an outside one stays in the document with an empty
        // name. Three pictures in a row must therefore still give three entries, here the data:
        // address followed by two empty strings.
        QTest::newRow("data then outside") << "![a](data:image/png;base64,AAAA)![a](m)![a](x.png)"
                                           << QStringList({"data:image/png;base64,AAAA", "", ""});
        QTest::newRow("empty then outside") << "![ng]()![ng](m)" << QStringList({"", ""});
        QTest::newRow("three outside") << "![a](p)![b](q)![c](r) text" << QStringList({"", "", ""});
    }
    void imagesNextToEachOther()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, names);
        ProbeBrowser view;
        view.setMarkdown(markdown);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        (void)view.grab();
        QStringList got;
        for (const QTextImageFormat &f : images_of(view.document())) got << f.name();
        QCOMPARE(got, names);
        // Requests are checked as well as names: the view may be asked for a blanked image or a
        // data: address, but never for the outside name it replaced.
        for (const QUrl &u : view.asked) QVERIFY2(u.isEmpty() || u.scheme() == "data", qPrintable(u.toString()));
    }

    void longTextShowsPlainWithNote()
    {
        SafeBrowser view;
        // The filler alone is MARKDOWN_LIMIT characters long, so the Markdown in front of it
        // pushes the text over the limit. It also gives the test markers that must survive as
        // plain characters.
        const QString md =
            QStringLiteral("**굵게** [링크](https://example.com)\n\n") + QString(MARKDOWN_LIMIT, QLatin1Char('x'));
        view.setMarkdown(md);
        const QString shown = view.toPlainText();
        // The note states the length of the whole input, including the Markdown at its start.
        QVERIFY(
            shown.startsWith(QStringLiteral("※ 글이 길어(%1자) 서식 없이 일반 텍스트로 표시합니다.").arg(md.size())));
        QVERIFY(shown.contains(QStringLiteral("**굵게** [링크](https://example.com)")));
        QVERIFY(hrefs_of(view.document()).isEmpty());
        // A short text in the same view is Markdown again.
        view.setMarkdown(QStringLiteral("**굵게** [링크](https://example.com)"));
        QCOMPARE(view.toPlainText(), QStringLiteral("굵게 링크"));
        QCOMPARE(hrefs_of(view.document()), QStringList({"https://example.com"}));
    }

    // A run of characters with no place to wrap (minified JSON, one word of
    // megabytes) is laid out in a bounded time: the view wraps it into lines of
    // its width, a line past the limit shows its beginning and its size, and
    // what a copy takes is the text as shown.
    void longRunsWrapAndCopyWhole_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");  // what the view shows of it, and a copy takes
        QTest::addColumn<bool>("cut");
        QString json = QStringLiteral("{");
        // Adds entries until the text reaches 200,000 characters; each %1 in the pattern takes the
        // same i, for example "key7":[7,"v7"]. There are no spaces, so the line has no ordinary
        // place to wrap.
        for (int i = 0; json.size() < 200'000; ++i) json += QStringLiteral("\"key%1\":[%1,\"v%1\"],").arg(i);
        json += QStringLiteral("\"end\":0}");
        QTest::newRow("minified JSON in a code block") << QStringLiteral("```json\n") + json + QStringLiteral("\n```")
                                                       << json.left(SafeBrowser::LINE_LIMIT) << true;
        // 10 letters times 9,000 make 90,000 characters, which must be shown whole, while the
        // 2,000,000 of the next word must be cut. The rows thus need LINE_LIMIT to be at least
        // 90,000 and below the length of the JSON.
        const QString word = QStringLiteral("abcdefghij").repeated(9'000);
        QTest::newRow("one word of 90,000 characters") << word << word << false;
        const QString huge = QStringLiteral("abcdefghij").repeated(200'000);
        QTest::newRow("one word of 2 MB") << huge << huge.left(SafeBrowser::LINE_LIMIT) << true;
    }
    void longRunsWrapAndCopyWhole()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        QFETCH(bool, cut);
        SafeBrowser view;
        view.resize(500, 400);
        view.setMarkdown(markdown);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Finds the longest block, which is the one holding the long run; a note or an empty
        // paragraph would be much shorter.
        QTextBlock longest;
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            if (!longest.isValid() || b.length() > longest.length()) longest = b;
        QVERIFY(longest.isValid());
        // The extra tenth leaves room for characters the view adds to a line, yet still fails if a
        // 2 MB word reaches the layout uncut.
        QVERIFY(longest.length() < SafeBrowser::LINE_LIMIT * 11 / 10);
        // Layout may finish after the window is exposed, so the test waits for it. More than ten
        // lines shows that the run was really wrapped, and the minute is the bound on the time it
        // may take.
        QTRY_VERIFY_WITH_TIMEOUT(longest.layout() && longest.layout()->lineCount() > 10, 60000);
        QTRY_VERIFY(view.document()->size().width() <= view.viewport()->width() + 1);
        const QString text = view.shown_text();
        QVERIFY(text.contains(shown));
        // %L1 writes the number with the locale's digit grouping, so the view's note must format
        // it the same way.
        const QString note = QStringLiteral("자라 앞 %L1자만 표시합니다)").arg(SafeBrowser::LINE_LIMIT);
        QCOMPARE(text.contains(note), cut);
        // The 500 characters are room for the note and whatever else surrounds the shortened line.
        if (cut) QVERIFY(text.size() < SafeBrowser::LINE_LIMIT + 500);
        view.selectAll();
        view.copy();
        QVERIFY(QGuiApplication::clipboard()->text().contains(shown));
        // U+200B is the zero width space, an invisible place to break a line. Left in a copy, it
        // would make pasted code or JSON differ from what is on screen.
        QVERIFY(!QGuiApplication::clipboard()->text().contains(QChar(0x200B)));
    }

    // An answer's table reads as one grid with room in its cells and the header aligned
    // as its column; bullets stand apart from their text; a quote carries a bar.
    // A view updated part by part, as a stream adds at the end, replaces its last part
    // and drops the oldest behind a note, shows what a view built whole from the same
    // parts shows; a change of any other shape builds it whole.
    void updatedPartsShowAsBuiltWhole()
    {
        // Cycles through five shapes: a boxed question, a list with code, a table, a long unbroken
        // line and a quote. Replacing or dropping parts thus meets frames, tables and lists as
        // well as paragraphs. The number in the text, or the repeated letter in the long line,
        // tells nearby chunks apart.
        auto chunk = [](int i) {
            switch (i % 5) {
            case 0: return MarkdownPart{QStringLiteral("**🙋 나**\n\n질문 %1").arg(i), true};
            case 1: return MarkdownPart{QStringLiteral("답 %1\n\n- 하나\n- 둘\n\n```\ncode %1\n```").arg(i), false};
            case 2: return MarkdownPart{QStringLiteral("| a | b |\n|---|---|\n| %1 | x |").arg(i), false};
            case 3: return MarkdownPart{QStringLiteral("긴 줄 ") + QString(400, QChar(u'가' + i % 50)), false};
            default: return MarkdownPart{QStringLiteral("> 인용 %1\n\n📖 **Read** `a/b.txt`").arg(i), false};
            }
        };
        const MarkdownPart busy{QStringLiteral("*⏳ 작업 중…*"), false};
        SafeBrowser view;
        QList<MarkdownPart> chunks;
        // Index of the oldest chunk still shown; the ones before it are represented only by the
        // note.
        qsizetype first = 0;
        // Builds the list the view should show now: the note if something was dropped, the
        // remaining chunks, then the busy line while work goes on.
        auto shown = [&](bool working) {
            QList<MarkdownPart> parts;
            if (first > 0) parts << MarkdownPart{QStringLiteral("*✂️ 앞의 %1개 블록*").arg(first), false};
            parts << chunks.mid(first);
            if (working) parts << busy;
            return parts;
        };
        const QTextDocument *kept = nullptr;  // the document the view keeps while it streams
        // Updates the long-lived view and builds a fresh one from the same parts, then compares
        // text and block count. The count catches stray empty blocks left by a replacement. It
        // also records the view's current document for the identity check in the loop.
        auto same_as_whole = [&](const QList<MarkdownPart> &parts) {
            view.updateMarkdownParts(parts);
            kept = view.document();
            SafeBrowser whole;
            whole.setMarkdownParts(parts);
            return view.shown_text() == whole.shown_text() && view.document()->blockCount() == whole.document()->blockCount();
        };
        for (int i = 0; i < 60; ++i) {
            chunks << chunk(i);
            if (i % 7 == 6) chunks.last().text += QStringLiteral(" (다시)");  // the last one replaced
            // At i = 12 there are 13 chunks, so five go and eight stay; the next drop comes at i =
            // 17. The note's number changes each time, so the first part changes along with the
            // dropped ones.
            if (chunks.size() - first > 12) first += 5;                          // dropped by blocks
            const QTextDocument *before = kept;
            // The busy line is missing at every third step, so it is added, moved behind new
            // chunks and taken away again during the run.
            QVERIFY2(same_as_whole(shown(i % 3 != 0)), qPrintable(QString::number(i)));
            // From the third step on, the same document object must survive each update; equal
            // text alone would not show a rebuild.
            if (i > 1) QCOMPARE(view.document(), before);  // put in place, not built again
        }
        // Other shapes: the order turned around, one part alone.
        QList<MarkdownPart> turned = shown(false);
        std::reverse(turned.begin(), turned.end());
        QVERIFY(same_as_whole(turned));
        QVERIFY(same_as_whole({MarkdownPart{QStringLiteral("하나뿐"), false}}));
        // Growing from one part back to the full list is a change of shape as well.
        QVERIFY(same_as_whole(shown(true)));
    }

    // Bullets and quote bars, which the view draws itself, stand where they belong,
    // also in a view scrolled down a long text (the drawing starts from the view's top).
    void answerMarksAreDrawn_data()
    {
        QTest::addColumn<int>("before");  // paragraphs above the marks
        QTest::newRow("at the top") << 0;
        QTest::newRow("scrolled down") << 300;
    }

    void answerMarksAreDrawn()
    {
        QFETCH(int, before);
        SafeBrowser view;
        view.resize(520, 420);
        QString md;
        for (int i = 0; i < before; ++i) md += QStringLiteral("문단 %1\n\n").arg(i);
        md += QStringLiteral("| 항목 | 금액 |\n|:--|--:|\n| 디자인 | 1,200,000 |\n| 개발 | 3,500,000 |\n\n"
                             "- 첫째 항목\n- 둘째 항목\n\n> 인용된 고객 요청\n");
        // As many paragraphs follow as precede. Without text below, the scroll bar could not go
        // far enough to bring the table to the top of the view.
        for (int i = 0; i < before; ++i) md += QStringLiteral("\n꼬리 문단 %1\n").arg(i);
        view.setMarkdown(md);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTextDocument *doc = view.document();
        QTextTable *table = nullptr;
        for (QTextFrame *f : doc->rootFrame()->childFrames())
            if ((table = qobject_cast<QTextTable *>(f))) break;
        QVERIFY(table);
        // The table at the view's top.
        QScrollBar *bar = view.verticalScrollBar();
        // Uses the first cell's first block, since a table is a frame and has no block of its own.
        // The value is in document coordinates.
        const int tableTop = int(doc->documentLayout()->blockBoundingRect(doc->findBlock(table->firstPosition())).top());
        // A long document can be laid out in steps, and setValue would clamp to a maximum that is
        // still too small.
        if (before) QTRY_VERIFY(bar->maximum() >= tableTop);
        bar->setValue(std::max(0, tableTop - 20));
        const QPoint scroll(view.horizontalScrollBar()->value(), bar->value());
        // Makes sure each row tests what its name says: the short text stays at offset 0 and the
        // long one is really scrolled.
        QCOMPARE(scroll.y() > 0, before > 0);
        const QTextTableFormat tf = table->format();
        QVERIFY(tf.borderCollapse());
        QCOMPARE(tf.cellSpacing(), 0.0);
        for (int r = 0; r < table->rows(); ++r)
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCellFormat cf = table->cellAt(r, c).format().toTableCellFormat();
                QVERIFY(cf.leftPadding() >= 4 && cf.topPadding() >= 2);
            }
        // Compares the header with the first body row, column by column. Only the horizontal bits
        // count, as vertical alignment is no part of this rule.
        for (int c = 0; c < table->columns(); ++c)
            QCOMPARE(table->cellAt(0, c).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                     table->cellAt(1, c).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask);

        const QImage img = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const QString dir = qEnvironmentVariable("QUENLAY_SHOTS"); !dir.isEmpty())
            img.save(dir + QStringLiteral("/safe-view-marks.png"));
        // Takes the background from a spot near the bottom right corner, which short left-aligned
        // lines do not reach.
        const QRgb paper = img.pixel(img.width() - 3, img.height() - 3);
        // A pixel counts as ink when it is more than 60 grey levels darker than the paper: on
        // white (255) that means below 195, so pale tints do not count. This works only on light
        // paper.
        auto inked = [&](int x, int y) { return qGray(img.pixel(x, y)) < qGray(paper) - 60; };
        QAbstractTextDocumentLayout *layout = doc->documentLayout();
        bool sawBullet = false, sawQuote = false;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            // Subtracting the scroll offset turns document coordinates into pixels of the grabbed
            // viewport.
            const QRectF r = layout->blockBoundingRect(b).translated(-scroll);
            if (r.bottom() < 0) continue;
            if (b.textList()) {
                // From the first letter leftwards: a blank gap of 4 px or more, then the bullet.
                const QRectF line = b.layout()->lineAt(0).naturalTextRect();
                const int textLeft = int(r.left() + line.left());
                const int y0 = int(r.top() + line.top()), y1 = int(r.top() + line.bottom());
                int x = textLeft - 1, gap = 0;
                // True if any pixel of this column within the height of the first text line is
                // ink.
                auto column = [&](int cx) {
                    for (int y = y0; y < y1; ++y)
                        if (inked(cx, y)) return true;
                    return false;
                };
                while (x > 0 && !column(x)) --x, ++gap;
                // The walk stops at the first inked column. With text at 40 and ink at 33, columns
                // 39 to 34 are blank and gap is 6; reaching 0 means that nothing was found.
                QVERIFY2(x > 0, "no bullet drawn");
                QVERIFY2(gap >= 4, qPrintable(QStringLiteral("bullet %1 px from its text").arg(gap)));
                sawBullet = true;
            }
            if (b.blockFormat().intProperty(QTextFormat::BlockQuoteLevel) > 0) {
                // Something is drawn in the quote's left margin along its height.
                const int y = int(r.center().y());
                bool mark = false;
                // Unlike the bullet check, any difference from the paper counts here, so a pale
                // bar passes too.
                for (int x = int(r.left()); x < int(r.left() + b.blockFormat().leftMargin()); ++x)
                    mark = mark || img.pixel(x, y) != paper;
                QVERIFY2(mark, "the quote has no mark");
                sawQuote = true;
            }
        }
        // Without these flags the test would pass if the document held no list or no quote at all.
        QVERIFY(sawBullet);
        QVERIFY(sawQuote);
    }

    // A large text shown through the worker is drawn again there when the theme
    // changes: the switch itself leaves the view as it is, and what comes shows
    // the same text as a whole build, in the new colours.
    void largeTextRedrawnOffTheInterfaceThread()
    {
        QString md;
        for (int i = 0; md.size() < 60'000; ++i)
            md += QStringLiteral("## 제목 %1\n\n본문 **%1**\n\n```\ncode %1\n```\n\n- 항목\n\n").arg(i);
        // Starts from a known theme so that the switch to dark is a real change. The guard
        // restores light even when a failed check returns early, which keeps later tests
        // independent.
        theme::apply(*qApp, QStringLiteral("light"));
        const auto back = qScopeGuard([] { theme::apply(*qApp, QStringLiteral("light")); });
        SafeBrowser view;
        // The spy is attached before rendering starts, so the first signal cannot be missed.
        QSignalSpy rendered(&view, &SafeBrowser::rendered);
        view.renderMarkdownLater(md);
        QVERIFY(rendered.wait(60000));
        const QTextDocument *before = view.document();
        theme::apply(*qApp, QStringLiteral("dark"));
        // Checked right after the switch and before events run again: the old document is still in
        // place and no second rendered signal has come.
        QVERIFY2(view.document() == before, "the switch built the text on the interface thread");
        QCOMPARE(rendered.count(), 1);
        // Waiting runs the event loop, which lets the worker's result arrive and replace the
        // document.
        QTRY_COMPARE_WITH_TIMEOUT(rendered.count(), 2, 60000);
        QVERIFY(view.document() != before);
        SafeBrowser whole;
        whole.setMarkdown(md);
        QCOMPARE(view.shown_text(), whole.shown_text());
        bool tinted = false;
        for (QTextBlock b = view.document()->begin(); b.isValid() && !tinted; b = b.next())
            if (b.blockFormat().hasProperty(QTextFormat::BlockCodeFence))
                tinted = b.blockFormat().background().color() == theme::c(QStringLiteral("surface_3"));
        QVERIFY(tinted);
        // A view filled at once is still drawn again at once.
        view.setMarkdown(QStringLiteral("짧은 글"));
        const QTextDocument *small = view.document();
        theme::apply(*qApp, QStringLiteral("light"));
        // No waiting here: for text set directly, the new document must be there as soon as the
        // theme call returns.
        QVERIFY(view.document() != small);
        QCOMPARE(view.shown_text(), QStringLiteral("짧은 글"));
    }

    void linksStayLinksAndNeverNavigate()
    {
        SafeBrowser view;
        view.setMarkdown("see [site](https://example.com/a) and [local](file:///etc/passwd)");
        // The file link remains a link in the document; it is refused when clicked, not removed
        // when shown.
        QCOMPARE(hrefs_of(view.document()), QStringList({"https://example.com/a", "file:///etc/passwd"}));
        FakePrompts fake;
        fake.answers << QMessageBox::Yes;
        // Emitting the signal takes the place of a mouse click. The single Yes is used by the web
        // link, which must open without a refusal tip.
        emit view.anchorClicked(QUrl("https://example.com/a"));
        QCOMPARE(shownTip(), QString());
        emit view.anchorClicked(QUrl("file:///etc/passwd"));
        // Only the web address was opened, through the fake and not the desktop handler. The count
        // of one question below shows that the file link was refused without asking.
        QCOMPARE(fake.opened, QList<QUrl>({QUrl("https://example.com/a")}));
        QVERIFY(m_desktop.opened.isEmpty());
        QCOMPARE(fake.asked.size(), 1);
        // The prompt must belong to the view that was clicked.
        QCOMPARE(fake.last().parent.data(), &view);
        QCOMPARE(shownTip(), REFUSED_TIP);
        QVERIFY(view.source().isEmpty());
        QVERIFY(view.toPlainText().startsWith("see site"));
    }

    void openWebLink_data()
    {
        // Here asks is the expected number of questions. An address that is not allowed is refused
        // before any question, so its row has 0 even though confirm is set and a Yes is waiting.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("asks");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https yes") << "https://example.com/x?q=1" << true << true << 1 << true;
        QTest::newRow("https declined") << "https://example.com/x" << true << false << 1 << false;
        QTest::newRow("no question") << "http://example.com" << false << false << 0 << true;
        QTest::newRow("capitals") << "HTTPS://EXAMPLE.COM/" << true << true << 1 << true;
        // The scheme alone is not enough: a web address without a host is refused as well.
        QTest::newRow("no host") << "https:///path" << true << true << 0 << false;
        QTest::newRow("file") << "file:///etc/passwd" << true << true << 0 << false;
        QTest::newRow("share") << "\\\\server\\share\\x.exe" << true << true << 0 << false;
        QTest::newRow("mailto") << "mailto:a@b.c" << true << true << 0 << false;
        QTest::newRow("script") << "javascript:alert(1)" << true << true << 0 << false;
        QTest::newRow("relative") << "docs/page.html" << true << true << 0 << false;
    }
    void openWebLink()
    {
        QFETCH(QString, url);
        QFETCH(bool, confirm);
        QFETCH(bool, answer);
        QFETCH(int, asks);
        QFETCH(bool, opened);
        FakePrompts fake;
        fake.answers << (answer ? QMessageBox::Yes : QMessageBox::No);
        QCOMPARE(open_web_link(nullptr, url, confirm), opened);
        QCOMPARE(fake.asked.size(), asks);
        QCOMPARE(fake.opened.size(), opened ? 1 : 0);
        if (opened) QCOMPARE(fake.opened[0], QUrl(url));
        if (asks) {
            QCOMPARE(fake.last().kind, QStringLiteral("ask"));
            QCOMPARE(fake.last().icon, QMessageBox::Question);
            QCOMPARE(fake.last().buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(fake.last().title, QString::fromUtf8("링크 열기"));
            QCOMPARE(fake.last().text, QString::fromUtf8("브라우저에서 이 주소를 열까요?\n\n") + QUrl(url).toString());
        }
        // Separates a refusal from a user's No. "https declined" opens nothing but did ask, so no
        // tip appears; "mailto" opens nothing and never asked, so the tip must explain why.
        const bool refused = !opened && asks == 0;
        QCOMPARE(shownTip(), refused ? REFUSED_TIP : QString());
    }
};

// These classes use Q_OBJECT inside a .cpp, so their generated meta-object code has to be included
// below or the program will not link.
QTEST_MAIN(TestSafeBrowser)
#include "test_safe_browser.moc"
