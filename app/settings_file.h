// The settings load and save of the main window: the settings file
// (settings/settings_location.h) into the four edit boxes and the check box, and
// back.
#ifndef APP_SETTINGS_FILE_H
#define APP_SETTINGS_FILE_H

#include <QString>

class Tqvr264f1;

// Fills the boxes from the file, with the defaults for whatever is missing.
// A file that cannot be read still leaves the defaults in the boxes, then
// throws the IniFileError (settings/file_error.h).
void LoadSettings(Tqvr264f1 *form);

// Writes the boxes' texts and the check box's state to the file, keeping
// whatever else it holds. Throws IniFileError, whose text says what was and
// was not saved.
void SaveSettings(Tqvr264f1 *form);

#endif
