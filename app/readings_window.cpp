#include "app/readings_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include "app/form_fonts.h"
#include "app/window_placement.h"
#include "ui_readings_window.h"

TReadingsF1 *ReadingsF1 = nullptr;

namespace {

bool boMonospaced(const QFont &font)
{
    const QFontMetricsF fmL(font);
    return fmL.horizontalAdvance(QStringLiteral("iiii"))
               == fmL.horizontalAdvance(QStringLiteral("WWWW"))
           && fmL.horizontalAdvance(QStringLiteral("*"))
                  == fmL.horizontalAdvance(QStringLiteral(" "));
}

}  // namespace

TReadingsF1::TReadingsF1(QWidget *parent)
    : QWidget(parent,
              // A title but no system menu, minimise, maximise or close box.
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(new Ui::TReadingsF1)
{
    ReadingsF1 = this;
    InstallFormFontSubstitutes();
    ui->setupUi(this);
    meReadings = ui->meReadings;
    // The bar graph only lines up in a fixed-pitch font. Courier New, or the
    // face the font system gives in its place, is kept when it is one;
    // otherwise the font system picks its own fixed-pitch face.
    // Forms carry point sizes only; the pane's characters are 13 pixels high
    // whatever the screen's resolution.
    QFont fontL = meReadings->font();
    fontL.setPixelSize(13);
    meReadings->setFont(fontL);
    if (!boMonospaced(fontL)) {
        fontL.setStyleHint(QFont::TypeWriter);
        fontL.setFixedPitch(true);
        // Where no face resembles Courier New at all, the hint alone may
        // still give a proportional face: take the system's fixed face.
        if (!boMonospaced(fontL)) {
            QFont fixedL = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            if (fontL.pixelSize() > 0)
                fixedL.setPixelSize(fontL.pixelSize());
            else
                fixedL.setPointSizeF(fontL.pointSizeF());
            fontL = fixedL;
        }
        meReadings->setFont(fontL);
    }
    meReadings->installEventFilter(this);
    // uic applies only the size of a top-level form; the place is ours.
    PlaceOnScreen(this, QPoint(331, 20));
    FormCreate(this);
    show();
}

TReadingsF1::~TReadingsF1()
{
    if (ReadingsF1 == this)
        ReadingsF1 = nullptr;
    delete ui;
}

void TReadingsF1::FormCreate(QObject *)
{
    setWindowTitle(QStringLiteral("Temperature readings from QV264"));
}

bool TReadingsF1::eventFilter(QObject *watched, QEvent *e)
{
    // The pane passes Tab on to the next control, but it is the window's
    // only one: Qt would then type the tab into the pane instead.
    if (watched == meReadings && e->type() == QEvent::KeyPress) {
        const auto *keyL = static_cast<QKeyEvent *>(e);
        if ((keyL->key() == Qt::Key_Tab || keyL->key() == Qt::Key_Backtab)
            && !(keyL->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TReadingsF1::changeEvent(QEvent *e)
{
    // The window carries no minimise or maximise hint, but some window
    // managers (openbox) give every normal window those buttons anyway: the
    // window returns to its normal state, once the change is complete.
    constexpr Qt::WindowStates kRefusedL =
        Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if (e->type() == QEvent::WindowStateChange && (windowState() & kRefusedL))
        QTimer::singleShot(0, this,
                           [this, kRefusedL] { setWindowState(windowState() & ~kRefusedL); });
    QWidget::changeEvent(e);
}

void TReadingsF1::closeEvent(QCloseEvent *e)
{
    // The user's close requests (the system's close command, Alt+F4) come
    // spontaneously and are refused; the program's own close at its end is
    // not.
    if (e->spontaneous())
        e->ignore();
    else
        e->accept();
}
