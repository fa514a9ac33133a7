// One master of the kernel model: the w1 core's bus operations on a
// simulated line, its list of chips, and the USB transfers the kernel's
// ds2490 driver (the DS9490R) would make for each operation, counted from
// that driver's functions: a reset is one control transfer; a new strong
// pull-up length one control transfer; a byte read or
// written, or a single time slot, a control transfer, a status read and a
// bulk-in read; a block read or written a bulk-out, a control transfer, a
// status read and a bulk-in. It has no touch of its own, so the core
// touches a byte as eight single slots. A search is a bulk-out of where to
// start, a control transfer, and a status read and bulk-in per 16 chips.
// Beside them, the time slots and resets on the wire: what a bit-banged
// master (w1-gpio, which gives the core only a line to set and read) spends
// its CPU on, each slot about 70 us and each reset about 0.6 ms with
// interrupts off. The core builds every byte, block and search step of
// such a master from single slots, so a touch, a write and a read of a
// byte all cost it eight.
#ifndef EMULATORS_KERNEL_W1_MODEL_MODEL_MASTER_H
#define EMULATORS_KERNEL_W1_MODEL_MODEL_MASTER_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tmexdriver/link/link.h"
#include "tmexdriver/sim/sim_network.h"

namespace w1model {

class ModelMaster {
public:
    struct Chip {
        tmex::Rom rom;
        int ttl;
        bool active;
        // What w1_therm keeps of a thermometer it is bound to: the power
        // mode it read when the chip came (1 external, 0 parasite, -1
        // unknown) and whether a bulk conversion awaits reading (1).
        bool therm = false;
        int externalPowered = -1;
        int convertTriggered = 0;
    };

    ModelMaster(uint32_t id, std::shared_ptr<tmex::sim::Network> bus);

    uint32_t id() const { return id_; }
    tmex::sim::Network &bus() { return *bus_; }
    long usbTransfers() const { return usb_; }
    long bitSlots() const { return slots_; }
    long resets() const { return resets_; }

    // The core's bus operations. A reset answers 0 when a presence pulse
    // was seen, 1 when not (a shorted line reads low, which looks like
    // presence).
    int resetBus();
    uint8_t touchBit(int bit);
    void writeByte(uint8_t byte);
    void writeBlock(const std::vector<uint8_t> &data);
    void readBlock(std::vector<uint8_t> &data);
    void touchBlock(std::vector<uint8_t> &data);
    // w1_next_pullup and the byte after it: the strong pull-up comes on as
    // the byte's last slot ends and stays for `hold` rounded up to the
    // DS2490's next 16 ms, spent by `sleep`. A length other than the last
    // one costs a control transfer first.
    void writeByteWithPullup(uint8_t byte, std::chrono::milliseconds hold,
                             const std::function<void(std::chrono::milliseconds)> &sleep);

    // The core's search: one pass per chip, starting where the last one
    // stopped, at most maxSlaveCount chips; `found` gets each.
    void search(uint8_t type, const std::function<void(uint64_t)> &found);
    // A search that also keeps the list of chips: chips missing from
    // slaveTtl searches in a row leave it; `added` hears of each new one.
    void searchAndList(uint8_t type, const std::function<void(uint64_t)> &found,
                       const std::function<void(Chip &)> &added);

    Chip *chip(const tmex::Rom &rom);
    std::vector<Chip> &chips() { return chips_; }
    int searchCount = -1;
    int maxSlaveCount = 64;
    int slaveTtl = 10;

private:
    uint8_t slot(int bit)
    {
        ++slots_;
        return uint8_t(bus_->timeSlot(bit));
    }
    void write8(uint8_t byte);
    uint8_t touch8(uint8_t byte);
    uint8_t triplet(int direction);

    uint32_t id_;
    std::shared_ptr<tmex::sim::Network> bus_;
    uint64_t searchId_ = 0;  // where the next search starts
    std::vector<Chip> chips_;
    long usb_ = 0;
    long slots_ = 0;
    long resets_ = 0;
    // The pull-up length the DS2490 was last given (none since it was reset).
    std::chrono::milliseconds pullupLength_{0};
};

}  // namespace w1model

#endif
