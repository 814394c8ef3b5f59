/*
 * Checks the theme layer from its colour tokens up to the widgets drawn with them. Tests that need
 * a given theme apply it to the one QApplication, then read back tokens, palette, sheet text,
 * fonts or rendered pixels; the widgets with kept layouts are compared with a plain Qt widget set
 * up the same way. The live palette, the application sheet, the reported desktop scheme and the
 * clipboard are shared by the whole process, and Qt Test runs the slots in the order they are
 * declared. What one test leaves behind is therefore what the next one starts from, which is why
 * several of them end by applying "light" again.
 */
#include <QtTest>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMetaProperty>
#include <QListWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTextEdit>
#include <QTextLayout>
#include <QGlyphRun>
#include <QRawFont>
#include <QFontDatabase>
#include <QToolButton>
#include <QRegularExpression>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QInputMethodEvent>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "ui/common/clipboard_ui.h"
#include "ui/common/kept_label.h"
#include "ui/common/shaped_text.h"
#include "ui/theme/icons.h"
#include "base/platform/color_scheme.h"
#include "ui/theme/style_sheet.h"
#include "ui/theme/theme.h"
#include "testutil.h"
#include "tick_testutil.h"

namespace {

// Each channel is held to the tolerance by itself and alpha is ignored. With a tolerance of 14,
// (100,100,100) and (114,86,100) are near, since the differences are 14, 14 and 0; a single
// channel that is off by 15 is enough to fail.
bool near(const QColor &a, const QColor &b, int tol)
{
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol
           && std::abs(a.blue() - b.blue()) <= tol;
}

// The match is a bool added as 0 or 1, so the result is a number of image pixels. Anti-aliased
// edges blend towards the ground and may fall outside the tolerance, so callers ask for a low
// minimum or for exactly 0, not for an exact glyph area. An empty image gives 0.
int countNear(const QImage &img, const QColor &col, int tol)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += near(img.pixelColor(x, y), col, tol);
    return n;
}

// Takes the picture of a widget that need not be on screen. The polish resolves the sheet's rules
// first, and the conversion to RGB32 leaves one pixel format without alpha, so two renders can be
// compared directly.
QImage render(QWidget &w)
{
    w.ensurePolished();
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A style sheet's property selectors are matched when a widget is polished, so a changed dynamic
// property shows only after this round. Unpolishing first drops what the old match had set; the
// update then asks for a repaint with the new one.
void repolish(QWidget &w)
{
    w.style()->unpolish(&w);
    w.style()->polish(&w);
    w.update();
}

// Dereferences the cast without a check: it needs a running QApplication, not merely a
// QCoreApplication. QTEST_MAIN at the end of the file provides it before the first slot runs.
QApplication &app() { return *qobject_cast<QApplication *>(QCoreApplication::instance()); }

// Counts the events of one type that reach the widgets it watches.
class EventCounter : public QObject {
public:
    // Holds a reference to the caller's counter, not a copy, so that variable must outlive the
    // filter.
    EventCounter(QEvent::Type type, int &count) : m_type(type), m_count(count) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Counts on the way in, before the widget handles the event. Returning false passes the
        // event on, so a watched widget still paints as it would unwatched.
        if (e->type() == m_type) ++m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int &m_count;
};

}  // namespace

// A slot with a `_data` partner runs once per row of it. A row that fails leaves its slot at that
// point, so the closing switch back to "light" is skipped then; later tests that apply their own
// theme do not depend on it, but colourTexts does.
class TestTheme : public QObject {
    Q_OBJECT
private slots:
    // Pixel positions and metrics further down assume one style on each platform, so the native
    // one is replaced before the first test makes a widget.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }

    // Must run first: nothing has applied a theme yet.
    void stateBeforeAnyApply()
    {
        // Before the first apply the live palette already holds the light tokens, so code that
        // reads a colour early gets a usable value. The font family is then just a fixed default;
        // apply later replaces it with what pick_font() finds, as switchEmitsOncePerApply checks.
        QCOMPARE(theme::c("bg"), QColor("#F3F4F9"));
        QCOMPARE(theme::FONT_FAMILY, QString("Malgun Gothic"));
        QCOMPARE(theme::current_name(), QString("light"));
        QCOMPARE(theme::P.tokens(), theme::LIGHT.tokens());
    }

    // The sheet's drawn pictures are in place when apply returns: a drop-down made at
    // once shows its arrow, a checked box its tick, in the theme's colours. Early, so
    // that it sees the first apply of each theme in this process.
    void drawnPicturesAreThereAtOnce_data() { primaryButtonIsFilledWithAccent_data(); }
    // Two kinds of proof are needed: the files named in the sheet must load, and the widgets must
    // really paint them. Either could hold without the other.
    void drawnPicturesAreThereAtOnce()
    {
        QFETCH(QString, mode);
        theme::apply(app(), mode);
        QSet<QString> names;
        // Several rules may name the same picture, so the names go into a set before they are
        // counted. A name counts with its prefix, its lower-case body and `.png`.
        auto it = QRegularExpression("quenlay-theme:[a-z0-9-]+\\.png").globalMatch(app().styleSheet());
        while (it.hasNext()) names << it.next().captured(0);
        QCOMPARE(names.size(), 3);  // the tick and the two arrows
        for (const QString &name : std::as_const(names)) QVERIFY2(!QImage(name).isNull(), qPrintable(name));

        QComboBox combo;
        combo.addItem("항목");
        combo.resize(160, 32);
        const QImage c = render(combo);
        // Looks at the rightmost 24 columns alone, x from 136 to 159 when the image is 160 wide,
        // so the item's text at the left cannot be taken for the arrow. Four matching pixels
        // suffice, because the small arrow is mostly blended edge.
        QVERIFY(countNear(c.copy(c.width() - 24, 0, 24, c.height()), theme::c("text_2"), 40) >= 4);
        QCheckBox box("선택");
        box.setChecked(true);
        box.resize(120, 30);
        const QImage b = render(box);
        // The tick box sits in the left 30 columns. The tick's colour lies on the accent fill,
        // hence the wider tolerance of 60 for its blended strokes.
        QVERIFY(countNear(b.copy(0, 0, 30, b.height()), theme::c("text_on_accent"), 60) >= 4);
        // Later tests, such as colourTexts, read the live palette without applying a theme and
        // expect the light one.
        theme::apply(app(), "light");
    }

    void palettesHoldTheSameTokens()
    {
        // The count is pinned, so adding or removing a token means changing this number as well as
        // both palettes; the next check fails if just one palette got the change.
        QCOMPARE(theme::LIGHT.size(), 98);
        QCOMPARE(theme::DARK.tokens(), theme::LIGHT.tokens());
        // Collects the tokens whose text is equal in both palettes, in the order tokens() gives
        // them. The list further down is compared in that order too. A token that is meant to look
        // alike in both themes has to be entered there; a dark value copied from light by
        // oversight shows up as an extra name.
        QStringList same;
        for (const QString &t : theme::LIGHT.tokens()) {
            for (const theme::PaletteMap *p : {&theme::LIGHT, &theme::DARK})
                QVERIFY2(theme::parse_color((*p)[t]).isValid(), qPrintable(t + " = " + (*p)[t]));
            if (theme::LIGHT[t] == theme::DARK[t]) same << t;
        }
        QCOMPARE(same, QStringList({"text_on_accent", "game_gold", "game_on_amber", "cash_chip", "hue_work"}));
    }

