#include "measure/reading_line.h"

#include "common/widgets/smallhelpers.h"
#include "measure/ttureconversions.h"

QString sReadingLine(uint16_t wTtureCentiK)
{
    // The bar works on degrees C as a single: the exact integer difference
    // (negative below 0 degrees C) divided once, then rounded to single.
    const float singShowL = static_cast<float>(
        static_cast<double>(static_cast<int32_t>(wTtureCentiK) - kZeroCelsiusCentiK) / 100.0);
    return sFixedWidth(9, QLatin1Char(' '), sTtureCfrmCentiK(wTtureCentiK))
           + QStringLiteral(" degrees C: ~") + sBarGraph(15.0f, 37.0f, 40, singShowL)
           + QStringLiteral("~");
}
