// The chip ID box's context menu as a person uses it: a right-click lists
// the box's own entries and then the chips on the session's network;
// choosing one puts its ID into the box as typing would.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "tests/support/gui/program_fixture.h"
#include "tmexdriver/api/IBTMEXPW.h"

using namespace gui_test;
using tmex::seam::Function;

namespace {

const QString kTitle = QStringLiteral("Chips on the network (adapter type 99, port 99)");
const QString kB20Entry = QString::fromLatin1(kB20Id) + QStringLiteral("  DS18B20 thermometer");
const QString kS20Entry = QStringLiteral("(off) ") + QString::fromLatin1(kS20Id)
                          + QStringLiteral("  DS18S20 thermometer: not read by this program");

// Right-clicks the box. While the menu is open its entries are noted: "--"
// for a separator, "(off) " before one that cannot be chosen. The entry
// whose text is `choose` is then chosen with the keyboard; with none the
// menu is closed with Escape.
QStringList RightClickChipBox(Tqvr264f1 *form, const QString &choose = QString())
{
    QStringList entries;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions()) {
            entries << (a->isSeparator()
                            ? QStringLiteral("--")
                            : (a->isEnabled() ? QString() : QStringLiteral("(off) ")) + a->text());
            if (!choose.isEmpty() && a->text() == choose)
                chosen = a;
        }
        if (chosen) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
    poll.start(20);
    const QPoint at(5, 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, form->eChipID0->mapToGlobal(at));
    QCoreApplication::sendEvent(form->eChipID0, &click);
    return entries;
}

// The entries below the box's own ones.
QStringList ChipEntries(const QStringList &entries)
{
    const qsizetype separator = entries.lastIndexOf(QStringLiteral("--"));
    return separator < 0 ? QStringList{QStringLiteral("(no separator)")}
                         : entries.mid(separator + 1);
}

}  // namespace

class TestChipIdMenu : public QObject {
    Q_OBJECT
private slots:
    void listsTheNetworksChips_data();
    void listsTheNetworksChips();
    void choosingAChipTypesItsID();
    void noSearchInsideAReading();
};

void TestChipIdMenu::listsTheNetworksChips_data()
{
    QTest::addColumn<bool>("emptyNetwork");
    QTest::addColumn<int>("failingSearch");  // the search call that fails with -12; 0 none
    QTest::addColumn<QStringList>("expected");
    const QString failed = QStringLiteral(
        "(off) The search failed: Failure to communicate with hardware adapter (driver result "
        "-12)");
    QTest::newRow("two thermometers")
        << false << 0 << QStringList{"(off) " + kTitle + ":", kS20Entry, kB20Entry};
    QTest::newRow("no chip") << true << 0
                             << QStringList{"(off) " + kTitle + ": no chip answered the search"};
    QTest::newRow("search fails at once")
        << false << 1 << QStringList{"(off) " + kTitle + ":", failed};
    QTest::newRow("search fails after a chip")
        << false << 2 << QStringList{"(off) " + kTitle + ":", kS20Entry, failed};
}

void TestChipIdMenu::listsTheNetworksChips()
{
    QFETCH(bool, emptyNetwork);
    QFETCH(int, failingSearch);
    QFETCH(QStringList, expected);
    ProgramFixture fx;
    if (emptyNetwork)
        tmex::seam::useNetwork(99, std::make_shared<tmex::sim::Network>());
    CHECKED(fx.start());
    if (failingSearch)
        tmex::seam::failCall(Function::SessionSearch, failingSearch, BCOM_FAILURE);
    fx.mark();

    const QStringList entries = RightClickChipBox(fx.form);

    // The line edit's own entries come first, as everywhere else.
    QVERIFY2(!entries.isEmpty() && entries[0].contains(QStringLiteral("Undo")),
             qPrintable(entries.join('|')));
    QVERIFY2(entries.filter(QStringLiteral("Select All")).size() == 1,
             qPrintable(entries.join('|')));
    QCOMPARE(ChipEntries(entries), expected);
    // The search used no call that would change the window's selection.
    for (const tmex::seam::CallRecord &call : fx.callsSinceMark())
        QCOMPARE(call.function, Function::SessionSearch);
    QCOMPARE(fx.form->eChipID0->text(), QStringLiteral("1111.2222.3333.4444"));
}

void TestChipIdMenu::choosingAChipTypesItsID()
{
    ProgramFixture fx;
    CHECKED(fx.start());
    QCOMPARE(fx.form->sChipID[0], QStringLiteral("1111222233334444"));

    RightClickChipBox(fx.form, kB20Entry);

    QCOMPARE(fx.form->eChipID0->text(), QString::fromLatin1(kB20Id));
    // The change handler ran: the window takes the ID for its reading.
    QVERIFY(fx.form->boChipIDWellFormed());
    QCOMPARE(fx.form->sChipID[0], QStringLiteral("830000075A3C2128"));
    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);
    QTRY_VERIFY(
        paneLines(fx.readings->meReadings).first().contains(QStringLiteral("25.06 degrees C")));
    QVERIFY(fx.boxes.texts.isEmpty());
    // One undo step, as for typing: the old ID is back.
    fx.form->eChipID0->undo();
    QCOMPARE(fx.form->eChipID0->text(), QStringLiteral("1111.2222.3333.4444"));
}

// A right-click in one of a reading's pauses searches nothing: a search
// there would come between the reading's selection and its scratchpad.
void TestChipIdMenu::noSearchInsideAReading()
{
    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
    fx.mark();
    QStringList entries;
    bool insideTheReading = false;
    // Runs in the first pause that handles window messages.
    QTimer::singleShot(0, [&] {
        insideTheReading = fx.form->boReadingInProgress();
        entries = RightClickChipBox(fx.form);
    });
    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);

    QVERIFY(insideTheReading);
    QCOMPARE(ChipEntries(entries),
             QStringList{"(off) " + kTitle + ": not searched while a reading is under way"});
    QVERIFY(callsOf(fx.callsSinceMark(), Function::SessionSearch).empty());
    QVERIFY(paneLines(fx.readings->meReadings).first().contains(QStringLiteral("25.06 degrees C")));
    QVERIFY(fx.boxes.texts.isEmpty());
}

QTEST_MAIN(TestChipIdMenu)
#include "tst_chip_id_menu.moc"
