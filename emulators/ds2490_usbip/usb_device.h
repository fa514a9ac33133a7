// The DS2490 as a USB device: its descriptors, the standard requests a
// host makes while it enumerates and binds a driver, and the transfers on
// its three endpoints, handed to the chip.
#ifndef EMULATORS_DS2490_USBIP_USB_DEVICE_H
#define EMULATORS_DS2490_USBIP_USB_DEVICE_H

#include <cstdint>
#include <vector>

#include "emulators/ds2490_usbip/ds2490_chip.h"

namespace ds2490 {

inline constexpr uint16_t kVendorId = 0x04FA;
inline constexpr uint16_t kProductId = 0x2490;
inline constexpr uint16_t kDeviceRelease = 0x0100;

inline constexpr uint8_t kStatusEndpoint = 1;   // interrupt IN
inline constexpr uint8_t kDataOutEndpoint = 2;  // bulk OUT
inline constexpr uint8_t kDataInEndpoint = 3;   // bulk IN

// What became of one transfer.
enum class Outcome {
    Done,
    Stall,
    Pending
};

class UsbDevice {
public:
    explicit UsbDevice(Ds2490Chip &chip) : chip_(chip) {}

    // A control transfer: the 8-byte setup packet and, for OUT, its data.
    // IN data goes to `in`.
    Outcome control(const uint8_t setup[8], const std::vector<uint8_t> &out,
                    std::vector<uint8_t> &in);
    // A transfer on endpoint 1-3. A bulk IN finding the FIFO empty stays
    // Pending (the chip answers NAK) until `retryPending` finds data.
    Outcome transfer(uint8_t endpoint, bool toHost, const std::vector<uint8_t> &out,
                     size_t inLength, std::vector<uint8_t> &in);

    uint8_t alternateSetting() const { return alternate_; }

private:
    Outcome standardRequest(const uint8_t setup[8], std::vector<uint8_t> &in);

    Ds2490Chip &chip_;
    uint8_t configuration_ = 0;
    uint8_t alternate_ = 0;
};

// The device descriptor and the configuration descriptor with its four
// alternate settings.
std::vector<uint8_t> deviceDescriptor();
std::vector<uint8_t> configurationDescriptor();

}  // namespace ds2490

#endif
