#include "tmexdriver/kernel_w1/w1_therm_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tmex::kernel_w1 {

namespace {

const char kDevices[] = "/sys/bus/w1/devices/";

// Why w1_therm could not be asked about `rom`: the kernel has no folder for
// the chip, or has one without w1_therm's files.
std::string whyNoW1Slave(SystemCalls &calls, const Rom &rom)
{
    const std::string name = kernelChipName(rom);
    std::string text;
    if (calls.readTextFile(chipFolder(rom) + "/name", text))
        return "the kernel's w1_therm driver is not bound to " + name
               + ", so nothing can give this parasite-powered chip its strong pull-up: "
                 "load it with \"sudo modprobe w1_therm\"";
    return "the kernel does not list " + name
           + " among its chips yet, so its w1_therm cannot convert this parasite-powered chip; "
             "try again once the kernel's search has found it";
}

std::string permissionHelp(int error)
{
    return error == EACCES || error == EPERM ? " only root may write it: run this as root"
                                             : std::string(" ") + std::strerror(error);
}

// w1_therm gives the pull-up only to a chip it found parasite powered, and
// it asked when the chip came: one rewired since would convert unpowered.
// Reading ext_power makes it ask again.
bool w1ThermSeesParasite(SystemCalls &calls, const Rom &rom, std::string &why)
{
    std::string text;
    if (!calls.readTextFile(chipFolder(rom) + "/ext_power", text)) {
        why = whyNoW1Slave(calls, rom);
        return false;
    }
    if (text.compare(0, 1, "0") == 0)
        return true;
    why =
        "the kernel's w1_therm finds " + kernelChipName(rom) + " externally powered (ext_power "
        + text.substr(0, text.find('\n'))
        + ") where the chip answered parasite power a moment before: check its VDD and GND wiring";
    return false;
}

// The nine bytes at the start of a w1_slave text ("50 05 4b ... 1c : crc=...").
bool scratchpadOfW1Slave(const std::string &text, ThermScratchpad &pad)
{
    size_t at = 0;
    for (uint8_t &byte : pad) {
        if (at + 2 > text.size())
            return false;
        char *end = nullptr;
        const std::string hex = text.substr(at, 2);
        const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
        if (end != hex.c_str() + 2)
            return false;
        byte = uint8_t(v);
        at += 3;
    }
    return true;
}

}  // namespace

std::string masterName(uint32_t master)
{
    return "w1_bus_master" + std::to_string(master);
}

std::string masterFolder(uint32_t master)
{
    return kDevices + masterName(master);
}

std::string kernelChipName(const Rom &rom)
{
    char name[20];
    std::snprintf(name, sizeof name, "%02x-%02x%02x%02x%02x%02x%02x", rom[0], rom[6], rom[5],
                  rom[4], rom[3], rom[2], rom[1]);
    return name;
}

std::string chipFolder(const Rom &rom)
{
    return kDevices + kernelChipName(rom);
}

bool w1SlaveReadGood(const std::string &text)
{
    const size_t end = text.find('\n');
    const std::string first = text.substr(0, end);
    return first.find("crc=") != std::string::npos && first.size() >= 3
           && first.compare(first.size() - 3, 3, "YES") == 0;
}

bool convertThroughW1Therm(SystemCalls &calls, uint32_t master, const Rom &rom, bool askPower,
                           ThermScratchpad &pad, std::string &why)
{
    std::string text;
    if (askPower && !w1ThermSeesParasite(calls, rom, why))
        return false;
    // After a bulk conversion w1_therm's next read of each chip gives that
    // conversion's result without converting: take it first, so the read
    // below converts now.
    if (calls.readTextFile(masterFolder(master) + "/therm_bulk_read", text)
        && text.compare(0, 1, "1") == 0)
        calls.readTextFile(chipFolder(rom) + "/w1_slave", text);
    if (!calls.readTextFile(chipFolder(rom) + "/w1_slave", text)) {
        why = whyNoW1Slave(calls, rom);
        return false;
    }
    if (text.empty()) {
        why = "the kernel's w1_therm reports that the conversion of " + kernelChipName(rom)
              + " failed (its w1_slave file is empty): check the chip's wiring, and that the "
                "master can give a strong pull-up (w1-gpio needs its pull-up option)";
        return false;
    }
    if (!w1SlaveReadGood(text) || !scratchpadOfW1Slave(text, pad)) {
        why = "the kernel's w1_therm read the scratchpad of " + kernelChipName(rom)
              + " with a wrong CRC after its conversion: check the chip's wiring";
        return false;
    }
    return true;
}

bool copyThroughW1Therm(SystemCalls &calls, const Rom &rom, std::string &why)
{
    if (!w1ThermSeesParasite(calls, rom, why))
        return false;
    const std::string path = chipFolder(rom) + "/w1_slave";
    const int error = calls.writeTextFile(path, "0\n");
    if (error == 0)
        return true;
    why = "copying the scratchpad of the parasite-powered " + kernelChipName(rom)
          + " needs the kernel's w1_therm, through " + path + ":" + permissionHelp(error);
    return false;
}

BulkConversion convertAllThroughW1Therm(SystemCalls &calls, uint32_t master, std::string &why)
{
    const std::string path = masterFolder(master) + "/therm_bulk_read";
    const int error = calls.writeTextFile(path, "trigger\n");
    if (error != 0) {
        why = path
              + (error == ENOENT ? " is not there (w1_therm is not loaded)"
                                 : ":" + permissionHelp(error));
        return BulkConversion::Unavailable;
    }
    std::string state;
    if (!calls.readTextFile(path, state) || state.compare(0, 1, "1") != 0) {
        why = "the kernel's bulk conversion on " + masterName(master) + " did not finish";
        return BulkConversion::Unavailable;
    }
    return BulkConversion::Done;
}

}  // namespace tmex::kernel_w1
