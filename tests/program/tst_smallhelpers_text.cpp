// The reading line's pieces (fixed width, bar graph) and prepending to a pane.
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include "common/widgets/smallhelpers.h"
#include "measure/reading_line.h"
#include "measure/ttureconversions.h"
#include "tests/support/gui/program_fixture.h"

using tmex::thermometer::kFamilyDs18b20;

class TestSmallHelpersText : public QObject {
    Q_OBJECT

private slots:
    void fixedWidth_data();
    void fixedWidth();
    void barGraphStarBoundaries_data();
    void barGraphStarBoundaries();
    void readingLineStars_data();
    void readingLineStars();
    void readingLineWhole_data();
    void readingLineWhole();
    void barGraphMessageBox_data();
    void barGraphMessageBox();
    void newestLineGoesOnTop();
    void firstLineIntoAnEmptyPane();
    void viewFollowsTheReader_data();
    void viewFollowsTheReader();
    void programLinesLeaveNoUndoHistory();
    void linesOutOfViewKeepNoLayout();
};

namespace {

int iLeadingStars(const QString &s)
{
    int n = 0;
    while (n < s.size() && s[n] == QLatin1Char('*'))
        ++n;
    return n;
}

}  // namespace

void TestSmallHelpersText::fixedWidth_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QChar>("pad");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("widest Celsius text in 9") << 9 << QChar(' ') << "-273.15"
                                              << "  -273.15";
    QTest::newRow("exactly as long") << 9 << QChar(' ') << "123456789"
                                     << "123456789";
    QTest::newRow("longer is not cut") << 9 << QChar(' ') << "1234567890"
                                       << "1234567890";
    QTest::newRow("empty text, zeros") << 4 << QChar('0') << ""
                                       << "0000";
    QTest::newRow("width 0") << 0 << QChar('x') << ""
                             << "";
}

void TestSmallHelpersText::fixedWidth()
{
    QFETCH(int, length);
    QFETCH(QChar, pad);
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(sFixedWidth(uint8_t(length), pad, text), result);
}

void TestSmallHelpersText::barGraphStarBoundaries_data()
{
    // Cell tops accumulate in single precision: the first three equal the
    // floats of 15.55, 16.10 and 16.65, later ones lie just below theirs.
    QTest::addColumn<int>("centiC");
    QTest::addColumn<int>("stars");
    QTest::newRow("far below the scale") << -27315 << 0;
    QTest::newRow("below the scale") << 1400 << 0;
    QTest::newRow("15.00 bottom") << 1500 << 0;
    QTest::newRow("15.55 first top, no star") << 1555 << 0;
    QTest::newRow("15.56") << 1556 << 1;
    QTest::newRow("16.10 second top, no star") << 1610 << 1;
    QTest::newRow("16.11") << 1611 << 2;
    QTest::newRow("16.65 third top, no star") << 1665 << 2;
    QTest::newRow("16.66") << 1666 << 3;
    QTest::newRow("17.19") << 1719 << 3;
    QTest::newRow("17.20 fourth top gets its star") << 1720 << 4;
    QTest::newRow("25.45") << 2545 << 19;
    QTest::newRow("36.99") << 3699 << 39;
    QTest::newRow("37.00 top of the scale") << 3700 << 40;
    QTest::newRow("above the scale") << 8500 << 40;
}

void TestSmallHelpersText::barGraphStarBoundaries()
{
    QFETCH(int, centiC);
    QFETCH(int, stars);
    const QString sBarL = sBarGraph(15.0f, 37.0f, 40, float(double(centiC) / 100.0));
    QCOMPARE(sBarL.size(), 41);
    QCOMPARE(iLeadingStars(sBarL), stars);
    QCOMPARE(sBarL.mid(stars), QString(41 - stars, QLatin1Char(' ')));
}

void TestSmallHelpersText::readingLineStars_data()
{
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stars");
    QTest::newRow("85.00") << 0x05 << 0x50 << "85.00" << 40;
    QTest::newRow("125.00") << 0x07 << 0xD0 << "125.00" << 40;
    QTest::newRow("37.00") << 0x02 << 0x50 << "37.00" << 40;
    QTest::newRow("25.62") << 0x01 << 0x9A << "25.62" << 19;
    QTest::newRow("25.06") << 0x01 << 0x91 << "25.06" << 18;
    QTest::newRow("23.00") << 0x01 << 0x70 << "23.00" << 14;
    QTest::newRow("15.00") << 0x00 << 0xF0 << "15.00" << 0;
    QTest::newRow("10.12") << 0x00 << 0xA2 << "10.12" << 0;
    QTest::newRow("0.50") << 0x00 << 0x08 << "0.50" << 0;
    QTest::newRow("0.06") << 0x00 << 0x01 << "0.06" << 0;
    QTest::newRow("0.00") << 0x00 << 0x00 << "0.00" << 0;
    QTest::newRow("-0.06") << 0xFF << 0xFF << "-0.06" << 0;
    QTest::newRow("-0.50") << 0xFF << 0xF8 << "-0.50" << 0;
    QTest::newRow("-10.12") << 0xFF << 0x5E << "-10.12" << 0;
    QTest::newRow("-25.06") << 0xFE << 0x6F << "-25.06" << 0;
    QTest::newRow("-55.00") << 0xFC << 0x90 << "-55.00" << 0;
}

