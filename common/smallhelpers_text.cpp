#include "common/smallhelpers.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "common/message_box.h"

namespace {

// The program's own modal message: the application's title and an OK button.
void ShowBadParamsBox(const QString &sMsg)
{
    ShowModalBox(QApplication::activeWindow(), TBoxKind::Message, sMsg);
}

}  // namespace

QString sFixedWidth(uint8_t bLength, QChar cPad, QString sTmp)
{
    if (sTmp.size() < bLength)
        sTmp.prepend(QString(bLength - sTmp.size(), cPad));
    return sTmp;
}

QString sBarGraph(float singLo, float singHi, uint8_t bLength, float singShow)
{
    if (!(singHi > singLo))
        ShowBadParamsBox(QStringLiteral("Bad params passed to sBarGraph. Fix the hard coded error"));

    if (singShow > singHi)
        singShow = singHi;
    if (singShow < singLo)
        singShow = singLo;

    // Every value is held in a float so each sum is rounded to single
    // precision as it is stored: the star count at a cell boundary depends
    // on it (15.55 gets no star, 17.20 gets its fourth).
    const float singDiff = singHi - singLo;
    const float singStep = singDiff / bLength;
    float singAcc = singLo + singStep;

    QString sBarL;
    sBarL.reserve(bLength + 1);
    while (sBarL.size() < bLength && singShow > singAcc) {
        sBarL += QLatin1Char('*');
        singAcc = singAcc + singStep;
    }
    while (sBarL.size() <= bLength)
        sBarL += QLatin1Char(' ');
    return sBarL;
}

void InsertLineOnTop(QPlainTextEdit *pane, const QString &line)
{
    QScrollBar *vbarL = pane->verticalScrollBar();
    const int iOldValueL = vbarL->value();
    const int iOldMaxL = vbarL->maximum();

    QTextDocument *docL = pane->document();
    // One cursor at the start inside one edit block keeps a prepend linear
    // in time and small in memory; insertBlock() or no edit block do not.
    QTextCursor curL(docL);
    curL.beginEditBlock();
    curL.movePosition(QTextCursor::Start);
    curL.insertText(docL->isEmpty() ? line : line + QLatin1Char('\n'));
    curL.endEditBlock();

    // A reader at the top watches the newest line; one who scrolled down to
    // older lines keeps them in view instead of seeing them slide away.
    if (iOldValueL == 0)
        vbarL->setValue(0);
    else
        vbarL->setValue(iOldValueL + (vbarL->maximum() - iOldMaxL));
}
