#include "tmexdriver/seam/fault_seam.h"

#include <mutex>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/core/driver_hooks.h"
#include "tmexdriver/sim/sim_link.h"

namespace tmex::seam {

namespace {

struct Rule {
    Function function;
    int nth;
    int32_t result;
    std::optional<int16_t> byte;
    int times;
    int seen = 0;  // matching calls since the rule was made
};

class Seam : public CallObserver {
public:
    Seam() { setCallObserver(this); }
    ~Seam() override { setCallObserver(nullptr); }

    std::optional<int32_t> before(Function f, const int32_t *args, size_t n) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::optional<int32_t> result;
        // Every matching rule counts the call; the oldest one that fires wins.
        for (Rule &rule : rules_) {
            if (rule.function != f)
                continue;
            if (rule.byte && (n < 2 || (args[1] & 0xFF) != (*rule.byte & 0xFF)))
                continue;
            ++rule.seen;
            // Written as a difference, so a test's `times` of INT_MAX (for "from
            // then on") cannot overflow.
            if (!result && rule.seen >= rule.nth && rule.seen - rule.nth < rule.times)
                result = rule.result;
        }
        return result;
    }

    void after(Function f, const int32_t *args, size_t n, int32_t result, bool injected) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(CallRecord{f, std::vector<int32_t>(args, args + n), result, injected});
    }

    void addRule(Rule rule)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rules_.push_back(rule);
    }

    std::vector<CallRecord> calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    void forget()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rules_.clear();
        calls_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<CallRecord> calls_;
};

// Made, and hooked into the driver, the first time a test touches the seam.
Seam &theSeam()
{
    static Seam seam;
    return seam;
}

}  // namespace

void useNetwork(int16_t portNum, std::shared_ptr<sim::Network> network, bool strongPullup)
{
    theSeam();
    sim::setPortNetwork(portNum, std::move(network), strongPullup);
    detachPort(kPortTypeSimulated, portNum);
}

void failCall(Function function, int nth, int32_t result, std::optional<int16_t> byte, int times)
{
    if (function != Function::TMTouchByte && function != Function::SessionCommand)
        byte.reset();  // only byte sends and whole commands carry a byte to match
    theSeam().addRule(Rule{function, nth < 1 ? 1 : nth, result, byte, times < 1 ? 1 : times});
}

std::vector<CallRecord> calls()
{
    return theSeam().calls();
}

void reset()
{
    theSeam().forget();
    sim::clearPortNetworks();
    endAllSessions();
}

}  // namespace tmex::seam
