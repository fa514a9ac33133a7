#include "tmexdriver/ds2480b/ds2480b_link.h"

#include <atomic>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/ds2480b/ds2480b_codes.h"
#include "tmexdriver/transport/port_paths.h"

namespace tmex::ds2480b {

using transport::deviceGone;
using transport::devicePathForPort;
using transport::makeTermiosPort;
using transport::portNumberRanges;

using std::chrono::milliseconds;

namespace {

// Updated under the driver's lock; read and reset without it (tests, benchmark).
struct Counters {
    std::atomic<long> writes{0}, reads{0}, bytesOut{0}, bytesIn{0}, resyncs{0}, resets{0},
        timeSlots{0}, bytesOutAnswered{0};
} gTraffic;

// A reply may take the bytes' time on the line (1.04 ms each way at 9600
// baud), the 1-Wire time, and the latency of a USB-serial chip and of the
// scheduler; the margin covers the latter with room to spare.
constexpr milliseconds kReplyMargin{60};
constexpr milliseconds kPerByte{2};
constexpr milliseconds kPerReset{2};
// After a break the chip runs its master reset; after the timing byte it
// calibrates. An emulator may answer the timing byte as a reset: the
// settle time lets that answer arrive, to be flushed before the next write.
constexpr milliseconds kAfterBreak{2};
constexpr milliseconds kAfterTimingByte{10};
// An adapter powered from DTR and RTS needs a moment after they come up.
constexpr milliseconds kPowerUp{10};

struct ParameterSetting {
    Parameter parameter;
    uint8_t value;
};
constexpr ParameterSetting kSettings[] = {
    {kPullDownSlewRate, kSlew1p37},
    {kWriteOneLowTime, kWriteOne10us},
    {kSampleOffset, kSample8us},
    {kStrongPullupTime, kPullupUntilEnded},
};

int resetResult(uint8_t reply)
{
    switch (reply & 3) {
    case kLineShorted: return kResetShorted;
    case kLineEmpty: return kResetNoPresence;
    default: return kResetPresence;
    }
}

}  // namespace

Traffic traffic()
{
    Traffic t;
    t.writes = gTraffic.writes;
    t.reads = gTraffic.reads;
    t.bytesOut = gTraffic.bytesOut;
    t.bytesIn = gTraffic.bytesIn;
    t.resyncs = gTraffic.resyncs;
    t.resets = gTraffic.resets;
    t.timeSlots = gTraffic.timeSlots;
    t.bytesOutAnswered = gTraffic.bytesOutAnswered;
    return t;
}

void resetTraffic()
{
    gTraffic.writes = gTraffic.reads = gTraffic.bytesOut = gTraffic.bytesIn = 0;
    gTraffic.resyncs = gTraffic.resets = gTraffic.timeSlots = gTraffic.bytesOutAnswered = 0;
}

Ds2480bLink::Ds2480bLink(std::unique_ptr<SerialPort> port, std::string device)
    : port_(std::move(port)), device_(std::move(device))
{
}

int Ds2480bLink::ensurePort(std::string &whyNot)
{
    if (port_->isOpen())
        return 0;
    const int r = port_->open(whyNot);
    if (r < 0)
        return r;
    const int lines = port_->setModemLines(true, true);
    if (lines < 0 && deviceGone(lines)) {
        whyNot = "the device went away while it was being opened";
        port_->close();
        return lines;
    }
    port_->requestLowLatency();
    port_->pause(kPowerUp);
    inStep_ = configured_ = pulseOn_ = false;
    mode_ = Mode::Unknown;
    return 0;
}

int Ds2480bLink::fail()
{
    inStep_ = configured_ = pulseOn_ = false;
    mode_ = Mode::Unknown;
    return BCOM_FAILURE;
}

int Ds2480bLink::resync()
{
    ++gTraffic.resyncs;
    auto sendOne = [this](uint8_t byte) {
        ++gTraffic.writes;
        ++gTraffic.bytesOut;
        const int w = port_->write(&byte, 1);
        if (w < 0 && deviceGone(w))
            port_->close();
        return w;
    };
    // A chip left in data mode by a lost exchange sees E3 and then the
    // timing byte as a command: it is back in step even where the break
    // reaches nothing (a pseudo-terminal). A real chip takes the break.
    if (mode_ != Mode::Command && sendOne(kCommandMode) < 0 && !port_->isOpen())
        return fail();
    const int b = port_->sendBreak();
    if (b < 0 && deviceGone(b)) {
        port_->close();
        return fail();
    }
    port_->pause(kAfterBreak);
    if (sendOne(kReset) < 0)  // the timing byte
        return fail();
    port_->pause(kAfterTimingByte);
    mode_ = Mode::Command;
    inStep_ = true;
    configured_ = pulseOn_ = false;
    return 0;
}

int Ds2480bLink::begin(Packet &p)
{
    prefixLen_ = 0;
    if (!port_->isOpen()) {
        std::string whyNot;
        if (ensurePort(whyNot) < 0)
            return fail();
    }
    if (!inStep_) {
        const int r = resync();
        if (r < 0)
            return r;
    }
    if (!configured_) {
        for (const ParameterSetting &s : kSettings) {
            const uint8_t cmd = configWrite(s.parameter, s.value);
            command(p, cmd, 0xFF, uint8_t(cmd & 0xFE));
        }
        configured_ = true;  // undone by fail() if the echoes do not come
    }
    if (pulseOn_) {
        // The pulse's reply comes when it ends.
        command(p, kEndPulse, 0xEC, 0xEC);
        pulseOn_ = false;
    }
    prefixLen_ = p.mask.size();
    return 0;
}

void Ds2480bLink::command(Packet &p, uint8_t cmd)
{
    if (mode_ != Mode::Command)
        p.out.push_back(kCommandMode);
    mode_ = Mode::Command;
    p.out.push_back(cmd);
    if (cmd == kReset)
        ++p.resets;
    else if ((cmd & 0xE1) == kSingleBit)
        ++p.timeSlots;
    else if (cmd == kSearchAcceleratorOn || cmd == kSearchAcceleratorOff)
        p.accelerator = cmd == kSearchAcceleratorOn;
}

void Ds2480bLink::command(Packet &p, uint8_t cmd, uint8_t mask, uint8_t value)
{
    command(p, cmd);
    p.answeredOut = p.out.size();
    p.mask.push_back(mask);
    p.value.push_back(value);
}

void Ds2480bLink::data(Packet &p, uint8_t byte)
{
    if (mode_ != Mode::Data)
        p.out.push_back(kDataMode);
    mode_ = Mode::Data;
    p.out.push_back(byte);
    p.timeSlots += p.accelerator ? 12 : 8;
    if (byte == kCommandMode)
        p.out.push_back(byte);  // E3 as data goes twice
    p.answeredOut = p.out.size();
    p.mask.push_back(0);
    p.value.push_back(0);
}

int Ds2480bLink::exchange(Packet &p, std::vector<uint8_t> &reply)
{
    const size_t n = p.mask.size();
    reply.assign(n, 0);
    lastReplyLen_ = 0;
    // Stale bytes (a late answer, an answer to the timing byte) go before
    // the write, never after it.
    port_->flushInput();
    const int w = port_->write(p.out.data(), p.out.size());
    ++gTraffic.writes;
    gTraffic.bytesOut += long(p.out.size());
    gTraffic.resets += p.resets;
    gTraffic.timeSlots += p.timeSlots;
    gTraffic.bytesOutAnswered += long(p.answeredOut);
    if (w < 0) {
        if (deviceGone(w))
            port_->close();
        return fail();
    }
    if (n == 0)
        return 0;
    const milliseconds timeout =
        kReplyMargin + kPerByte * long(p.out.size() + n) + kPerReset * p.resets;
    const int r = port_->read(reply.data(), n, timeout);
    ++gTraffic.reads;
    if (r < 0) {
        if (deviceGone(r))
            port_->close();
        return fail();
    }
    gTraffic.bytesIn += r;
    lastReplyLen_ = size_t(r);
    if (size_t(r) < n)
        return fail();
    for (size_t i = 0; i < n; ++i)
        if ((reply[i] & p.mask[i]) != (p.value[i] & p.mask[i]))
            return fail();
    return 0;
}

int Ds2480bLink::setup()
{
    // The chip's power-on state every time: master reset, timing byte, our
    // configuration, read back.
    inStep_ = false;
    Packet p;
    std::vector<uint8_t> reply;
    if (begin(p) < 0)
        return BCOM_FAILURE;
    for (const ParameterSetting &s : kSettings)
        command(p, configRead(s.parameter), 0xFF, configReadReply(s.value));
    command(p, configRead(kBaudRate), 0xFF, configReadReply(kBaud9600));
    command(p, kReset, kResetReplyMask, kResetReplyValue);
    if (exchange(p, reply) < 0)
        return lastReplyLen_ == 0 && port_->isOpen() ? int(kSetupNoAdapter) : int(BCOM_FAILURE);
    return resetResult(reply.back()) == kResetShorted ? kSetupShorted : kSetupOk;
}

int Ds2480bLink::reset()
{
    Packet p;
    std::vector<uint8_t> reply;
    if (begin(p) < 0)
        return BCOM_FAILURE;
    command(p, kReset, kResetReplyMask, kResetReplyValue);
    if (exchange(p, reply) < 0)
        return BCOM_FAILURE;
    return resetResult(reply[prefixLen()]);
}

int Ds2480bLink::touchBit(int bit)
{
    Packet p;
    std::vector<uint8_t> reply;
    const uint8_t cmd = uint8_t(kSingleBit | (bit ? kBitOne : 0));
    if (begin(p) < 0)
        return BCOM_FAILURE;
    command(p, cmd, 0xFC, uint8_t(cmd & 0xFC));
    if (exchange(p, reply) < 0)
        return BCOM_FAILURE;
    // Both low bits carry the bit read; they cannot differ.
    switch (reply[prefixLen()] & 3) {
    case 0: return 0;
    case 3: return 1;
    default: return fail();
    }
}

int Ds2480bLink::touchByte(uint8_t byte)
{
    uint8_t buf[1] = {byte};
    const int r = touchBlock(buf, 1);
    return r < 0 ? r : buf[0];
}

int Ds2480bLink::touchBlock(uint8_t *buf, size_t len)
{
    Packet p;
    std::vector<uint8_t> reply;
    if (len == 0)
        return 0;
    if (begin(p) < 0)
        return BCOM_FAILURE;
    for (size_t i = 0; i < len; ++i)
        data(p, buf[i]);
    if (exchange(p, reply) < 0)
        return BCOM_FAILURE;
    for (size_t i = 0; i < len; ++i)
        buf[i] = reply[prefixLen() + i];
    return 0;
}

int Ds2480bLink::resetAndTouchBlock(uint8_t *buf, size_t len)
{
    Packet p;
    std::vector<uint8_t> reply;
    if (begin(p) < 0)
        return BCOM_FAILURE;
    // The bytes go in the same write; without a presence pulse they touch
    // an empty or shorted line, which is harmless, and are not reported.
    command(p, kReset, kResetReplyMask, kResetReplyValue);
    for (size_t i = 0; i < len; ++i)
        data(p, buf[i]);
    if (exchange(p, reply) < 0)
        return BCOM_FAILURE;
    const int r = resetResult(reply[prefixLen()]);
    if (r != kResetPresence)
        return r;
    // Right after a reset the chips only listen, so the first byte (a ROM
    // command) comes back as sent; anything else is not a DS2480B's answer.
    if (len > 0 && reply[prefixLen() + 1] != buf[0])
        return fail();
    for (size_t i = 0; i < len; ++i)
        buf[i] = reply[prefixLen() + 1 + i];
    return r;
}

int Ds2480bLink::searchPath(uint8_t command, const Rom &directions, Rom &found, Rom &discrepancies)
{
    found.fill(0xFF);
    discrepancies.fill(0);
    Packet p;
    std::vector<uint8_t> reply;
    if (begin(p) < 0)
        return BCOM_FAILURE;
    this->command(p, kReset, kResetReplyMask, kResetReplyValue);
    data(p, command);
    this->command(p, kSearchAcceleratorOn);
    // Sixteen bytes, four search steps each: the direction for step n sits
    // in bit 2n+1 of the stream.
    for (int byte = 0; byte < 16; ++byte) {
        uint8_t b = 0;
        for (int i = 0; i < 4; ++i)
            if (romBit(directions, byte * 4 + i))
                b |= uint8_t(1u << (2 * i + 1));
        data(p, b);
    }
    this->command(p, kSearchAcceleratorOff);
    if (exchange(p, reply) < 0)
        return BCOM_FAILURE;
    const int r = resetResult(reply[prefixLen()]);
    if (r != kResetPresence)
        return r;
    if (reply[prefixLen() + 1] != command)  // the chips only listened
        return fail();
    const uint8_t *steps = reply.data() + prefixLen() + 2;
    auto taken = [&](int n) { return (steps[n / 4] >> (2 * (n % 4) + 1)) & 1; };
    auto flagged = [&](int n) { return (steps[n / 4] >> (2 * (n % 4))) & 1; };
    // A step no chip answered reads as flagged and taken as 1, and so does
    // every step after it. A real branch cannot reach the last step (the
    // CRC byte follows from the bits before it), so a flagged last step
    // means the chips dropped out: the run of such steps at the end is it.
    int end = 64;
    if (flagged(63) && taken(63))
        while (end > 0 && flagged(end - 1) && taken(end - 1))
            --end;
    for (int n = 0; n < end; ++n) {
        setRomBit(found, n, taken(n));
        setRomBit(discrepancies, n, flagged(n));
    }
    return r;
}

int Ds2480bLink::setLevel(int level)
{
    if (level != 0 && level != 1)
        return BNO_SUCH_FUNCTION;
    Packet p;
    std::vector<uint8_t> reply;
    if (level == 1) {
        if (pulseOn_)
            return 1;
        if (begin(p) < 0)
            return BCOM_FAILURE;
        // The pulse lasts until we end it (begin() configured that, echo
        // checked) and answers only then: this write has no reply.
        command(p, kPulseStrongPullup);
        if (exchange(p, reply) < 0)
            return BCOM_FAILURE;
        pulseOn_ = true;
        return 1;
    }
    // Level 0. After a failure the pull-up may still be on: the resync's
    // break ends it, and the configuration's echo shows the chip heard it.
    if (!pulseOn_ && inStep_)
        return 0;
    if (begin(p) < 0 || exchange(p, reply) < 0)
        return BCOM_FAILURE;
    return 0;
}

int Ds2480bLink::level() const
{
    return pulseOn_ ? 1 : 0;
}

int Ds2480bLink::touchByteWithPullup(uint8_t byte)
{
    // Armed after a data byte the chip only gives a pulse of fixed length,
    // which would end before the caller does. A single bit can start one of
    // unlimited length as its slot ends, so the byte goes as eight of them.
    Packet p;
    std::vector<uint8_t> reply;
    if (begin(p) < 0)
        return BCOM_FAILURE;
    for (int i = 0; i < 8; ++i) {
        uint8_t cmd = uint8_t(kSingleBit | (((byte >> i) & 1) ? kBitOne : 0));
        if (i == 7)
            cmd |= kBitStrongPullup;
        command(p, cmd, 0xFC, uint8_t(cmd & 0xFC));
    }
    if (exchange(p, reply) < 0)
        return BCOM_FAILURE;
    pulseOn_ = true;  // its reply comes when it ends
    int result = 0;
    for (int i = 0; i < 8; ++i) {
        switch (reply[prefixLen() + size_t(i)] & 3) {
        case 0: break;
        case 3: result |= 1 << i; break;
        default: return fail();
        }
    }
    return result;
}

std::unique_ptr<Link> openDs2480bLink(int16_t portNum, std::string &whyNot)
{
    const std::string path = devicePathForPort(portNum);
    if (path.empty()) {
        whyNot = "adapter type 5 has no port " + std::to_string(portNum) + " (port numbers: "
                 + portNumberRanges() + "); the README's port table lists them";
        return nullptr;
    }
    auto link = std::make_unique<Ds2480bLink>(makeTermiosPort(path), path);
    if (link->ensurePort(whyNot) < 0)
        return nullptr;
    return link;
}

}  // namespace tmex::ds2480b
