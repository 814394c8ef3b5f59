#include <QtTest>
#include <QLabel>
#include <QScreen>
#include <QMouseEvent>
#include <QWheelEvent>
#include "ui/world/game_window.h"
#include "ui/theme/theme.h"

class TestGameWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { theme::apply(*qApp, "light"); }

    // The shadow stands right under its panel and around it, follows it when it moves,
    // grows, comes to the front or goes, and takes no click: what lies under the
    // shadow's edge is reached as if it were not there.
    void shadowFollowsItsPanel()
    {
        QWidget host;
        host.resize(900, 700);
        auto *under = new QLabel(QStringLiteral("아래"), &host);
        under->setGeometry(0, 0, 900, 700);
        WindowManager wm(&host);
        auto *a = new GameWindow("a", "A", &wm, &host);
        auto *b = new GameWindow("b", "B", &wm, &host);
        a->setGeometry(100, 100, 300, 200);
        b->setGeometry(150, 150, 300, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QWidget *sa = a->shadow(), *sb = b->shadow();
        QVERIFY(sa && sb);
        auto around = [](const GameWindow *w) {
            const QRect s = w->shadow()->geometry();
            return s.contains(w->geometry()) && s != w->geometry();
        };
        auto just_under = [&host](const GameWindow *w) {
            const QObjectList &order = host.children();  // back to front
            return order.indexOf(w->shadow()) == order.indexOf(w) - 1;
        };
        QVERIFY(around(a) && around(b));
        QVERIFY(sa->isVisible() && sb->isVisible());
        a->raise();
        QVERIFY(just_under(a));
        b->raise();
        QVERIFY(just_under(b) && just_under(a));
        a->move(400, 300);
        a->resize(320, 260);
        QVERIFY(around(a));
        QCOMPARE(sa->geometry().center(), a->geometry().center());
        a->hide();
        QVERIFY(!sa->isVisible());
        a->show();
        QVERIFY(sa->isVisible() && just_under(a));
        // Just outside the panel, inside its shadow: the widget beneath.
        const QPoint edge = a->geometry().bottomRight() + QPoint(4, 4);
        QVERIFY(sa->geometry().contains(edge));
        QCOMPARE(host.childAt(edge), under);
        QPointer<QWidget> gone = sb;
        delete b;
        QVERIFY(!gone);
    }

    void hoverCardFlipsNearScreenEdges()
    {
        HoverCard *card = HoverCard::instance();
        QCOMPARE(HoverCard::instance(), card);  // one card for the process
        card->show_at("<b>카드</b>", QPoint(10, 10));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize sz = card->size();
        QCOMPARE(card->pos(), QPoint(std::max(area.left(), 10 + 18), std::max(area.top(), 10 + 20)));
        const QPoint corner(area.right() - 5, area.bottom() - 5);
        card->move_to(corner);
        QCOMPARE(card->pos(), QPoint(std::max(area.left(), corner.x() - sz.width() - 12),
                                     std::max(area.top(), corner.y() - sz.height() - 12)));
        HoverCard::hide_card();
        QVERIFY(!card->isVisible());
    }

    void hoverMixinShowsOwnText()
    {
        struct Hovered : QLabel, HoverMixin {
            QString hover_html() const override { return QStringLiteral("<i>안녕</i>"); }
            bool event(QEvent *e) override
            {
                hover_event(this, e);
                return QLabel::event(e);
            }
        } w;
        w.show();
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&w, &enter);
        QVERIFY(HoverCard::instance()->isVisible());
        QCOMPARE(HoverCard::instance()->text(), QStringLiteral("<i>안녕</i>"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&w, &leave);
        QVERIFY(!HoverCard::instance()->isVisible());
    }

    // A wheel scroll hides the card; the first move over another widget, which the
    // scroll brought under the pointer without an Enter, shows that widget's own card.
    void hoverCardFollowsTheWidgetUnderARestingPointer()
    {
        struct Hovered : QLabel, HoverMixin {
            QString html;
            QString hover_html() const override { return html; }
            bool event(QEvent *e) override
            {
                hover_event(this, e);
                return QLabel::event(e);
            }
        } a, b;
        a.html = QStringLiteral("<b>첫째</b>");
        b.html = QStringLiteral("<b>둘째</b>");
        for (Hovered *w : {&a, &b}) {
            w->setMouseTracking(true);  // as slots and cards have it
            w->show();
        }
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&a, &enter);
        QCOMPARE(HoverCard::instance()->text(), a.html);
        QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&a, &wheel);
        QVERIFY(!HoverCard::instance()->isVisible());
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&b, &move);
        QVERIFY(HoverCard::instance()->isVisible());
        QCOMPARE(HoverCard::instance()->text(), b.html);
        HoverCard::hide_card();
    }

    // A rule line in a card is drawn, in a colour apart from the card's own.
    void hoverCardDrawsItsRules()
    {
        HoverCard *card = HoverCard::instance();
        card->show_at(QStringLiteral("위쪽에 있는 첫째 줄<hr>아래쪽에 있는 둘째 줄"), QPoint(10, 10));
        QCOMPARE(card->text(), QStringLiteral("위쪽에 있는 첫째 줄<hr>아래쪽에 있는 둘째 줄"));
        // Premultiplied, so that the faint outline of the translucent card counts as dark.
        const QImage img = card->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A run across most of a row clearly lighter than the dark card: the rule line.
        bool found = false;
        for (int y = 0; y < img.height() && !found; ++y) {
            int run = 0;
            for (int x = 0; x < img.width(); ++x) {
                run = qGray(img.pixel(x, y)) > 45 ? run + 1 : 0;
                if (run > img.width() / 3) found = true;
            }
        }
        QVERIFY(found);
        HoverCard::hide_card();
    }

    void celebrationReplacesTheBannerOnScreen()
    {
        QWidget host;
        host.resize(800, 600);
        host.show();
        QPointer<Celebration> first =
            celebrate(&host, QStringLiteral("⬆  레벨 업!"), QStringLiteral("기획 Lv.1 → Lv.2"));
        QVERIFY(first);
        QCOMPARE(first->findChildren<QLabel *>().size(), 2);
        QPointer<Celebration> second = celebrate(&host, QStringLiteral("🏆  퀘스트 완료!"));
        QCOMPARE(current_celebration(), second.data());
        QTRY_VERIFY(!first);                                   // closed and deleted at once
        QCOMPARE(second->findChildren<QLabel *>().size(), 1);  // no sub line
        const QPoint expect = host.mapToGlobal(QPoint((host.width() - second->width()) / 2, 70));
        QCOMPARE(second->final_pos(), expect);
        QTest::mouseClick(second, Qt::LeftButton);  // a click closes it
        QTRY_VERIFY(!second);
        QVERIFY(!current_celebration());
    }

    void bannerEndsByItself()
    {
        QWidget host;
        host.resize(400, 300);
        host.show();
        QPointer<Celebration> b = celebrate(&host, "x");
        QTRY_VERIFY_WITH_TIMEOUT(!b, 6000);  // fade-in, hold and fade-out, then gone
    }
};

QTEST_MAIN(TestGameWindow)
#include "test_game_window.moc"
