// A user-space model of the kernel's side of the w1 netlink interface: the
// connector's checks, the w1 core's request handling and reply building,
// and its masters, each driving a simulated 1-Wire line. Written from what
// the kernel does, so the link meets the same bytes, the same sequence and
// ack numbers, the same empty datagrams, status values and silences as on a
// real kernel. It has the kernel's habits too: new masters take the lowest
// free number, and the master's own search (on by default) can be made to
// run before every request, leaving the last chip it found selected. Its
// w1_therm (w1_therm_model.h) answers the chips' sysfs files, and another
// program's reads through it can hold a master's bus while a request waits.
#ifndef EMULATORS_KERNEL_W1_MODEL_KERNEL_MODEL_H
#define EMULATORS_KERNEL_W1_MODEL_KERNEL_MODEL_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulators/kernel_w1_model/model_master.h"
#include "tmexdriver/link/link.h"
#include "tmexdriver/sim/sim_network.h"

namespace w1model {

using Datagram = std::vector<uint8_t>;

class KernelModel {
public:
    KernelModel();
    ~KernelModel();

    // A master driving `bus`; its number is the lowest one free, as the
    // kernel gives them.
    uint32_t addMaster(std::shared_ptr<tmex::sim::Network> bus);
    // The master is unplugged: requests to it find no such master.
    void removeMaster(uint32_t id);
    std::vector<uint32_t> masters() const;

    // The master's w1_master_search setting: -1 searches for ever (the
    // kernel's default), N > 0 that many more times, 0 never.
    void setSearchCount(uint32_t id, int count);
    // One of the master's own searches now: its chips are listed and bound
    // (w1_therm asks each thermometer's power) before a program starts.
    void searchOnce(uint32_t id);
    // The master's own search runs before every request, as it may on a
    // real kernel between any two of a program's messages.
    void setSearchBeforeEachRequest(bool on);
    long automaticSearches() const;
    // The ROMs the kernel has on the master's list of chips.
    std::vector<tmex::Rom> chipList(uint32_t id) const;

    // How the kernel is set up: the connector, the w1 core (with its netlink
    // part), and a security module that refuses the socket with `error`
    // (0: none). The caller never has CAP_NET_ADMIN (privileged()).
    void setConnectorLoaded(bool loaded);
    void setW1CoreLoaded(bool loaded);
    void setSocketRefusal(int error);
    bool connectorLoaded() const;
    bool w1CoreLoaded() const;
    bool privileged() const;
    int socketRefusal() const;

    // One datagram a socket with netlink port id `portId` sent to the
    // kernel; the datagrams the kernel sends back to it, in order. Nothing
    // comes back for what the kernel drops.
    std::vector<Datagram> handle(uint32_t portId, const uint8_t *bytes, size_t size);

    // Files under /sys/bus/w1/devices the model knows: each master's
    // w1_master_search, w1_master_max_slave_count and (with w1_therm)
    // therm_bulk_read; each listed chip's name and (with w1_therm) w1_slave
    // and ext_power. Reading w1_slave converts, as on the kernel. Writing
    // needs root: 0 or the errno.
    bool readSysfs(const std::string &path, std::string &text);
    int writeSysfs(const std::string &path, const std::string &text);

    // w1_therm loaded (the default) or not; whether the caller is root, for
    // sysfs writes.
    void setW1ThermLoaded(bool loaded);
    void setRoot(bool root);
    // How the model spends the time w1_therm sleeps (a conversion): a test
    // moves the lines' clock; by default it really sleeps.
    void setSleep(std::function<void(std::chrono::milliseconds)> sleep);
    // Another program's w1_therm reads hold the bus: the replies to the
    // next request come `time` late.
    void holdBusFor(std::chrono::milliseconds time);
    std::chrono::milliseconds takeBusHold();

    // USB transfers the ds2490 driver would have made on a master, and
    // conversions w1_therm ran with the strong pull-up (model_master.h).
    long usbTransfers(uint32_t id) const;
    // Time slots and resets on the master's wire: a bit-banged master's
    // (w1-gpio's) cost of the same commands.
    long bitSlots(uint32_t id) const;
    long resets(uint32_t id) const;
    long poweredConversions() const;

private:
    struct Reply;
    struct State;
    struct Request;
    struct Queued {
        size_t offset;
        ModelMaster *master;
        ModelMaster::Chip *chip;
    };
    void sendError(Request &request, size_t offset, size_t avail, int error);
    bool sizeReply(Request &request);
    std::vector<Queued> queueMessages(Request &request);
    void listMasters(Request &request);
    void runMessage(Request &request, size_t offset, ModelMaster &master, ModelMaster::Chip *chip);
    int masterCommand(Request &request, ModelMaster &master, uint8_t code,
                      const std::vector<uint8_t> &data, size_t &consumed);
    int ioCommand(Request &request, ModelMaster &master, uint8_t code, std::vector<uint8_t> &data);
    std::unique_ptr<State> state_;
};

}  // namespace w1model

#endif
