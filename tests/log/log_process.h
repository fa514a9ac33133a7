// Running qvr264-log as a user does, and for the MQTT tests a real
// Mosquitto broker on a free loopback port and a subscriber that keeps
// every message it gets. Every process started here is stopped by its
// owner's destructor, however the test ends.
#ifndef TESTS_LOG_LOG_PROCESS_H
#define TESTS_LOG_LOG_PROCESS_H

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/free_port.h"

namespace logtest {

inline void stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

struct Child : QProcess {
    ~Child() override { stop(*this); }
};

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

inline Outcome runLog(const QStringList &args, int ms = 30000,
                      const QString &program = QVR264_LOG_PATH)
{
    Child p;
    p.start(program, args);
    Outcome o;
    if (!p.waitForFinished(ms)) {
        qWarning("qvr264-log %s did not end in %d ms", qPrintable(args.join(' ')), ms);
        return o;
    }
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

inline QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Waits until `done` holds, at most `ms`.
template <typename F>
bool waitUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

inline bool accepting(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Debian's mosquitto on 127.0.0.1 only, with its sessions kept on disk so
// a subscriber's queued messages survive a restart.
struct Broker {
    QTemporaryDir dir;
    Child process;
    int port = freeLoopbackPort();
    QString extraConfig;  // more lines for the listener
    bool anonymous = true;

    static QString program()
    {
        return QStandardPaths::findExecutable("mosquitto", {"/usr/sbin", "/usr/bin"});
    }
    bool start()
    {
        QFile conf(dir.filePath("mosquitto.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QString("listener %1 127.0.0.1\n"
                           "allow_anonymous %4\n"
                           "persistence true\n"
                           "persistence_location %2/\n"
                           "user root\n"
                           "%3")
                       .arg(port)
                       .arg(dir.path(), extraConfig, anonymous ? "true" : "false")
                       .toUtf8());
        conf.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(dir.filePath("broker.log"), QIODevice::Append);
        process.start(program(), {"-c", conf.fileName()});
        return process.waitForStarted(5000) && waitUntil([&] { return accepting(port); }, 10000);
    }
    void stop() { logtest::stop(process); }
    QString log() const
    {
        QFile f(dir.filePath("broker.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

struct Message {
    QString topic;
    QString payload;
    bool retained;
};

// A client that subscribes to everything at QoS 1 with a session the
// broker keeps under `clientId`, and reconnects by itself.
class Subscriber {
public:
    Subscriber(int port, const char *clientId)
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(clientId, false, this);
        mosquitto_connect_callback_set(mosq_, [](mosquitto *m, void *, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "#", 1);
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto *, void *obj,
                                                 const mosquitto_message *msg) {
            auto *self = static_cast<Subscriber *>(obj);
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->messages_.push_back(
                Message{QString::fromUtf8(msg->topic),
                        QString::fromUtf8(static_cast<const char *>(msg->payload), msg->payloadlen),
                        msg->retain});
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto *, void *obj, int, int, const int *) {
            static_cast<Subscriber *>(obj)->subscribed_ = true;
        });
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        mosquitto_connect(mosq_, "127.0.0.1", port, 10);
        mosquitto_loop_start(mosq_);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
    bool waitSubscribed()
    {
        return waitUntil([&] { return bool(subscribed_); }, 10000);
    }
    std::vector<Message> messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // Sends `payload` to `topic` at QoS 1, as another client of the broker would.
    bool publish(const QString &topic, const QString &payload, bool retained)
    {
        const QByteArray t = topic.toUtf8(), p = payload.toUtf8();
        return mosquitto_publish(mosq_, nullptr, t.constData(), int(p.size()), p.constData(), 1,
                                 retained)
               == MOSQ_ERR_SUCCESS;
    }
    QStringList payloads(const QString &topicSuffix)
    {
        QStringList out;
        for (const Message &m : messages())
            if (m.topic.endsWith(topicSuffix))
                out << m.payload;
        return out;
    }

private:
    mosquitto *mosq_ = nullptr;
    std::mutex mutex_;
    std::vector<Message> messages_;
    std::atomic<bool> subscribed_{false};
};

}  // namespace logtest

#endif
