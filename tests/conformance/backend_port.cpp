#include "tests/conformance/backend_port.h"

#include "emulators/kernel_w1_model/model_system_calls.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/kernel_w1/system_calls.h"
#include "tmexdriver/seam/fault_seam.h"

namespace conformance {

namespace {
// Not the fixture's own port 99, so switching to it opens a session.
constexpr int16_t kSimulatedPort = 98;
constexpr int16_t kEmulatorPort = 42;
}  // namespace

QString backendName(Backend backend)
{
    switch (backend) {
    case Backend::Simulated: return QStringLiteral("simulated");
    case Backend::Ds2480b: return QStringLiteral("DS2480B");
    case Backend::Kernel: return QStringLiteral("kernel");
    }
    return {};
}

BackendPort::BackendPort(Backend backend, std::shared_ptr<tmex::sim::Network> network)
    : backend_(backend), network_(std::move(network))
{
    if (backend_ == Backend::Ds2480b) {
        adapter_ = std::make_unique<EmulatedAdapter>(network_, kEmulatorPort, true);
    } else if (backend_ == Backend::Kernel) {
        kernel_ = std::make_shared<w1model::KernelModel>();
        kernel_->addMaster(network_);
        // The kernel's own search between any two of the driver's messages,
        // as a busy master does.
        kernel_->setSearchBeforeEachRequest(true);
        tmex::kernel_w1::setSystemCalls(std::make_shared<w1model::ModelSystemCalls>(kernel_));
    }
}

BackendPort::~BackendPort()
{
    if (kernel_)
        tmex::kernel_w1::setSystemCalls(nullptr);
}

void BackendPort::attach()
{
    if (backend_ == Backend::Simulated)
        tmex::seam::useNetwork(kSimulatedPort, network_);
}

int16_t BackendPort::portType() const
{
    switch (backend_) {
    case Backend::Simulated: return kPortTypeSimulated;
    case Backend::Ds2480b: return kPortTypeDs2480b;
    case Backend::Kernel: return kPortTypeKernelW1;
    }
    return 0;
}

int16_t BackendPort::portNum() const
{
    switch (backend_) {
    case Backend::Simulated: return kSimulatedPort;
    case Backend::Ds2480b: return kEmulatorPort;
    case Backend::Kernel: return 0;
    }
    return 0;
}

}  // namespace conformance
