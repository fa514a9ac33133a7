// What the window tests share: a simulated network whose thermometers have
// always finished converting, the program's two windows made as the program
// makes them, message boxes dismissed as they come, and the settings file.
#ifndef TESTS_SUPPORT_GUI_PROGRAM_FIXTURE_H
#define TESTS_SUPPORT_GUI_PROGRAM_FIXTURE_H

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include "tests/support/checked.h"
#include "tmexdriver/seam/fault_seam.h"
#include "tmexdriver/sim/sim_network.h"

class QPlainTextEdit;
class Tqvr264f1;
class TReadingsF1;

namespace gui_test {

// The thermometers of the test network.
inline constexpr const char kB20Id[] = "8300.0007.5A3C.2128";  // DS18B20
inline constexpr const char kS20Id[] = "0F00.0802.A1B7.E410";  // DS18S20, 22.5 degrees C

// A clock that moves on a second every time a chip looks at it, so that a
// conversion is complete however short the conversion allowance.
class LeapingClock : public tmex::sim::Clock {
public:
    std::chrono::nanoseconds now() const override;

private:
    mutable std::chrono::nanoseconds now_{0};
};

// A DS18B20 at `b20Celsius` and a DS18S20 at 22.5 degrees C on a leaping
// clock; `b20`, when given, receives the DS18B20 so a test can fault it.
std::shared_ptr<tmex::sim::Network> makeTestNetwork(
    double b20Celsius, std::shared_ptr<tmex::sim::Thermometer> *b20 = nullptr);

// Dismisses every modal box that comes up, about 100 ms after it shows, and
// keeps its text. A test can run something while the box is open.
class BoxCatcher : public QObject {
public:
    BoxCatcher();
    QStringList texts;
    QStringList informativeTexts;  // one for each of texts, "" where a box has none
    // Runs once, while the next box is open, before it is dismissed.
    std::function<void()> whileOpen;

private:
    void poll();
    QTimer timer_;
};

// The lines of a pane, top first.
QStringList paneLines(const QPlainTextEdit *pane);

// The driver calls of one function among `calls`.
std::vector<tmex::seam::CallRecord> callsOf(const std::vector<tmex::seam::CallRecord> &calls,
                                            tmex::seam::Function f);

class ProgramFixture {
public:
    // A fresh driver seam with the test network on port 99 of type 99, and
    // no settings file.
    ProgramFixture();
    ~ProgramFixture();

    // Creates the two windows as the program does and shows the main one.
    // With `activate` it is activated and its first activation awaited.
    // With `fastConversions` the conversion allowance is set to 0 ms.
    void start(bool activate = true, bool fastConversions = true);

    // Makes the main window (or the readings window) the active window, as
    // a click into it does.
    void activateMain();
    void activateReadings();

    // The driver calls since the last mark().
    void mark();
    std::vector<tmex::seam::CallRecord> callsSinceMark() const;

    static QString settingsPath();
    static void writeSettings(const QByteArray &content);
    static QByteArray readSettings();
    static void removeSettings();

    Tqvr264f1 *form = nullptr;
    TReadingsF1 *readings = nullptr;
    BoxCatcher boxes;
    int closedCount = 0;

private:
    size_t mark_ = 0;
};

}  // namespace gui_test

#endif
