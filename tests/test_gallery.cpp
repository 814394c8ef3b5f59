// A gallery of every section tile and the main style hooks, drawn in light
// and dark. With QUENLAY_SHOTS set the pictures are saved there for a look.
#include <QtTest>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ui/common/clipboard_ui.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

namespace {

// Builds one large widget tree of sample controls, renders it without showing a window, and
// compares a few colours with the theme, once in light and once in dark. The small helpers give
// widgets their object names, and those names plus dynamic properties are what styling rules match
// on. The gallery constructor arranges the samples in a two-column grid and keeps pointers to the
// two widgets that are checked later. The test applies the theme first, then builds, renders and
// measures a new gallery, so no widget carries over between modes.
QFrame *frame(const char *name, QWidget *parent = nullptr)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    return f;
}

// The label starts without a parent; adding it to a layout installed on a widget hands ownership
// to that widget. A null name leaves the object name empty, so no name-based rule applies.
QLabel *label(const QString &text, const char *name = nullptr)
{
    auto *l = new QLabel(text);
    if (name) l->setObjectName(name);
    return l;
}

QPushButton *button(const QString &text, const char *name = nullptr, bool checkable = false, bool checked = false)
{
    auto *b = new QPushButton(text);
    if (name) b->setObjectName(name);
    // Must come before setChecked, because Qt ignores a checked state on a button that is not
    // checkable.
    b->setCheckable(checkable);
    b->setChecked(checked);
    return b;
}

// Section tiles, buttons, inputs, cards, chips, cash strip, sidebar, game slots,
// to-do states, tables and tabs: one screen of each kind of hook.
class Gallery : public QFrame {
public:
    // Borrowed pointer to the negative sample, owned by the widget tree and valid as long as the
    // gallery lives. The test reads its palette.
    QLabel *cash = nullptr;
    // Borrowed in the same way; the test maps a point inside this button to find a pixel to
    // sample.
    QPushButton *primary = nullptr;

