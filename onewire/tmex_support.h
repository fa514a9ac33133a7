// Routines between the main window and the 1-Wire driver: the chip ID to
// the driver's ROM words, a guarded byte read, error code texts.
//
// FillSIAROM and udrTryTMTouchByteRead read and write the main window's
// fields (qvr264f1) themselves: their callers pass no window. They are
// defined in tmex_support.cpp, which app/ compiles with the window, so
// this folder's target does not depend on app/ and app/ on it at once.
#ifndef ONEWIRE_TMEX_SUPPORT_H
#define ONEWIRE_TMEX_SUPPORT_H

#include <QString>
#include <cstdint>

// Outcome of one guarded byte read.
struct TudrTryTMEX0 {
    bool boFail = false;   // the driver call failed
    int16_t siResult = 0;  // the byte read (0..255), or the negative error code
};

inline constexpr const char kTmexSupportUnitVers[] = "22 Aug 16";

QString sVerTmex_Support();

// Fills words 0..7 of qvr264f1->siaROM from qvr264f1->sChipID[bWhichChip]
// (word 0 from the text's last pair). Throws EConvertError (common/str_to_int.h)
// at the first pair that is not hexadecimal; earlier words keep their new values.
void FillSIAROM(uint8_t bWhichChip);

// Sends $FF on qvr264f1's session and reads back one byte.
TudrTryTMEX0 udrTryTMTouchByteRead();

// The text for a driver result code; the program always passes bCallType 0.
QString sErrCodeToStr(uint8_t bCallType, int16_t siErrCode);

#endif
