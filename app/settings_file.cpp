#include "app/settings_file.h"

#include <QCheckBox>
#include <QLineEdit>
#include <exception>
#include <memory>

#include "app/ini_file.h"
#include "app/qvr264u1.h"
#include "app/settings_location.h"

void LoadSettings(Tqvr264f1 *form)
{
    std::unique_ptr<TIniFile> dfIniFile;
    std::exception_ptr openErrorL;
    try {
        dfIniFile = std::make_unique<TIniFile>(sSettingsLoadPath());
    } catch (const IniFileError &) {
        // Keep going with the defaults so that the window is usable; the
        // error is shown once the boxes are filled.
        openErrorL = std::current_exception();
    }
    auto readL = [&](const char *section, const char *key, const char *def) {
        const QString defL = QString::fromLatin1(def);
        return dfIniFile ? dfIniFile->ReadString(QString::fromLatin1(section),
                                                 QString::fromLatin1(key), defL)
                         : defL;
    };

    // Each setText runs the box's change handler, so the fields follow in
    // this order.
    form->ePortNum->setText(readL("Port", "Number", "99"));
    form->eAdapterType->setText(readL("Port", "AdapterType", "99"));
    form->eChipID0->setText(readL("Chip", "ID-Chip A", "1111.2222.3333.4444"));
    form->sTmp = readL("View", "Show Raw Values", "Y");
    // Only the first character counts, so Y, y, Yes and yes all check the
    // box; an empty value has none and leaves it unchecked.
    const QChar cFirstL = form->sTmp.isEmpty() ? QChar() : form->sTmp.at(0);
    form->cbShowRawValues->setChecked(cFirstL == QLatin1Char('Y') || cFirstL == QLatin1Char('y'));
    form->eWaitBetweenHalvesOfTtureRead->setText(
        readL("Timings", "Tture Conversion Allowance", "1000"));

    if (openErrorL)
        std::rethrow_exception(openErrorL);
}

void SaveSettings(Tqvr264f1 *form)
{
    MakeSettingsFolder();
    TIniFile dfIniFile(sSettingsFilePath());
    dfIniFile.WriteString(QStringLiteral("Port"), QStringLiteral("Number"),
                          form->portMemory.sPortNumToSave(form->ePortNum->text()));
    dfIniFile.WriteString(QStringLiteral("Port"), QStringLiteral("AdapterType"),
                          form->portMemory.sAdapterTypeToSave(form->eAdapterType->text()));
    dfIniFile.WriteString(QStringLiteral("Chip"), QStringLiteral("ID-Chip A"),
                          form->eChipID0->text());
    dfIniFile.WriteString(QStringLiteral("Timings"), QStringLiteral("Tture Conversion Allowance"),
                          form->eWaitBetweenHalvesOfTtureRead->text());
    form->sTmp = form->cbShowRawValues->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No");
    dfIniFile.WriteString(QStringLiteral("View"), QStringLiteral("Show Raw Values"), form->sTmp);
}
