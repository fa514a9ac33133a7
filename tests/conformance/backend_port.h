// One back end holding a simulated network on a port of its own type, for
// the tests that run the same case on every back end: the simulated network
// itself (type 99), the DS2480B emulator on a pseudo-terminal (type 5) and
// the model of the kernel's w1 netlink side (type 20).
#ifndef TESTS_CONFORMANCE_BACKEND_PORT_H
#define TESTS_CONFORMANCE_BACKEND_PORT_H

#include <memory>

#include <QMetaType>
#include <QString>

#include "emulators/kernel_w1_model/kernel_model.h"
#include "tests/support/ds2480b/emulated_adapter.h"
#include "tmexdriver/sim/sim_network.h"

namespace conformance {

enum class Backend {
    Simulated,
    Ds2480b,
    Kernel
};

QString backendName(Backend backend);

class BackendPort {
public:
    // The emulator or the kernel model comes up at once; the simulated
    // network only with attach(), since the window fixture starts the
    // driver's seam afresh.
    BackendPort(Backend backend, std::shared_ptr<tmex::sim::Network> network);
    ~BackendPort();
    BackendPort(const BackendPort &) = delete;
    BackendPort &operator=(const BackendPort &) = delete;

    void attach();

    Backend backend() const { return backend_; }
    int16_t portType() const;
    int16_t portNum() const;
    tmex::sim::Network &network() { return *network_; }
    // Null but on the DS2480B back end.
    EmulatedAdapter *adapter() { return adapter_.get(); }
    // Null but on the kernel back end.
    w1model::KernelModel *kernel() { return kernel_.get(); }

private:
    Backend backend_;
    std::shared_ptr<tmex::sim::Network> network_;
    std::unique_ptr<EmulatedAdapter> adapter_;
    std::shared_ptr<w1model::KernelModel> kernel_;
};

}  // namespace conformance

Q_DECLARE_METATYPE(conformance::Backend)

#endif
