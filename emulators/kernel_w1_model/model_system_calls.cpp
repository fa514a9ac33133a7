#include "emulators/kernel_w1_model/model_system_calls.h"

#include <linux/connector.h>
#include <linux/netlink.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace w1model {

ModelSystemCalls::ModelSystemCalls(std::shared_ptr<KernelModel> model) : model_(std::move(model)) {}

ModelSystemCalls::Socket *ModelSystemCalls::find(int fd)
{
    auto it = sockets_.find(fd);
    if (it != sockets_.end())
        return &it->second;
    errno = EBADF;
    return nullptr;
}

int ModelSystemCalls::socket(int domain, int type, int protocol)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (model_->socketRefusal()) {
        errno = model_->socketRefusal();
        return -1;
    }
    if (domain != AF_NETLINK || (type & ~(SOCK_CLOEXEC | SOCK_NONBLOCK)) != SOCK_DGRAM) {
        errno = EINVAL;
        return -1;
    }
    if (protocol != NETLINK_CONNECTOR || !model_->connectorLoaded()) {
        errno = EPROTONOSUPPORT;
        return -1;
    }
    const int fd = nextFd_++;
    sockets_[fd] = Socket{};
    return fd;
}

int ModelSystemCalls::bind(int fd, const sockaddr *address, socklen_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Socket *entry = find(fd);
    if (!entry)
        return -1;
    if (length < socklen_t(sizeof(sockaddr_nl)) || address->sa_family != AF_NETLINK) {
        errno = EINVAL;
        return -1;
    }
    sockaddr_nl nl;
    std::memcpy(&nl, address, sizeof nl);
    // The connector lets anyone join the process-events group only.
    if (nl.nl_groups && !model_->privileged() && nl.nl_groups != (1u << (CN_IDX_PROC - 1))) {
        errno = EPERM;
        return -1;
    }
    entry->portId = nl.nl_pid ? nl.nl_pid : nextPortId_++;
    return 0;
}

ssize_t ModelSystemCalls::sendto(int fd, const void *buf, size_t len, int flags, const sockaddr *to,
                                 socklen_t toLength)
{
    (void)flags;
    std::lock_guard<std::mutex> lock(mutex_);
    Socket *entry = find(fd);
    if (!entry)
        return -1;
    sockaddr_nl nl{};
    if (!to || toLength < socklen_t(sizeof nl)) {
        errno = EINVAL;
        return -1;
    }
    std::memcpy(&nl, to, sizeof nl);
    if (nl.nl_groups && !model_->privileged()) {
        errno = EPERM;  // sending to a group needs the privilege too
        return -1;
    }
    if (nl.nl_pid != 0) {
        errno = ECONNREFUSED;  // no other program here
        return -1;
    }
    if (!entry->portId)
        entry->portId = nextPortId_++;  // an unbound socket is bound on its first send
    const auto *bytes = static_cast<const uint8_t *>(buf);
    Datagram request(bytes, bytes + len);
    sent_.push_back(request);
    std::vector<Datagram> replies = model_->handle(entry->portId, bytes, len);
    if (filter_)
        replies = filter_(request, std::move(replies));
    const long held = long(model_->takeBusHold().count());
    if (!replies.empty())
        entry->heldMs = std::max(entry->heldMs, held);
    for (Datagram &d : replies)
        entry->queue.push_back(std::move(d));
    return ssize_t(len);
}

int ModelSystemCalls::poll(pollfd *fds, nfds_t count, int timeoutMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        auto it = sockets_.find(fds[i].fd);
        if (it == sockets_.end()) {
            fds[i].revents = POLLNVAL;
            ++ready;
            continue;
        }
        Socket &socket = it->second;
        if (socket.queue.empty() || !(fds[i].events & POLLIN))
            continue;
        // The wait passes in model time: a held reply comes once waited for.
        if (socket.heldMs > 0 && timeoutMs >= 0 && timeoutMs < socket.heldMs) {
            socket.heldMs -= timeoutMs;
            continue;
        }
        socket.heldMs = 0;
        fds[i].revents = POLLIN;
        ++ready;
    }
    return ready;
}

ssize_t ModelSystemCalls::recv(int fd, void *buf, size_t len, int flags)
{
    (void)flags;
    std::lock_guard<std::mutex> lock(mutex_);
    Socket *entry = find(fd);
    if (!entry)
        return -1;
    if (entry->queue.empty() || entry->heldMs > 0) {
        errno = EAGAIN;
        return -1;
    }
    Datagram d = std::move(entry->queue.front());
    entry->queue.pop_front();
    received_.push_back(d);
    // A datagram socket drops what does not fit the buffer.
    const size_t n = std::min(len, d.size());
    std::memcpy(buf, d.data(), n);
    return ssize_t(n);
}

int ModelSystemCalls::close(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sockets_.erase(fd)) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

bool ModelSystemCalls::readTextFile(const std::string &path, std::string &text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (path == "/proc/net/connector") {
        if (!model_->connectorLoaded())
            return false;
        text = "Name            ID\ncn_proc         1:1\n";
        if (model_->w1CoreLoaded())
            text += "w1              3:1\n";
        return true;
    }
    return model_->readSysfs(path, text);
}

int ModelSystemCalls::writeTextFile(const std::string &path, const std::string &text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return model_->writeSysfs(path, text);
}

std::vector<Datagram> ModelSystemCalls::sent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

std::vector<Datagram> ModelSystemCalls::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void ModelSystemCalls::clearRecords()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
    received_.clear();
}

void ModelSystemCalls::setReplyFilter(ReplyFilter filter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    filter_ = std::move(filter);
}

size_t ModelSystemCalls::openSockets() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sockets_.size();
}

}  // namespace w1model