    // Outer grid rows: 0 tiles, 1 header, 2 buttons and inputs, 3 panel and sidebar, 4 game and
    // to-do samples, 5 table beside tabs, form and list. Wide blocks span both columns.
    Gallery()
    {
        setObjectName("ContentArea");
        setAttribute(Qt::WA_StyledBackground);
        auto *grid = new QGridLayout(this);
        // The margin also keeps the top left corner clear of children. The test samples pixel (3,
        // 3) there, so a left and top margin of 3 or less could put a card under it.
        grid->setContentsMargins(16, 16, 16, 16);
        grid->setSpacing(12);

        // Tiles in every size in use.
        auto *tiles = frame("Card");
        auto *tl = new QGridLayout(tiles);
        tl->addWidget(label("섹션 타일", "CardTitle"), 0, 0, 1, 9);
        // Row 0 holds the card title, so tiles start in row 1.
        int col = 0, row = 1;
        for (const icons::Section &s : icons::SECTIONS()) {
            auto *cell = new QVBoxLayout;
            cell->addWidget(new icons::TileLabel(s.key, 34), 0, Qt::AlignHCenter);
            cell->addWidget(label(s.key, "CardHint"), 0, Qt::AlignHCenter);
            tl->addLayout(cell, row, col);
            // Wraps after nine tiles: the ninth sits in column 8, then col becomes 9 and resets,
            // so a tenth section lands in row 2, column 0.
            if (++col == 9) {
                col = 0;
                ++row;
            }
        }
        auto *sizes = new QHBoxLayout;
        for (int size : {20, 22, 26, 34, 44}) sizes->addWidget(new icons::TileLabel("brand", size));
        sizes->addStretch();
        // One past the current row is clear of tiles whether or not the last row was full. With
        // ten sections row is 2, so the sizes go in row 3.
        tl->addLayout(sizes, row + 1, 0, 1, 9);
        grid->addWidget(tiles, 0, 0, 1, 2);

        // Header: page title, sub title, search.
        auto *header = frame("Header");
        auto *hl = new QHBoxLayout(header);
        hl->addWidget(new icons::TileLabel("records", 34));
        auto *titles = new QVBoxLayout;
        titles->addWidget(label("모든 기록", "PageTitle"));
        titles->addWidget(label("의뢰와 문서를 5W2H로 정리합니다", "PageSub"));
        hl->addLayout(titles);
        hl->addStretch();
        auto *search = new QLineEdit;
        search->setObjectName("SearchBox");
        search->setPlaceholderText("검색");
        hl->addWidget(search);
        grid->addWidget(header, 1, 0, 1, 2);

        // Buttons.
        auto *buttons = frame("Card");
        auto *bl = new QGridLayout(buttons);
        bl->addWidget(label("버튼", "CardTitle"), 0, 0, 1, 4);
        primary = button("저장", "Primary");
        bl->addWidget(primary, 1, 0);
        auto *primaryOff = button("저장 (비활성)", "Primary");
        // Shares its object name with the enabled button, so the two show the same hook in both
        // states.
        primaryOff->setEnabled(false);
        bl->addWidget(primaryOff, 1, 1);
        bl->addWidget(button("삭제", "Danger"), 1, 2);
        bl->addWidget(button("보통"), 1, 3);
        bl->addWidget(button("선택됨", nullptr, true, true), 2, 0);
        auto *off = button("비활성");
        off->setEnabled(false);
        bl->addWidget(off, 2, 1);
        bl->addWidget(button("도구", "ToolBtn"), 2, 2);
        auto *copyRow = new QHBoxLayout;
        copyRow->addWidget(new clipboard_ui::CopyButton([] { return std::optional<QString>("x"); }));
        copyRow->addWidget(
            new clipboard_ui::CopyButton([] { return std::optional<QString>("x"); }, "복사", nullptr, "복사"));
        copyRow->addWidget(button("켜짐", "ToolBtn", true, true));
        bl->addLayout(copyRow, 2, 3);
        auto *seg = new QHBoxLayout;
        // No gap, so the three segments join into one control.
        seg->setSpacing(0);
        const char *pos[] = {"first", "mid", "last"};
        const char *segText[] = {"일", "주", "월"};
        for (int i = 0; i < 3; ++i) {
            auto *b = button(segText[i], "SegBtn", true, i == 1);
            // Tells the style which end of the strip a segment is on. Style sheets read such
            // properties when a widget is polished, so they are set before rendering; a later
            // change would need a repolish.
            b->setProperty("pos", pos[i]);
            seg->addWidget(b);
        }
        seg->addStretch();
        bl->addLayout(seg, 3, 0, 1, 2);
        auto *chips = new QHBoxLayout;
        chips->addWidget(button("📎 견적서.pdf", "Chip"));
        chips->addWidget(button("이미지.png", "Chip"));
        auto *link = button("자세히", "LinkBtn");
        chips->addWidget(link);
        chips->addStretch();
        bl->addLayout(chips, 3, 2, 1, 2);
        // Row 4 is empty and takes the spare height, which keeps the buttons at the top when the
        // neighbouring card is taller.
        bl->setRowStretch(4, 1);
        grid->addWidget(buttons, 2, 0);

        // Inputs.
        auto *inputs = frame("Card");
        auto *il = new QGridLayout(inputs);
        il->addWidget(label("입력", "CardTitle"), 0, 0, 1, 2);
        auto *edit = new QLineEdit("홍길동");
        il->addWidget(edit, 1, 0);
        auto *ph = new QLineEdit;
        ph->setPlaceholderText("안내 문구");
        il->addWidget(ph, 1, 1);
        auto *combo = new QComboBox;
        combo->addItems({"진행중", "대기", "완료"});
        il->addWidget(combo, 2, 0);
        auto *spin = new QSpinBox;
        spin->setValue(15);
        il->addWidget(spin, 2, 1);
        // A fixed date rather than today's keeps the pictures the same from run to run.
        il->addWidget(new QDateEdit(QDate(2026, 12, 15)), 3, 0);
        auto *check = new QCheckBox("알림 켜기");
        check->setChecked(true);
        il->addWidget(check, 3, 1);
        auto *r1 = new QRadioButton("제안 후 확인");
        r1->setChecked(true);
        il->addWidget(r1, 4, 0);
        il->addWidget(new QRadioButton("바로 적용"), 4, 1);
        auto *text = new QTextEdit("여러 줄 메모");
        text->setFixedHeight(48);
        il->addWidget(text, 5, 0, 1, 2);
        il->setRowStretch(6, 1);
        grid->addWidget(inputs, 2, 1);

        // Cards, cash strip, progress.
        auto *cards = frame("Panel");
        auto *cl = new QGridLayout(cards);
        cl->addWidget(label("이번 달 수입", "CardTitle"), 0, 0);
        cl->addWidget(label("3,200,000원", "CardValue"), 1, 0);
        cl->addWidget(label("지난달보다 12% 늘었습니다", "CardHint"), 2, 0);
        auto *bar = new QProgressBar;
        bar->setObjectName("ProjectBar");
        // Within the default range of 0 to 100, so the bar is 64 percent full.
        bar->setValue(64);
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        cl->addWidget(bar, 3, 0);
        auto *cashBar = frame("CashBar");
        auto *cashL = new QHBoxLayout(cashBar);
        cashL->addWidget(label("잔액", "CashChip"));
        cash = label("-1,250,000원", "CashValue");
        // This property, not the minus sign in the text, marks the value as negative. The next
        // label has the same name without it, for contrast.
        cash->setProperty("negative", true);
        cashL->addWidget(cash);
        cashL->addWidget(label("1,250,000원", "CashValue"));
        // Spans rows 0 and 1, leaving row 2 for the tags; top alignment stops the bar from
        // stretching over both.
        cl->addWidget(cashBar, 0, 1, 2, 1, Qt::AlignTop);
        auto *ops = new QHBoxLayout;
        for (const char *kind : {"add", "update", "quest", "delete"}) {
            auto *t = label(kind, "OpTag");
            // The same word is caption and property value, so each tag in the picture names the
            // variant it shows.
            t->setProperty("kind", kind);
            ops->addWidget(t);
        }
        auto *badge = label("인기", "StoreBadge");
        ops->addWidget(badge);
        ops->addWidget(label("에이전트", "AgentBadge"));
        cl->addLayout(ops, 2, 1, 1, 1);
        cl->setRowStretch(4, 1);
        grid->addWidget(cards, 3, 0);

        // Sidebar snippet with the theme switch.
        auto *side = frame("Sidebar");
        auto *sl = new QVBoxLayout(side);
        auto *brand = new QHBoxLayout;
        brand->addWidget(new icons::TileLabel("brand", 26));
        brand->addWidget(label("Quenlay", "BrandTitle"));
        brand->addStretch();
        sl->addLayout(brand);
        sl->addWidget(label("프리랜서 의뢰·일정·할 일", "BrandSub"));
        sl->addWidget(label("작업", "SideSection"));
        auto *dash = button("대시보드", nullptr, true, true);
        dash->setIcon(icons::tile_icon("dash"));
        dash->setIconSize(QSize(22, 22));
        sl->addWidget(dash);
        auto *rec = button("모든 기록", nullptr, true, false);
        rec->setIcon(icons::tile_icon("records"));
        rec->setIconSize(QSize(22, 22));
        sl->addWidget(rec);
        auto *sw = frame("ThemeSwitch");
        auto *swl = new QHBoxLayout(sw);
        swl->setContentsMargins(0, 0, 0, 0);
        swl->setSpacing(0);
        swl->addWidget(button("시스템", "ThemeBtn", true, false));
        // Checked in both modes: the strip is a static sample and is not connected to the theme
        // being applied.
        swl->addWidget(button("라이트", "ThemeBtn", true, true));
        swl->addWidget(button("다크", "ThemeBtn", true, false));
        sl->addWidget(sw);
        grid->addWidget(side, 3, 1);

        // Game slots and the to-do states.
        auto *game = frame("GameBody");
        auto *gl = new QHBoxLayout(game);
        auto *slot = frame("Slot");
        auto *slotL = new QVBoxLayout(slot);
        slotL->addWidget(label("📄", "SlotIcon"), 0, Qt::AlignHCenter);
        slotL->addWidget(label("계약서", "SlotName"), 0, Qt::AlignHCenter);
        gl->addWidget(slot);
        auto *empty = frame("SlotEmpty");
        // The frame has no content to give it a size, so one is set here.
        empty->setFixedSize(64, 64);
        gl->addWidget(empty);
        gl->addWidget(button("보통", "GameButton"));
        gl->addWidget(button("확인", "GameButtonPrimary"));
        gl->addWidget(button("퀘스트", "GameTab", true, true));
        gl->addWidget(button("아이템", "GameTab", true, false));
        auto *due = button("오늘", "TodoDue");
        due->setProperty("state", "today");
        gl->addWidget(due);
        auto *over = button("지남", "TodoDue");
        over->setProperty("state", "over");
        gl->addWidget(over);
        auto *star = button("★", "TodoStar");
        star->setProperty("on", true);
        gl->addWidget(star);
        auto *done = label("끝난 할 일", "TodoText");
        done->setProperty("done", true);
        gl->addWidget(done);
        grid->addWidget(game, 4, 0, 1, 2);

        // Table and tabs.
        auto *table = new QTableWidget(3, 3);
        table->setHorizontalHeaderLabels({"제목", "상태", "금액"});
        table->setAlternatingRowColors(true);
        table->verticalHeader()->hide();
        // Cell text counts from 1: r = 1, c = 2 gives "항목 2-3". The table takes ownership of each
        // item.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                table->setItem(r, c, new QTableWidgetItem(QString("항목 %1-%2").arg(r + 1).arg(c + 1)));
        table->selectRow(1);
        table->setFixedHeight(140);
        grid->addWidget(table, 5, 0);
        auto *tabsBox = new QVBoxLayout;
        auto *tabs = new QTabBar;
        tabs->addTab("README.md");
        tabs->addTab("main.cpp");
        tabsBox->addWidget(tabs);
        auto *paper = frame("FormFrame");
        auto *pl = new QHBoxLayout(paper);
        pl->setSpacing(0);
        pl->setContentsMargins(0, 0, 0, 0);
        auto *lc = frame("LabelCell");
        lc->setProperty("hint", true);
        auto *lcl = new QVBoxLayout(lc);
        lcl->addWidget(label("누가", "WLabelKo"));
        lcl->addWidget(label("WHO", "WLabelEn"));
        pl->addWidget(lc);
        auto *vc = frame("ValueCell");
        vc->setProperty("hint", true);
        auto *vcl = new QVBoxLayout(vc);
        vcl->addWidget(new QLineEdit("주식회사 예시"));
        // The stretch of 1 gives spare width to the value cell, while the label cell keeps to its
        // content.
        pl->addWidget(vc, 1);
        tabsBox->addWidget(paper);
        auto *list = new QListWidget;
        list->addItems({"첫째 항목", "둘째 항목"});
        list->setCurrentRow(0);
        list->setFixedHeight(80);
        tabsBox->addWidget(list);
        // The box was filled before it had a parent; adding it here makes the gallery the parent
        // of its widgets, so they are drawn and later deleted with it.
        grid->addLayout(tabsBox, 5, 1);
    }
};

