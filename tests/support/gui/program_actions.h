// What a user does in the program's windows, for tests that drive them on
// a chosen adapter: switch the adapter type and port, take one reading.
#ifndef TESTS_SUPPORT_GUI_PROGRAM_ACTIONS_H
#define TESTS_SUPPORT_GUI_PROGRAM_ACTIONS_H

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "tests/support/gui/program_fixture.h"

namespace gui_test {

// Switches the program to an adapter type and port, as a user does: edit
// the boxes, click into the readings window and back.
inline void usePort(ProgramFixture &fx, int type, int port)
{
    fx.form->eAdapterType->setText(QString::number(type));
    fx.form->ePortNum->setText(QString::number(port));
    fx.activateReadings();
    fx.activateMain();
    QTRY_VERIFY(!callsOf(fx.callsSinceMark(), tmex::seam::Function::TMSetup).empty());
}

// Takes one reading with the button: the lines it put on top of the
// readings pane, and the new lines of the message panes.
inline QStringList readingLines(ProgramFixture &fx, QStringList &messages)
{
    const int readings = int(paneLines(fx.readings->meReadings).size());
    const int msgs = int(paneLines(fx.form->meMsgs).size());
    const int concise = int(paneLines(fx.form->meMsgsConcise).size());
    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);
    const QStringList allMsgs = paneLines(fx.form->meMsgs);
    const QStringList allConcise = paneLines(fx.form->meMsgsConcise);
    messages =
        allMsgs.mid(0, allMsgs.size() - msgs) + allConcise.mid(0, allConcise.size() - concise);
    const QStringList after = paneLines(fx.readings->meReadings);
    return after.mid(0, after.size() - readings);
}

}  // namespace gui_test

#endif
