#include "app/settings_file.h"

#include <exception>

#include <QCheckBox>
#include <QLineEdit>

#include "app/qvr264u1.h"
#include "settings/settings_location.h"
#include "settings/settings_store.h"

void LoadSettings(Tqvr264f1 *form)
{
    TSettings udrSettingsL;
    std::exception_ptr readErrorL;
    try {
        udrSettingsL = udrReadSettings(sSettingsLoadPath());
    } catch (const IniFileError &) {
        // Keep going with the defaults so that the window is usable; the
        // error is shown once the boxes are filled.
        readErrorL = std::current_exception();
    }
    // Each setText runs the box's change handler, so the fields follow in
    // the order of the file's reads.
    form->ePortNum->setText(udrSettingsL.sPortNum);
    form->eAdapterType->setText(udrSettingsL.sAdapterType);
    form->eChipID0->setText(udrSettingsL.sChipID);
    form->cbShowRawValues->setChecked(udrSettingsL.boShowRawValues);
    form->eWaitBetweenHalvesOfTtureRead->setText(udrSettingsL.sConversionAllowance);
    if (readErrorL)
        std::rethrow_exception(readErrorL);
}

void SaveSettings(Tqvr264f1 *form)
{
    TSettings udrSettingsL;
    udrSettingsL.sPortNum = form->portMemory.sPortNumToSave(form->ePortNum->text());
    udrSettingsL.sAdapterType = form->portMemory.sAdapterTypeToSave(form->eAdapterType->text());
    udrSettingsL.sChipID = form->eChipID0->text();
    udrSettingsL.sConversionAllowance = form->eWaitBetweenHalvesOfTtureRead->text();
    udrSettingsL.boShowRawValues = form->cbShowRawValues->isChecked();
    MakeSettingsFolder();
    WriteSettings(sSettingsFilePath(), udrSettingsL);
}
