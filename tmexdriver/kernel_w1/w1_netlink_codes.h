// The numbers of the kernel's w1 netlink interface: the connector address
// of the w1 core, the header sizes, the message types and the commands.
// The kernel does not install its w1 header for programs, so they are
// written here.
#ifndef TMEXDRIVER_KERNEL_W1_W1_NETLINK_CODES_H
#define TMEXDRIVER_KERNEL_W1_W1_NETLINK_CODES_H

#include <cstddef>
#include <cstdint>

namespace tmex::kernel_w1 {

// Netlink protocol number of the connector.
constexpr int kNetlinkConnector = 11;

// The w1 core's address on the connector.
constexpr uint32_t kW1Index = 3;
constexpr uint32_t kW1Value = 1;

// The largest connector payload the kernel accepts.
constexpr size_t kConnectorMaxPayload = 16384;

// Header sizes on the wire, all fields in the host's byte order.
constexpr size_t kNetlinkHeaderSize = 16;  // len u32, type u16, flags u16, seq u32, pid u32
constexpr size_t kConnectorHeaderSize = 20; // idx u32, val u32, seq u32, ack u32, len u16, flags u16
constexpr size_t kW1MessageHeaderSize = 12; // type u8, status u8, len u16, id 8 bytes
constexpr size_t kW1CommandHeaderSize = 4;  // cmd u8, res u8, len u16

// Netlink message type the kernel puts on every connector reply.
constexpr uint16_t kNetlinkDone = 3;

// Connector header flag: replies bundled into fewer datagrams.
constexpr uint16_t kBundleFlag = 1;

enum MessageType : uint8_t {
    kSlaveAddEvent = 0,
    kSlaveRemoveEvent = 1,
    kMasterAddEvent = 2,
    kMasterRemoveEvent = 3,
    kMasterCommand = 4,
    kSlaveCommand = 5,
    kListMasters = 6
};

enum Command : uint8_t {
    kCmdRead = 0,
    kCmdWrite = 1,
    kCmdSearch = 2,
    kCmdAlarmSearch = 3,
    kCmdTouch = 4,
    kCmdReset = 5,
    kCmdSlaveAdd = 6,
    kCmdSlaveRemove = 7,
    kCmdListSlaves = 8
};

// The status a reset with no presence pulse answers: the core's reset
// returns 1 for "nobody there" and the status byte carries its negative.
constexpr uint8_t kStatusNoPresence = 255;

}  // namespace tmex::kernel_w1

#endif
