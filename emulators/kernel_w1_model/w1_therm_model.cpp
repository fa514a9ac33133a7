#include "emulators/kernel_w1_model/w1_therm_model.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"

namespace w1model {

namespace {

namespace ds = tmex::ds18x20;

constexpr uint8_t kMatchRom = 0x55;
constexpr uint8_t kSkipRom = 0xCC;
constexpr int kTries = 5;
// w1_therm's conversion time at the resolution the chips wake with.
constexpr std::chrono::milliseconds kConversion{750};
constexpr std::chrono::milliseconds kEepromWrite{10};

std::string hexBytes(const std::vector<uint8_t> &bytes)
{
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x ", v);
        out += b;
    }
    return out;
}

}  // namespace

bool W1ThermModel::handles(const tmex::Rom &rom)
{
    return ds::isThermometerFamily(rom[0]);
}

bool W1ThermModel::resetSelect(ModelMaster &master, const tmex::Rom &rom)
{
    if (master.resetBus())
        return false;
    std::vector<uint8_t> match(1 + rom.size(), kMatchRom);
    std::copy(rom.begin(), rom.end(), match.begin() + 1);
    master.writeBlock(match);
    return true;
}

int W1ThermModel::readPowerMode(ModelMaster &master, const tmex::Rom &rom)
{
    for (int i = 0; i < kTries; ++i) {
        if (!resetSelect(master, rom))
            continue;
        master.writeByte(ds::kReadPowerSupply);
        return master.touchBit(1);
    }
    return -ENODEV;
}

void W1ThermModel::bind(ModelMaster &master, ModelMaster::Chip &chip)
{
    if (!handles(chip.rom))
        return;
    chip.therm = true;
    chip.externalPowered = readPowerMode(master, chip.rom);
    chip.convertTriggered = 0;
}

bool W1ThermModel::readScratchpad(ModelMaster &master, const tmex::Rom &rom,
                                  std::vector<uint8_t> &pad)
{
    for (int i = 0; i < kTries; ++i) {
        if (!resetSelect(master, rom))
            continue;
        master.writeByte(ds::kReadScratchpad);
        pad.assign(ds::kScratchpadSize, 0xFF);
        master.readBlock(pad);
        if (tmex::crc8(pad.data(), 8) == pad[8])
            return true;
    }
    return false;
}

void W1ThermModel::convertT(ModelMaster &master, bool pullup)
{
    if (pullup) {
        // The bus stays held: the pull-up is the chips' only power.
        master.writeByteWithPullup(ds::kConvertT, kConversion, sleep_);
        ++powered_;
    } else {
        master.writeByte(ds::kConvertT);
        sleep_(kConversion);
    }
}

bool W1ThermModel::convert(ModelMaster &master, ModelMaster::Chip &chip, std::vector<uint8_t> &pad)
{
    const bool pullup = chip.externalPowered == 0;
    for (int i = 0; i < kTries; ++i) {
        if (!resetSelect(master, chip.rom))
            continue;
        convertT(master, pullup);
        return readScratchpad(master, chip.rom, pad);
    }
    return false;
}

std::string W1ThermModel::readW1Slave(ModelMaster &master, ModelMaster::Chip &chip)
{
    std::vector<uint8_t> pad;
    bool read;
    if (chip.convertTriggered > 0) {
        read = readScratchpad(master, chip.rom, pad);  // the bulk conversion's result
        chip.convertTriggered = 0;
    } else {
        read = convert(master, chip, pad);
    }
    if (!read)
        return {};  // the kernel reports a failed read as an empty file
    char crc[32];
    std::snprintf(crc, sizeof crc, ": crc=%02x YES\n", pad[8]);
    ds::Scratchpad bytes{};
    std::copy(pad.begin(), pad.end(), bytes.begin());
    const long milli = std::lround(ds::celsius(*ds::findFamily(chip.rom[0]), bytes) * 1000);
    return hexBytes(pad) + crc + hexBytes(pad) + "t=" + std::to_string(milli) + "\n";
}

std::string W1ThermModel::readExtPower(ModelMaster &master, ModelMaster::Chip &chip)
{
    chip.externalPowered = readPowerMode(master, chip.rom);
    return std::to_string(chip.externalPowered) + "\n";
}

std::string W1ThermModel::readBulkState(ModelMaster &master) const
{
    int state = 0;
    for (const ModelMaster::Chip &c : master.chips())
        if (c.therm && c.convertTriggered == 1)
            state = 1;
    return std::to_string(state) + "\n";
}

int W1ThermModel::writeW1Slave(ModelMaster &master, ModelMaster::Chip &chip,
                               const std::string &text)
{
    if (text != "0\n" && text != "0")
        return EINVAL;  // resolutions are not modelled
    const bool pullup = chip.externalPowered == 0;
    for (int i = 0; i < kTries; ++i) {
        if (!resetSelect(master, chip.rom))
            continue;
        if (pullup)
            master.writeByteWithPullup(ds::kCopyScratchpad, kEepromWrite, sleep_);
        else
            master.writeByte(ds::kCopyScratchpad);
        return 0;
    }
    return ENODEV;
}

int W1ThermModel::writeBulk(ModelMaster &master, const std::string &text)
{
    if (text != "trigger\n")
        return 0;  // the kernel takes anything else silently
    bool pullup = false, any = false;
    for (const ModelMaster::Chip &c : master.chips()) {
        any = any || c.therm;
        pullup = pullup || (c.therm && c.externalPowered == 0);
    }
    if (!any || master.resetBus())
        return 0;
    master.writeByte(kSkipRom);
    convertT(master, pullup);
    for (ModelMaster::Chip &c : master.chips())
        if (c.therm)
            c.convertTriggered = 1;
    return 0;
}

}  // namespace w1model
