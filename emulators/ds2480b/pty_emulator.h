// The emulated DS2480B on a pseudo-terminal: a thread answers whatever a
// program writes to the terminal's slave side, as an adapter on a serial
// port would. Closing the slave side drops DTR and RTS, which powers a
// DS9097U down: the chip starts over, awaiting its timing byte.
#ifndef EMULATORS_DS2480B_PTY_EMULATOR_H
#define EMULATORS_DS2480B_PTY_EMULATOR_H

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "emulators/ds2480b/ds2480b_chip.h"
#include "tmexdriver/sim/sim_network.h"

namespace ds2480b_emulator {

enum class Fault {
    None,     // answers as the chip does
    Mute,     // takes every byte, answers nothing
    Garbage,  // answers each byte with its complement, which no reply can be
    Short     // leaves out the last byte of every answer
};
// "none", "mute", "garbage", "short"; false for another word.
bool faultFromName(const std::string &name, Fault &fault);

class PtyEmulator {
public:
    struct Options {
        // Pace the bytes as a 9600 baud line and the 1-Wire slots would.
        bool realTiming = false;
        // A symbolic link to the terminal, kept across unplug/replug so a
        // program can reopen "the same device".
        std::string linkPath;
        // A USB-serial chip's latency timer: replies reach the program this
        // much later (common USB-serial chips hold them up to 16 ms by default).
        std::chrono::milliseconds usbLatency{0};
        // Write every byte received and sent to standard error.
        bool trace = false;
    };

    PtyEmulator(std::shared_ptr<tmex::sim::Network> network, Options options);
    ~PtyEmulator();

    // Opens the terminal and starts answering.
    bool start(std::string &whyNot);
    void stop();

    // The path programs open: the link when there is one, else the terminal.
    std::string path() const;
    std::string terminalPath() const;

    // The chip restarts (awaiting its timing byte) when a fault ends, as
    // after the power loss or reset that a fault stands for.
    void setFault(Fault fault);
    // The adapter goes away (the terminal closes, the link disappears) and
    // comes back on a new terminal behind the same link.
    void unplug();
    bool replug(std::string &whyNot);

private:
    void run();
    bool openTerminal(std::string &whyNot);
    void closeTerminal();
    void answer(const uint8_t *data, size_t len);

    std::shared_ptr<tmex::sim::Network> network_;
    Options options_;
    Ds2480bChip chip_;
    mutable std::mutex mutex_;
    int master_ = -1;
    std::string terminal_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<Fault> fault_{Fault::None};
    std::atomic<bool> restartChip_{false};
};

}  // namespace ds2480b_emulator

#endif
