/*
 * Merges the driver's lines and the cycle's notes into one stream handed to say_. Driver lines
 * wait in pending_ until a note or flush() decides whether they are reworked, dropped or said
 * unchanged. From a fault's note to the note of its end, faultOn_ keeps new driver lines out.
 */
#include "commands/log/outage_notes.h"

namespace qvr264log {

namespace {
const std::string kFaultBegins = "adapter fault: ";
const std::string kFaultEnds = "the adapter answers again";
const std::string kUntil = "; lines say \"fault\"";

bool startsWith(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}
}  // namespace

void OutageNotes::driverLine(const std::string &line)
{
    if (!faultOn_)
        pending_.push_back(line);
}

void OutageNotes::note(const std::string &text)
{
    if (startsWith(text, kFaultBegins)) {
        faultOn_ = true;
        const size_t until = text.find(kUntil);
        if (pending_.empty() || until == std::string::npos) {
            flush();
            say_(text);
            return;
        }
        // The driver's words name the device and the system's reason.
        std::string why;
        for (const std::string &line : pending_)
            why += (why.empty() ? "" : "; ") + line;
        pending_.clear();
        // With "a" and "b" pending, the cycle's own reason is replaced: "adapter fault: x; lines
        // say ..." becomes "adapter fault: a; b; lines say ...".
        say_(kFaultBegins + why + text.substr(until));
        return;
    }
    if (startsWith(text, kFaultEnds)) {
        faultOn_ = false;
        pending_.clear();  // the driver's "opens again": the same news
        say_(text);
        return;
    }
    flush();
    say_(text);
}

void OutageNotes::flush()
{
    for (const std::string &line : pending_)
        say_(line);
    pending_.clear();
}

}  // namespace qvr264log
