// The simulated 1-Wire network: a line with chips on it that answer time
// slot by time slot, as real chips do. The simulated adapter (adapter type 99)
// drives one of these; the DS2480B emulator in emulators/ puts one behind a
// pseudo-terminal.
#ifndef TMEXDRIVER_SIM_SIM_NETWORK_H
#define TMEXDRIVER_SIM_SIM_NETWORK_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tmexdriver/link/link.h"

namespace tmex::sim {

// Time as the chips see it. The program uses the steady clock; a test can
// install its own and move it by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::nanoseconds now() const = 0;
};
std::shared_ptr<Clock> steadyClock();

class ManualClock : public Clock {
public:
    std::chrono::nanoseconds now() const override { return now_; }
    void advance(std::chrono::nanoseconds by) { now_ += by; }

private:
    std::chrono::nanoseconds now_{0};
};

// One chip on the line. The network calls these in the order events happen
// on the wire.
class Chip {
public:
    virtual ~Chip() = default;
    virtual const Rom &rom() const = 0;
    // A reset pulse: returns true when the chip answers with a presence pulse.
    virtual bool reset(std::chrono::nanoseconds now) = 0;
    // One time slot. `masterBit` is what the master writes (1 for a read
    // slot); the result is what the chip leaves on the line (1 = releases it,
    // 0 = pulls it low). The line reads the AND of all chips' results.
    virtual int timeSlot(int masterBit, std::chrono::nanoseconds now) = 0;
    // The master switched the strong pull-up on or off.
    virtual void strongPullup(bool on, std::chrono::nanoseconds now) = 0;
    // The line rested on its weak pull-up for `time` (nothing pulled it
    // low, no strong pull-up), ending at `now`.
    virtual void lineIdle(std::chrono::nanoseconds time, std::chrono::nanoseconds now)
    {
        (void)time;
        (void)now;
    }
};

// A DS18x20 thermometer: a DS18S20 (family 10h) or, for any other family
// code, a DS18B20 (28h) and its relatives. It answers the ROM
// commands (Search, Alarm Search, Read, Match, Skip) and the function
// commands Convert T, Write/Read/Copy Scratchpad, Recall E2 and Read Power
// Supply. A conversion measures the temperature when Convert T arrives and
// stores it when its resolution's time (93.75 to 750 ms; 750 for the
// DS18S20) has passed; read slots give 0 until then. A parasite chip needs
// the strong pull-up within 10 us of the command (the line may idle no
// longer, and no slot or reset may come first) and through the whole
// conversion; otherwise it browns out back to its power-on scratchpad (85 °C,
// TH/TL/config from EEPROM). The same goes for its Copy Scratchpad, which
// then leaves the EEPROM as it was. The alarm flag is set by each conversion.
class Thermometer : public Chip {
public:
    enum class Power {
        External,
        Parasite
    };
    // `rom` as it crosses the wire, CRC byte included.
    Thermometer(Rom rom, Power power, double celsius);

    // The temperature the next conversion measures, or a function of time.
    void setTemperature(double celsius);
    void setTemperatureFunction(double (*celsiusAt)(std::chrono::nanoseconds));

    // Faults a test can switch on: the chip stops answering the wire (no
    // presence pulse, no bits), or its scratchpad CRC byte comes out wrong
    // (every time, or in the next read only).
    enum class Fault {
        None,
        Silent,
        BadScratchpadCrc,
        BadScratchpadCrcOnce
    };
    void setFault(Fault fault);

    const Rom &rom() const override;
    bool reset(std::chrono::nanoseconds now) override;
    int timeSlot(int masterBit, std::chrono::nanoseconds now) override;
    void strongPullup(bool on, std::chrono::nanoseconds now) override;
    void lineIdle(std::chrono::nanoseconds time, std::chrono::nanoseconds now) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A line with chips on it.
class Network {
public:
    explicit Network(std::shared_ptr<Clock> clock = steadyClock());

    void add(std::shared_ptr<Chip> chip);
    void setShorted(bool shorted);
    size_t chipCount() const;

    // The wire-level operations an adapter performs. A reset or a time slot
    // ends a strong pull-up that is on (the master must pull the line low).
    // A shorted line gives kResetShorted and reads 0. Not thread-safe: one
    // thread drives a network.
    ResetResult reset();
    int timeSlot(int masterBit);  // the bit the line reads
    // Time passing with the line at rest on its weak pull-up, as between
    // two commands of an adapter. Nothing happens while the strong pull-up
    // is on: the line is powered then.
    void lineIdle(std::chrono::nanoseconds time);
    void setStrongPullup(bool on);
    bool strongPullup() const;

    Clock &clock() const;

private:
    void endStrongPullup();

    struct State;
    std::shared_ptr<State> state_;
};

// The networks of adapter type 99 by port number (99 demo, 98 empty, 97
// shorted, 96 parasite DS18B20); null for a port number it does not have.
std::shared_ptr<Network> makeBuiltInNetwork(int16_t portNum,
                                            std::shared_ptr<Clock> clock = steadyClock());

}  // namespace tmex::sim

#endif
