#include "tests/support/gui/program_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "settings/settings_location.h"
#include "tmexdriver/network/rom_names.h"

namespace gui_test {

using namespace std::chrono_literals;

std::chrono::nanoseconds LeapingClock::now() const
{
    now_ += 1s;
    return now_;
}

std::shared_ptr<tmex::sim::Network> makeTestNetwork(double b20Celsius,
                                                    std::shared_ptr<tmex::sim::Thermometer> *b20)
{
    using tmex::sim::Thermometer;
    auto network = std::make_shared<tmex::sim::Network>(std::make_shared<LeapingClock>());
    tmex::Rom rom{};
    tmex::romFromChipId(kB20Id, rom);
    auto b20L = std::make_shared<Thermometer>(rom, Thermometer::Power::External, b20Celsius);
    network->add(b20L);
    if (b20)
        *b20 = b20L;
    tmex::romFromChipId(kS20Id, rom);
    network->add(std::make_shared<Thermometer>(rom, Thermometer::Power::External, 22.5));
    return network;
}

BoxCatcher::BoxCatcher()
{
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
}

void BoxCatcher::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    texts << box->text();
    informativeTexts << box->informativeText();
    if (whileOpen) {
        auto fn = std::move(whileOpen);
        whileOpen = nullptr;
        fn();
    }
    box->done(QMessageBox::Ok);
}

QStringList paneLines(const QPlainTextEdit *pane)
{
    QStringList lines;
    for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

std::vector<tmex::seam::CallRecord> callsOf(const std::vector<tmex::seam::CallRecord> &calls,
                                            tmex::seam::Function f)
{
    std::vector<tmex::seam::CallRecord> out;
    for (const auto &c : calls) {
        if (c.function == f)
            out.push_back(c);
    }
    return out;
}

ProgramFixture::ProgramFixture()
{
    tmex::seam::reset();
    tmex::seam::useNetwork(99, makeTestNetwork(25.0625));
    removeSettings();
}

ProgramFixture::~ProgramFixture()
{
    delete readings;
    delete form;
    tmex::seam::reset();
    removeSettings();
}

void ProgramFixture::start(bool activate, bool fastConversions)
{
    form = new Tqvr264f1;
    readings = new TReadingsF1;
    QObject::connect(form, &Tqvr264f1::closed, [this] { ++closedCount; });
    if (fastConversions)
        form->eWaitBetweenHalvesOfTtureRead->setText(QStringLiteral("0"));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    if (!activate)
        return;
    activateMain();
    QTRY_VERIFY(paneLines(form->meMsgs).size() >= 2);
}

void ProgramFixture::activateMain()
{
    form->activateWindow();
    QApplication::setActiveWindow(form);
    QCoreApplication::processEvents();
}

void ProgramFixture::activateReadings()
{
    readings->activateWindow();
    QApplication::setActiveWindow(readings);
    QCoreApplication::processEvents();
}

void ProgramFixture::mark()
{
    mark_ = tmex::seam::calls().size();
}

std::vector<tmex::seam::CallRecord> ProgramFixture::callsSinceMark() const
{
    const auto all = tmex::seam::calls();
    return std::vector<tmex::seam::CallRecord>(all.begin() + qMin(mark_, all.size()), all.end());
}

QString ProgramFixture::settingsPath()
{
    return sSettingsFilePath();
}

void ProgramFixture::writeSettings(const QByteArray &content)
{
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QByteArray ProgramFixture::readSettings()
{
    QFile f(settingsPath());
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void ProgramFixture::removeSettings()
{
    const QString path = settingsPath();
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

}  // namespace gui_test
