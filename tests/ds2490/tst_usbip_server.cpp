// The USB/IP side of the DS2490 model, as `usbip attach` and the kernel's
// vhci-hcd speak it: the import, URBs on endpoint 0 and the bulk
// endpoints, an unlinked URB that must never be answered, and a second
// import after the host let go (unplug and replug).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <QTest>

#include "emulators/ds2490_usbip/ds2490_chip.h"
#include "emulators/ds2490_usbip/usbip_server.h"
#include "tests/support/free_port.h"
#include "tmexdriver/sim/sim_network.h"

namespace {

void put32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        v.push_back(uint8_t(x >> shift));
}

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The server on a free port in a thread of its own, until the test ends.
struct Served {
    std::shared_ptr<tmex::sim::Network> network = std::make_shared<tmex::sim::Network>();
    ds2490::Ds2490Chip chip{network};
    ds2490::UsbipServer server{chip, false};
    int control[2] = {-1, -1};
    int port = freeLoopbackPort();
    std::thread thread;

    Served()
    {
        std::string why;
        if (port == 0 || !server.listen(uint16_t(port), why) || ::pipe(control) != 0)
            qFatal("cannot start the server: %s", why.c_str());
        thread = std::thread(
            [this] { server.run(control[0], [](const std::string &) { return true; }); });
    }
    ~Served()
    {
        ::close(control[1]);  // the server ends when its control input does
        thread.join();
        ::close(control[0]);
    }
};

// A host's connection: `usbip attach`'s import, then the kernel's URBs.
struct Host {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    uint32_t seq = 0;

    explicit Host(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            qFatal("cannot connect: %s", std::strerror(errno));
        timeval t{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~Host() { ::close(fd); }

    void send(const std::vector<uint8_t> &v)
    {
        QCOMPARE(::write(fd, v.data(), v.size()), ssize_t(v.size()));
    }
    std::vector<uint8_t> receive(size_t n)
    {
        std::vector<uint8_t> v(n);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(fd, v.data() + got, n - got, 0);
            if (r <= 0)
                break;
            got += size_t(r);
        }
        v.resize(got);
        return v;
    }
    // The import's reply status and the device's vendor and product IDs.
    uint32_t import(const char *busId, uint32_t &ids)
    {
        std::vector<uint8_t> req{0x01, 0x11, 0x80, 0x03, 0, 0, 0, 0};
        std::vector<uint8_t> bus(32, 0);
        std::memcpy(bus.data(), busId, std::strlen(busId));
        req.insert(req.end(), bus.begin(), bus.end());
        send(req);
        const std::vector<uint8_t> head = receive(8);
        if (head.size() != 8)
            return 0xFFFFFFFF;
        const uint32_t status = be32(head.data() + 4);
        if (status == 0) {
            const std::vector<uint8_t> dev = receive(312);
            ids = dev.size() == 312 ? be32(dev.data() + 300) : 0;
        }
        return status;
    }
    // A CMD_SUBMIT; gives its sequence number.
    uint32_t submit(uint32_t ep, bool in, uint32_t length, const std::vector<uint8_t> &setup = {},
                    const std::vector<uint8_t> &out = {})
    {
        std::vector<uint8_t> h;
        put32(h, 1);
        put32(h, ++seq);
        put32(h, 1 << 16 | 2);
        put32(h, in ? 1 : 0);
        put32(h, ep);
        put32(h, 0);
        put32(h, length);
        put32(h, 0);
        put32(h, 0);
        put32(h, 0);
        std::vector<uint8_t> s = setup;
        s.resize(8, 0);
        h.insert(h.end(), s.begin(), s.end());
        h.insert(h.end(), out.begin(), out.end());
        send(h);
        return seq;
    }
    // The next reply: its command, the sequence number it answers, its
    // status, and for RET_SUBMIT its data.
    struct Reply {
        uint32_t command = 0, seqnum = 0;
        int32_t status = 0;
        std::vector<uint8_t> data;
    };
    Reply reply(bool withData)
    {
        const std::vector<uint8_t> h = receive(48);
        Reply r;
        if (h.size() != 48)
            return r;
        r.command = be32(h.data());
        r.seqnum = be32(h.data() + 4);
        r.status = int32_t(be32(h.data() + 20));
        if (withData && r.command == 3)
            r.data = receive(be32(h.data() + 24));
        return r;
    }
};

}  // namespace

