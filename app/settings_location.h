// Where the settings file is kept: beside the executable where the file
// there is writable or, with no file, the folder (a build, a portable copy);
// otherwise, as
// for a copy installed in a system folder, in the user's config folder,
// $XDG_CONFIG_HOME/qvr264/ (~/.config/qvr264/ when the variable is unset).
#ifndef APP_SETTINGS_LOCATION_H
#define APP_SETTINGS_LOCATION_H

#include <QString>

// The file the settings save writes. Needs the QCoreApplication.
QString sSettingsFilePath();

// The file the settings load reads: the save's file where it exists; where
// the save goes to the config folder and has made no file there yet, the
// file beside the executable, so a copy shipped with settings starts on them.
QString sSettingsLoadPath();

// Makes the folder of the save's file where it is missing. Throws
// IniFileError (settings/file_error.h) when it cannot.
void MakeSettingsFolder();

#endif
