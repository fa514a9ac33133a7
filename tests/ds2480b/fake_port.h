// A serial port that records what the link does with it and answers from a
// script, for the link's break, modem-line, resync and timeout logic.
#ifndef TESTS_DS2480B_FAKE_PORT_H
#define TESTS_DS2480B_FAKE_PORT_H

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tmexdriver/transport/serial_port.h"

struct FakePortState {
    // What happened, one entry per call: "open", "lines 1 1", "latency",
    // "break", "flush", "write C1 17", "read 6 80ms", "pause 2ms", "close".
    std::vector<std::string> log;
    // Answers for the reads to come, in order; an empty entry is silence.
    std::deque<std::vector<uint8_t>> replies;
    bool open = false;
    int openError = 0;             // errno open() fails with, 0 none
    int linesError = 0;            // errno setModemLines() fails with
    int writeError = 0;            // errno the next write fails with (then cleared)
    int readError = 0;             // errno the next read fails with (then cleared)
    std::vector<uint8_t> written;  // every byte written, in order

    std::vector<std::string> take()
    {
        std::vector<std::string> l;
        l.swap(log);
        return l;
    }
};

inline std::string hexBytes(const uint8_t *data, size_t len)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        if (i)
            s += ' ';
        s += kHex[data[i] >> 4];
        s += kHex[data[i] & 15];
    }
    return s;
}

class FakePort : public tmex::transport::SerialPort {
public:
    explicit FakePort(std::shared_ptr<FakePortState> state) : s_(std::move(state)) {}

    int open(std::string &whyNot) override
    {
        s_->log.push_back("open");
        if (s_->openError) {
            whyNot = std::string("cannot open fake: ") + std::strerror(s_->openError);
            return -s_->openError;
        }
        s_->open = true;
        return 0;
    }
    void close() override
    {
        s_->log.push_back("close");
        s_->open = false;
    }
    bool isOpen() const override { return s_->open; }
    int setModemLines(bool dtr, bool rts) override
    {
        s_->log.push_back(std::string("lines ") + (dtr ? "1" : "0") + " " + (rts ? "1" : "0"));
        return -s_->linesError;
    }
    int requestLowLatency() override
    {
        s_->log.push_back("latency");
        return -ENOTTY;
    }
    int sendBreak() override
    {
        s_->log.push_back("break");
        return 0;
    }
    int flushInput() override
    {
        s_->log.push_back("flush");
        return 0;
    }
    int write(const uint8_t *data, size_t len) override
    {
        s_->log.push_back("write " + hexBytes(data, len));
        if (s_->writeError) {
            const int e = s_->writeError;
            s_->writeError = 0;
            return -e;
        }
        s_->written.insert(s_->written.end(), data, data + len);
        return 0;
    }
    int read(uint8_t *data, size_t len, std::chrono::milliseconds timeout) override
    {
        s_->log.push_back("read " + std::to_string(len) + " " + std::to_string(timeout.count())
                          + "ms");
        if (s_->readError) {
            const int e = s_->readError;
            s_->readError = 0;
            return -e;
        }
        if (s_->replies.empty())
            return 0;
        std::vector<uint8_t> r = s_->replies.front();
        s_->replies.pop_front();
        const size_t n = r.size() < len ? r.size() : len;
        if (n > 0)  // an empty reply has no data pointer to copy from
            std::memcpy(data, r.data(), n);
        return int(n);
    }
    void pause(std::chrono::milliseconds time) override
    {
        s_->log.push_back("pause " + std::to_string(time.count()) + "ms");
    }

private:
    std::shared_ptr<FakePortState> s_;
};

#endif
