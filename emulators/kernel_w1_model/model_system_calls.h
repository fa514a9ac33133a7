// The socket calls of the kernel w1 link answered by a KernelModel: netlink
// connector sockets with the kernel's rules (binding to a multicast group
// needs CAP_NET_ADMIN, a request goes to the kernel's port 0, replies wait
// in the socket until read), and the w1 files of sysfs. Replies the model
// holds back (a bus busy with another program's reads) become readable once
// polls have waited that long; no real time passes.
#ifndef EMULATORS_KERNEL_W1_MODEL_MODEL_SYSTEM_CALLS_H
#define EMULATORS_KERNEL_W1_MODEL_MODEL_SYSTEM_CALLS_H

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "emulators/kernel_w1_model/kernel_model.h"
#include "tmexdriver/kernel_w1/system_calls.h"

namespace w1model {

class ModelSystemCalls : public tmex::kernel_w1::SystemCalls {
public:
    explicit ModelSystemCalls(std::shared_ptr<KernelModel> model);

    int socket(int domain, int type, int protocol) override;
    int bind(int fd, const sockaddr *address, socklen_t length) override;
    ssize_t sendto(int fd, const void *buf, size_t len, int flags, const sockaddr *to,
                   socklen_t toLength) override;
    int poll(pollfd *fds, nfds_t count, int timeoutMs) override;
    ssize_t recv(int fd, void *buf, size_t len, int flags) override;
    int close(int fd) override;
    bool readTextFile(const std::string &path, std::string &text) override;
    int writeTextFile(const std::string &path, const std::string &text) override;

    KernelModel &model() { return *model_; }
    size_t openSockets() const;

    // What went to the kernel and what came back, in order, for tests.
    std::vector<Datagram> sent() const;
    std::vector<Datagram> received() const;
    void clearRecords();

    // Lets a test change the kernel's answer to each request before it
    // reaches the socket: drop, reorder, damage or add datagrams.
    using ReplyFilter =
        std::function<std::vector<Datagram>(const Datagram &request, std::vector<Datagram> replies)>;
    void setReplyFilter(ReplyFilter filter);

private:
    struct Socket {
        uint32_t portId = 0;  // 0 until bound
        std::deque<Datagram> queue;
        long heldMs = 0;  // before the queue can be read
    };

    // The socket behind `fd`, or null with errno EBADF.
    Socket *find(int fd);

    std::shared_ptr<KernelModel> model_;
    mutable std::mutex mutex_;
    std::map<int, Socket> sockets_;
    std::vector<Datagram> sent_, received_;
    ReplyFilter filter_;
    int nextFd_ = 1000;
    uint32_t nextPortId_ = 4000;
};

}  // namespace w1model

#endif
