// Loaded into a real, built or installed qvr264 with LD_PRELOAD, it does
// what a person would: waits for the main window's session, types the chip
// ID, presses "Take One  Tture Reading", reports the top reading line and
// presses "Quit". Every message box that comes up is reported and
// dismissed. Reports go to standard output, one a line:
//   box: <text> | <informative text>
//   reading: <line>
// QVR264_HAND_CHIP sets the chip ID (default: the demo thermometer's).
#include <cstdio>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>

namespace {

template <class T>
T *widgetNamed(const char *name)
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String(name))
            if (T *t = qobject_cast<T *>(w))
                return t;
    return nullptr;
}

void report(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Hand : public QObject {
public:
    Hand()
    {
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        timer_.start(50);
    }

private:
    void step()
    {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            if (box->isVisible()) {
                report("box: " + box->text() + " | " + box->informativeText());
                box->done(QMessageBox::Ok);
            }
            return;
        }
        if (busy_ || done_)
            return;
        auto *msgs = widgetNamed<QPlainTextEdit>("meMsgs");
        if (!msgs || !msgs->toPlainText().contains(QLatin1String("Version of Tmex_Support")))
            return;  // not activated yet
        busy_ = true;
        const QByteArray chip = qgetenv("QVR264_HAND_CHIP");
        widgetNamed<QLineEdit>("eChipID0")
            ->setText(chip.isEmpty() ? QStringLiteral("8300.0007.5A3C.2128")
                                     : QString::fromUtf8(chip));
        // The reading runs inside the click and returns when it is done.
        widgetNamed<QPushButton>("buTakeTture")->click();
        const QString top =
            widgetNamed<QPlainTextEdit>("meReadings")->document()->firstBlock().text();
        report("reading: " + top);
        done_ = true;
        busy_ = false;
        widgetNamed<QPushButton>("buQuit")->click();
    }

    QTimer timer_;
    bool busy_ = false;
    bool done_ = false;
};

// Held by a pointer that lives to the end, since the program ends with
// exit() and never destroys it; a leak checker then sees it reachable.
Hand *theHand = nullptr;

void startHand()
{
    theHand = new Hand;
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startHand)
