#include "emulators/ds2490_usbip/ds2490_chip.h"

#include <algorithm>
#include <array>
#include <thread>

namespace ds2490 {

namespace {

// Control commands (wValue of request 0).
constexpr uint16_t kCtlResetDevice = 0x0000;
constexpr uint16_t kCtlStartExe = 0x0001;
constexpr uint16_t kCtlResumeExe = 0x0002;
constexpr uint16_t kCtlHaltExeIdle = 0x0003;
constexpr uint16_t kCtlHaltExeDone = 0x0004;
constexpr uint16_t kCtlFlushCommCmds = 0x0007;
constexpr uint16_t kCtlFlushRcvBuffer = 0x0008;
constexpr uint16_t kCtlFlushXmtBuffer = 0x0009;

// Mode commands (wValue of request 2) the model keeps; the others set
// timings the model does not need, and are taken as they come.
constexpr uint16_t kModPulseEnable = 0x0000;
constexpr uint16_t kModStrongPullupDuration = 0x0003;
constexpr uint8_t kPulseEnableStrongPullup = 0x02;

// Communication commands (request 1): the high nibble of wValue's low byte
// says which; the other bits of wValue are its flags.
constexpr uint8_t kCommSetDuration = 0x10;
constexpr uint8_t kCommBitIo = 0x20;
constexpr uint8_t kCommPulse = 0x30;
constexpr uint8_t kCommReset = 0x40;
constexpr uint8_t kCommByteIo = 0x50;
constexpr uint8_t kCommBlockIo = 0x70;
constexpr uint8_t kCommSearchAccess = 0xF0;
constexpr uint8_t kCommErrorEscape = 0x00;

constexpr uint16_t kFlagBit3 = 0x0008;  // the data bit, type, or search-only, by command
constexpr uint16_t kFlagResetFirst = 0x0100;
constexpr uint16_t kFlagNoReadBack = 0x0200;
constexpr uint16_t kFlagStrongPullup = 0x1000;
constexpr uint16_t kFlagReturnDiscrepancy = 0x4000;

// Device status flags (byte 8 of the status packet).
constexpr uint8_t kStatusPullupActive = 0x01;
constexpr uint8_t kStatusIdle = 0x20;

// Result register bits.
constexpr uint8_t kResultNoPresence = 0x01;
constexpr uint8_t kResultShort = 0x02;

constexpr size_t kFifoSize = 128;
constexpr auto kDurationUnit = std::chrono::milliseconds(16);

}  // namespace

Ds2490Chip::Ds2490Chip(std::shared_ptr<tmex::sim::Network> network) : network_(std::move(network))
{
    powerOn();
}

void Ds2490Chip::powerOn()
{
    if (pullupRunning_)
        network_->setStrongPullup(false);
    pullupRunning_ = false;
    out_.clear();
    in_.clear();
    results_.clear();
    pullupEnabled_ = false;
    pullupDuration_ = 0x20;  // 512 ms, the chip's default
    lastCommand_ = 0;
}

bool Ds2490Chip::vendorRequest(uint8_t request, uint16_t value, uint16_t index)
{
    ++counts_.controlRequests;
    switch (request) {
    case kControlCommand: return controlCommand(value);
    case kCommCommand: return commCommand(value, index);
    case kModeCommand: return modeCommand(value, index);
    default: return false;
    }
}

bool Ds2490Chip::controlCommand(uint16_t value)
{
    switch (value) {
    case kCtlResetDevice: powerOn(); return true;
    case kCtlFlushRcvBuffer: in_.clear(); return true;
    case kCtlFlushXmtBuffer: out_.clear(); return true;
    case kCtlHaltExeIdle:
    case kCtlHaltExeDone:
        settlePullup(false);
        if (pullupRunning_) {
            network_->setStrongPullup(false);
            pullupRunning_ = false;
        }
        return true;
    case kCtlStartExe:
    case kCtlResumeExe:
    case kCtlFlushCommCmds: return true;  // commands run as they come: nothing is queued
    default: return false;
    }
}

bool Ds2490Chip::modeCommand(uint16_t value, uint16_t index)
{
    if (value == kModPulseEnable)
        pullupEnabled_ = (index & kPulseEnableStrongPullup) != 0;
    else if (value == kModStrongPullupDuration)
        pullupDuration_ = uint8_t(index);
    else if (value > 0x0007)
        return false;
    return true;
}

void Ds2490Chip::settlePullup(bool waitForIt)
{
    if (!pullupRunning_)
        return;
    if (pullupDuration_ == 0) {
        if (!waitForIt)
            return;  // unlimited: runs until the next command ends it
    } else {
        const auto left = pullupEnds_ - network_->clock().now();
        if (left.count() > 0) {
            if (!waitForIt)
                return;
            std::this_thread::sleep_for(left);
        }
    }
    network_->setStrongPullup(false);
    pullupRunning_ = false;
}

std::chrono::nanoseconds Ds2490Chip::pullupLeft() const
{
    if (!pullupRunning_ || pullupDuration_ == 0)
        return std::chrono::nanoseconds(-1);
    return std::max(std::chrono::nanoseconds(0), pullupEnds_ - network_->clock().now());
}

void Ds2490Chip::startPullup()
{
    // The chip gives the pull-up only where the host allowed it; a parasite
    // chip asked to convert without it browns out, as on a real line.
    if (!pullupEnabled_)
        return;
    network_->setStrongPullup(true);
    pullupRunning_ = true;
    pullupEnds_ = network_->clock().now() + pullupDuration_ * kDurationUnit;
}

bool Ds2490Chip::resetLine()
{
    const tmex::ResetResult r = network_->reset();
    if (r == tmex::ResetResult::kResetShorted) {
        results_.push_back(kResultShort);
        return false;
    }
    if (r != tmex::ResetResult::kResetPresence) {
        results_.push_back(kResultNoPresence);
        return false;
    }
    return true;
}

uint8_t Ds2490Chip::touchByte(uint8_t byte)
{
    uint8_t back = 0;
    for (int bit = 0; bit < 8; ++bit)
        back |= uint8_t(network_->timeSlot((byte >> bit) & 1) << bit);
    return back;
}

bool Ds2490Chip::commCommand(uint16_t value, uint16_t index)
{
    const uint8_t which = uint8_t(value & 0xF0);
    lastCommand_ = value;
    if (which == kCommSetDuration) {
        // Type 0 is the strong pull-up's duration; type 1 the 12 V pulse's.
        if ((value & kFlagBit3) == 0)
            pullupDuration_ = uint8_t(index);
        return true;
    }
    if (which == kCommErrorEscape)
        return true;
    settlePullup(true);
    if ((value & kFlagResetFirst) && which != kCommReset && which != kCommSearchAccess
        && !resetLine())
        return true;
    const bool readBack = (value & kFlagNoReadBack) == 0;
    const bool pullup = (value & kFlagStrongPullup) != 0;
    switch (which) {
    case kCommReset: resetLine(); return true;
    case kCommBitIo: {
        const int bit = network_->timeSlot((value & kFlagBit3) ? 1 : 0);
        if (pullup)
            startPullup();
        if (readBack)
            in_.push_back(uint8_t(bit));
        return true;
    }
    case kCommByteIo: {
        const uint8_t back = touchByte(uint8_t(index));
        if (pullup)
            startPullup();
        if (readBack)
            in_.push_back(back);
        return true;
    }
    case kCommBlockIo: {
        // The chip takes the block's bytes from the data-out FIFO.
        const size_t len = std::min<size_t>(index, out_.size());
        for (size_t i = 0; i < len; ++i) {
            const uint8_t back = touchByte(out_.front());
            out_.pop_front();
            if (readBack && in_.size() < kFifoSize)
                in_.push_back(back);
        }
        if (pullup)
            startPullup();
        return true;
    }
    case kCommPulse:
        if ((value & kFlagBit3) == 0)
            startPullup();
        return true;
    case kCommSearchAccess: search(value, index); return true;
    default: return false;  // Match Access, Set Path, EPROM and page commands: not modelled
    }
}

// Search Access with the search-only flag: every ID on the line, in search
// order from the start ID taken from the data-out FIFO, up to the limit in
// the high byte of the index (0 for all), each as 8 bytes in the data-in
// FIFO; with the discrepancy flag the next start ID follows when the limit
// left chips unfound.
void Ds2490Chip::search(uint16_t value, uint16_t index)
{
    tmex::Rom path{};
    for (auto &byte : path) {
        if (out_.empty())
            break;
        byte = out_.front();
        out_.pop_front();
    }
    const uint8_t romCommand = uint8_t(index & 0xFF);
    const size_t limit = index >> 8;
    const bool onlyIds = (value & kFlagBit3) != 0;
    int lastZero = 64;  // the first pass follows the start ID at every branch
    size_t found = 0;
    bool more = true;
    while (more) {
        if (!resetLine())
            return;
        touchByte(romCommand);
        tmex::Rom rom{};
        int newLastZero = -1;
        for (int i = 0; i < 64; ++i) {
            const int bit = network_->timeSlot(1);
            const int complement = network_->timeSlot(1);
            if (bit && complement)
                return;  // nobody answers: the chip gives up the search
            int dir = bit;
            if (!bit && !complement) {
                const int pathBit = (path[size_t(i / 8)] >> (i % 8)) & 1;
                dir = i < lastZero ? pathBit : (i == lastZero ? 1 : 0);
                if (dir == 0)
                    newLastZero = i;
            }
            network_->timeSlot(dir);
            if (dir)
                rom[size_t(i / 8)] |= uint8_t(1 << (i % 8));
        }
        path = rom;
        lastZero = newLastZero;
        more = newLastZero >= 0;
        if (limit != 0 && found == limit) {
            // One more than asked for: its ID is where the next search starts.
            if (value & kFlagReturnDiscrepancy)
                in_.insert(in_.end(), rom.begin(), rom.end());
            return;
        }
        ++found;
        if (onlyIds && in_.size() + 8 <= kFifoSize)
            in_.insert(in_.end(), rom.begin(), rom.end());
        if (!onlyIds)
            return;  // search and leave the chip found selected
    }
}

std::vector<uint8_t> Ds2490Chip::readStatus()
{
    ++counts_.statusReads;
    settlePullup(false);
    // The 16 status bytes, then the result register bytes.
    std::array<uint8_t, 16> head{};
    head[0] = pullupEnabled_ ? kPulseEnableStrongPullup : 0;
    head[2] = pullupDuration_;
    head[8] = pullupRunning_ ? kStatusPullupActive : kStatusIdle;
    head[9] = uint8_t(lastCommand_);
    head[10] = uint8_t(lastCommand_ >> 8);
    head[12] = uint8_t(out_.size());
    head[13] = uint8_t(in_.size());
    std::vector<uint8_t> st = std::move(results_);
    st.insert(st.begin(), head.begin(), head.end());
    results_.clear();
    return st;
}

bool Ds2490Chip::bulkOut(const uint8_t *data, size_t len)
{
    ++counts_.bulkOut;
    if (out_.size() + len > kFifoSize)
        return false;
    out_.insert(out_.end(), data, data + len);
    return true;
}

std::vector<uint8_t> Ds2490Chip::bulkIn(size_t max)
{
    ++counts_.bulkIn;
    const size_t n = std::min(max, in_.size());
    std::vector<uint8_t> data(in_.begin(), in_.begin() + long(n));
    in_.erase(in_.begin(), in_.begin() + long(n));
    return data;
}

}  // namespace ds2490
