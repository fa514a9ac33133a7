// The line one reading shows in the readings window.
#ifndef MEASURE_READING_LINE_H
#define MEASURE_READING_LINE_H

#include <cstdint>

#include <QString>

// The Celsius text right-aligned in 9 characters, " degrees C: ~", a bar of
// 40 cells over 15 to 37 degrees C, and "~": 64 characters.
QString sReadingLine(uint16_t wTtureCentiK);

#endif
