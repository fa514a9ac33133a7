// qvr264-scan [adapter type [port number]]  (default: 99 99, the demo)
//
// Lists every chip that answers Search ROM, one a line in the chip ID box's
// form, with its family name, and for a thermometer one temperature read
// with its scratchpad CRC checked. Exit status: 0 chips found, 1 none,
// 2 an error (said on standard error).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "onewire/IBTMEXPW.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/session_search.h"
#include "tmexdriver/sim/sim_network.h"

namespace {

constexpr uint8_t kFamilyDs18s20 = 0x10;
constexpr uint8_t kFamilyDs18b20 = 0x28;

const char *familyName(uint8_t family)
{
    switch (family) {
    case kFamilyDs18s20: return "DS18S20 thermometer";
    case kFamilyDs18b20: return "DS18B20 thermometer";
    case 0x22: return "DS1822 thermometer";
    case 0x01: return "DS2401 serial number";
    case 0x09: return "DS2502 EPROM";
    default: return "unknown family";
    }
}

bool parseNumber(const char *text, int16_t &value)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < -32768 || v > 32767)
        return false;
    value = int16_t(v);
    return true;
}

struct Session {
    int32_t handle;
    std::vector<char> buffer = std::vector<char>(kTmexStateBufferSize);
};

// Converts and reads one thermometer the way the program does. Returns the
// text after the chip's name, and false when a driver call failed or the
// CRC is wrong (the text then says which).
bool readTemperature(Session &s, const tmex::Rom &rom, std::string &text)
{
    int16_t words[10] = {};
    for (int i = 0; i < 8; ++i)
        words[i] = rom[i];
    auto fail = [&](const char *step, int result) {
        text = std::string(step) + " failed (driver result " + std::to_string(result) + ")";
        return false;
    };
    int r;
    if ((r = TMRom(s.handle, s.buffer.data(), words)) < 0) return fail("selecting it", r);
    if ((r = TMStrongAccess(s.handle, s.buffer.data())) != 1) return fail("finding it again", r);
    if ((r = TMTouchByte(s.handle, 0x44)) < 0) return fail("Convert T", r);
    // A parasite-powered chip converts on the strong pull-up; a powered one
    // does not need it. 750 ms covers the slowest resolution.
    const bool pullup = TMOneWireLevel(s.handle, kLevelOpSet, kLevelStrongPullup, kPrimeImmediate) == 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(760));
    if (pullup)
        TMOneWireLevel(s.handle, kLevelOpSet, kLevelNormal, kPrimeImmediate);
    if ((r = TMAccess(s.handle, s.buffer.data())) != 1) return fail("selecting it", r);
    if ((r = TMTouchByte(s.handle, 0xBE)) < 0) return fail("Read Scratchpad", r);
    uint8_t pad[9];
    for (uint8_t &b : pad) {
        if ((r = TMTouchByte(s.handle, 0xFF)) < 0)
            return fail("reading the scratchpad", r);
        b = uint8_t(r);
    }
    if (tmex::crc8(pad, 8) != pad[8]) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "scratchpad CRC wrong (read %02X, computed %02X)", pad[8],
                      tmex::crc8(pad, 8));
        text = buf;
        return false;
    }
    const int16_t reg = int16_t(pad[0] | (pad[1] << 8));
    double celsius;
    if (rom[0] == kFamilyDs18s20) {
        // COUNT_REMAIN and COUNT_PER_C refine the half-degree reading.
        celsius = pad[7] ? (reg >> 1) - 0.25 + double(pad[7] - pad[6]) / pad[7] : reg / 2.0;
    } else {
        celsius = reg / 16.0;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.2f °C, scratchpad CRC ok%s", celsius,
                  reg == (rom[0] == kFamilyDs18s20 ? 0x00AA : 0x0550)
                      ? " (85 °C is the power-on value: the conversion may not have run)"
                      : "");
    text = buf;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    int16_t portType = kPortTypeSimulated, portNum = 99;
    if (argc > 3 || (argc > 1 && !parseNumber(argv[1], portType))
        || (argc > 2 && !parseNumber(argv[2], portNum))) {
        std::fprintf(stderr,
                     "usage: qvr264-scan [adapter type [port number]]\n"
                     "  adapter types: 5 DS2480B serial adapter, 99 simulated network (ports 96 to 99)\n"
                     "  default: 99 99, the simulated demo network\n");
        return 2;
    }
    Session s{TMExtendedStartSession(portNum, portType, nullptr)};
    if (s.handle <= 0)
        return 2;  // the driver has said why on standard error
    const int16_t setup = TMSetup(s.handle);
    if (setup != kSetupOk) {
        std::fprintf(stderr, "qvr264-scan: port type %d port %d: %s\n", portType, portNum,
                     setup == kSetupShorted  ? "the 1-Wire line is shorted"
                     : setup == kSetupNoAdapter ? "no adapter answered"
                                                : ("set-up failed with driver result "
                                                   + std::to_string(setup)).c_str());
        TMEndSession(s.handle);
        return 2;
    }

    std::vector<tmex::Rom> roms;
    tmex::Rom rom{};
    int16_t r = tmex::sessionSearch(s.handle, s.buffer.data(), true, rom);
    for (; r == 1 && roms.size() < 1000; r = tmex::sessionSearch(s.handle, s.buffer.data(), false, rom))
        roms.push_back(rom);
    int status = roms.empty() ? 1 : 0;
    if (r < 0) {
        std::fprintf(stderr, "qvr264-scan: the search failed (driver result %d)\n", r);
        status = 2;
    }
    for (const tmex::Rom &found : roms) {
        std::string line = tmex::sim::chipIdFromRom(found) + "  " + familyName(found[0]);
        if (found[0] == kFamilyDs18b20 || found[0] == kFamilyDs18s20 || found[0] == 0x22) {
            std::string text;
            if (!readTemperature(s, found, text))
                status = 2;
            line += ": " + text;
        }
        std::printf("%s\n", line.c_str());
    }
    if (roms.empty() && status == 1)
        std::printf("no chips found on port type %d port %d\n", portType, portNum);
    TMEndSession(s.handle);
    return status;
}