void TestSmallHelpersText::readingLineStars()
{
    QFETCH(int, hi);
    QFETCH(int, lo);
    QFETCH(QString, text);
    QFETCH(int, stars);
    const QString sLineL =
        sReadingLine(wRawTtureToCentiK(uint8_t(lo), uint8_t(hi), kFamilyDs18b20));
    QCOMPARE(sLineL.size(), 64);
    QCOMPARE(sLineL.left(9), QString(9 - text.size(), QLatin1Char(' ')) + text);
    QCOMPARE(iLeadingStars(sLineL.mid(22)), stars);
}

void TestSmallHelpersText::readingLineWhole_data()
{
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::addColumn<QString>("line");
    QTest::newRow("25.06") << 0x01 << 0x91
                           << QStringLiteral("    25.06 degrees C: ~")
                                  + QString(18, QLatin1Char('*')) + QString(23, QLatin1Char(' '))
                                  + QLatin1Char('~');
    QTest::newRow("-10.12") << 0xFF << 0x5E
                            << QStringLiteral("   -10.12 degrees C: ~")
                                   + QString(41, QLatin1Char(' ')) + QLatin1Char('~');
}

void TestSmallHelpersText::readingLineWhole()
{
    QFETCH(int, hi);
    QFETCH(int, lo);
    QFETCH(QString, line);
    QCOMPARE(sReadingLine(wRawTtureToCentiK(uint8_t(lo), uint8_t(hi), kFamilyDs18b20)), line);
}

void TestSmallHelpersText::barGraphMessageBox_data()
{
    QTest::addColumn<float>("lo");
    QTest::addColumn<float>("hi");
    QTest::addColumn<float>("show");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<QString>("bar");
    QTest::newRow("good ends, no box")
        << 15.0f << 37.0f << 14.0f << false << QString(41, QLatin1Char(' '));
    // The cell tops fall from 37 while the clamped value sits at 15: all stars.
    QTest::newRow("ends swapped") << 37.0f << 15.0f << 20.0f << true
                                  << QString(40, QLatin1Char('*')) + QLatin1Char(' ');
    QTest::newRow("equal ends") << 15.0f << 15.0f << 20.0f << true << QString(41, QLatin1Char(' '));
}

void TestSmallHelpersText::barGraphMessageBox()
{
    QFETCH(float, lo);
    QFETCH(float, hi);
    QFETCH(float, show);
    QFETCH(bool, boxShown);
    QFETCH(QString, bar);
    gui_test::BoxCatcher boxesL;
    const QString sBarL = sBarGraph(lo, hi, 40, show);
    QCOMPARE(boxesL.texts, boxShown ? QStringList{QStringLiteral(
                               "Bad params passed to sBarGraph. Fix the hard coded error")}
                                    : QStringList{});
    QCOMPARE(sBarL, bar);
}

void TestSmallHelpersText::newestLineGoesOnTop()
{
    QPlainTextEdit paneL;
    paneL.setReadOnly(true);
    paneL.setPlainText(QStringLiteral("meReadings"));
    InsertLineOnTop(&paneL, QStringLiteral("first"));
    InsertLineOnTop(&paneL, QStringLiteral("second"));
    QCOMPARE(paneL.toPlainText(), QStringLiteral("second\nfirst\nmeReadings"));
    QCOMPARE(paneL.blockCount(), 3);
}

void TestSmallHelpersText::firstLineIntoAnEmptyPane()
{
    QPlainTextEdit paneL;
    InsertLineOnTop(&paneL, QStringLiteral("only"));
    QCOMPARE(paneL.toPlainText(), QStringLiteral("only"));
    QCOMPARE(paneL.blockCount(), 1);
    InsertLineOnTop(&paneL, QString());
    QCOMPARE(paneL.toPlainText(), QStringLiteral("\nonly"));
}

