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

// The lines go to `out`, errors to `err`; `where` names the port in them
// ("port type 5 port 0", "port type 5 on /dev/ttyAMA0"). Returns the exit
// status: 0 chips found, 1 none, 2 an error (said on `err`, or on the
// chip's line).
int scanNetwork(int16_t portType, int16_t portNum, const std::string &where, std::FILE *out,
                std::FILE *err);

// Every kernel 1-Wire master (adapter type 20), a heading line each and then
// its chips as scanNetwork lists them. The worst of their statuses; 2 when
// the kernel cannot be asked or has no master.
int scanKernelMasters(std::FILE *out, std::FILE *err);

#endif
