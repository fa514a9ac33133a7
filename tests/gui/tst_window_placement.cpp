// The windows' places: the usual ones where the screen holds them, moved
// just enough to be wholly on a screen too small for them (here one of 800
// by 600, as with a large scale factor on a laptop).
#include <QApplication>
#include <QScreen>
#include <QTest>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "app/window_placement.h"
#include "tests/support/gui/program_fixture.h"

using namespace gui_test;

class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void keptInside_data();
    void keptInside();
    void windowsOnASmallScreen();
};

void TestWindowPlacement::keptInside_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("expected");
    const QRect desk(0, 0, 1280, 1024);
    const QRect panelLeft(40, 0, 1240, 1024);  // a panel along the left edge
    QTest::newRow("inside: stays") << QRect(331, 20, 672, 314) << desk << QPoint(331, 20);
    QTest::newRow("touching the far edges: stays")
        << QRect(608, 710, 672, 314) << desk << QPoint(608, 710);
    QTest::newRow("past the right edge") << QRect(700, 20, 672, 314) << desk << QPoint(608, 20);
    QTest::newRow("past the bottom edge") << QRect(8, 800, 468, 590) << desk << QPoint(8, 434);
    QTest::newRow("past both far edges") << QRect(1000, 900, 468, 590) << desk << QPoint(812, 434);
    QTest::newRow("under a left panel") << QRect(8, 114, 468, 590) << panelLeft << QPoint(40, 114);
    QTest::newRow("above the top") << QRect(8, -30, 468, 590) << desk << QPoint(8, 0);
    QTest::newRow("wider than the area: its left edge")
        << QRect(331, 20, 1400, 314) << desk << QPoint(0, 20);
    QTest::newRow("taller than the area, offset screen")
        << QRect(1300, 114, 468, 2000) << QRect(1280, 0, 1024, 768) << QPoint(1300, 0);
}

void TestWindowPlacement::keptInside()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, expected);
    QCOMPARE(ptKeptInside(frame, available), expected);
}

void TestWindowPlacement::windowsOnASmallScreen()
{
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 600));
    ProgramFixture fx;
    CHECKED(fx.start());
    // The main window (468 by 590 at 8,114) is moved up only, its frame to
    // the screen's bottom edge; the readings window (672 by 314 at 331,20)
    // left only, to the right edge.
    QTRY_COMPARE(fx.form->frameGeometry().bottom(), 599);
    QCOMPARE(fx.form->frameGeometry().left(), 8);
    QTRY_COMPARE(fx.readings->frameGeometry().right(), 799);
    QCOMPARE(fx.readings->frameGeometry().top(), 20);
    // And they stay there, the frame included.
    QTest::qWait(400);
    for (QWidget *w : {static_cast<QWidget *>(fx.form), static_cast<QWidget *>(fx.readings)})
        QVERIFY2(QRect(0, 0, 800, 600).contains(w->frameGeometry()), qPrintable(w->objectName()));
    QCOMPARE(fx.form->frameGeometry().bottom(), 599);
    QCOMPARE(fx.readings->frameGeometry().right(), 799);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" SMALL_SCREEN_JSON);
    QApplication app(argc, argv);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_placement.moc"
