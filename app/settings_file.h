// The settings load and save: the main window's four edit boxes and its
// check box to and from the settings file (app/settings_location.h).
#ifndef APP_SETTINGS_FILE_H
#define APP_SETTINGS_FILE_H

#include <QString>

class Tqvr264f1;

// Fills the boxes from the file, with the defaults for whatever is missing.
// A file that cannot be read still leaves the defaults in the boxes, then
// throws the IniFileError (app/ini_file.h).
void LoadSettings(Tqvr264f1 *form);

// Writes the boxes' texts and the check box's state to the file, keeping
// whatever else it holds. Throws IniFileError.
void SaveSettings(Tqvr264f1 *form);

#endif
