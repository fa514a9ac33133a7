/*
 * Gathers each reading into a running record per chip and, at the end of a cycle, publishes a
 * read-only snapshot of them all. record() and cycleDone() change the working state without a
 * lock, so they belong on one thread. The mutex guards only the published pointer, so a reader
 * calling snapshot() holds up the cycle no longer than a pointer copy, and keeps its snapshot
 * unchanged while later ones replace it.
 */
#include "commands/log/http/http_board.h"

#include "commands/log/cycle/chip_ids.h"

namespace qvr264log {

ReadingsBoard::ReadingsBoard(double intervalSeconds, std::string host, NameOf nameOf,
                             bool fahrenheit)
    : nameOf_(std::move(nameOf))
{
    next_.intervalSeconds = intervalSeconds;
    next_.fahrenheit = fahrenheit;
    next_.host = std::move(host);
    next_.published = std::chrono::system_clock::now();
    // Published at once, without chips, so snapshot() has something to return before the first
    // cycle ends.
    published_ = std::make_shared<const BoardSnapshot>(next_);
}

ChipRecord ReadingsBoard::describe(const tmex::Rom &rom) const
{
    ChipRecord c;
    c.rom = rom;
    c.boxId = boxChipId(rom);
    c.kernelName = kernelName(rom);
    c.name = nameOf_ ? nameOf_(rom) : std::string();
    if (c.name.empty())
        c.name = c.kernelName;
    return c;
}

void ReadingsBoard::record(const Reading &r)
{
    // Tested before the chip check, so a fault that names no chip counts too. Being a flag, three
    // faults in one cycle add one to adapterFaults.
    if (r.status == ReadingStatus::Fault)
        faultThisCycle_ = true;
    if (!r.hasChip())
        return;
    // The index holds positions, not pointers, which stay right when chips_ grows and moves its
    // elements.
    auto found = index_.find(r.rom);
    if (found == index_.end()) {
        found = index_.emplace(r.rom, chips_.size()).first;
        Kept k;
        k.record = describe(r.rom);
        chips_.push_back(std::move(k));
    }
    Kept &k = chips_[found->second];
    k.record.last = r;
    k.record.crcRetries += uint64_t(r.crcRetries);
    if (r.status == ReadingStatus::Crc)
        ++k.record.crcFailures;
    // A reading that doesn't know the power supply or thresholds leaves the last known ones
    // standing.
    if (r.power != PowerSupply::Unknown)
        k.record.power = r.power;
    if (r.thresholds)
        k.record.thresholds = r.thresholds;
    if (r.status == ReadingStatus::Ok) {
        k.record.lastGoodTime = r.time;
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(r.time.time_since_epoch()).count();
        // A clock set before 1970 gives a negative count, and -1 would turn into 4294967295 as a
        // uint32_t.
        if (seconds > 0)
            k.history.add(uint32_t(seconds), r.temperature.sixteenths);
    }
}

void ReadingsBoard::cycleDone(std::chrono::steady_clock::duration took)
{
    ++next_.cycles;
    if (faultThisCycle_)
        ++next_.adapterFaults;
    faultThisCycle_ = false;
    next_.cycleSeconds = std::chrono::duration<double>(took).count();
    next_.published = std::chrono::system_clock::now();

    // Built outside the lock: the blocks are shared, only the tails are copied.
    auto snap = std::make_shared<BoardSnapshot>(next_);
    snap->chips.reserve(chips_.size());
    for (const Kept &k : chips_) {
        snap->chips.push_back(k.record);
        snap->chips.back().history = k.history.view();
    }
    // Declared ahead of the guard because locals are destroyed in reverse order: the mutex is
    // released first, then the old snapshot let go.
    std::shared_ptr<const BoardSnapshot> done = std::move(snap);
    std::lock_guard<std::mutex> lock(mutex_);
    published_.swap(done);
    // The old snapshot is freed after the lock, by whoever holds it last.
}

std::shared_ptr<const BoardSnapshot> ReadingsBoard::snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return published_;
}

size_t ReadingsBoard::historyBytes() const
{
    size_t n = 0;
    for (const Kept &k : chips_)
        n += k.history.bytes();
    return n;
}

}  // namespace qvr264log