void TestSmallHelpersText::viewFollowsTheReader_data()
{
    QTest::addColumn<bool>("scrolledDown");
    QTest::addColumn<bool>("wrapping");
    QTest::newRow("at the top: the new line shows") << false << false;
    QTest::newRow("scrolled down: the same lines stay in view") << true << false;
    // Lines of several rows each, far more of them than the pane shows.
    QTest::newRow("scrolled down among wrapped lines") << true << true;
}

void TestSmallHelpersText::viewFollowsTheReader()
{
    QFETCH(bool, scrolledDown);
    QFETCH(bool, wrapping);
    QPlainTextEdit paneL;
    paneL.setReadOnly(true);
    if (!wrapping)
        paneL.setLineWrapMode(QPlainTextEdit::NoWrap);
    paneL.resize(300, 120);
    paneL.setPlainText(QStringLiteral("bottom"));
    const QString sTailL = wrapping ? QStringLiteral(" and some words").repeated(6) : QString();
    paneL.show();
    QVERIFY(QTest::qWaitForWindowExposed(&paneL));
    for (int i = 0; i < 500; ++i) {
        InsertLineOnTop(&paneL, QStringLiteral("line %1").arg(i) + sTailL);
        if (wrapping)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    QScrollBar *vbarL = paneL.verticalScrollBar();
    QVERIFY(vbarL->maximum() > 100);
    const auto sTopVisibleL = [&paneL] {
        return paneL.cursorForPosition(QPoint(4, 4)).block().text();
    };
    QCOMPARE(sTopVisibleL(), QStringLiteral("line 499") + sTailL);

    if (scrolledDown)
        vbarL->setValue(50);
    QCoreApplication::processEvents();
    const QString sBeforeL = sTopVisibleL();
    for (int i = 0; i < 3; ++i) {
        InsertLineOnTop(&paneL, QStringLiteral("newest") + sTailL);
        QCoreApplication::processEvents();
    }
    if (scrolledDown) {
        QCOMPARE(sTopVisibleL(), sBeforeL);
    } else {
        QCOMPARE(vbarL->value(), 0);
        QCOMPARE(sTopVisibleL(), QStringLiteral("newest"));
    }
}

void TestSmallHelpersText::programLinesLeaveNoUndoHistory()
{
    QPlainTextEdit paneL;
    paneL.setPlainText(QStringLiteral("meMsgs"));
    paneL.show();
    QVERIFY(QTest::qWaitForWindowExposed(&paneL));
    paneL.moveCursor(QTextCursor::End);
    QTest::keyClicks(&paneL, QStringLiteral("typed"));
    QVERIFY(paneL.document()->isUndoAvailable());

    InsertLineOnTop(&paneL, QStringLiteral("first"));
    QVERIFY(!paneL.document()->isUndoAvailable());
    QTest::keyClick(&paneL, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(paneL.toPlainText(), QStringLiteral("first\nmeMsgstyped"));

    // The user's own typing can still be undone, up to the next line.
    QTest::keyClicks(&paneL, QStringLiteral("!"));
    QTest::keyClick(&paneL, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(paneL.toPlainText(), QStringLiteral("first\nmeMsgstyped"));
    QVERIFY(paneL.isUndoRedoEnabled());
}

void TestSmallHelpersText::linesOutOfViewKeepNoLayout()
{
    QPlainTextEdit paneL;
    paneL.setPlainText(QStringLiteral("meReadings"));
    paneL.resize(300, 120);
    paneL.show();
    QVERIFY(QTest::qWaitForWindowExposed(&paneL));
    // Each line is drawn while it is on top, as readings are.
    for (int i = 0; i < 600; ++i) {
        InsertLineOnTop(&paneL, QStringLiteral("line %1").arg(i));
        QCoreApplication::processEvents();
    }
    QCOMPARE(paneL.document()->blockCount(), 601);
    // The lines that went on top once the pane was longer than its far line
    // (200 lines) have passed it; none of them below it keeps a layout. A
    // block never laid out gets an empty one here.
    int iLaidOutL = 0;
    for (int i = 201; i <= 400; ++i) {
        if (paneL.document()->findBlockByNumber(i).layout()->lineCount() > 0)
            ++iLaidOutL;
    }
    QCOMPARE(iLaidOutL, 0);
    QVERIFY(paneL.document()->firstBlock().layout()->lineCount() > 0);
    // Every line is still there, in order.
    QCOMPARE(paneL.document()->findBlockByNumber(0).text(), QStringLiteral("line 599"));
    QCOMPARE(paneL.document()->findBlockByNumber(300).text(), QStringLiteral("line 299"));
    QCOMPARE(paneL.document()->lastBlock().text(), QStringLiteral("meReadings"));
}

QTEST_MAIN(TestSmallHelpersText)
#include "tst_smallhelpers_text.moc"
