// qvr264-chip [options] ID[,ID...] [adapter type [port number | device path]]
// (default: 99 99)
//
// Shows and sets what a DS18x20 thermometer keeps: its resolution, its alarm
// thresholds, their copy in EEPROM; with its power and a fresh temperature.
// Every write is read back, and a copy into EEPROM proved by a recall.
// Exit status: 0 done, 1 a chip did not answer, 2 an error, 3 a shorted line.
#include <cstdio>
#include <string>
#include <vector>

#include "build_tools/adapter_texts/adapter_texts.h"
#include "cmdline/command_line.h"
#include "commands/chip/chip_request.h"
#include "commands/chip/chip_run.h"
#include "tmexdriver/network/rom_names.h"

namespace {

cmdline::Manners manners()
{
    return {"qvr264-chip",
            "usage: qvr264-chip [options] ID[,ID...] [adapter type [port number | device path]]\n"
            "Shows a DS18x20 thermometer's resolution, alarm thresholds, power and temperature,\n"
            "and sets them. The ID in any form qvr264-scan prints (8300.0007.5A3C.2128,\n"
            "28-0000075a3c21, 28.213C5A070000, 28213C5A07000083); several separated by commas.\n"
            "\n"
            "  default adapter: 99 99, the simulated demo network\n"
            "  --resolution BITS  9, 10, 11 or 12 bits (94, 188, 375, 750 ms a conversion);\n"
            "                     a DS18S20 has none to set\n"
            "  --alarms LOW:HIGH  the alarm thresholds TL and TH, whole degrees Celsius from\n"
            "                     -55 to 125; qvr264-scan --alarms lists the chips outside them\n"
            "  --save        copy the settings into the chip's EEPROM, where they survive a\n"
            "                power cut (the chip starts with them)\n"
            "  --recall      load the settings back from EEPROM first\n"
            "  --json        one JSON object a chip\n"
            "  --help        show this and exit\n"
            "  --version     show the version and exit\n"
            "\n"
            "Every write is read back; a copy into EEPROM is checked by a recall. A write the\n"
            "chip does not keep is undone: its earlier settings are written back.\n"
            "\n"
            "Adapter types:\n"
                + adapter_texts::helpList(2, 80, true)
                + "\n"
                  "Exit status: 0 done, 1 a chip did not answer, 2 an error, 3 the 1-Wire line is\n"
                  "shorted.\n"};
}

}  // namespace

int main(int argc, char **argv)
{
    const cmdline::Manners kManners = manners();
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(kManners, argc, argv))
        return *exit;
    chipcmd::ChipRequest request;
    std::string why;
    if (!chipcmd::parseChipRequest(std::vector<std::string>(argv + 1, argv + argc), request, why))
        return cmdline::usageError(kManners, why);
    std::string sessionFailure;
    const std::vector<chipcmd::ChipOutcome> outcomes =
        chipcmd::runChipRequest(request, sessionFailure);
    if (!sessionFailure.empty())
        cmdline::complain(kManners, request.where + ": " + sessionFailure);
    for (const chipcmd::ChipOutcome &o : outcomes)
        if (!o.failure.empty() && o.failure != sessionFailure)
            cmdline::complain(kManners, tmex::chipIdFromRom(o.rom) + ": " + o.failure);
    chipcmd::printOutcomes(outcomes, request.json, stdout);
    return chipcmd::exitFor(outcomes);
}
