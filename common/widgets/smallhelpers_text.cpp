#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "common/widgets/message_box.h"
#include "common/widgets/smallhelpers.h"

namespace {

// The program's own modal message: the application's title and an OK button.
void ShowBadParamsBox(const QString &sMsg)
{
    ShowModalBox(QApplication::activeWindow(), TBoxKind::Message, sMsg);
}

// A line this far down is out of view while the reader watches the newest
// lines: at least twice the lines the pane shows.
int iFarLineNumber(const QPlainTextEdit *pane)
{
    const int iLineHeightL = qMax(1, pane->fontMetrics().lineSpacing());
    return qMax(200, 2 * pane->viewport()->height() / iLineHeightL);
}

// Qt keeps the layout of every line it has once drawn, some 330 bytes a line,
// for as long as the line's block lives; each new line is drawn on top.
// Every line passes the far line once as lines go on top, and there its
// block is made anew: the text stays, the layout goes. Its line count is kept,
// so the scroll bar does not move for it.
void ReleaseFarLayout(QPlainTextEdit *pane)
{
    QTextDocument *docL = pane->document();
    const int iFarL = iFarLineNumber(pane);
    const QTextBlock farL = docL->findBlockByNumber(iFarL);
    if (!farL.isValid())
        return;
    const int iLinesAboveL = farL.previous().lineCount();
    const int iLinesL = farL.lineCount();
    QTextCursor curL(farL);
    curL.beginEditBlock();
    curL.deletePreviousChar();
    curL.insertBlock();
    curL.endEditBlock();
    docL->findBlockByNumber(iFarL - 1).setLineCount(iLinesAboveL);
    docL->findBlockByNumber(iFarL).setLineCount(iLinesL);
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
        ShowBadParamsBox(
            QStringLiteral("Bad params passed to sBarGraph. Fix the hard coded error"));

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
    // The program's lines leave no undo history, which would grow with
    // every line. The user's own history goes with it: once a line has gone
    // on top, it would undo at the wrong places.
    const bool boUndoL = docL->isUndoRedoEnabled();
    docL->setUndoRedoEnabled(false);
    ReleaseFarLayout(pane);
    // One cursor at the start inside one edit block keeps a prepend linear
    // in time and small in memory; insertBlock() or no edit block do not.
    QTextCursor curL(docL);
    curL.beginEditBlock();
    curL.movePosition(QTextCursor::Start);
    curL.insertText(docL->isEmpty() ? line : line + QLatin1Char('\n'));
    curL.endEditBlock();
    docL->setUndoRedoEnabled(boUndoL);

    // A reader at the top watches the newest line; one who scrolled down to
    // older lines keeps them in view instead of seeing them slide away.
    if (iOldValueL == 0)
        vbarL->setValue(0);
    else
        vbarL->setValue(iOldValueL + (vbarL->maximum() - iOldMaxL));
}