QImage shoot(Gallery &g)
{
    // Raises the width to at least 980 and leaves the height at the hint: 900 x 1400 becomes 980 x
    // 1400, while 1100 x 1400 stays.
    g.resize(g.sizeHint().expandedTo(QSize(980, 0)));
    g.ensurePolished();
    // Grabbing renders the widget and its children although it was never shown. RGB32 has no
    // alpha, so sampled pixels come back opaque.
    return g.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class TestGallery : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other tests. Fixing the base style keeps the platform's
    // native one from changing the pictures.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }

    // Qt Test pairs this with gallery() by name and runs that once per row.
    void gallery_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void gallery()
    {
        // Name and type must match the column added in gallery_data().
        QFETCH(QString, mode);
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        // Comes before the gallery is built and before the expected colours are read, so both
        // belong to this mode.
        theme::apply(*app, mode);
        Gallery g;
        const QImage img = shoot(g);
        // The page background is the theme's bg.
        QCOMPARE(img.pixelColor(3, 3), theme::c("bg"));
        // The negative cash value is drawn in the danger colour.
        QCOMPARE(g.cash->palette().color(QPalette::WindowText), theme::c("danger"));
        // The primary button starts at the accent colour.
        const QPoint p = g.primary->mapTo(&g, QPoint(5, 5));
        // The point is 5 pixels in from the button's corner, converted to gallery coordinates.
        // Using those as image pixels assumes a device pixel ratio of 1.
        const QColor got = img.pixelColor(p);
        const QColor want = theme::c("accent");
        // Red and blue may each differ by up to 15: a wanted red of 80 accepts 65 to 95. Green is
        // not compared. On failure the sampled colour is printed.
        QVERIFY2(std::abs(got.red() - want.red()) < 16 && std::abs(got.blue() - want.blue()) < 16,
                 qPrintable(got.name()));

        const QString dir = qEnvironmentVariable("QUENLAY_SHOTS");
        // An unset variable and an empty one both read as empty, and nothing is written.
        if (!dir.isEmpty()) {
            // Creates missing parent folders too. Its result is not checked here; a folder that
            // could not be made shows up as a failed save below.
            QDir().mkpath(dir);
            QVERIFY(img.save(QDir(dir).filePath(QString("gallery_%1.png").arg(mode))));
        }
    }
};

// Supplies main() with a QApplication, which widgets need and which the cast in gallery() relies
// on.
QTEST_MAIN(TestGallery)
#include "test_gallery.moc"