    // Keeps the sheet and the palettes in step from both sides: what the sheet reads must exist in
    // each palette, and a few tokens meant for painting code must stay out of the sheet.
    void styleSheetReadsOnlyKnownTokens()
    {
        const QStringList used = theme::qss_tokens();
        // Without a floor the loop below would pass on an empty list, for instance if the token
        // names were no longer found in the template.
        QVERIFY(used.size() > 50);
        for (const QString &t : used) {
            QVERIFY2(theme::LIGHT.contains(t), qPrintable(t));
            QVERIFY2(theme::DARK.contains(t), qPrintable(t));
        }
        // Painting code reads these; the sheet does not.
        for (const char *t :
             {"hover_bg", "hover_border", "chart_income", "code_kw", "quest_group_bg", "hue_item", "hue_claude"})
            QVERIFY2(!used.contains(t), t);
        for (const theme::PaletteMap *p : {&theme::LIGHT, &theme::DARK}) {
            const QString qss = theme::build_qss(*p, "SUIT");
            // An `@` left in the built text would be a placeholder that was not replaced.
            QVERIFY(!qss.contains('@'));
            // Rebuilds the expected family list by hand: the given face first, then each fallback
            // in order, all quoted and separated by a comma and a blank. The order matters, since
            // a character missing from one face is looked up in the next.
            QString families = QStringLiteral("\"SUIT\"");
            for (const QString &f : theme::FALLBACK_FAMILIES) families += QStringLiteral(", \"%1\"").arg(f);
            QVERIFY(qss.contains(QStringLiteral("* { font-family: %1; font-size: 10pt;").arg(families)));
        }
        QVERIFY(theme::build_qss(theme::DARK, "X").contains("stop:0 #8B5CF6, stop:1 #7C7FFF"));  // WorldFillBtn
        // A palette that lacks a token the sheet reads is refused, not filled with a guess.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, theme::build_qss(theme::PaletteMap{{"bg", "#000000"}}, "X"));
    }

