// The serial port as a serial back end (the DS2480B link) sees it: a small
// interface, so that a link's break, modem-line and resynchronising logic
// can be tested against a fake that records the calls, and run on termios
// otherwise.
//
// Result convention: 0 (or a byte count) on success, -errno on failure.
#ifndef TMEXDRIVER_TRANSPORT_SERIAL_PORT_H
#define TMEXDRIVER_TRANSPORT_SERIAL_PORT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tmex::transport {

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens the device at 9600 baud 8N1 without flow control. On failure
    // `whyNot` says which device and the system's reason.
    virtual int open(std::string &whyNot) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Sets the DTR and RTS lines (many adapters draw their power from
    // them). -ENOTTY or -EINVAL: the device has no modem lines.
    virtual int setModemLines(bool dtr, bool rts) = 0;
    // Asks a USB-serial driver to pass on received bytes at once instead
    // of holding them (16 ms by default on common USB-serial chips). -errno where the
    // driver has no such setting.
    virtual int requestLowLatency() = 0;
    // Holds the line in break long enough for the chip's master reset.
    virtual int sendBreak() = 0;
    // Drops bytes received and not yet read. Only ever called before a
    // write: flushing after one can lose bytes just written.
    virtual int flushInput() = 0;
    // Writes all of `len` bytes.
    virtual int write(const uint8_t *data, size_t len) = 0;
    // Reads until `len` bytes have come or `timeout` has passed; the count
    // read (possibly short), or -errno when the device failed.
    virtual int read(uint8_t *data, size_t len, std::chrono::milliseconds timeout) = 0;
    // Waits; the chip needs quiet time after a break and the timing byte.
    virtual void pause(std::chrono::milliseconds time) = 0;
};

// An errno that means the device has gone (unplugged, hung up).
bool deviceGone(int negErrno);

// What a user can do about a device that `open` refused with `error`
// (an errno), as a sentence starting ". "; "" where there is no advice.
// `group` is the device's group, which a user must be in to open it.
std::string openAdvice(int error, const std::string &group = "dialout");

// The termios port on `path` (a /dev/tty* device or a pseudo-terminal).
std::unique_ptr<SerialPort> makeTermiosPort(const std::string &path);

}  // namespace tmex::transport

#endif
