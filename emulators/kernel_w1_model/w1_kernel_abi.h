// The kernel's side of the w1 netlink numbers, as the model answers them:
// written from the kernel's drivers/w1/w1_netlink.h on their own, not taken
// from the link's, so that a wrong number in either makes the tests fail.
// What the system's headers define comes from them.
#ifndef EMULATORS_KERNEL_W1_MODEL_W1_KERNEL_ABI_H
#define EMULATORS_KERNEL_W1_MODEL_W1_KERNEL_ABI_H

#include <linux/connector.h>
#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>

namespace w1model::abi {

constexpr uint32_t kIndex = CN_W1_IDX;
constexpr uint32_t kValue = CN_W1_VAL;
constexpr size_t kMaxPayload = CONNECTOR_MAX_MSG_SIZE;
constexpr size_t kNetlinkHeader = sizeof(nlmsghdr);
constexpr size_t kConnectorHeader = sizeof(cn_msg);
constexpr uint16_t kNetlinkDone = NLMSG_DONE;

// struct w1_netlink_msg: type, status, len, then the master id or the ROM.
constexpr size_t kMessageHeader = 12;
// struct w1_netlink_cmd: cmd, res, len.
constexpr size_t kCommandHeader = 4;

// enum w1_cn_msg_flags
constexpr uint16_t kBundle = 0x1;

// enum w1_netlink_message_types
constexpr uint8_t kMasterCmd = 4;
constexpr uint8_t kSlaveCmd = 5;
constexpr uint8_t kListMastersMsg = 6;

// enum w1_commands
constexpr uint8_t kRead = 0;
constexpr uint8_t kWrite = 1;
constexpr uint8_t kSearch = 2;
constexpr uint8_t kAlarmSearch = 3;
constexpr uint8_t kTouch = 4;
constexpr uint8_t kReset = 5;
constexpr uint8_t kSlaveAdd = 6;
constexpr uint8_t kSlaveRemove = 7;
constexpr uint8_t kListSlaves = 8;

}  // namespace w1model::abi

#endif