    // Token lookup is exact: an unknown name, or a known one in another case such as "Bg" for
    // "bg", throws instead of giving a default colour. The rest checks how colour texts with an
    // alpha part are read.
    void colourTexts()
    {
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, theme::c("no_such_token"));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, theme::P["Bg"]);
        const QColor hb = theme::parse_color(theme::LIGHT["hover_bg"]);
        QCOMPARE(hb.red(), 16);
        QCOMPARE(hb.green(), 20);
        QCOMPARE(hb.blue(), 32);
        // Alpha is kept as an integer, so a percentage does not come back exactly. In 8 bits, for
        // example, 86 % is 219 of 255, which reads as 85.88; rounding brings it back to 86.
        QCOMPARE(qRound(hb.alphaF() * 100), 86);
        const QColor db = theme::parse_color(theme::DARK["hover_border"]);
        // QColor::rgb() leaves alpha out and reports an opaque value, so the white can be compared
        // here and its 14 % alpha separately.
        QCOMPARE(db.rgb(), qRgb(255, 255, 255));
        QCOMPARE(qRound(db.alphaF() * 100), 14);
        // Changes a returned colour and reads the token again. The expected text is the light
        // accent, so this needs the light theme that the earlier test left in force.
        QColor mine = theme::c("accent");
        mine.setRed(0);
        QCOMPARE(theme::c("accent"), QColor("#5452E0"));  // the caller's copy is its own
    }

    void pickFont_data()
    {
        // Each row gives an installed list and the face that must win. The order of preference is
        // the picker's own: "Malgun Gothic" comes first in the first two lists and still loses to
        // the faces ranked above it.
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("picked");
        QTest::newRow("pretendard first") << QStringList{"Malgun Gothic", "SUIT", "Pretendard"} << "Pretendard";
        QTest::newRow("suit before malgun") << QStringList{"Malgun Gothic", "SUIT"} << "SUIT";
        QTest::newRow("exact name only") << QStringList{"pretendard", "Malgun Gothic"} << "Malgun Gothic";
#ifndef Q_OS_WIN
        // Compiled for other systems than Windows. The winner stands last in the installed list,
        // which shows again that the place in that list does not decide.
        QTest::newRow("linux korean face")
            << QStringList{"DejaVu Sans", "NanumGothic", "Noto Sans CJK KR"} << "Noto Sans CJK KR";
#endif
        // With none of the wanted faces present a fixed name is returned although it is not in the
        // list. styledTextTakesItsFaces reads that name as a sign that there is no Korean face.
        QTest::newRow("none installed") << QStringList{"DejaVu Sans"} << "Segoe UI";
    }
    void pickFont()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, picked);
        QCOMPARE(theme::pick_font(installed), picked);
    }

    // Under the sheet a label draws Korean in the picked face and what that face lacks
    // in the faces named after it, bold or not: the symbols in DejaVu Sans and the
    // emoji in colour, as the system's own fallback draws them.
    void styledTextTakesItsFaces_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("face");  // empty: the picked Korean face
        // Two weights times three kinds of text make six rows.
        for (bool bold : {false, true}) {
            const char *w = bold ? "bold" : "regular";
            QTest::addRow("%s korean", w) << bold << QStringLiteral("대시보드") << QString();
            QTest::addRow("%s symbol", w) << bold << QStringLiteral("✦") << QStringLiteral("DejaVu Sans");
            QTest::addRow("%s emoji", w) << bold << QStringLiteral("🌙") << QStringLiteral("Noto Color Emoji");
        }
    }
    // Asks the text layout, not the picture, which face was used. That makes the check independent
    // of how the glyphs are rasterised, but it needs the real fonts, so a machine without them
    // skips the row.
    void styledTextTakesItsFaces()
    {
        QFETCH(bool, bold);
        QFETCH(QString, text);
        QFETCH(QString, face);
        // Comes before the skip checks because apply is what sets FONT_FAMILY to an installed
        // face; without it the checks could look at the default name.
        theme::apply(app(), "light");
        if (!QFontDatabase::hasFamily(theme::FONT_FAMILY) || theme::FONT_FAMILY == QLatin1String("Segoe UI"))
            QSKIP("no Korean face installed");
        if (!face.isEmpty() && !QFontDatabase::hasFamily(face)) QSKIP(qPrintable(face + " is not installed"));
        QLabel label;
        label.setStyleSheet(bold ? "font-weight: bold;" : "");
        // The label is not shown, so it has to be polished by hand before label.font() carries the
        // sheet's family list and the weight set on the label.
        label.ensurePolished();
        QTextLayout layout(text, label.font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // A glyph run has one raw font, and a text split between two faces would give two runs.
        // One run therefore means that its face drew the whole text.
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().rawFont().familyName(), face.isEmpty() ? theme::FONT_FAMILY : face);
        // The colour emoji come in one weight only.
        if (face != QLatin1String("Noto Color Emoji")) QCOMPARE(runs.first().rawFont().weight() >= QFont::DemiBold, bold);
    }

    // Checks roles per colour group: disabled text has a colour of its own, while the window
    // colour is the same for the active and the disabled group.
    void qpaletteRoles()
    {
        const QPalette pal = theme::qpalette(theme::DARK);
        QCOMPARE(pal.color(QPalette::Active, QPalette::Window), QColor("#0B0D12"));
        QCOMPARE(pal.color(QPalette::Inactive, QPalette::Base), QColor("#0F1218"));
        QCOMPARE(pal.color(QPalette::Active, QPalette::Text), QColor("#E8EAF0"));
        QCOMPARE(pal.color(QPalette::Disabled, QPalette::Text), QColor("#6A7284"));
        QCOMPARE(pal.color(QPalette::Disabled, QPalette::Window), QColor("#0B0D12"));
        QCOMPARE(pal.color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::white));
    }

    void switchEmitsOncePerApply()
    {
        // The palette is one object that apply refills in place. Code may keep a reference to it:
        // the one bound here before the switch must read the dark colour afterwards. A pointer
        // into its old contents would be another matter.
        const theme::PaletteMap &live = theme::P;  // a reference held across switches
        // The spy is attached before the first apply, so its count is exactly the number of
        // applies made in this test. The signal's argument is the resolved theme name.
        QSignalSpy spy(&theme::notifier(), &theme::Notifier::changed);
        QCOMPARE(theme::apply(app(), "light"), QString("light"));
        QCOMPARE(spy.count(), 1);  // every apply announces itself, even onto the same theme
        QVERIFY(app().styleSheet().contains("background: #F3F4F9"));

        QCOMPARE(spy.at(0).at(0).toString(), QString("light"));
        QCOMPARE(theme::apply(app(), "dark"), QString("dark"));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QString("dark"));
        QCOMPARE(theme::current_name(), QString("dark"));
        QCOMPARE(theme::c("bg"), QColor("#0B0D12"));
        QCOMPARE(live["bg"], QString("#0B0D12"));
        QCOMPARE(&live, &theme::P);
        QCOMPARE(app().palette().color(QPalette::Window), QColor("#0B0D12"));
        QVERIFY(app().styleSheet().contains("background: #0B0D12"));
        // apply asks for the installed faces again and writes the winner, quoted, into the sheet.
        // Both must agree, or widgets styled by the sheet and code that reads FONT_FAMILY would
        // use different faces.
        QCOMPARE(theme::FONT_FAMILY, theme::pick_font());
        QVERIFY(app().styleSheet().contains("\"" + theme::FONT_FAMILY + "\""));

        theme::apply(app(), "dark");
        QCOMPARE(spy.count(), 3);  // the same theme twice emits twice

        QCOMPARE(theme::apply(app(), "light"), QString("light"));
        QCOMPARE(spy.count(), 4);
        QCOMPARE(spy.at(3).at(0).toString(), QString("light"));
    }

    // Three texts that name no theme: the setting for following the desktop, an empty one and an
    // unknown one. They must resolve alike, so an unreadable setting ends in a usable theme.
    void systemModeFollowsDesktop_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("system") << "system";
        QTest::newRow("empty") << "";
        QTest::newRow("unknown") << "sepia";
    }
    void systemModeFollowsDesktop()
    {
        QFETCH(QString, mode);
        auto &mon = platform::ColorSchemeMonitor::instance();
        // Reports a scheme to the monitor by hand, so the result does not depend on the desktop
        // the test runs on. resolve() only answers, whereas apply() also switches, and the two
        // must give the same name.
        mon.report(platform::ColorScheme::Dark);
        QCOMPARE(theme::resolve(mode), QString("dark"));
        QCOMPARE(theme::apply(app(), mode), QString("dark"));
        mon.report(platform::ColorScheme::Unknown);  // no preference
        QCOMPARE(theme::resolve(mode), QString("light"));
        mon.report(platform::ColorScheme::Light);
        QCOMPARE(theme::apply(app(), mode), QString("light"));
        // The last report was Light, so the answer "dark" can come from the mode alone.
        QCOMPARE(theme::resolve("dark"), QString("dark"));  // an explicit mode ignores the desktop
    }

    // The monitor signals a change of look, not of report. Dark counts as dark, Light and Unknown
    // both as not dark, and the signal is sent when that yes or no flips; its argument is true for
    // dark.
    void desktopChangeIsAnnouncedOnce()
    {
        auto &mon = platform::ColorSchemeMonitor::instance();
        // Brings the monitor to a known state before the spy listens, since an earlier test may
        // have left another one. A signal from this step is not counted.
        mon.report(platform::ColorScheme::Light);
        QSignalSpy spy(&mon, &platform::ColorSchemeMonitor::changed);
        mon.report(platform::ColorScheme::Dark);
        mon.report(platform::ColorScheme::Dark);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        mon.report(platform::ColorScheme::Unknown);  // dark → no preference: light again
        QCOMPARE(spy.count(), 2);
        mon.report(platform::ColorScheme::Light);  // no preference → light: looks the same
        QCOMPARE(spy.count(), 2);
        // Just 1 and 2 name a scheme. 0 and a number outside the known ones, such as 7, become
        // Unknown, which resolves to the light theme.
        QCOMPARE(platform::scheme_from_portal(1), platform::ColorScheme::Dark);
        QCOMPARE(platform::scheme_from_portal(2), platform::ColorScheme::Light);
        QCOMPARE(platform::scheme_from_portal(0), platform::ColorScheme::Unknown);
        QCOMPARE(platform::scheme_from_portal(7), platform::ColorScheme::Unknown);
    }

    // The hooks that the schedule, the work tab and the AI screens set.
    void sharedHooksAreStyled_data()
    {
        // A hook is the object name that a screen gives a widget. Renaming one in the sheet alone
        // would leave that widget unstyled without an error, so each name listed here must keep a
        // rule.
        QTest::addColumn<QString>("hook");
        QTest::newRow("Primary") << "Primary";
        QTest::newRow("Danger") << "Danger";
        QTest::newRow("ToolBtn") << "ToolBtn";
        QTest::newRow("Panel") << "Panel";
        QTest::newRow("PanelTitle") << "PanelTitle";
        QTest::newRow("PageTitle") << "PageTitle";
        QTest::newRow("PageSub") << "PageSub";
        QTest::newRow("CardHint") << "CardHint";
        QTest::newRow("LinkBtn") << "LinkBtn";
        QTest::newRow("Chip") << "Chip";
        QTest::newRow("EmptyHint") << "EmptyHint";
        QTest::newRow("Divider") << "Divider";
        QTest::newRow("AIPanel") << "AIPanel";
        QTest::newRow("AIOutput") << "AIOutput";
        QTest::newRow("WorldFillBtn") << "WorldFillBtn";
        QTest::newRow("AgentChipText") << "AgentChipText";
        QTest::newRow("FillTree") << "FillTree";
        QTest::newRow("StoreBody") << "StoreBody";
        QTest::newRow("StoreCard") << "StoreCard";
        QTest::newRow("StoreName") << "StoreName";
        QTest::newRow("StoreBadge") << "StoreBadge";
        QTest::newRow("StorePrice") << "StorePrice";
        QTest::newRow("StoreBig") << "StoreBig";
        QTest::newRow("StoreKind") << "StoreKind";
        QTest::newRow("StorePlus") << "StorePlus";
        QTest::newRow("StoreMinus") << "StoreMinus";
        QTest::newRow("StoreBanner") << "StoreBanner";
        QTest::newRow("ContentArea") << "ContentArea";
        QTest::newRow("NavArrow") << "NavArrow";
        QTest::newRow("SegBtn") << "SegBtn";
        QTest::newRow("SchedTitle") << "SchedTitle";
        QTest::newRow("SchedSearch") << "SchedSearch";
        QTest::newRow("SchedFoot") << "SchedFoot";
        QTest::newRow("SchedSection") << "SchedSection";
        QTest::newRow("AsideTab") << "AsideTab";
        QTest::newRow("AsideBody") << "AsideBody";
        QTest::newRow("SearchPop") << "SearchPop";
        QTest::newRow("NextCard") << "NextCard";
        QTest::newRow("NextKicker") << "NextKicker";
        QTest::newRow("NextTitle") << "NextTitle";
        QTest::newRow("TodayRow") << "TodayRow";
        QTest::newRow("EventTitle") << "EventTitle";
        QTest::newRow("ConflictNote") << "ConflictNote";
        QTest::newRow("ErrNote") << "ErrNote";
        QTest::newRow("Toast") << "Toast";
        QTest::newRow("TodoRow") << "TodoRow";
        QTest::newRow("TodoDueText") << "TodoDueText";
        QTest::newRow("TodoDue") << "TodoDue";
        QTest::newRow("TodoAdd") << "TodoAdd";
        QTest::newRow("TodoIcon") << "TodoIcon";
        QTest::newRow("TodoItem") << "TodoItem";
        QTest::newRow("TodoText") << "TodoText";
        QTest::newRow("TodoStar") << "TodoStar";
        QTest::newRow("TodoEdit") << "TodoEdit";
        QTest::newRow("RowX") << "RowX";
        QTest::newRow("WorkPane") << "WorkPane";
        QTest::newRow("PaneHeader") << "PaneHeader";
        QTest::newRow("PaneTitle") << "PaneTitle";
        QTest::newRow("PaneSub") << "PaneSub";
        QTest::newRow("EditorTabs") << "EditorTabs";
        QTest::newRow("RootLabel") << "RootLabel";
        QTest::newRow("FileTree") << "FileTree";
        QTest::newRow("CodeEditor") << "CodeEditor";
        QTest::newRow("MdPreview") << "MdPreview";
        QTest::newRow("FmtBar") << "FmtBar";
        QTest::newRow("FmtNotice") << "FmtNotice";
        QTest::newRow("SheetGrid") << "SheetGrid";
        QTest::newRow("SheetTabs") << "SheetTabs";
        QTest::newRow("CellAddr") << "CellAddr";
        QTest::newRow("FxLabel") << "FxLabel";
        QTest::newRow("FormulaBar") << "FormulaBar";
        QTest::newRow("DocPage") << "DocPage";
        QTest::newRow("ImageScroll") << "ImageScroll";
    }
    void sharedHooksAreStyled()
    {
        QFETCH(QString, hook);
        const QRegularExpression sel("#" + hook + "(?![A-Za-z0-9_])[^{]*\\{");
        // Searches the raw template, so no theme has to be applied and no token replaced.
        QVERIFY2(sel.match(theme::qss_template()).hasMatch(), qPrintable(hook));
    }

    // A `[name=…]` rule matches only a dynamic property: a name a widget class already
    // declares (QWidget's `pos`, say) cannot take the text, so its rules never match.
    void styleSheetPropertiesAreFree()
    {
        // propertyCount() includes inherited properties, so starting at index 0 also covers what
        // QWidget and QObject declare. The set joins the widget classes listed here; a property
        // rule for another class needs that class added to the list.
        QSet<QString> taken;
        for (const QMetaObject *mo :
             {&QPushButton::staticMetaObject, &QLabel::staticMetaObject, &QFrame::staticMetaObject,
              &QLineEdit::staticMetaObject, &QToolButton::staticMetaObject, &QComboBox::staticMetaObject,
              &QTableWidget::staticMetaObject, &QTextEdit::staticMetaObject, &QCheckBox::staticMetaObject})
            for (int i = 0; i < mo->propertyCount(); ++i) taken << QString::fromLatin1(mo->property(i).name());
        QSet<QString> used;
        // Captures the name in front of `=`, `~=` or `|=`, so `[state="ok"]` gives "state". A
        // selector that merely asks whether a property exists has no operator and is not captured.
        const QRegularExpression attr(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)\\s*[~|]?="));
        for (auto it = attr.globalMatch(theme::qss_template()); it.hasNext();) used << it.next().captured(1);
        // An empty set would let the loop pass without comparing a single name.
        QVERIFY(!used.isEmpty());
        for (const QString &name : std::as_const(used)) QVERIFY2(!taken.contains(name), qPrintable(name));
    }

    // Rules that overlap: the hook inside a container must win where it should.
    void cascade_data()
    {
        // `container` and `hook` are the object names of the outer frame and the inner widget,
        // where an empty one sets no hook. `cls` is "button" for a push button and otherwise makes
        // a label. `prop` is written "name=value" and goes on the inner widget, except for
        // StoreBanner, whose state belongs to the container.
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("hook");
        QTest::addColumn<QString>("prop");
        QTest::addColumn<QString>("wantToken");  // a token or a fixed colour
        QTest::addColumn<double>("wantPt");
        QTest::newRow("sidebar button") << "Sidebar"
                                        << "button"
                                        << ""
                                        << ""
                                        << "side_text" << 10.0;
        // Same container as the row above but with a hook: the hook's colour and size must beat
        // those that the sidebar gives its buttons.
        QTest::newRow("theme button") << "Sidebar"
                                      << "button"
                                      << "ThemeBtn"
                                      << ""
                                      << "text_2" << 9.0;
        QTest::newRow("brand title in sidebar") << "Sidebar"
                                                << "label"
                                                << "BrandTitle"
                                                << ""
                                                << "brand" << 15.0;
        QTest::newRow("section in sidebar") << "Sidebar"
                                            << "label"
                                            << "SideSection"
                                            << ""
                                            << "side_section" << 8.5;
        QTest::newRow("label cell text") << "LabelCell"
                                         << "label"
                                         << ""
                                         << ""
                                         << "text_2" << 10.0;
        // The cell gives its labels text_2 at 10 pt, as the row above shows; the label's own hook
        // must override both values.
        QTest::newRow("korean label in cell") << "LabelCell"
                                              << "label"
                                              << "WLabelKo"
                                              << ""
                                              << "text" << 11.0;
        QTest::newRow("quest meta in header") << "QuestHeader"
                                              << "label"
                                              << "QuestMeta"
                                              << ""
                                              << "#E0F2FE" << 9.0;
        // The rule depends on the container's state while the colour is read from the label inside
        // it. The row after this one changes nothing but the state, so the pair shows that the
        // state makes the difference.
        QTest::newRow("store banner ok") << "StoreBanner"
                                         << "label"
                                         << ""
                                         << "state=ok"
                                         << "success" << 10.0;
        QTest::newRow("store banner info") << "StoreBanner"
                                           << "label"
                                           << ""
                                           << "state=info"
                                           << "text" << 10.0;
        QTest::newRow("to-do due today") << ""
                                         << "button"
                                         << "TodoDue"
                                         << "state=today"
                                         << "accent_text" << 8.5;
        QTest::newRow("done to-do") << ""
                                    << "label"
                                    << "TodoText"
                                    << "done=true"
                                    << "text_3" << 10.0;
        QTest::newRow("own message") << ""
                                     << "label"
                                     << "MsgWho"
                                     << "user=true"
                                     << "text_3" << 8.5;
        // The Primary look is bound to push buttons. A label of the same name must keep the
        // ordinary text colour and the 10 pt base size.
        QTest::newRow("primary label stays plain") << ""
                                                   << "label"
                                                   << "Primary"
                                                   << ""
                                                   << "text" << 10.0;
        QTest::newRow("danger button") << ""
                                       << "button"
                                       << "Danger"
                                       << ""
                                       << "danger" << 10.0;
    }
    void cascade()
    {
        QFETCH(QString, container);
        QFETCH(QString, cls);
        QFETCH(QString, hook);
        QFETCH(QString, prop);
        QFETCH(QString, wantToken);
        QFETCH(double, wantPt);
        // Each row runs under both themes. A token is looked up again after each apply, so it
        // stands for two different colours, while a wanted text starting with `#` must hold in
        // both.
        for (const char *mode : {"light", "dark"}) {
            theme::apply(app(), mode);
            QFrame outer;
            outer.setObjectName(container);
            auto *lay = new QVBoxLayout(&outer);
            QWidget *w = cls == "button" ? static_cast<QWidget *>(new QPushButton("가")) : new QLabel("가");
            w->setObjectName(hook);
            // Names and properties are set before the first polish, so the selectors match at once
            // and no repolish is needed. The text "true" is turned into a real bool; other values
            // stay strings.
            if (!prop.isEmpty() && container != "StoreBanner")
                w->setProperty(qPrintable(prop.section('=', 0, 0)),
                               prop.section('=', 1) == "true" ? QVariant(true) : QVariant(prop.section('=', 1)));
            if (container == "StoreBanner") outer.setProperty("state", prop.section('=', 1));
            lay->addWidget(w);
            // Polishing is enough to write the sheet's colour and font into the widget's palette
            // and font, so nothing has to be shown or rendered.
            outer.ensurePolished();
            w->ensurePolished();
            const QColor want = wantToken.startsWith('#') ? QColor(wantToken) : theme::c(wantToken);
            // A push button draws its text in the ButtonText role and a label in WindowText;
            // reading the other role would return a colour that the text does not use.
            const QPalette::ColorRole role = cls == "button" ? QPalette::ButtonText : QPalette::WindowText;
            QCOMPARE(w->palette().color(role), want);
            QCOMPARE(w->font().pointSizeF(), wantPt);
        }
        theme::apply(app(), "light");
    }

    void primaryButtonIsFilledWithAccent_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    // Samples single pixels near two opposite corners of a 200 by 40 button, inside the rounded
    // border and away from the centred text.
    void primaryButtonIsFilledWithAccent()
    {
        QFETCH(QString, mode);
        theme::apply(app(), mode);
        QPushButton primary("저장");
        primary.setObjectName("Primary");
        primary.resize(200, 40);
        const QImage img = render(primary);
        // The gradient starts at the top-left corner in the accent colour.
        QVERIFY2(near(img.pixelColor(6, 6), theme::c("accent"), 14),
                 qPrintable(img.pixelColor(6, 6).name() + " vs " + theme::P["accent"]));
        // The mirror of (6,6) in a 200 by 40 picture: 199 - 6 = 193 and 39 - 6 = 33. Here the
        // gradient has almost reached its end colour, hue_records; the tolerance is wider than at
        // the start.
        QVERIFY(near(img.pixelColor(193, 33), theme::c("hue_records"), 24));

        QPushButton plain("취소");
        plain.resize(200, 40);
        QVERIFY(near(render(plain).pixelColor(6, 6), theme::c("surface"), 3));
        // The hook is for push buttons only.
        QLabel label("x");
        label.setObjectName("Primary");
        label.resize(200, 40);
        // Counts over the whole picture, so a single accent pixel anywhere in the label would
        // fail.
        QCOMPARE(countNear(render(label), theme::c("accent"), 14), 0);
    }

    // A text with an emoji is drawn from its kept layout exactly as drawText draws it:
    // placed by each alignment, cut to a rect too small for it, in the painter's pen;
    // what the kept layout does not cover (a mnemonic, two lines, wrapping) is left to
    // drawText and draws the same.
    void emojiTextDrawsAsDrawTextDoes_data()
    {
        // `kept` is the answer expected from shaped::draw: true when it has drawn the text itself,
        // false when it leaves the text to the caller.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("kept");
        // `roomy` holds each single-line text used with it; `tight`, 40 by 9, is too small both
        // ways, so clipping, and its absence under TextDontClip, becomes visible.
        const QRect roomy(3, 2, 180, 30), tight(5, 4, 40, 9);
        const int centre = Qt::AlignCenter | Qt::TextShowMnemonic;
        QTest::newRow("button label") << "✨  AI에게 맡기기" << centre << roomy << true;
        QTest::newRow("emoji alone") << "🔔" << centre << QRect(0, 0, 40, 28) << true;
        QTest::newRow("tab with count") << "✨ AI 비서  (3)" << centre << roomy << true;
        QTest::newRow("left, trailing blanks") << "🔍  일정 검색  " << int(Qt::AlignLeft | Qt::AlignVCenter) << roomy
                                               << true;
        QTest::newRow("left, absolute") << "🔍  일정 검색" << int(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter)
                                        << roomy << true;
        QTest::newRow("right bottom") << "📅 내일" << int(Qt::AlignRight | Qt::AlignBottom) << roomy << true;
        QTest::newRow("top centre") << "★ 중요" << int(Qt::AlignHCenter | Qt::AlignTop) << roomy << true;
        QTest::newRow("cut to a small rect") << "✨  AI에게 맡기기" << centre << tight << true;
        QTest::newRow("not cut when asked") << "✨  AI에게 맡기기" << (centre | Qt::TextDontClip) << tight << true;
        QTest::newRow("mnemonic") << "✨ &AI" << centre << roomy << false;
        QTest::newRow("two lines") << "✨ 첫 줄\n둘째 줄" << centre << QRect(0, 0, 180, 60) << false;
        QTest::newRow("wrapped") << "✨ 아주 긴 문장이 줄을 바꿉니다" << int(Qt::AlignLeft | Qt::TextWordWrap)
                                 << QRect(0, 0, 80, 60) << false;
    }
    void emojiTextDrawsAsDrawTextDoes()
    {
        QFETCH(QString, text);
        QFETCH(int, flags);
        QFETCH(QRect, rect);
        QFETCH(bool, kept);
        theme::apply(app(), "light");
        QFont font(theme::FONT_FAMILY);
        font.setPointSizeF(10);
        // A fresh white picture for each drawing. It is larger than the rects used, so ink that
        // leaves its rect is still inside the image and gets compared.
        const auto blank = [] {
            QImage img(200, 70, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::white);
            return img;
        };
        // With `ours` set this follows the way a caller has to use shaped::draw: try it first, and
        // fall back to drawText when it returns false. `twice` paints the same text over itself.
        auto picture = [&](bool ours, bool twice) {
            QImage img = blank();
            QPainter p(&img);
            p.setFont(font);
            p.setPen(QColor(0x33, 0x44, 0x99));
            for (int i = 0; i < (twice ? 2 : 1); ++i) {
                if (!ours) p.drawText(rect, flags, text);
                else if (!shaped::draw(p, rect, flags, text)) p.drawText(rect, flags, text);
            }
            return img;
        };
        // Calls shaped::draw without the fallback, to test its return value. The painter lives in
        // a block of its own so that it has finished with the image before the image is compared.
        QImage mine = blank();
        {
            QPainter p(&mine);
            p.setFont(font);
            p.setPen(QColor(0x33, 0x44, 0x99));
            QCOMPARE(shaped::draw(p, rect, flags, text), kept);
        }
        const QImage plain = picture(false, false);
        // Compared just for texts it claims to have drawn; for the others the picture says
        // nothing, since drawing is then the caller's part.
        if (kept) QCOMPARE(mine, plain);
        // Drawn again from the kept layout (the second time) it is still the same.
        QCOMPARE(picture(true, false), plain);
        // Painting a second time darkens the blended edges of the glyphs, so the doubled picture
        // must be set against drawText done twice, not against the single one.
        QCOMPARE(picture(true, true), picture(false, true));
        // No pen, nothing drawn, as drawText.
        QImage none = blank();
        {
            QPainter p(&none);
            p.setFont(font);
            p.setPen(Qt::NoPen);
            shaped::draw(p, rect, flags, text);
        }
        // A null pen must leave the white picture as it was. The colour emoji bring colours of
        // their own, so they would show here if the pen were ignored.
        QCOMPARE(none, blank());
    }

    // A button that keeps its emoji text's measure is as large and looks the same as a
    // plain one under the sheet, in each theme and state; without an emoji it is one.
    void shapedButtonMatchesPlainOne_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        // A true value also makes the button checkable; the others are plain push buttons.
        QTest::addColumn<bool>("checked");
        QTest::newRow("bar, light") << "light" << "✨  AI에게 맡기기" << "" << false;
        QTest::newRow("bar, dark") << "dark" << "✨  AI에게 맡기기" << "" << false;
        QTest::newRow("bell") << "light" << "🔔" << "" << false;
        QTest::newRow("tab, checked, dark") << "dark" << "✨ AI 비서" << "AsideTab" << true;
        QTest::newRow("tab, count") << "light" << "✨ AI 비서  (2)" << "AsideTab" << false;
        QTest::newRow("primary") << "light" << "✨ 적용" << "Primary" << false;
        QTest::newRow("no emoji") << "dark" << "투두리스트" << "AsideTab" << true;
    }
    // The two buttons are siblings in one host, so they inherit the same font and palette and meet
    // the same rules. What still differs then comes from the class.
    void shapedButtonMatchesPlainOne()
    {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(bool, checked);
        theme::apply(app(), mode);
        QWidget host;
        host.resize(400, 120);
        auto *plain = new QPushButton(text, &host);
        auto *mine = new ShapedButton(text, &host);
        for (QPushButton *b : {plain, static_cast<QPushButton *>(mine)}) {
            b->setObjectName(name);
            b->setCheckable(checked);
            b->setChecked(checked);
            b->setAutoDefault(false);
            b->setFocusPolicy(Qt::NoFocus);  // a focus ring on the first would tell them apart
        }
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Measured after the window is shown, when both are polished and the sheet's font and
        // padding are in force.
        QCOMPARE(mine->sizeHint(), plain->sizeHint());
        QCOMPARE(mine->minimumSizeHint(), plain->minimumSizeHint());
        QCOMPARE(mine->iconSize(), plain->iconSize());  // set at once, to what the sheet gives
        // Both get the plain button's size, so their images have equal dimensions, and they are
        // placed 60 pixels apart so that they do not overlap.
        plain->setGeometry(QRect(QPoint(0, 0), plain->sizeHint()));
        mine->setGeometry(QRect(QPoint(0, 60), plain->sizeHint()));
        QCOMPARE(render(*mine), render(*plain));
        // A new text is measured anew.
        for (QPushButton *b : {plain, static_cast<QPushButton *>(mine)}) b->setText(text + QStringLiteral(" 🔕"));
        // The old size was already asked for above, so a kept measure that was not dropped by
        // setText would come out too small here.
        QCOMPARE(mine->sizeHint(), plain->sizeHint());
        QCOMPARE(mine->text(), plain->text());
    }

    // A label that keeps its measures answers as a plain label does, also after each
    // thing its measure is made of changed since it last measured.
    void keptLabelMeasuresAsAPlainOne_data()
    {
        // Each row names one thing that a label's size depends on; "nothing" is the control row,
        // where the answers must stay as they were.
        QTest::addColumn<QString>("change");
        for (const char *c :
             {"nothing", "text", "sheet font", "margin", "indent", "no wrap", "contents margins", "minimum width", "buddy"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void keptLabelMeasuresAsAPlainOne()
    {
        QFETCH(QString, change);
        theme::apply(app(), "light");
        QWidget host;
        auto *lay = new QVBoxLayout(&host);
        QLabel *plain = new QLabel(&host);
        QLabel *kept = new KeptLabel(&host);
        // A stack object with a parent: it is declared after the host, so it is destroyed first
        // and leaves the host's child list. In the other order the host would delete an object it
        // does not own on the heap.
        QLineEdit buddy(&host);
        const QList<int> widths{40, 120, 260, 600};
        // Eight numbers per label: width and height of both hints, then the height at four widths.
        // The narrow widths force wrapping into several lines, the wide ones into fewer, so a
        // measure kept for one width and given out for another is caught.
        auto measures = [&](QLabel *l) {
            QList<int> out{l->sizeHint().width(), l->sizeHint().height(), l->minimumSizeHint().width(),
                           l->minimumSizeHint().height()};
            for (const int w : widths) out << l->heightForWidth(w);
            return out;
        };
        for (QLabel *l : {plain, kept}) {
            // Plain text is set explicitly, so the label does not guess a format from its content,
            // and an ampersand is a shortcut mark just when a buddy is set.
            l->setTextFormat(Qt::PlainText);
            l->setText(QStringLiteral("다음 일정까지 남은 시간과 장소를 여기에 적어 둡니다 — 길게 이어지는 설명"));
            l->setObjectName("CardHint");
            l->setWordWrap(true);
            lay->addWidget(l);
        }
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // This first round is what fills the kept measures. Without it a label that fails to drop
        // them on a change would still pass, as it would measure for the first time after the
        // change.
        QCOMPARE(measures(kept), measures(plain));  // measured, and kept
        const QList<int> before = measures(plain);
        for (QLabel *l : {plain, kept}) {
            if (change == "text") l->setText(QStringLiteral("짧은 제목 & 다른 글"));
            if (change == "sheet font") {
                // A new object name has no effect on the font until the label is polished again,
                // hence the two calls.
                l->setObjectName("NextTitle");
                l->style()->unpolish(l);
                l->style()->polish(l);
            }
            if (change == "margin") l->setMargin(9);
            if (change == "indent") l->setIndent(14);
            if (change == "no wrap") l->setWordWrap(false);
            if (change == "contents margins") l->setContentsMargins(3, 5, 11, 2);
            if (change == "minimum width") l->setMinimumWidth(180);
            if (change == "buddy") {
                // Text and buddy change together: with a buddy the ampersand is taken as a
                // shortcut mark and no longer drawn, which alters the width.
                l->setText(QStringLiteral("&제목을 적는 칸, 길게 이어지는 설명이 뒤따릅니다"));
                l->setBuddy(&buddy);
            }
        }
        QCOMPARE(measures(kept), measures(plain));
        // Guards the rows themselves: if a change did not move the plain label's numbers, the
        // comparison above would hold even for a stale measure.
        QCOMPARE(measures(plain) != before, change != "nothing");  // each change moves the measure
    }

    // A line edit that draws its emoji placeholder from the kept layout shows what a
    // plain one shows: empty, focused, being composed into, typed into, with its clear
    // button back from a typed text, too narrow for the whole placeholder, and with a
    // placeholder without emoji. Drawing it asks no further repaint.
    void shapedLineEditMatchesPlainOne_data()
    {
        // `state` is played out step by step in the test below, and `width` is that of the edit
        // itself; 60 pixels are too few for the whole placeholder.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("width");
        const QString ph = QStringLiteral("🔍  일정 검색");
        QTest::newRow("empty, light") << "light" << ph << "empty" << 200;
        QTest::newRow("empty, dark") << "dark" << ph << "empty" << 200;
        QTest::newRow("focused") << "light" << ph << "focused" << 200;
        QTest::newRow("composing") << "dark" << ph << "composing" << 200;
        QTest::newRow("typed") << "light" << ph << "typed" << 200;
        QTest::newRow("cleared") << "light" << ph << "cleared" << 200;
        QTest::newRow("narrow") << "dark" << ph << "empty" << 60;
        QTest::newRow("no emoji") << "light" << "할 일 추가" << "empty" << 200;
    }
    void shapedLineEditMatchesPlainOne()
    {
        QFETCH(QString, mode);
        QFETCH(QString, placeholder);
        QFETCH(QString, state);
        QFETCH(int, width);
        theme::apply(app(), mode);
        // The flash time is global to the application, so it is saved here and put back before the
        // first check that could leave the function.
        const int flash = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);  // the cursor stays lit: no blink to catch
        // Builds one complete window, brings the edit into the row's state and returns its
        // picture. QVERIFY cannot be used in a lambda that returns a value, so a step that fails
        // returns a null image, and the caller checks for that.
        auto shown = [&](bool ours) {
            QWidget host;
            host.resize(width + 20, 80);
            QPushButton other(QStringLiteral("다른 곳"), &host);  // holds the focus first
            other.setGeometry(10, 45, 80, 30);
            // The edit is made on the heap and owned by the host, so it goes away with the window
            // when the lambda ends.
            QLineEdit &e = ours ? *new ShapedLineEdit(&host) : *new QLineEdit(&host);
            e.setObjectName("SchedSearch");
            e.setPlaceholderText(placeholder);
            e.setGeometry(10, 10, width, 30);
            host.show();
            if (!QTest::qWaitForWindowExposed(&host)) return QImage();
            host.activateWindow();
            // Keyboard focus is given within the active window alone, so hasFocus() below could
            // not become true before this.
            if (!QTest::qWaitForWindowActive(&host)) return QImage();
            QWidget *focus = state == u"focused" || state == u"composing" ? static_cast<QWidget *>(&e) : &other;
            focus->setFocus();
            if (!QTest::qWaitFor([&] { return focus->hasFocus(); })) return QImage();
            if (state == u"composing") {
                // Sends an unfinished syllable as preedit text with nothing committed. The edit's
                // text() stays empty while something is visible in it, which is the case where
                // testing for an empty text would not be enough to decide on the placeholder.
                QInputMethodEvent im(QStringLiteral("ㅎ"), {});
                QCoreApplication::sendEvent(&e, &im);
            }
            if (state == u"typed" || state == u"cleared") {
                // The clear button is enabled before the text arrives, so that it appears with the
                // text and then goes again when the text is cleared.
                e.setClearButtonEnabled(true);
                e.setText(QStringLiteral("회의"));
            }
            if (state == u"cleared") {
                e.clear();
                // The clear button fades out, then hides.
                QWidget *button = nullptr;
                // Takes the last child that is a widget as the clear button. Waiting until it is
                // hidden keeps a half-faded frame out of the picture.
                for (QObject *o : e.children())
                    if (o->isWidgetType()) button = static_cast<QWidget *>(o);
                if (button && !QTest::qWaitFor([&] { return !button->isVisibleTo(&e); })) return QImage();
            }
            // However the edit paints its placeholder, a caller must still read back the text it
            // set.
            if (e.placeholderText() != placeholder) return QImage();
            // Over a fixed ground, as it shows: the values under fully see-through
            // pixels of the rounded corners are no part of the picture.
            const QImage grabbed = e.grab().toImage();
            QImage flat(grabbed.size(), QImage::Format_RGB32);
            flat.fill(Qt::magenta);
            // The painter is a temporary and ends with this statement, so the image is complete
            // before it is returned.
            QPainter(&flat).drawImage(0, 0, grabbed);
            return flat;
        };
        const QImage want = shown(false), got = shown(true);
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // the cursor without its blink for later tests.
        QApplication::setCursorFlashTime(flash);
        QVERIFY(!want.isNull());
        QVERIFY(!got.isNull());
        QCOMPARE(got, want);

        // One repaint asked, one made: putting the placeholder back asks for none.
        QWidget host;
        host.resize(width + 20, 50);
        auto *mine = new ShapedLineEdit(&host);
        mine->setPlaceholderText(placeholder);
        mine->setGeometry(10, 10, width, 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        int paints = 0;
        EventCounter counter(QEvent::Paint, paints);
        // Installed after the window is exposed, so the paints of its first appearance are not
        // part of the count.
        mine->installEventFilter(&counter);
        mine->update();
        QTRY_VERIFY(paints >= 1);
        // An extra repaint would arrive as a later event, so a few rounds of the event loop give
        // it the chance to show up before the count is read.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(paints, 1);
        QCOMPARE(mine->placeholderText(), placeholder);
    }

    // The colour follows the `negative` property, not the minus sign in the text: the same text is
    // drawn without a danger pixel before the property is set and after it is cleared. Each change
    // needs a repolish to be seen.
    void negativeCashTurnsDangerAfterRepolish()
    {
        theme::apply(app(), "light");
        QLabel cash("-1,250,000원");
        cash.setObjectName("CashValue");
        cash.resize(260, 40);
        QCOMPARE(countNear(render(cash), theme::c("danger"), 40), 0);
        cash.setProperty("negative", true);
        QCOMPARE(countNear(render(cash), theme::c("danger"), 40), 0);  // not re-polished yet
        repolish(cash);
        QVERIFY(countNear(render(cash), theme::c("danger"), 40) > 10);
        cash.setProperty("negative", false);
        repolish(cash);
        QCOMPARE(countNear(render(cash), theme::c("danger"), 40), 0);
    }

    // Compares cache keys to tell a pixmap that was kept from one drawn anew: copies that share
    // their data have the same key, while a second drawing gets another one even if it looks the
    // same.
    void tilesAreCachedPerTheme()
    {
        theme::apply(app(), "light");
        const QPixmap a = icons::tile("dash", 22);
        // A tile of 22 is drawn at twice that size, 44 by 44, with a pixel ratio of 2. The pixel
        // positions below are in the 44 by 44 image.
        QCOMPARE(a.size(), QSize(44, 44));
        QCOMPARE(a.devicePixelRatio(), 2.0);
        const QImage ai = a.toImage();
        QCOMPARE(ai.pixelColor(0, 0).alpha(), 0);  // rounded corner stays clear
        const QColor hue("#6366F1");
        // The tile runs from a lighter shade of its hue at the top left to a darker one at the
        // bottom right; (37,37) mirrors (6,6) in a 44-pixel image.
        QVERIFY(near(ai.pixelColor(6, 6), hue.lighter(118), 20));
        QVERIFY(near(ai.pixelColor(37, 37), hue.darker(112), 20));
        QCOMPARE(icons::tile("dash", 22).cacheKey(), a.cacheKey());

        theme::apply(app(), "dark");
        const QPixmap b = icons::tile("dash", 22);
        QVERIFY(b.cacheKey() != a.cacheKey());
        QVERIFY(near(b.toImage().pixelColor(37, 37), QColor("#818CF8").darker(112), 20));
        theme::apply(app(), "light");
        // Returning to light gives the very pixmap from the start, so a theme switch must not
        // empty the cache.
        QCOMPARE(icons::tile("dash", 22).cacheKey(), a.cacheKey());  // drawn once per theme

        // "brand" takes the accent, not a section hue.
        QVERIFY(near(icons::tile("brand", 34).toImage().pixelColor(58, 58), QColor("#5452E0").darker(112), 20));
        // An unknown section key throws, from the tile function as well as from the label's
        // constructor. No blank picture is returned for a misspelt key.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, icons::tile("nope"));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, icons::TileLabel("nope"));
        // A new section changes this number, and the loop then demands an icon for its key.
        QCOMPARE(icons::SECTIONS().size(), 17);
        for (const icons::Section &s : icons::SECTIONS())
            QVERIFY2(!icons::tile_icon(s.key).isNull(), qPrintable(s.key));
    }

    // The label changes its pixmap during apply; nothing is called on the label itself. Equal
    // cache keys show that it holds the shared cached tile and not a drawing of its own.
    void tileLabelFollowsTheme()
    {
        theme::apply(app(), "light");
        icons::TileLabel label("records", 34);
        QCOMPARE(label.size(), QSize(34, 34));
        const qint64 first = label.pixmap().cacheKey();
        theme::apply(app(), "dark");
        QVERIFY(label.pixmap().cacheKey() != first);
        QCOMPARE(label.pixmap().cacheKey(), icons::tile("records", 34).cacheKey());
        // Changes the section but keeps the size of 34. The switch to light afterwards must redraw
        // the new section, not the one given to the constructor.
        label.set_section("store");
        QCOMPARE(label.pixmap().cacheKey(), icons::tile("store", 34).cacheKey());
        theme::apply(app(), "light");
        QCOMPARE(label.pixmap().cacheKey(), icons::tile("store", 34).cacheKey());
    }

    void copyButtonInMainWindow()
    {
        theme::apply(app(), "light");
        QMainWindow win;
        auto *box = new QWidget;
        auto *lay = new QVBoxLayout(box);
        // The button asks its source at each click, and the source returns this variable by
        // reference capture, so assigning to it sets what the next click copies. No value means
        // nothing to copy, which is different from an empty text.
        std::optional<QString> next;
        auto *btn = new clipboard_ui::CopyButton([&next] { return next; }, "답변 복사");
        lay->addWidget(btn);
        win.setCentralWidget(box);
        win.show();
        QCOMPARE(btn->objectName(), QString("ToolBtn"));
        QCOMPARE(btn->toolTip(), QString("답변 복사"));
        QCOMPARE(btn->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!btn->icon().isNull());

        QClipboard *cb = QGuiApplication::clipboard();
        cb->setText("before");
        next.reset();
        // The clipboard was filled with a known text first, so that a click that copies nothing
        // can be told from one that copies an empty text.
        btn->click();  // nothing to copy: nothing happens
        QCOMPARE(cb->text(), QString("before"));
        QVERIFY(win.statusBar()->currentMessage().isEmpty());

        next = QString();  // an empty text is still a text
        btn->click();
        QCOMPARE(cb->text(), QString(""));
        QCOMPARE(win.statusBar()->currentMessage(), clipboard_ui::COPIED_MSG);
        QVERIFY(win.statusBar()->styleSheet().contains(theme::P["success"]));
        QVERIFY(win.statusBar()->styleSheet().contains("font-weight: 700"));

        next = QString("복사할 글");
        btn->click();  // again while the notice shows
        QCOMPARE(cb->text(), QString("복사할 글"));
        QCOMPARE(win.statusBar()->currentMessage(), clipboard_ui::COPIED_MSG);
        // The second notice replaces the first in the status bar, and the end of the first must
        // not take away the colour of the second.
        QVERIFY(!win.statusBar()->styleSheet().isEmpty());

        // The colour belongs to the copy notice alone. A message from elsewhere must end it, or
        // that message would appear in the success style.
        win.statusBar()->showMessage("저장되었습니다", 3000);  // another message ends the colour
        QVERIFY(win.statusBar()->styleSheet().isEmpty());
        win.statusBar()->showMessage("다음 메시지");
        QVERIFY(win.statusBar()->styleSheet().isEmpty());

        btn->click();
        QVERIFY(!win.statusBar()->styleSheet().isEmpty());
        // The notice runs out by itself, so the wait of 4 s leaves room beyond its time; the
        // colour must be gone together with the text.
        QTRY_VERIFY_WITH_TIMEOUT(win.statusBar()->currentMessage().isEmpty(), 4000);  // 2.5 s run out
        QVERIFY(win.statusBar()->styleSheet().isEmpty());
    }

    // A dialog has no status bar to write to, so the notice appears as a tool tip with the same
    // wording.
    void copyNoticeOutsideMainWindow()
    {
        QDialog dlg;
        auto *btn = new clipboard_ui::CopyButton([] { return std::optional<QString>("x"); }, "복사", &dlg);
        btn->move(10, 10);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        btn->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("x"));
        QTRY_COMPARE(QToolTip::text(), clipboard_ui::COPIED_MSG);
        clipboard_ui::notify_copied(nullptr);  // no widget: nothing, and no crash
        // The missing widget affects just the notice; the copy is still made. The text "x" from
        // the click before is replaced by an empty one.
        clipboard_ui::copy_text(QString(), nullptr);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString(""));
    }

    void copyIconFollowsTheme()
    {
        theme::apply(app(), "light");
        // The source has nothing to give, which does not matter here, as the button is not
        // clicked; the test is about its icon.
        clipboard_ui::CopyButton btn([] { return std::nullopt; });
        const qint64 before = btn.icon().cacheKey();
        theme::apply(app(), "dark");
        QVERIFY(btn.icon().cacheKey() != before);
        const QImage img = clipboard_ui::copy_icon(QColor("#FF0000")).pixmap(QSize(16, 16), 2.0).toImage();
        // 16 by 16 at a pixel ratio of 2 gives 32 by 32 real pixels, so (16,16) below is the
        // middle of the icon.
        QCOMPARE(img.size(), QSize(32, 32));
        QVERIFY(countNear(img.convertToFormat(QImage::Format_RGB32), QColor("#FF0000"), 60) > 20);
        QCOMPARE(img.pixelColor(16, 16).alpha(), 0);  // the sheets are not filled
        theme::apply(app(), "light");
    }

    // A checkable cell draws one tick box, where the style lays it out and clear
    // of its text, in every item view that has checks; padded items once drew a
    // plain box at the cell's edge besides the themed one over the first letter.
    void oneTickBoxPerCheckableCell_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("view");  // "table", "list", or a tree's object name
        QTest::addColumn<bool>("selected");
        // Two themes, five views and two selection states make 20 combinations; leaving out the
        // selected fill tree once per theme makes 18 rows.
        for (const char *mode : {"light", "dark"})
            for (const char *view : {"table", "list", "QuestTree", "FillTree", "tree"})
                for (bool selected : {false, true})
                    // The fill tree's rows are never selected.
                    if (!selected || strcmp(view, "FillTree") != 0)
                        QTest::addRow("%s %s%s", mode, view, selected ? " selected" : "") << mode << view << selected;
    }
    // Finds the box by taking the same cell ticked and unticked and looking at which pixels
    // differ. A second box drawn elsewhere in the cell would change as well and widen that area
    // beyond the rectangle given by the style.
    void oneTickBoxPerCheckableCell()
    {
        QFETCH(QString, mode);
        QFETCH(QString, view);
        QFETCH(bool, selected);
        theme::apply(app(), mode);
        const QString label = QStringLiteral("제목 항목 가나다");
        QWidget window;
        auto *lay = new QVBoxLayout(&window);
        QAbstractItemView *v = nullptr;
        QModelIndex index;
        // These two closures hide the differences between the three kinds of view, so that the
        // checks below are written once. `fit` stays empty for the list, which has no column to
        // size, and the last part is skipped for it.
        std::function<void(Qt::CheckState)> set_check;
        std::function<void()> fit;
        if (view == "table") {
            auto *t = new QTableWidget(2, 2);
            for (int r = 0; r < 2; ++r) {
                auto *it = new QTableWidgetItem(label);
                it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                // An item shows a tick box once it has a check state; the flag on its own makes it
                // checkable but draws no box.
                it->setCheckState(Qt::Checked);
                t->setItem(r, 0, it);
                t->setItem(r, 1, new QTableWidgetItem(QStringLiteral("내용")));
            }
            // The cell under test is in the second row, so its position in the viewport is not the
            // origin and a mix-up of cell and viewport coordinates would show.
            index = t->model()->index(1, 0);
            set_check = [t](Qt::CheckState s) { t->item(1, 0)->setCheckState(s); };
            fit = [t] { t->resizeColumnToContents(0); };
            v = t;
        } else if (view == "list") {
            auto *l = new QListWidget;
            for (int r = 0; r < 2; ++r) {
                auto *it = new QListWidgetItem(label, l);
                it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                it->setCheckState(Qt::Checked);
            }
            index = l->model()->index(1, 0);
            set_check = [l](Qt::CheckState s) { l->item(1)->setCheckState(s); };
            v = l;
        } else {
            auto *t = new QTreeWidget;
            // The object name is what selects the sheet's rules for a particular tree; the plain
            // "tree" row stays unnamed to test the general rules.
            if (view != "tree") t->setObjectName(view);
            t->setColumnCount(2);
            auto *group = new QTreeWidgetItem(t, {QStringLiteral("그룹")});
            // The group's own state follows from its children, so it is not set here. The tested
            // row is the child, which is also indented.
            group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
            auto *row = new QTreeWidgetItem(group, {label, QStringLiteral("목표 2")});
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            row->setCheckState(0, Qt::Checked);
            t->expandAll();
            // The index is taken after the row is in the tree; visualRect() below gives an empty
            // rectangle for a row that is not expanded into view.
            index = t->indexFromItem(row);
            set_check = [row](Qt::CheckState s) { row->setCheckState(0, s); };
            fit = [t] { t->resizeColumnToContents(0); };
            v = t;
        }
        v->setFocusPolicy(Qt::NoFocus);  // the focused cell has a frame rule of its own
        lay->addWidget(v);
        window.resize(420, 260);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (selected) v->selectionModel()->select(index, QItemSelectionModel::Select);
        // Sizes the column before the cell's rectangle is read, since the resize changes that
        // rectangle.
        if (fit) fit();

        const QRect cell = v->visualRect(index);
        // Sets the state, then grabs the cell's part of the viewport, so the picture has the
        // cell's top left corner as its origin.
        const auto shot = [&](Qt::CheckState s) {
            set_check(s);
            return v->viewport()->grab(cell).toImage().convertToFormat(QImage::Format_RGB32);
        };
        // The two pictures are taken in this order, which leaves the cell unticked. The wide
        // picture further down is therefore compared with `off`.
        const QImage on = shot(Qt::Checked), off = shot(Qt::Unchecked);
        save_shot(on, QStringLiteral("tick_%1_%2%3.png").arg(mode, view, selected ? "_selected" : ""));
        const QRect check = cell_part(v, index, QStyle::SE_ItemViewItemCheckIndicator);
        const QRect text = cell_part(v, index, QStyle::SE_ItemViewItemText);
        // The difference is found in picture coordinates and moved into the viewport's, where the
        // style's rectangles lie. With a cell at (20,30), a difference at (4,5) becomes (24,35).
        const QRect changed = differing(on, off).translated(cell.topLeft());
        // If ticking changed nothing, no box was drawn at all, and the position check below would
        // have nothing to judge.
        QVERIFY(!changed.isEmpty());
        // The box's rounded edge may blend one pixel past its rectangle.
        QVERIFY2(check.adjusted(-1, -1, 1, 1).contains(changed),
                 qPrintable(QStringLiteral("ticking changed %1,%2 %3x%4 outside the box at %5,%6 %7x%8")
                                .arg(changed.x())
                                .arg(changed.y())
                                .arg(changed.width())
                                .arg(changed.height())
                                .arg(check.x())
                                .arg(check.y())
                                .arg(check.width())
                                .arg(check.height())));
        // The label must start clear of the box, so that the tick cannot cover its first letter.
        QVERIFY(!check.intersects(text));
        if (fit) {
            // Sized to its contents, the cell shows its whole label: the same pixels as a wider one.
            QHeaderView *header = view == "table" ? static_cast<QTableWidget *>(v)->horizontalHeader()
                                                  : static_cast<QTreeWidget *>(v)->header();
            // Adds 120 pixels, so the label has more room than it needs.
            header->resizeSection(0, header->sectionSize(0) + 120);
            // Grabs the widened cell from the same corner and cuts it back to the old size. If the
            // label had been shortened in the fitted cell, its end would differ from this picture.
            const QImage wide = v->viewport()
                                    ->grab(QRect(cell.topLeft(), v->visualRect(index).size()))
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32)
                                    .copy(QRect(QPoint(0, 0), cell.size()));
            save_shot(wide, QStringLiteral("tick_%1_%2%3_wide.png").arg(mode, view, selected ? "_selected" : ""));
            QVERIFY2(differing(off, wide).isEmpty(), "the label is cut in a cell sized to it");
        }
        theme::apply(app(), "light");
    }
};

// Creates the QApplication that app() casts to, then runs the slots. The class is declared in this
// source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
