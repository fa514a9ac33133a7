// Adapter type 5: a DS2480B serial 1-Wire line driver (DS9097U and its
// relatives, USB-serial boards such as the DS9481R-3C7).
//
// Every link operation is one write and at most one read on the port: mode
// switches travel with the bytes they precede, Search ROM runs on the
// chip's search accelerator, and the strong pull-up is the chip's pulse of
// unlimited length, ended by setLevel(0) (started by its own command, or by
// the last slot of a byte sent with it armed). Every read has a deadline; a
// missing, short or impossible answer gives BCOM_FAILURE and the next
// operation first brings the chip back into step (break, timing byte,
// configuration). A port that has gone is reopened by the next operation.
#ifndef TMEXDRIVER_DS2480B_DS2480B_LINK_H
#define TMEXDRIVER_DS2480B_DS2480B_LINK_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tmexdriver/link/link.h"
#include "tmexdriver/transport/serial_port.h"

namespace tmex::ds2480b {

using transport::SerialPort;

// Traffic on the ports of every DS2480B link, for the tests and the
// benchmark: an exchange is one write followed by its read. `resets` and
// `timeSlots` count the 1-Wire resets and time slots the writes asked of
// the chip (a search accelerator byte is 12 slots); `bytesOutAnswered` the
// bytes written up to the last one the chip answers (those after it need
// no wait). traffic() takes a copy of the counters; any thread may call it
// and resetTraffic().
struct Traffic {
    long writes = 0;
    long reads = 0;
    long bytesOut = 0;
    long bytesIn = 0;
    long resyncs = 0;
    long resets = 0;
    long timeSlots = 0;
    long bytesOutAnswered = 0;
};
Traffic traffic();
void resetTraffic();

class Ds2480bLink : public Link {
public:
    // `port` is opened when first needed (see ensurePort).
    // `device` names the port in messages.
    explicit Ds2480bLink(std::unique_ptr<SerialPort> port, std::string device = {});

    int setup() override;
    int reset() override;
    int touchBit(int bit) override;
    int touchByte(uint8_t byte) override;
    int touchBlock(uint8_t *buf, size_t len) override;
    int resetAndTouchBlock(uint8_t *buf, size_t len) override;
    int searchPath(uint8_t command, const Rom &directions, Rom &found, Rom &discrepancies) override;
    int setLevel(int level) override;
    int level() const override;
    std::string where() const override { return device_; }
    int touchByteWithPullup(uint8_t byte) override;
    bool prefersReadAhead() const override { return true; }

    // Opens the port if it is not open: 0, or -errno with `whyNot` set.
    int ensurePort(std::string &whyNot);

private:
    enum class Mode {
        Command,
        Data,
        Unknown
    };

    // One write and its reply, built byte by byte. Each reply byte has a
    // mask and the value it must show under it (mask 0: any value).
    struct Packet {
        std::vector<uint8_t> out;
        std::vector<uint8_t> mask, value;
        int resets = 0;            // 1-Wire resets, for the deadline
        int timeSlots = 0;         // 1-Wire time slots
        size_t answeredOut = 0;    // out.size() at the last byte with a reply
        bool accelerator = false;  // data bytes are search steps
    };

    // Opens the port if needed, brings the chip into step, and starts a
    // packet with whatever must come first (configuration, end of pulse).
    int begin(Packet &p);
    void command(Packet &p, uint8_t cmd);
    void command(Packet &p, uint8_t cmd, uint8_t mask, uint8_t value);
    void data(Packet &p, uint8_t byte);
    // Sends the packet and reads its reply into `reply`. 0, or BCOM_FAILURE
    // (and the chip must be brought back into step before the next one).
    int exchange(Packet &p, std::vector<uint8_t> &reply);
    // The number of reply bytes begin() put in front of the caller's.
    size_t prefixLen() const { return prefixLen_; }
    int fail();
    int resync();

    std::unique_ptr<SerialPort> port_;
    std::string device_;
    Mode mode_ = Mode::Unknown;
    bool inStep_ = false;      // no break and timing byte needed
    bool configured_ = false;  // the chip has this driver's parameters
    bool pulseOn_ = false;
    size_t prefixLen_ = 0;
    size_t lastReplyLen_ = 0;  // bytes the last exchange got back
};

// The LinkOpener of adapter type 5.
std::unique_ptr<Link> openDs2480bLink(int16_t portNum, std::string &whyNot);

}  // namespace tmex::ds2480b

#endif
