// The numbers of the kernel's w1 netlink interface: the connector address
// of the w1 core, the header sizes, the message types and the commands.
// What the system's <linux/connector.h> and <linux/netlink.h> define is
// taken from them. The kernel does not install its w1 header
// (drivers/w1/w1_netlink.h) for programs, so the w1 message types and
// commands are written here; the kernel model keeps its own copy, written
// from the kernel apart from this one, so a wrong number fails the tests.
#ifndef TMEXDRIVER_KERNEL_W1_W1_NETLINK_CODES_H
#define TMEXDRIVER_KERNEL_W1_W1_NETLINK_CODES_H

#include <linux/connector.h>
#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>

namespace tmex::kernel_w1 {

// Netlink protocol number of the connector.
constexpr int kNetlinkConnector = NETLINK_CONNECTOR;

// The w1 core's address on the connector.
constexpr uint32_t kW1Index = CN_W1_IDX;
constexpr uint32_t kW1Value = CN_W1_VAL;

// The largest connector payload the kernel accepts.
constexpr size_t kConnectorMaxPayload = CONNECTOR_MAX_MSG_SIZE;

// Header sizes on the wire, all fields in the host's byte order.
constexpr size_t kNetlinkHeaderSize =
    sizeof(nlmsghdr);  // len u32, type u16, flags u16, seq u32, pid u32
constexpr size_t kConnectorHeaderSize =
    sizeof(cn_msg);  // idx u32, val u32, seq u32, ack u32, len u16, flags u16
constexpr size_t kW1MessageHeaderSize = 12;  // type u8, status u8, len u16, id 8 bytes
constexpr size_t kW1CommandHeaderSize = 4;   // cmd u8, res u8, len u16

// The frames are built field by field at these places.
static_assert(kNetlinkHeaderSize == 16 && offsetof(nlmsghdr, nlmsg_seq) == 8,
              "netlink header as the frames lay it out");
static_assert(kConnectorHeaderSize == 20 && offsetof(cn_msg, seq) == 8
                  && offsetof(cn_msg, ack) == 12 && offsetof(cn_msg, len) == 16
                  && offsetof(cn_msg, flags) == 18,
              "connector header as the frames lay it out");

// Netlink message type the kernel puts on every connector reply.
constexpr uint16_t kNetlinkDone = NLMSG_DONE;

// Connector header flag of the w1 core: replies bundled into fewer datagrams.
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
