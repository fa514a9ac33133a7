// A USB/IP server with one device on it: answers the device list and the
// import that `usbip attach` asks for, then carries the host's URBs (submit
// and unlink) to the device until the host lets go of it (`usbip detach`),
// and waits for the next import. Single-threaded: one connection at a time.
#ifndef EMULATORS_DS2490_USBIP_USBIP_SERVER_H
#define EMULATORS_DS2490_USBIP_USBIP_SERVER_H

#include <cstdint>
#include <functional>
#include <string>

#include "emulators/ds2490_usbip/ds2490_chip.h"
#include "emulators/ds2490_usbip/usb_device.h"

namespace ds2490 {

inline constexpr const char kBusId[] = "1-1";

class UsbipServer {
public:
    UsbipServer(Ds2490Chip &chip, bool trace) : chip_(chip), device_(chip), trace_(trace) {}
    ~UsbipServer();

    // Listens on 127.0.0.1:`port`.
    bool listen(uint16_t port, std::string &whyNot);

    // Serves until `onLine` (called with each line read from `controlFd`)
    // returns false, or that descriptor ends.
    void run(int controlFd, const std::function<bool(const std::string &)> &onLine);

private:
    bool handshake(int fd);  // false: the connection ends here
    bool serveUrb(int fd);   // false: the host let go of the device
    void answerPending(int fd);

    Ds2490Chip &chip_;
    UsbDevice device_;
    bool trace_;
    int listenFd_ = -1;
    int connection_ = -1;
    bool imported_ = false;
    struct PendingIn {
        uint32_t seqnum;
        size_t length;
    };
    std::vector<PendingIn> pending_;
};

}  // namespace ds2490

#endif
