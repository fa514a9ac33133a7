#include "tmexdriver/sim/sim_link.h"

#include <chrono>
#include <map>
#include <mutex>

#include "tmexdriver/api/IBTMEXPW.h"

namespace tmex::sim {

namespace {
// A pull-up switched on by a command of its own comes one adapter command
// after the byte before it. No adapter turns a command round in less: a
// USB frame is 125 us, a byte at 115200 baud 87 us. The sim takes the
// shortest, which is still far past a parasite chip's 10 us.
constexpr std::chrono::microseconds kOwnCommandGap{87};

std::mutex gPortNetworksMutex;
struct PortNetwork {
    std::shared_ptr<Network> network;
    bool strongPullup = true;
};
std::map<int16_t, PortNetwork> gPortNetworks;
}  // namespace

SimLink::SimLink(std::shared_ptr<Network> network, bool strongPullup)
    : network_(std::move(network)), strongPullup_(strongPullup)
{
}

int SimLink::setup()
{
    // The simulated adapter is always there; only the line can be wrong.
    return network_->reset() == kResetShorted ? kSetupShorted : kSetupOk;
}

int SimLink::reset()
{
    return network_->reset();
}

int SimLink::touchBit(int bit)
{
    return network_->timeSlot(bit ? 1 : 0);
}

int SimLink::setLevel(int level)
{
    if (level != 0 && level != 1)
        return BNO_SUCH_FUNCTION;
    if (level == 1 && !strongPullup_)
        return BNO_SUCH_FUNCTION;
    if (level == 1 && !network_->strongPullup())
        network_->lineIdle(kOwnCommandGap);
    network_->setStrongPullup(level == 1);
    return level;
}

int SimLink::touchByteWithPullup(uint8_t byte)
{
    if (!strongPullup_)
        return Link::touchByteWithPullup(byte);
    const int r = touchByte(byte);
    network_->setStrongPullup(true);  // at once: no idle line in between
    return r;
}

int SimLink::level() const
{
    return network_->strongPullup() ? 1 : 0;
}

std::unique_ptr<Link> openSimLink(int16_t portNum, std::string &whyNot)
{
    std::shared_ptr<Network> network;
    bool strongPullup = true;
    {
        std::lock_guard<std::mutex> lock(gPortNetworksMutex);
        auto it = gPortNetworks.find(portNum);
        if (it != gPortNetworks.end()) {
            network = it->second.network;
            strongPullup = it->second.strongPullup;
        }
    }
    if (!network)
        network = makeBuiltInNetwork(portNum);
    if (!network) {
        whyNot = "the simulated adapter has ports 96 to 99";
        return nullptr;
    }
    return std::make_unique<SimLink>(std::move(network), strongPullup);
}

void setPortNetwork(int16_t portNum, std::shared_ptr<Network> network, bool strongPullup)
{
    std::lock_guard<std::mutex> lock(gPortNetworksMutex);
    if (network)
        gPortNetworks[portNum] = PortNetwork{std::move(network), strongPullup};
    else
        gPortNetworks.erase(portNum);
}

void clearPortNetworks()
{
    std::lock_guard<std::mutex> lock(gPortNetworksMutex);
    gPortNetworks.clear();
}

}  // namespace tmex::sim
