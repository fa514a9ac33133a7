// The simulated line: it hands each wire event to every chip and reads the
// wired AND of what they leave on the line.
#include "tmexdriver/sim/sim_network.h"

namespace tmex::sim {

namespace {
class SteadyClock : public Clock {
public:
    std::chrono::nanoseconds now() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};
}  // namespace

std::shared_ptr<Clock> steadyClock()
{
    static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
    return clock;
}

struct Network::State {
    std::shared_ptr<Clock> clock;
    std::vector<std::shared_ptr<Chip>> chips;
    bool shorted = false;
    bool strongPullup = false;
};

Network::Network(std::shared_ptr<Clock> clock) : state_(std::make_shared<State>())
{
    state_->clock = clock ? std::move(clock) : steadyClock();
}

void Network::add(std::shared_ptr<Chip> chip)
{
    if (chip)
        state_->chips.push_back(std::move(chip));
}

void Network::setShorted(bool shorted)
{
    state_->shorted = shorted;
}

size_t Network::chipCount() const
{
    return state_->chips.size();
}

void Network::endStrongPullup()
{
    // A reset or a time slot needs the master to pull the line low, so it
    // ends the strong pull-up first; parasite chips notice the loss.
    if (state_->strongPullup)
        setStrongPullup(false);
}

ResetResult Network::reset()
{
    endStrongPullup();
    if (state_->shorted)
        return kResetShorted;
    const auto now = state_->clock->now();
    bool presence = false;
    for (auto &chip : state_->chips)
        presence = chip->reset(now) || presence;  // every chip sees the reset
    return presence ? kResetPresence : kResetNoPresence;
}

int Network::timeSlot(int masterBit)
{
    endStrongPullup();
    if (state_->shorted)
        return 0;
    const auto now = state_->clock->now();
    int line = masterBit ? 1 : 0;
    for (auto &chip : state_->chips)
        line &= chip->timeSlot(masterBit ? 1 : 0, now);
    return line;
}

void Network::lineIdle(std::chrono::nanoseconds time)
{
    if (state_->strongPullup || state_->shorted || time.count() <= 0)
        return;
    const auto now = state_->clock->now();
    for (auto &chip : state_->chips)
        chip->lineIdle(time, now);
}

void Network::setStrongPullup(bool on)
{
    if (state_->strongPullup == on)
        return;
    state_->strongPullup = on;
    const auto now = state_->clock->now();
    for (auto &chip : state_->chips)
        chip->strongPullup(on, now);
}

bool Network::strongPullup() const
{
    return state_->strongPullup;
}

Clock &Network::clock() const
{
    return *state_->clock;
}

}  // namespace tmex::sim
