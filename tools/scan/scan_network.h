// What qvr264-scan does once its arguments are read: lists every chip that
// answers Search ROM on one port, one a line in the chip ID box's form, with
// its family name, and for a thermometer one temperature read with its
// scratchpad CRC checked; beneath it the names the Linux kernel and OWFS
// give the chip.
#ifndef TOOLS_SCAN_SCAN_NETWORK_H
#define TOOLS_SCAN_SCAN_NETWORK_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "tmexdriver/adapter_types.h"

// The lines go to `out`, errors to `err`; `where` names the port in them
// ("port type 5 port 0", "port type 5 on /dev/ttyAMA0"). Returns the exit
// status: 0 chips found, 1 none, 2 an error (said on `err`, or on the
// chip's line).
int scanNetwork(int16_t portType, int16_t portNum, const std::string &where, std::FILE *out,
                std::FILE *err);

// Every port of an adapter type that lists its ports (its listPorts row):
// a heading line each and then its chips as scanNetwork lists them, the
// worst of their statuses; 2 when the ports cannot be listed or there are
// none. Ports that may not be 1-Wire lines (serial devices) are listed, not
// opened, and the status is 1.
int scanEveryPort(const tmex::AdapterType &type, std::FILE *out, std::FILE *err);

#endif
