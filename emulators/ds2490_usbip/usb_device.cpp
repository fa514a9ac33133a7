/*
 * Turns USB transfers into calls on the chip and gives each an outcome: done, stalled or pending.
 * Control transfers split by request type: vendor requests go to the chip, standard ones are
 * answered here from the descriptors and the two remembered settings. Transfers on the other
 * endpoints map to the chip's status packet and its two FIFOs. A bulk read that finds no data is
 * reported as pending, and the caller has to keep it and try again later.
 */
#include "emulators/ds2490_usbip/usb_device.h"

namespace ds2490 {

namespace {

constexpr uint8_t kGetStatus = 0x00;
constexpr uint8_t kClearFeature = 0x01;
constexpr uint8_t kSetFeature = 0x03;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kGetConfiguration = 0x08;
constexpr uint8_t kSetConfiguration = 0x09;
constexpr uint8_t kGetInterface = 0x0A;
constexpr uint8_t kSetInterface = 0x0B;

// Bits 5 and 6 of the setup packet's first byte hold the request type. 0xC0 & 0x60 gives 0x40, a
// vendor request; direction and recipient are masked away.
constexpr uint8_t kTypeMask = 0x60;
constexpr uint8_t kTypeStandard = 0x00;
constexpr uint8_t kTypeVendor = 0x40;

constexpr uint8_t kDescriptorDevice = 1;
constexpr uint8_t kDescriptorConfiguration = 2;

// Bounds both the settings described to the host and those kSetInterface accepts, so the two
// cannot drift apart.
constexpr uint8_t kAlternateSettings = 4;

// Low byte first, as USB descriptors want it: 0x2490 becomes 90 24.
void put16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

uint16_t get16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// Appends a 7-byte endpoint descriptor (type 5). Bit 7 of the address marks an IN endpoint.
void endpoint(std::vector<uint8_t> &v, uint8_t address, uint8_t attributes, uint16_t maxPacket,
              uint8_t interval)
{
    v.insert(v.end(), {7, 5, address, attributes});
    put16(v, maxPacket);
    v.push_back(interval);
}

}  // namespace

std::vector<uint8_t> deviceDescriptor()
{
    std::vector<uint8_t> d{18, kDescriptorDevice};
    put16(d, 0x0110);                    // USB 1.1
    d.insert(d.end(), {0xFF, 0, 0, 8});  // vendor class, 8-byte control packets
    put16(d, kVendorId);
    put16(d, kProductId);
    put16(d, kDeviceRelease);
    d.insert(d.end(), {0, 0, 0, 1});  // no strings, one configuration
    return d;
}

std::vector<uint8_t> configurationDescriptor()
{
    // Bytes 2 and 3 are the total length, patched in once the settings are appended. 0x80 means
    // bus-powered, and 50 counts units of 2 mA, so 100 mA.
    std::vector<uint8_t> c{9, kDescriptorConfiguration, 0, 0, 1, 1, 0, 0x80, 50};
    // Settings 0-3: bulk packets of 16 or 64 bytes, status every 10 or 1 ms.
    for (uint8_t alt = 0; alt < kAlternateSettings; ++alt) {
        c.insert(c.end(), {9, 4, 0, alt, 3, 0xFF, 0xFF, 0xFF, 0});
        // Bit 0 of the setting picks the packet size and bit 1 the interval: setting 1 is 64 bytes
        // and 10 ms, setting 2 is 16 bytes and 1 ms.
        const uint16_t bulk = (alt & 1) ? 64 : 16;
        const uint8_t interval = alt < 2 ? 10 : 1;
        endpoint(c, 0x80 | kStatusEndpoint, 0x03, 0x20, interval);
        endpoint(c, kDataOutEndpoint, 0x02, bulk, 0);
        endpoint(c, 0x80 | kDataInEndpoint, 0x02, bulk, 0);
    }
    // The total covers the whole block: 9 + 4 * (9 + 3 * 7) = 129 bytes, so 0x81 and 0x00 go in
    // here.
    c[2] = uint8_t(c.size());
    c[3] = uint8_t(c.size() >> 8);
    return c;
}

Outcome UsbDevice::control(const uint8_t setup[8], const std::vector<uint8_t> &out,
                           std::vector<uint8_t> &in)
{
    (void)out;  // no request of the DS2490 carries data to the device
    const uint8_t type = setup[0] & kTypeMask;
    if (type == kTypeVendor)
        return chip_.vendorRequest(setup[1], get16(setup + 2), get16(setup + 4)) ? Outcome::Done
                                                                                 : Outcome::Stall;
    if (type != kTypeStandard)
        return Outcome::Stall;
    Outcome o = standardRequest(setup, in);
    // A host usually reads the first 9 bytes of the configuration to learn its length, then asks
    // again for all 129. The reply must not exceed the length in the setup packet.
    const size_t wanted = get16(setup + 6);
    if (in.size() > wanted)
        in.resize(wanted);
    return o;
}

Outcome UsbDevice::standardRequest(const uint8_t setup[8], std::vector<uint8_t> &in)
{
    const uint8_t request = setup[1];
    const uint16_t value = get16(setup + 2);
    switch (request) {
    case kGetDescriptor:
        // The high byte of the value is the descriptor type, the low byte its index.
        if (value >> 8 == kDescriptorDevice)
            in = deviceDescriptor();
        else if (value >> 8 == kDescriptorConfiguration && (value & 0xFF) == 0)
            in = configurationDescriptor();
        else
            return Outcome::Stall;  // no strings, no other descriptors
        return Outcome::Done;
    case kGetStatus: in = {0, 0}; return Outcome::Done;
    case kGetConfiguration: in = {configuration_}; return Outcome::Done;
    case kGetInterface: in = {alternate_}; return Outcome::Done;
    case kSetConfiguration:
        // 0 is accepted too: it puts the device back into the unconfigured state.
        if (value > 1)
            return Outcome::Stall;
        configuration_ = uint8_t(value);
        // Choosing a configuration puts its interface back to setting 0, as USB requires.
        alternate_ = 0;
        return Outcome::Done;
    case kSetInterface:
        // The index names the interface, and the only one is number 0.
        if (value >= kAlternateSettings || get16(setup + 4) != 0)
            return Outcome::Stall;
        alternate_ = uint8_t(value);
        return Outcome::Done;
    case kClearFeature:
    case kSetFeature: return Outcome::Done;  // endpoint halts: the model's endpoints never halt
    default: return Outcome::Stall;
    }
}

Outcome UsbDevice::transfer(uint8_t endpoint, bool toHost, const std::vector<uint8_t> &out,
                            size_t inLength, std::vector<uint8_t> &in)
{
    if (endpoint == kStatusEndpoint && toHost) {
        in = chip_.readStatus();
        if (in.size() > inLength)
            in.resize(inLength);
        return Outcome::Done;
    }
    if (endpoint == kDataOutEndpoint && !toHost)
        return chip_.bulkOut(out.data(), out.size()) ? Outcome::Done : Outcome::Stall;
    if (endpoint == kDataInEndpoint && toHost) {
        // Returning zero bytes as done would complete the host's read with an empty packet, so the
        // read stays open instead.
        if (chip_.bytesToRead() == 0)
            return Outcome::Pending;
        in = chip_.bulkIn(inLength);
        return Outcome::Done;
    }
    // An unknown endpoint, or a known one used in the wrong direction.
    return Outcome::Stall;
}

}  // namespace ds2490
