// What standard error says of an adapter outage: once when it begins and
// once when it ends. The driver says a port it cannot open or a master that
// has gone, the cycle says the fault and the lines it costs; heard apart,
// one outage would be two or three sentences each way. The driver's lines
// just before the cycle's fault go into that one sentence as its reason,
// those while the fault lasts are its own news again and are left out, and
// the cycle's end of the fault is the one sentence of the end.
#ifndef COMMANDS_LOG_OUTAGE_NOTES_H
#define COMMANDS_LOG_OUTAGE_NOTES_H

#include <functional>
#include <string>
#include <vector>

namespace qvr264log {

class OutageNotes {
public:
    explicit OutageNotes(std::function<void(const std::string &)> say) : say_(std::move(say)) {}

    // The driver's log hook.
    void driverLine(const std::string &line);
    // The cycle's notes.
    void note(const std::string &text);
    // After a cycle: the driver's lines no note took.
    void flush();

private:
    std::function<void(const std::string &)> say_;
    std::vector<std::string> pending_;
    bool faultOn_ = false;
};

}  // namespace qvr264log

#endif
