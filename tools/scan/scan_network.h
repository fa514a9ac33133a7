// What qvr264-scan does once its arguments are read: lists every chip that
// answers Search ROM on one port, one a line in the chip ID box's form, with
// its family name, and for a thermometer one temperature read with its
// scratchpad CRC checked.
#ifndef TOOLS_SCAN_SCAN_NETWORK_H
#define TOOLS_SCAN_SCAN_NETWORK_H

#include <cstdint>
#include <cstdio>

// The lines go to `out`, errors to `err`. Returns the exit status: 0 chips
// found, 1 none, 2 an error (said on `err`, or on the chip's line).
int scanNetwork(int16_t portType, int16_t portNum, std::FILE *out, std::FILE *err);

// Every kernel 1-Wire master (adapter type 20), a heading line each and then
// its chips as scanNetwork lists them. The worst of their statuses; 2 when
// the kernel cannot be asked or has no master.
int scanKernelMasters(std::FILE *out, std::FILE *err);

#endif
