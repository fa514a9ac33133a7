// What the kernel w1 tests share: the kernel model behind the link's socket
// seam, masters on simulated lines with a clock the test moves, sessions on
// adapter type 20, one reading made with the program's sequence of driver
// calls, and the requests the link sent, decoded.
#ifndef TESTS_SUPPORT_KERNEL_W1_KERNEL_FIXTURE_H
#define TESTS_SUPPORT_KERNEL_W1_KERNEL_FIXTURE_H

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include <QString>
#include <QtTest>

#include "emulators/kernel_w1_model/kernel_model.h"
#include "emulators/kernel_w1_model/model_system_calls.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/client/ds18x20_reading.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/core/driver_hooks.h"
#include "tmexdriver/kernel_w1/system_calls.h"
#include "tmexdriver/kernel_w1/w1_frames.h"
#include "tmexdriver/kernel_w1/w1_netlink_codes.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/sim/sim_network.h"

namespace kerneltest {

using tmex::Rom;
using tmex::sim::Thermometer;
using w1model::Datagram;

struct KernelFixture {
    std::shared_ptr<tmex::sim::ManualClock> clock = std::make_shared<tmex::sim::ManualClock>();
    std::shared_ptr<w1model::KernelModel> model = std::make_shared<w1model::KernelModel>();
    std::shared_ptr<w1model::ModelSystemCalls> calls =
        std::make_shared<w1model::ModelSystemCalls>(model);

    KernelFixture()
    {
        tmex::kernel_w1::setSystemCalls(calls);
        model->setSleep([clock = clock](std::chrono::milliseconds d) { clock->advance(d); });
    }
    ~KernelFixture()
    {
        tmex::endAllSessions();
        tmex::kernel_w1::setSystemCalls(nullptr);
    }

    // A line with one thermometer per (chip ID, °C), on the fixture's clock
    // or, for code that sleeps through the conversion, on the steady one.
    std::shared_ptr<tmex::sim::Network> line(
        std::initializer_list<std::pair<const char *, double>> chips,
        Thermometer::Power power = Thermometer::Power::External, bool steadyClock = false)
    {
        auto network = std::make_shared<tmex::sim::Network>(
            steadyClock ? tmex::sim::steadyClock() : std::shared_ptr<tmex::sim::Clock>(clock));
        if (steadyClock)  // w1_therm's conversions then take real time too
            model->setSleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
        for (const auto &chip : chips)
            network->add(std::make_shared<Thermometer>(romOf(chip.first), power, chip.second));
        return network;
    }

    static Rom romOf(const char *chipId)
    {
        Rom rom{};
        if (!tmex::romFromChipId(chipId, rom))
            qFatal("bad chip ID %s", chipId);
        return rom;
    }
};

// A session on adapter type 20, set up.
struct KernelSession : tmex::client::Session {
    explicit KernelSession(int16_t port = 0) : Session(port, kPortTypeKernelW1)
    {
        if (started())
            setupResult = setup();
    }
    int16_t setupResult = 0;
};

// One reading as the program makes it, the conversion wait spent on the
// fixture's clock.
inline tmex::client::ThermometerReading takeReading(tmex::client::Session &s, const Rom &rom,
                                                    tmex::sim::ManualClock &clock)
{
    tmex::client::ReadOptions options;
    options.wait = [&](std::chrono::milliseconds wait) { clock.advance(wait); };
    return tmex::client::readThermometer(s, rom, options);
}

inline QString failureOf(const tmex::client::ThermometerReading &r)
{
    return r.outcome == tmex::client::ReadOutcome::Good
               ? QString()
               : QString::fromStdString(tmex::client::describe(r));
}

// One request as the link sent it.
struct Request {
    tmex::kernel_w1::ConnectorHeader header;
    uint32_t netlinkLength = 0;
    uint8_t type = 0;
    uint32_t master = 0;
    std::vector<tmex::kernel_w1::W1Command> commands;
};

inline Request decodeRequest(const Datagram &d)
{
    using namespace tmex::kernel_w1;
    Request r;
    std::vector<uint8_t> payload;
    std::string why;
    if (!parseConnectorDatagram(d.data(), d.size(), r.header, payload, why))
        qFatal("the link sent a datagram that does not parse: %s", why.c_str());
    r.netlinkLength = get32(d.data());
    if (payload.size() < kW1MessageHeaderSize)
        return r;
    r.type = payload[0];
    r.master = get32(payload.data() + 4);
    const size_t len = get16(payload.data() + 2);
    if (kW1MessageHeaderSize + len != payload.size())
        qFatal("the link sent one w1 message with a length that does not match");
    for (size_t off = kW1MessageHeaderSize; off < payload.size();) {
        W1Command c;
        c.cmd = payload[off];
        const size_t clen = get16(payload.data() + off + 2);
        c.data.assign(payload.begin() + long(off + kW1CommandHeaderSize),
                      payload.begin() + long(off + kW1CommandHeaderSize + clen));
        r.commands.push_back(c);
        off += kW1CommandHeaderSize + clen;
    }
    return r;
}

// The commands of a request as text: "reset; touch 55 28..44".
inline QString commandText(const Request &r)
{
    using namespace tmex::kernel_w1;
    QStringList parts;
    for (const W1Command &c : r.commands) {
        QString name;
        switch (c.cmd) {
        case kCmdReset: name = "reset"; break;
        case kCmdTouch: name = "touch"; break;
        case kCmdRead: name = "read"; break;
        case kCmdWrite: name = "write"; break;
        case kCmdSearch: name = "search"; break;
        default: name = QString("cmd%1").arg(c.cmd); break;
        }
        if (!c.data.empty())
            name += ' '
                    + QByteArray(reinterpret_cast<const char *>(c.data.data()), int(c.data.size()))
                          .toHex(' ')
                          .toUpper();
        parts << name;
    }
    return parts.join("; ");
}

}  // namespace kerneltest

#endif
