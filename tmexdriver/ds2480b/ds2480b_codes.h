// The DS2480B's command bytes and replies, as its datasheet gives them.
// Shared by the link and the emulator in emulators/ds2480b.
#ifndef TMEXDRIVER_DS2480B_DS2480B_CODES_H
#define TMEXDRIVER_DS2480B_DS2480B_CODES_H

#include <cstdint>

namespace tmex::ds2480b {

// Mode switches. In data mode E3 announces a command; E3 E3 is the data
// byte E3.
constexpr uint8_t kDataMode = 0xE1;
constexpr uint8_t kCommandMode = 0xE3;
constexpr uint8_t kEndPulse = 0xF1;

// Communication commands: 1 ff v ss p 1 (function, value, speed, pull-up).
constexpr uint8_t kReset = 0xC1;      // regular speed
constexpr uint8_t kSingleBit = 0x81;  // | kBitOne to write a 1
constexpr uint8_t kBitOne = 0x10;
constexpr uint8_t kBitStrongPullup = 0x02;
constexpr uint8_t kSearchAcceleratorOn = 0xB1;
constexpr uint8_t kSearchAcceleratorOff = 0xA1;
constexpr uint8_t kPulseStrongPullup = 0xED;  // 5 V pulse, not armed
constexpr uint8_t kPulseArmBit = 0x02;        // arm the pull-up after every byte
constexpr uint8_t kPulseProgramBit = 0x10;    // 12 V instead of 5 V

// The reset reply: 1 1 p vvv rr, vvv the chip revision, rr the line.
constexpr uint8_t kResetReplyMask = 0xE0;
constexpr uint8_t kResetReplyValue = 0xC0;
constexpr uint8_t kChipRevisionDs2480b = 0x0C;  // vvv = 011, in place
enum ResetLine : uint8_t {
    kLineShorted = 0,
    kLinePresence = 1,
    kLineAlarmPresence = 2,
    kLineEmpty = 3
};

// Configuration: 0 ppp vvv 1 writes value vvv to parameter ppp; 0 000 ppp 1
// reads it back. The reply has bit 0 clear: the echo for a write, the value
// in bits 1-3 for a read.
enum Parameter : uint8_t {
    kPullDownSlewRate = 1,  // PDSRC
    kProgramPulseTime = 2,  // PPD
    kStrongPullupTime = 3,  // SPUD
    kWriteOneLowTime = 4,   // W1LT
    kSampleOffset = 5,      // DSO/W0RT
    kLoadThreshold = 6,     // LOAD
    kBaudRate = 7           // RBR
};
constexpr uint8_t configWrite(Parameter p, uint8_t value)
{
    return uint8_t((p << 4) | ((value & 7) << 1) | 1);
}
constexpr uint8_t configRead(Parameter p)
{
    return uint8_t((p << 1) | 1);
}
constexpr uint8_t configReadReply(uint8_t value)
{
    return uint8_t((value & 7) << 1);
}

// Values this driver uses for a long line (the choice of the datasheet and
// of the application note on using the DS2480B): 1.37 V/us slew, 10 us write-1 low time, 8 us sample offset, and a
// strong pull-up that lasts until the host ends it.
constexpr uint8_t kSlew1p37 = 3;
constexpr uint8_t kWriteOne10us = 2;
constexpr uint8_t kSample8us = 5;
constexpr uint8_t kPullupUntilEnded = 7;
constexpr uint8_t kBaud9600 = 0;

}  // namespace tmex::ds2480b

#endif
