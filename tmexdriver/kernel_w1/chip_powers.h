// How each chip on a kernel master is powered, as that chip alone answered
// Read Power Supply. Remembered per ROM and forgotten once a whole search
// misses the chip: one that comes back may have been rewired.
#ifndef TMEXDRIVER_KERNEL_W1_CHIP_POWERS_H
#define TMEXDRIVER_KERNEL_W1_CHIP_POWERS_H

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "tmexdriver/link/link.h"

namespace tmex::kernel_w1 {

class ChipPowers {
public:
    enum class Power {
        External,
        Parasite
    };

    std::optional<Power> of(const Rom &rom) const
    {
        const auto it = powers_.find(rom);
        return it == powers_.end() ? std::nullopt : std::optional<Power>(it->second);
    }
    void remember(const Rom &rom, Power power) { powers_[rom] = power; }
    void forget(const Rom &rom)
    {
        powers_.erase(rom);
        w1ThermAgrees_.erase(rom);
    }
    void clear()
    {
        powers_.clear();
        w1ThermAgrees_.clear();
    }
    // A search that listed every chip on the line.
    void keepOnly(const std::vector<Rom> &present)
    {
        for (auto it = powers_.begin(); it != powers_.end();) {
            const bool gone = std::find(present.begin(), present.end(), it->first) == present.end();
            if (gone)
                w1ThermAgrees_.erase(it->first);
            it = gone ? powers_.erase(it) : std::next(it);
        }
    }
    // The kernel's w1_therm has been seen to take a parasite chip for one
    // (and so to give it the pull-up), as long as its power is remembered.
    void noteW1ThermAgrees(const Rom &rom) { w1ThermAgrees_.insert(rom); }
    bool w1ThermAgrees(const Rom &rom) const { return w1ThermAgrees_.count(rom) != 0; }
    // Whether every chip whose power is known is among `roms`.
    bool allAmong(const std::vector<Rom> &roms) const
    {
        return std::all_of(powers_.begin(), powers_.end(), [&roms](const auto &p) {
            return std::find(roms.begin(), roms.end(), p.first) != roms.end();
        });
    }
    bool anyParasite() const
    {
        return std::any_of(powers_.begin(), powers_.end(),
                           [](const auto &p) { return p.second == Power::Parasite; });
    }

private:
    std::map<Rom, Power> powers_;
    std::set<Rom> w1ThermAgrees_;
};

}  // namespace tmex::kernel_w1

#endif
