#include "driver_support/port_devices.h"

#include <vector>

#include "common/text/str_to_int.h"
#include "settings/ini_file.h"
#include "tmexdriver/api/tmex_extensions.h"

namespace {

const QString kSectionL = QStringLiteral("Port Devices");

// The numbers given a device by the last call, so that the next call can
// take them back.
std::vector<int16_t> gMappedPorts;

}  // namespace

QStringList ApplyPortDevices(const TIniFile &dfIniFile)
{
    for (int16_t siPortL : gMappedPorts)
        tmex::setPortDevice(siPortL, "");
    gMappedPorts.clear();

    QStringList badL;
    for (const QString &sKeyL : dfIniFile.ReadSection(kSectionL)) {
        const QString sDeviceL = dfIniFile.ReadString(kSectionL, sKeyL, QString());
        int32_t liPortL = -1;
        if (!TryDecStrToInt(sKeyL, liPortL) || liPortL < 0 || liPortL > 32767) {
            badL << sKeyL + QLatin1Char('=') + sDeviceL
                        + QStringLiteral(
                            ": the port number must be a whole number from 0 to 32767");
        } else if (!sDeviceL.startsWith(QLatin1Char('/'))) {
            badL << sKeyL + QLatin1Char('=') + sDeviceL
                        + QStringLiteral(": the device must be a full path, starting with /");
        } else {
            tmex::setPortDevice(int16_t(liPortL), sDeviceL.toStdString());
            gMappedPorts.push_back(int16_t(liPortL));
        }
    }
    return badL;
}
