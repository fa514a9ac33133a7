/*
 * Finds the window program's settings file and takes the port settings from it. One overload works
 * out this executable's folder, the other turns a folder into a list of paths, and
 * readProgramSettings goes through such a list in order. Unusable values and ini errors come back
 * as notes beside whatever could be used.
 */
#include "commands/log/program_settings.h"

#include <unistd.h>

#include <climits>

#include <QFileInfo>

#include "common/text/str_to_int.h"
#include "driver_support/port_devices.h"
#include "settings/ini_file.h"
#include "settings/settings_location.h"
#include "settings/settings_store.h"

namespace qvr264log {

std::vector<std::string> programSettingsCandidates(const std::string &exeFolder)
{
    const std::string dir =
        exeFolder.empty() || exeFolder.back() == '/' ? exeFolder : exeFolder + '/';
    const std::string config = sConfigFolderSettingsPath().toStdString();
    // An installed program keeps them in the user's config folder; a file
    // beside it is read only where that has none yet, as the program does.
    if (boSystemProgramFolder(QString::fromStdString(exeFolder)))
        return {config, dir + kSettingsFileName};
    return {dir + kSettingsFileName, dir + "../../app/" + kSettingsFileName, config};
}

std::vector<std::string> programSettingsCandidates()
{
    char exe[PATH_MAX] = {};
    // readlink puts no zero byte at the end, so the length it returns marks where the path stops.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    std::string dir(exe, size_t(n));
    dir.erase(dir.rfind('/'));
    return programSettingsCandidates(dir);
}

ProgramSettings readProgramSettings(const std::vector<std::string> &candidates)
{
    ProgramSettings found;
    for (const std::string &path : candidates) {
        const QString qpath = QString::fromStdString(path);
        // The first regular file settles the search: even when reading it fails with an ini error,
        // later candidates are not tried.
        if (!QFileInfo(qpath).isFile())
            continue;
        found.path = path;
        try {
            const TSettings settings = udrReadSettings(qpath);
            auto take = [&](const char *key, const QString &text, std::optional<int16_t> &target,
                            std::string &note) {
                int32_t v = 0;
                // Parsed as 32 bits first, so 40000 is seen to be out of range and gets a note
                // instead of being cut to a wrong int16_t.
                if (TryDecStrToInt(text, v) && v >= INT16_MIN && v <= INT16_MAX)
                    target = int16_t(v);
                else
                    note = path + ": [Port] " + key + "=" + text.toStdString() + " is no number";
            };
            take("AdapterType", settings.sAdapterType, found.adapterType, found.adapterTypeNote);
            take("Number", settings.sPortNum, found.portNum, found.portNumNote);
            // Not reached when udrReadSettings throws: both numbers then stay empty and the catch
            // adds the only note.
            for (const QString &bad : ApplyPortDevices(TIniFile(qpath)))
                found.notes.push_back(path + ": [Port Devices] " + bad.toStdString());
        } catch (const IniFileError &e) {
            found.notes.push_back(e.what());
        }
        return found;
    }
    return found;
}

}  // namespace qvr264log
