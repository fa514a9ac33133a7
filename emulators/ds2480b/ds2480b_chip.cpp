#include "emulators/ds2480b/ds2480b_chip.h"

#include <thread>

#include "tmexdriver/ds2480b/ds2480b_codes.h"

namespace ds2480b_emulator {

using namespace tmex::ds2480b;
using std::chrono::microseconds;

namespace {

// Regular speed: a reset with its presence window, and one time slot with
// its recovery.
constexpr microseconds kResetTime{1100};
constexpr microseconds kSlotTime{70};

// Strong pull-up durations by value code (SPUD); 7 is unlimited.
constexpr microseconds kPullupTimes[8] = {
    microseconds(16400),  microseconds(65500),   microseconds(131000), microseconds(262000),
    microseconds(524000), microseconds(1048000), microseconds(0),      microseconds(0)};

// One byte on the serial line (start, 8 data, stop bits) by baud rate
// code (RBR): 9600, 19200, 57600, 115200, then the same again.
constexpr microseconds kByteTimes[8] = {microseconds(1042), microseconds(521),  microseconds(174),
                                        microseconds(87),   microseconds(1042), microseconds(521),
                                        microseconds(174),  microseconds(87)};

// Power-on values: 15 V/us, 512 us, 524 ms, 8 us, 3 us, 1.8 mA, 9600 baud.
constexpr uint8_t kDefaults[8] = {0, 0, 4, 4, 0, 0, 0, 0};

}  // namespace

Ds2480bChip::Ds2480bChip(std::shared_ptr<tmex::sim::Network> network) : network_(std::move(network))
{
    powerOn();
}

void Ds2480bChip::powerOn()
{
    if (pulseOn_)
        network_->setStrongPullup(false);
    state_ = State::PowerOn;
    for (int i = 0; i < 8; ++i)
        params_[i] = kDefaults[i];
    accelerator_ = armed_ = pulseOn_ = false;
    searchStep_ = 0;
    lastActivity_ = microseconds(0);
}

void Ds2480bChip::hostFlushedOutput()
{
    if (accelerator_ && searchPassDone_ && state_ != State::Command) {
        accelerator_ = false;
        state_ = State::Command;
    }
}

microseconds Ds2480bChip::receive(uint8_t byte, std::vector<uint8_t> &reply)
{
    const microseconds activity = act(byte, reply);
    lastActivity_ = activity;
    return activity;
}

microseconds Ds2480bChip::act(uint8_t byte, std::vector<uint8_t> &reply)
{
    // A running pulse holds the line up: it is not idle before this byte.
    if (!pulseOn_ && state_ != State::PowerOn) {
        const microseconds rest = kByteTimes[params_[kBaudRate] & 7] - lastActivity_;
        if (rest.count() > 0)
            network_->lineIdle(rest);
    }
    if (pulseOn_) {
        // Only the termination byte is meant to come now; anything else
        // ends the pulse too and is then taken as usual.
        endPulse(reply);
        if (byte == kEndPulse)
            return microseconds(0);
    }
    switch (state_) {
    case State::PowerOn:
        // The timing byte: a reset command at 9600 baud, used only to
        // calibrate; it makes no 1-Wire activity and no reply.
        if ((byte & 0xE3) == 0xC1)
            state_ = State::Command;
        return microseconds(0);
    case State::Command: return commandByte(byte, reply);
    case State::Data:
        if (byte == kCommandMode) {
            state_ = State::DataEscape;
            return microseconds(0);
        }
        return dataByte(byte, reply);
    case State::DataEscape:
        if (byte == kCommandMode) {
            state_ = State::Data;
            return dataByte(byte, reply);
        }
        state_ = State::Command;
        return commandByte(byte, reply);
    }
    return microseconds(0);
}

microseconds Ds2480bChip::commandByte(uint8_t cmd, std::vector<uint8_t> &reply)
{
    if ((cmd & 1) == 0)
        return microseconds(0);  // not a command: ignored
    if ((cmd & 0x80) == 0) {
        const int parameter = (cmd >> 4) & 7;
        if (parameter == 0) {
            reply.push_back(configReadReply(params_[(cmd >> 1) & 7]));
        } else {
            params_[parameter] = (cmd >> 1) & 7;
            reply.push_back(uint8_t(cmd & 0xFE));
        }
        return microseconds(0);
    }
    if (cmd == kDataMode) {
        state_ = State::Data;
        return microseconds(0);
    }
    if (cmd == kCommandMode || cmd == kEndPulse)
        return microseconds(0);
    switch ((cmd >> 5) & 3) {
    case 0: {  // single bit
        const int read = network_->timeSlot((cmd & kBitOne) ? 1 : 0);
        reply.push_back(uint8_t((cmd & 0xFC) | (read ? 3 : 0)));
        if (cmd & kBitStrongPullup)
            strongPullup(0xEC, reply);
        return kSlotTime;
    }
    case 1:  // search accelerator on or off
        accelerator_ = (cmd & 0x10) != 0;
        searchStep_ = 0;
        searchPassDone_ = false;
        return microseconds(0);
    case 2: {  // 1-Wire reset
        const tmex::ResetResult r = network_->reset();
        searchStep_ = 0;
        const uint8_t line = r == tmex::kResetShorted    ? kLineShorted
                             : r == tmex::kResetPresence ? kLinePresence
                                                         : kLineEmpty;
        reply.push_back(uint8_t(kResetReplyValue | kChipRevisionDs2480b | line));
        return kResetTime;
    }
    default:  // pulse: 1 11 t 11 q 1
        if ((cmd & 0x0C) != 0x0C)
            return microseconds(0);
        armed_ = (cmd & kPulseArmBit) != 0;
        if (cmd & kPulseProgramBit) {
            // No programming voltage here: the pulse ends at once.
            reply.push_back(uint8_t(cmd & 0xFC));
            return microseconds(0);
        }
        strongPullup(uint8_t(cmd & 0xFC), reply);
        return microseconds(0);
    }
}

microseconds Ds2480bChip::dataByte(uint8_t byte, std::vector<uint8_t> &reply)
{
    uint8_t out = 0;
    if (accelerator_) {
        // Four search steps: read the bit and its complement, then write
        // the bit that a conflict's direction (bit 2i+1) or the chips chose.
        for (int i = 0; i < 4; ++i) {
            const int bit = network_->timeSlot(1);
            const int complement = network_->timeSlot(1);
            int flag = 0, take;
            if (bit && complement) {
                flag = 1;
                take = 1;
            } else if (!bit && !complement) {
                flag = 1;
                take = (byte >> (2 * i + 1)) & 1;
            } else {
                take = bit;
            }
            network_->timeSlot(take);
            out |= uint8_t((flag << (2 * i)) | (take << (2 * i + 1)));
            searchStep_ = (searchStep_ + 1) % 64;
            searchPassDone_ = searchPassDone_ || searchStep_ == 0;
        }
        reply.push_back(out);
        return kSlotTime * 12;
    }
    for (int i = 0; i < 8; ++i)
        if (network_->timeSlot((byte >> i) & 1))
            out |= uint8_t(1u << i);
    if (armed_) {
        std::vector<uint8_t> none;
        strongPullup(0, none);  // armed pull-ups send no pulse reply
    }
    reply.push_back(out);
    return kSlotTime * 8;
}

void Ds2480bChip::strongPullup(uint8_t response, std::vector<uint8_t> &reply)
{
    network_->setStrongPullup(true);
    const int code = params_[kStrongPullupTime];
    if (code == kPullupUntilEnded) {
        pulseOn_ = true;
        pulseResponse_ = response;
        return;
    }
    std::this_thread::sleep_for(kPullupTimes[code]);
    network_->setStrongPullup(false);
    if (response)
        reply.push_back(response);
}

void Ds2480bChip::endPulse(std::vector<uint8_t> &reply)
{
    network_->setStrongPullup(false);
    pulseOn_ = false;
    if (pulseResponse_)
        reply.push_back(pulseResponse_);
}

}  // namespace ds2480b_emulator
