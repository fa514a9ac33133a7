// A DS2480B as its host sees it, byte by byte: command and data modes, the
// timing byte after power-on, reset, single bits (with strong pull-up),
// the search accelerator, pulses, and the configuration parameters, all in
// front of a simulated 1-Wire network.
#ifndef EMULATORS_DS2480B_DS2480B_CHIP_H
#define EMULATORS_DS2480B_DS2480B_CHIP_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "tmexdriver/sim/sim_network.h"

namespace ds2480b_emulator {

class Ds2480bChip {
public:
    explicit Ds2480bChip(std::shared_ptr<tmex::sim::Network> network);

    // Power-on or master reset (a break): command mode, default
    // parameters, and the next byte is taken as the timing byte.
    void powerOn();

    // One byte from the host. Appends what the chip sends back to `reply`
    // and returns the time the 1-Wire activity took. A pulse of limited
    // length is waited out here, as the chip does.
    //
    // Bytes come no faster than the baud rate allows, so between two of
    // them the line rests on its weak pull-up for whatever part of a byte
    // time the first one's 1-Wire activity left over; the network is told,
    // and a parasite chip awaiting its strong pull-up notices. This holds
    // with or without real timing: it is line time, not the host's.
    std::chrono::microseconds receive(uint8_t byte, std::vector<uint8_t> &reply);

    // The host threw away bytes it had written and we had not read yet
    // (tcflush on a pseudo-terminal right after a write). A completed
    // search pass can only be followed by leaving the accelerator and data
    // mode, so if those bytes were lost they are restored here.
    void hostFlushedOutput();

    bool awaitingTimingByte() const { return state_ == State::PowerOn; }

private:
    enum class State {
        PowerOn,
        Command,
        Data,
        DataEscape
    };

    std::chrono::microseconds act(uint8_t byte, std::vector<uint8_t> &reply);
    std::chrono::microseconds commandByte(uint8_t cmd, std::vector<uint8_t> &reply);
    std::chrono::microseconds dataByte(uint8_t byte, std::vector<uint8_t> &reply);
    // Starts the strong pull-up; a limited one ends before this returns.
    void strongPullup(uint8_t response, std::vector<uint8_t> &reply);
    void endPulse(std::vector<uint8_t> &reply);

    std::shared_ptr<tmex::sim::Network> network_;
    State state_ = State::PowerOn;
    uint8_t params_[8] = {};
    bool accelerator_ = false;
    int searchStep_ = 0;
    bool searchPassDone_ = false;  // 64 steps made since the accelerator went on
    bool armed_ = false;           // strong pull-up after every data byte
    bool pulseOn_ = false;         // a pulse of unlimited length is running
    uint8_t pulseResponse_ = 0;
    std::chrono::microseconds lastActivity_{0};  // 1-Wire time of the byte before
};

}  // namespace ds2480b_emulator

#endif
