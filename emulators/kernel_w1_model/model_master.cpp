/*
 * Drives a simulated 1-Wire bus the way a DS2490 master and the kernel's w1 search would, keeping
 * a tally of USB transfers and resets. Bits travel through slot(); the outer operations add the
 * USB cost, while write8, touch8 and triplet add none themselves. A search walks the ROM tree with
 * triplet and hands each number to a callback, from which searchAndList refreshes the chip list
 * and ages out missing chips. searchId_ carries a search cut short into the next one.
 */
#include "emulators/kernel_w1_model/model_master.h"

#include <cstring>

#include "tmexdriver/crc/crc8.h"

namespace w1model {

namespace {

// USB transfers of the ds2490 driver's operations.
constexpr long kUsbReset = 1;
constexpr long kUsbByte = 3;   // control, status, bulk in
constexpr long kUsbBlock = 4;  // bulk out, control, status, bulk in
constexpr long kUsbSearchStart = 2;
constexpr long kUsbSearchPerSixteen = 2;
constexpr long kUsbPullupLength = 1;  // a control transfer
constexpr std::chrono::milliseconds kPullupUnit{16};

// On a little-endian host the first eight bits a search reads, the low byte of v, become rom[0].
tmex::Rom idToRom(uint64_t v)
{
    tmex::Rom rom;
    std::memcpy(rom.data(), &v, 8);
    return rom;
}

}  // namespace

ModelMaster::ModelMaster(uint32_t id, std::shared_ptr<tmex::sim::Network> bus)
    : id_(id), bus_(std::move(bus))
{
}

int ModelMaster::resetBus()
{
    usb_ += kUsbReset;
    ++resets_;
    return bus_->reset() == tmex::kResetNoPresence ? 1 : 0;
}

uint8_t ModelMaster::touchBit(int bit)
{
    usb_ += kUsbByte;
    return slot(bit);
}

void ModelMaster::write8(uint8_t byte)
{
    for (int i = 0; i < 8; ++i)
        slot((byte >> i) & 1);
}

uint8_t ModelMaster::touch8(uint8_t byte)
{
    uint8_t back = 0;
    // Least significant bit first; sending 0xFF leaves the line to the chips, which makes this a
    // read.
    for (int i = 0; i < 8; ++i)
        back |= uint8_t(slot((byte >> i) & 1) << i);
    return back;
}

void ModelMaster::writeByte(uint8_t byte)
{
    usb_ += kUsbByte;
    write8(byte);
}

void ModelMaster::writeBlock(const std::vector<uint8_t> &data)
{
    usb_ += kUsbBlock;
    for (uint8_t b : data)
        write8(b);
}

void ModelMaster::readBlock(std::vector<uint8_t> &data)
{
    usb_ += kUsbBlock;
    for (uint8_t &b : data)
        b = touch8(0xFF);
}

void ModelMaster::touchBlock(std::vector<uint8_t> &data)
{
    for (uint8_t &b : data) {
        // Charged bit by bit, so 24 transfers a byte where a block costs 4 in all.
        usb_ += 8 * kUsbByte;
        b = touch8(b);
    }
}

void ModelMaster::writeByteWithPullup(uint8_t byte, std::chrono::milliseconds hold,
                                      const std::function<void(std::chrono::milliseconds)> &sleep)
{
    // The DS2490 times its pull-up in 16 ms units, one more than the
    // request's whole units; the driver sends the length only when it
    // differs from the one the chip last got, and sleeps that long.
    const std::chrono::milliseconds length = (hold / kPullupUnit + 1) * kPullupUnit;
    // For example, 750 ms is 46 whole units, so 47 are used: 752 ms.
    if (length != pullupLength_) {
        usb_ += kUsbPullupLength;
        pullupLength_ = length;
    }
    usb_ += kUsbByte;
    write8(byte);
    bus_->setStrongPullup(true);
    sleep(length);
    bus_->setStrongPullup(false);
}

// Bit 0 of the result is the bit read, bit 1 its complement, bit 2 the direction written. Chips
// that disagree give 0 or 4 as the caller chose; 3 means nobody answered and no direction was
// written.
uint8_t ModelMaster::triplet(int direction)
{
    const int bit = slot(1);
    const int complement = slot(1);
    if (bit && complement)
        return 3;
    uint8_t result;
    if (!bit && !complement) {
        result = direction ? 4 : 0;
    } else {
        direction = bit;
        result = bit ? 5 : 2;
    }
    slot(direction);
    return result;
}

void ModelMaster::search(uint8_t type, const std::function<void(uint64_t)> &found)
{
    uint64_t rn = searchId_, lastRn = 0;
    int lastZero = -1, descBit = 64, count = 0;
    bool lastDevice = false;
    usb_ += kUsbSearchStart + kUsbSearchPerSixteen;
    while (!lastDevice && count++ < maxSlaveCount) {
        lastRn = rn;
        rn = 0;
        ++resets_;
        if (bus_->reset() == tmex::kResetNoPresence)
            break;
        write8(type);
        uint8_t result = 0;
        for (int i = 0; i < 64; ++i) {
            // Repeat the last path below descBit, take 1 at it and 0 beyond. Two chips first
            // differing at bit 8: pass one takes 0 and sets lastZero to 8; pass two takes 1,
            // lastZero stays 8 and equals descBit, which ends the search.
            const int direction = i == descBit ? 1 : i > descBit ? 0 : int((lastRn >> i) & 1);
            result = triplet(direction);
            if ((result & 3) == 3)
                break;
            if (result == 0)
                lastZero = i;
            rn |= uint64_t(result >> 2) << i;
        }
        // An unanswered pass reports nothing but still counts, so an alarm search with no alarms
        // repeats until maxSlaveCount.
        if ((result & 3) != 3) {
            if (descBit == lastZero || lastZero < 0) {
                lastDevice = true;
                searchId_ = 0;
            } else {
                searchId_ = rn;
            }
            descBit = lastZero;
            if (count % 16 == 0)
                usb_ += kUsbSearchPerSixteen;
            found(rn);
        }
    }
}

// The pointer goes stale once searchAndList rebuilds chips_.
ModelMaster::Chip *ModelMaster::chip(const tmex::Rom &rom)
{
    for (Chip &c : chips_)
        if (c.rom == rom)
            return &c;
    return nullptr;
}

void ModelMaster::searchAndList(uint8_t type, const std::function<void(uint64_t)> &found,
                                const std::function<void(Chip &)> &added)
{
    for (Chip &c : chips_)
        c.active = false;
    // ROMs, not pointers, because chips_ is still to grow and be replaced.
    std::vector<tmex::Rom> fresh;
    search(type, [&](uint64_t rn) {
        const tmex::Rom rom = idToRom(rn);
        if (Chip *c = chip(rom)) {
            c->active = true;
        } else if (rn && tmex::crc8(rom.data(), 8) == 0) {
            chips_.push_back({rom, slaveTtl, true});
            fresh.push_back(rom);
        }
        found(rn);
    });
    std::vector<Chip> kept;
    for (Chip &c : chips_) {
        if (c.active)
            c.ttl = slaveTtl;
        // With a ttl of 3, a chip survives two missed searches and goes on the third.
        if (c.active || --c.ttl > 0)
            kept.push_back(c);
    }
    chips_ = kept;
    // A negative count is left alone and so never runs out.
    if (searchCount > 0)
        --searchCount;
    // The kernel binds a family driver to a new chip once the search has
    // named it; that driver may then use the bus.
    for (const tmex::Rom &rom : fresh)
        if (Chip *c = chip(rom))
            added(*c);
}

}  // namespace w1model
