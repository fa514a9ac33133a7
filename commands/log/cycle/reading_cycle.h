// One cycle of the logger: every thermometer converts at once (Skip ROM and
// Convert T, with the strong pull-up when a chip is parasite powered), then
// each scratchpad is read by Match ROM and checked, a bad CRC tried twice
// more. Works through the driver's calls alone, so on any adapter type.
// Where nothing answers, the adapter is asked whether the line is shorted,
// and then every chip's line says so.
#ifndef COMMANDS_LOG_CYCLE_READING_CYCLE_H
#define COMMANDS_LOG_CYCLE_READING_CYCLE_H

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/log/cycle/driver_session.h"
#include "commands/log/cycle/reading.h"

namespace qvr264log {

struct CycleHooks {
    // Receives each line as soon as its chip has been read.
    std::function<void(const Reading &)> line;
    // One sentence for standard error: a chip came or went, a fault.
    std::function<void(const std::string &)> note;
    // Waits `d`; false when the logger is being stopped. Also asked between
    // lines, with a zero duration.
    std::function<bool(std::chrono::microseconds d)> wait;
    // Ask each chip once how it is powered (one Match ROM and Read Power
    // Supply after its first good read), for the lines' `power`.
    bool askPower = false;
};

struct CycleResult {
    int lines = 0;
    int failed = 0;        // lines whose status is not ok
    bool stopped = false;  // ended early by a stop request
};

class ReadingCycle {
public:
    // `ids` empty: the chips a search finds, searched again every `rescan`
    // (zero: every cycle). Otherwise exactly these chips.
    ReadingCycle(DriverSession &session, std::vector<tmex::Rom> ids, std::chrono::seconds rescan,
                 CycleHooks hooks);

    CycleResult run();

    // The chips known so far, in the order of their lines.
    std::vector<tmex::Rom> chips() const;

private:
    struct Chip {
        explicit Chip(const tmex::Rom &r) : rom(r), family(tmex::ds18x20::findFamily(r[0])) {}
        tmex::Rom rom;
        const tmex::ds18x20::FamilyInfo *family;  // the IDs kept are all thermometers
        std::optional<int> bits;                  // resolution last read
        bool present = true;
        bool searchedAbsent = false;  // the last search did not find it
        bool heldLow = false;         // its last scratchpad was nothing but 0 bits
        PowerSupply power = PowerSupply::Unknown;
    };
    struct PowerCheck {
        int driverResult = 0;  // negative: the check failed
        bool anyChip = false;  // something answered the reset
        bool parasite = false;
    };
    enum class ReadOutcome {
        Read,
        NoPresence,
        Error
    };

    bool search(CycleResult &result);
    PowerCheck checkPower();
    int selectChip(const tmex::Rom &rom);
    PowerSupply chipPower(const tmex::Rom &rom);
    ReadOutcome readScratchpad(const tmex::Rom &rom, tmex::ds18x20::Scratchpad &pad,
                               int &driverResult);
    Reading readChip(Chip &chip);
    void markPresent(Chip &chip, bool present);
    void adapterAnswers();
    bool emitLine(const Reading &reading, CycleResult &result);
    bool sameStatusLines(Reading reading, size_t from, CycleResult &result);
    bool faultLines(int driverResult, const std::string &why, size_t from, CycleResult &result);
    bool shortLines(size_t from, CycleResult &result);
    void lineNotShorted();
    bool notReady(const std::string &why, size_t from, CycleResult &result);

    DriverSession &session_;
    bool searching_;
    std::chrono::seconds rescan_;
    CycleHooks hooks_;
    std::vector<Chip> chips_;
    bool searchedOnce_ = false;
    std::chrono::steady_clock::time_point lastSearch_;
    std::chrono::system_clock::time_point conversionTime_;
    // A condition said once when it begins and once when it ends, with
    // the number of lines it gave.
    struct Spell {
        bool on = false;
        long lines = 0;
    };
    Spell fault_;    // the adapter fails or is gone
    Spell shorted_;  // the adapter finds the line shorted
    bool noPullupNoted_ = false;
};

}  // namespace qvr264log

#endif
