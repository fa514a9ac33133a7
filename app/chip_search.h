// The chips on the main window's network, for the chip ID box's context
// menu: one search over the session, each chip in the box's form.
#ifndef APP_CHIP_SEARCH_H
#define APP_CHIP_SEARCH_H

#include <cstdint>
#include <vector>

#include <QString>

struct TChipOnNetwork {
    QString sChipID;  // as the box takes it: "8300.0007.5A3C.2128"
    QString sFamily;  // "DS18B20 thermometer", or "family $01"
    bool boReadable;  // a family this program reads
};

struct TChipSearch {
    std::vector<TChipOnNetwork> chips;  // in the order the search found them
    bool boMore = false;                // more answered than kMostChipsListed
    QString sFailure;                   // why the search stopped, "" when it did not
};

// A menu longer than this would not fit on a screen; the scan lists them all.
inline constexpr int kMostChipsListed = 32;

// Searches the network of the open session `liSession` with a state buffer
// of its own, so the window's selected chip stays as it was.
TChipSearch udrSearchChips(int32_t liSession);

#endif
