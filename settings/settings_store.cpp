#include "settings/settings_store.h"

#include <memory>

#include <QFileInfo>

#include "settings/ini_file.h"

namespace {

// Where each setting lives; the table's order is the order of the writes, so
// sections new to a file come in the order Port, Chip, Timings, View.
struct TSettingKey {
    const char *sSection;
    const char *sKey;
};
constexpr TSettingKey kPortNumKey{"Port", "Number"};
constexpr TSettingKey kAdapterTypeKey{"Port", "AdapterType"};
constexpr TSettingKey kChipIDKey{"Chip", "ID-Chip A"};
constexpr TSettingKey kConversionAllowanceKey{"Timings", "Tture Conversion Allowance"};
constexpr TSettingKey kShowRawValuesKey{"View", "Show Raw Values"};

QString sRead(const TIniFile &ini, const TSettingKey &key, const QString &def)
{
    return ini.ReadString(QLatin1String(key.sSection), QLatin1String(key.sKey), def);
}

void Write(TIniFile &ini, const TSettingKey &key, const QString &value)
{
    ini.WriteString(QLatin1String(key.sSection), QLatin1String(key.sKey), value);
}

// What a failed save left, for the user: all five settings or none reach the
// file, so the sentence is the same for every cause.
QString sNotSavedText(const QString &path, const IniFileError &e)
{
    QString sWhatL = QStringLiteral(
        "The settings were not saved: none of the port number, adapter type, chip ID, "
        "conversion allowance and Show Raw Values was written");
    if (!e.boFileUnchanged())
        sWhatL += QStringLiteral(
            ", and the settings file could not be put back as it was: it "
            "may hold part of them. ");
    else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        sWhatL += QStringLiteral("; the settings file is as it was. ");
    else
        sWhatL += QStringLiteral("; no settings file was made. ");
    return sWhatL + QString::fromLocal8Bit(e.what());
}

}  // namespace

TSettings udrReadSettings(const QString &path)
{
    const TIniFile dfIniFile(path);
    TSettings udrL;
    udrL.sPortNum = sRead(dfIniFile, kPortNumKey, udrL.sPortNum);
    udrL.sAdapterType = sRead(dfIniFile, kAdapterTypeKey, udrL.sAdapterType);
    udrL.sChipID = sRead(dfIniFile, kChipIDKey, udrL.sChipID);
    // Only the first character counts, so Y, y, Yes and yes all check the
    // box; an empty value has none and leaves it unchecked.
    const QString sRawL = sRead(dfIniFile, kShowRawValuesKey, QStringLiteral("Y"));
    udrL.boShowRawValues = sRawL.startsWith(QLatin1Char('Y')) || sRawL.startsWith(QLatin1Char('y'));
    udrL.sConversionAllowance =
        sRead(dfIniFile, kConversionAllowanceKey, udrL.sConversionAllowance);
    return udrL;
}

void WriteSettings(const QString &path, const TSettings &settings)
{
    // The file is read first, so that whatever else it holds survives; a
    // file that cannot be read (a link loop, a folder of that name) is a
    // save that failed, and said so.
    std::unique_ptr<TIniFile> iniL;
    try {
        iniL = std::make_unique<TIniFile>(path);
    } catch (const IniFileError &e) {
        const IniFileError writeL(QStringLiteral("Cannot write the file \"%1\": %2")
                                      .arg(path, QString::fromLocal8Bit(e.sReason().c_str()))
                                      .toStdString());
        throw IniFileError(sNotSavedText(path, writeL).toStdString(), true);
    }
    try {
        TIniFile &dfIniFile = *iniL;
        Write(dfIniFile, kPortNumKey, settings.sPortNum);
        Write(dfIniFile, kAdapterTypeKey, settings.sAdapterType);
        Write(dfIniFile, kChipIDKey, settings.sChipID);
        Write(dfIniFile, kConversionAllowanceKey, settings.sConversionAllowance);
        Write(dfIniFile, kShowRawValuesKey,
              settings.boShowRawValues ? QStringLiteral("Yes") : QStringLiteral("No"));
        dfIniFile.UpdateFile();
    } catch (const IniFileError &e) {
        throw IniFileError(sNotSavedText(path, e).toStdString(), e.boFileUnchanged());
    }
}
