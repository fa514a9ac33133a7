#include "tmexdriver/core/sessions.h"

#include <algorithm>
#include <limits>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/core/adapter_types.h"

namespace tmex {

namespace {
std::string knownTypes()
{
    std::string list;
    for (const AdapterType *t = adapterTypesBegin(); t != adapterTypesEnd(); ++t) {
        if (!list.empty())
            list += ", ";
        list += std::to_string(t->portType) + " " + t->name;
    }
    return list;
}
}  // namespace

int32_t SessionTable::start(int16_t portNum, int16_t portType, std::string &whyNot)
{
    std::shared_ptr<OpenPort> port;
    for (auto &p : ports_)
        if (!p->detached && p->portType == portType && p->portNum == portNum)
            port = p;
    if (!port) {
        const AdapterType *type = findAdapterType(portType);
        if (!type) {
            whyNot = "this driver has no adapter type " + std::to_string(portType) + " (it has "
                     + knownTypes() + ")";
            return XNO_BASDRV_FOUND;
        }
        std::unique_ptr<Link> link = type->open(portNum, whyNot);
        if (!link) {
            if (whyNot.empty())
                whyNot = "the port cannot be opened";
            return BPORT_NOT_EXIST;
        }
        port = std::make_shared<OpenPort>();
        port->portType = portType;
        port->portNum = portNum;
        port->link = std::move(link);
        ports_.push_back(port);
    }
    ++port->sessions;
    const int32_t handle = nextHandle();
    sessions_[handle] = Session{port, false};
    return handle;
}

int32_t SessionTable::nextHandle()
{
    // Handles are not reused while open, so a stale handle cannot reach
    // someone else's session.
    while (sessions_.count(next_))
        next_ = next_ == std::numeric_limits<int32_t>::max() ? 1 : next_ + 1;
    const int32_t handle = next_;
    next_ = next_ == std::numeric_limits<int32_t>::max() ? 1 : next_ + 1;
    return handle;
}

Session *SessionTable::find(int32_t handle)
{
    auto it = sessions_.find(handle);
    return it == sessions_.end() ? nullptr : &it->second;
}

bool SessionTable::end(int32_t handle)
{
    auto it = sessions_.find(handle);
    if (it == sessions_.end())
        return false;
    std::shared_ptr<OpenPort> port = it->second.port;
    sessions_.erase(it);
    release(port);
    return true;
}

void SessionTable::release(const std::shared_ptr<OpenPort> &port)
{
    if (--port->sessions > 0)
        return;
    ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
}

void SessionTable::endAll()
{
    sessions_.clear();
    ports_.clear();
}

void SessionTable::detach(int16_t portType, int16_t portNum)
{
    for (auto &p : ports_)
        if (p->portType == portType && p->portNum == portNum)
            p->detached = true;
}

}  // namespace tmex
