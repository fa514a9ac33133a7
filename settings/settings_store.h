// The five user settings and their load from and save to the settings file.
// The texts travel as the edit boxes hold them and are not parsed here; only
// "Show Raw Values" is read, by its first letter.
#ifndef SETTINGS_SETTINGS_STORE_H
#define SETTINGS_SETTINGS_STORE_H

#include <QString>

#include "settings/file_error.h"

// The settings, each holding its default until a file says otherwise.
struct TSettings {
    QString sPortNum = QStringLiteral("99");
    QString sAdapterType = QStringLiteral("99");
    QString sChipID = QStringLiteral("1111.2222.3333.4444");
    QString sConversionAllowance = QStringLiteral("1000");
    bool boShowRawValues = true;

    bool operator==(const TSettings &o) const
    {
        return sPortNum == o.sPortNum && sAdapterType == o.sAdapterType && sChipID == o.sChipID
               && sConversionAllowance == o.sConversionAllowance
               && boShowRawValues == o.boShowRawValues;
    }
};

// The settings the file at `path` holds, with the default for every file,
// section or key that is missing. Throws IniFileError for a file that exists
// but cannot be read.
TSettings udrReadSettings(const QString &path);

// Writes the settings into the file at `path`, keeping whatever else it
// holds, with one replacement of the file: a failure saves none of them.
// Throws IniFileError whose text says so, and whether the file is as it was.
void WriteSettings(const QString &path, const TSettings &settings);

#endif