class TestUsbipServer : public QObject {
    Q_OBJECT

private slots:
    void importsOnlyItsOwnBusId()
    {
        Served served;
        uint32_t ids = 0;
        Host wrong(served.port);
        QVERIFY(wrong.import("2-1", ids) != 0);
        Host right(served.port);
        QCOMPARE(right.import(ds2490::kBusId, ids), 0u);
        QCOMPARE(ids, uint32_t(0x04FA2490));
    }

    // What the kernel asks while it enumerates and binds ds2490, then one
    // byte through the chip; a bulk IN on an empty FIFO waits, and once
    // unlinked is never answered.
    void carriesTheKernelsUrbs()
    {
        Served served;
        Host host(served.port);
        uint32_t ids = 0;
        QCOMPARE(host.import(ds2490::kBusId, ids), 0u);

        uint32_t seq = host.submit(0, true, 18, {0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0});
        Host::Reply r = host.reply(true);
        QCOMPARE(r.seqnum, seq);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.data.size(), size_t(18));
        QCOMPARE(int(r.data[8] | r.data[9] << 8), 0x04FA);

        seq = host.submit(0, false, 0, {0x01, 0x0B, 3, 0, 0, 0, 0, 0});  // SET_INTERFACE 3
        QCOMPARE(host.reply(false).status, 0);
        seq = host.submit(0, false, 0, {0x01, 0x0B, 4, 0, 0, 0, 0, 0});  // no setting 4
        QCOMPARE(host.reply(false).status, -EPIPE);

        const uint32_t waiting = host.submit(3, true, 1);  // nothing to read yet
        const uint32_t unlink = ++host.seq;
        std::vector<uint8_t> u;
        put32(u, 2);
        put32(u, unlink);
        put32(u, 1 << 16 | 2);
        put32(u, 0);
        put32(u, 3);
        put32(u, waiting);
        u.resize(48, 0);
        host.send(u);
        r = host.reply(false);
        QCOMPARE(r.command, 4u);
        QCOMPARE(r.seqnum, unlink);
        QCOMPARE(r.status, -ECONNRESET);

        // Byte I/O of $A5 on an empty line reads back what was written
        // (nobody pulls a 1 slot low); the reply answers this bulk IN, not
        // the unlinked one.
        host.submit(0, false, 0, {0x40, 0x01, 0x53, 0x00, 0xA5, 0, 0, 0});
        QCOMPARE(host.reply(false).status, 0);
        seq = host.submit(3, true, 1);
        r = host.reply(true);
        QCOMPARE(r.seqnum, seq);
        QCOMPARE(r.data, std::vector<uint8_t>{0xA5});
    }

    // Unplug (the host closes) and replug (a new import) as usbip detach
    // and attach do.
    void takesANewImportAfterTheHostLetGo()
    {
        Served served;
        uint32_t ids = 0;
        {
            Host first(served.port);
            QCOMPARE(first.import(ds2490::kBusId, ids), 0u);
        }
        Host again(served.port);
        QCOMPARE(again.import(ds2490::kBusId, ids), 0u);
        const uint32_t seq = again.submit(1, true, 32);
        const Host::Reply r = again.reply(true);
        QCOMPARE(r.seqnum, seq);
        QVERIFY(r.data.size() >= 16);
        QVERIFY(r.data[8] & 0x20);  // idle
    }
};

QTEST_MAIN(TestUsbipServer)
#include "tst_usbip_server.moc"
