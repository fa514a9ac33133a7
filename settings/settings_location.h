// Where the settings file is kept: beside the executable where the file
// there is writable or, with no file, the folder (a build, a portable copy);
// otherwise, and always for a program installed in a system folder
// (/usr/bin, root's too), in the user's config folder, $XDG_CONFIG_HOME/qvr264/
// (~/.config/qvr264/ when the variable is unset).
#ifndef SETTINGS_SETTINGS_LOCATION_H
#define SETTINGS_SETTINGS_LOCATION_H

#include <QString>

// The settings file's name, wherever it is kept.
inline constexpr const char kSettingsFileName[] = "QVR264ini.txt";

// The file in the user's config folder: $XDG_CONFIG_HOME/qvr264/ (only an
// absolute XDG_CONFIG_HOME counts), else ~/.config/qvr264/.
QString sConfigFolderSettingsPath();

// True for the folders the system's programs are installed in (/usr/bin,
// /usr/local/bin, /bin, ... and the build's own install folder): nothing is
// written beside a program there, whoever runs it.
bool boSystemProgramFolder(const QString &sFolder);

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
