// A DS2490 USB 1-Wire bridge as its host sees it, transfer by transfer: the
// vendor control requests (control, communication and mode commands), the
// status packet of the interrupt endpoint, and the two bulk FIFOs, in front
// of a simulated 1-Wire network. Commands run to their end when they arrive;
// a strong pull-up of limited length runs on after its command, on the
// network's clock, until its time is up or the next 1-Wire command comes.
#ifndef EMULATORS_DS2490_USBIP_DS2490_CHIP_H
#define EMULATORS_DS2490_USBIP_DS2490_CHIP_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "tmexdriver/sim/sim_network.h"

namespace ds2490 {

// bRequest of the vendor requests.
inline constexpr uint8_t kControlCommand = 0x00;
inline constexpr uint8_t kCommCommand = 0x01;
inline constexpr uint8_t kModeCommand = 0x02;

// Transfers the host made, by kind.
struct TransferCounts {
    uint64_t controlRequests = 0;  // vendor requests on endpoint 0
    uint64_t statusReads = 0;      // interrupt IN, endpoint 1
    uint64_t bulkOut = 0;          // endpoint 2
    uint64_t bulkIn = 0;           // endpoint 3
};

class Ds2490Chip {
public:
    explicit Ds2490Chip(std::shared_ptr<tmex::sim::Network> network);

    // A vendor request: false where the chip does not take it (the host
    // then sees a stall).
    bool vendorRequest(uint8_t request, uint16_t value, uint16_t index);
    // The status packet: 16 bytes, then a result byte for each command
    // that reported one since the last read.
    std::vector<uint8_t> readStatus();
    // Bytes for the data-out FIFO (the bytes of a block or the start of a
    // search); false where they do not fit.
    bool bulkOut(const uint8_t *data, size_t len);
    // Up to `max` bytes from the data-in FIFO; empty when it holds none.
    std::vector<uint8_t> bulkIn(size_t max);
    size_t bytesToRead() const { return in_.size(); }

    // Time passing: a strong pull-up whose time is up ends now. The server
    // calls it when `pullupLeft` has passed, so the line loses its power
    // when the chip would switch it off, not at the host's next request.
    void tick() { settlePullup(false); }
    // How long the running strong pull-up has left; negative when none is
    // running or it runs until the next command.
    std::chrono::nanoseconds pullupLeft() const;

    // Everything back to power-on, as when the device is plugged in.
    void powerOn();

    TransferCounts counts() const { return counts_; }

private:
    bool controlCommand(uint16_t value);
    bool modeCommand(uint16_t value, uint16_t index);
    bool commCommand(uint16_t value, uint16_t index);

    // Ends a strong pull-up whose time is up; with `waitForIt`, first waits
    // out one still running, as the chip does before its next 1-Wire command.
    void settlePullup(bool waitForIt);
    void startPullup();
    bool resetLine();  // true with a presence pulse; notes the result flags
    uint8_t touchByte(uint8_t byte);
    void search(uint16_t value, uint16_t index);

    std::shared_ptr<tmex::sim::Network> network_;
    std::deque<uint8_t> out_;       // data-out FIFO, host to 1-Wire
    std::deque<uint8_t> in_;        // data-in FIFO, 1-Wire to host
    std::vector<uint8_t> results_;  // result register bytes not read yet
    bool pullupEnabled_ = false;    // mode: strong pull-up allowed
    uint8_t pullupDuration_ = 0;    // in 16 ms, 0 for unlimited
    bool pullupRunning_ = false;
    std::chrono::nanoseconds pullupEnds_{0};
    uint16_t lastCommand_ = 0;
    TransferCounts counts_;
};

}  // namespace ds2490

#endif
