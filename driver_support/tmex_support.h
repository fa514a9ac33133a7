// Routines between the main window and the 1-Wire driver: the chip ID to
// the driver's ROM words, a guarded byte read, error code texts.
//
// FillSIAROM and udrTryTMTouchByteRead read and write the main window's
// fields themselves: their callers pass no window. The window registers
// those fields when it is made (RegisterTmexSupportFields).
#ifndef DRIVER_SUPPORT_TMEX_SUPPORT_H
#define DRIVER_SUPPORT_TMEX_SUPPORT_H

#include <cstdint>

#include <QString>

// Outcome of one guarded byte read.
struct TudrTryTMEX0 {
    bool boFail = false;   // the driver call failed
    int16_t siResult = 0;  // the byte read (0..255), or the negative error code
};

// The main window's fields the routines below work on.
struct TTmexSupportFields {
    const QString *sChipID = nullptr;    // the chip ID texts, by chip index
    int16_t *siaROM = nullptr;           // the ROM words
    const int32_t *liSessHdl = nullptr;  // the driver session handle
};
// Until a window registers, FillSIAROM fills nothing and the byte read
// fails as on a session that is not valid.
void RegisterTmexSupportFields(const TTmexSupportFields &fields);

inline constexpr const char kTmexSupportUnitVers[] = "22 Aug 16";

QString sVerTmex_Support();

// Fills words 0..7 of the window's siaROM from its sChipID[bWhichChip]
// (word 0 from the text's last pair). Throws EConvertError (common/text/str_to_int.h)
// at the first pair that is not hexadecimal; earlier words keep their new values.
void FillSIAROM(uint8_t bWhichChip);

// Sends $FF on the window's session and reads back one byte.
TudrTryTMEX0 udrTryTMTouchByteRead();

// The text for a driver result code; the program always passes bCallType 0.
QString sErrCodeToStr(uint8_t bCallType, int16_t siErrCode);

#endif
