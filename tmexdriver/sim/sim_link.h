// The simulated adapter (adapter type 99): a link that drives a sim::Network
// through its wire operations only.
#ifndef TMEXDRIVER_SIM_SIM_LINK_H
#define TMEXDRIVER_SIM_SIM_LINK_H

#include <memory>
#include <string>

#include "tmexdriver/link/link.h"
#include "tmexdriver/sim/sim_network.h"

namespace tmex::sim {

class SimLink : public Link {
public:
    // `strongPullup` false: an adapter that has none (setLevel(1) and
    // touchByteWithPullup say BNO_SUCH_FUNCTION).
    explicit SimLink(std::shared_ptr<Network> network, bool strongPullup = true);

    int setup() override;
    int reset() override;
    int touchBit(int bit) override;
    int setLevel(int level) override;
    int level() const override;
    int touchByteWithPullup(uint8_t byte) override;

private:
    std::shared_ptr<Network> network_;
    bool strongPullup_;
};

// The LinkOpener of adapter type 99: a network set with setPortNetwork, else a
// built-in one, else null with the reason.
std::unique_ptr<Link> openSimLink(int16_t portNum, std::string &whyNot);

// Port `portNum` of type 99 opens `network` from now on (null: back to the
// built-in one), through an adapter with or without the strong pull-up.
// Used by the test seam and the benchmark.
void setPortNetwork(int16_t portNum, std::shared_ptr<Network> network, bool strongPullup = true);
void clearPortNetworks();

}  // namespace tmex::sim

#endif
