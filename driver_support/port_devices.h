// The settings file's optional [Port Devices] section: "N=/dev/path" gives
// serial port number N a device of the user's choice, such as a stable
// /dev/serial/by-id/... name that no fixed port number reaches.
#ifndef DRIVER_SUPPORT_PORT_DEVICES_H
#define DRIVER_SUPPORT_PORT_DEVICES_H

#include <QStringList>

class TIniFile;

// Hands the section's mappings to the driver, replacing those an earlier
// call gave. Returns one line for each entry it cannot use, saying why;
// such entries stay in the file untouched.
QStringList ApplyPortDevices(const TIniFile &dfIniFile);

#endif
