// The kernel's w1_therm driver in the model, as the real one behaves on the
// bus: it asks a new thermometer its power (Match ROM, Read Power Supply, one
// slot) when bound; a w1_slave read converts that chip, with the strong
// pull-up started with its Convert T and the bus held through the
// conversion when the chip is parasite powered, then reads the scratchpad
// (up to five tries); therm_bulk_read's trigger converts every chip with
// Skip ROM, with the pull-up when any is parasite powered, and leaves each
// chip's next w1_slave read to read the scratchpad only.
#ifndef EMULATORS_KERNEL_W1_MODEL_W1_THERM_MODEL_H
#define EMULATORS_KERNEL_W1_MODEL_W1_THERM_MODEL_H

#include <chrono>
#include <functional>
#include <string>

#include "emulators/kernel_w1_model/model_master.h"

namespace w1model {

using Sleep = std::function<void(std::chrono::milliseconds)>;

class W1ThermModel {
public:
    explicit W1ThermModel(Sleep sleep) : sleep_(std::move(sleep)) {}
    void setSleep(Sleep sleep) { sleep_ = std::move(sleep); }

    // Binds w1_therm to a chip of a thermometer family just listed.
    static bool handles(const tmex::Rom &rom);
    void bind(ModelMaster &master, ModelMaster::Chip &chip);

    // The texts of w1_slave, ext_power and therm_bulk_read as read.
    std::string readW1Slave(ModelMaster &master, ModelMaster::Chip &chip);
    std::string readExtPower(ModelMaster &master, ModelMaster::Chip &chip);
    std::string readBulkState(ModelMaster &master) const;
    // Writes: "0" to w1_slave copies the scratchpad to EEPROM; "trigger" to
    // therm_bulk_read converts every chip. 0 or a (positive) errno.
    int writeW1Slave(ModelMaster &master, ModelMaster::Chip &chip, const std::string &text);
    int writeBulk(ModelMaster &master, const std::string &text);

    // Conversions w1_therm carried out with the strong pull-up.
    long poweredConversions() const { return powered_; }

private:
    bool resetSelect(ModelMaster &master, const tmex::Rom &rom);
    int readPowerMode(ModelMaster &master, const tmex::Rom &rom);
    // Convert T to what is selected, and the conversion time.
    void convertT(ModelMaster &master, bool pullup);
    // Convert T to one chip; then its scratchpad. False when the chip did
    // not answer or the CRC stayed wrong.
    bool convert(ModelMaster &master, ModelMaster::Chip &chip, std::vector<uint8_t> &pad);
    bool readScratchpad(ModelMaster &master, const tmex::Rom &rom, std::vector<uint8_t> &pad);

    Sleep sleep_;
    long powered_ = 0;
};

}  // namespace w1model

#endif
