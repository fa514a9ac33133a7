#include "app/form_fonts.h"

#include <QFont>
#include <QStringList>

void InstallFormFontSubstitutes()
{
    const QStringList narrowL = {QStringLiteral("DejaVu Sans Condensed"),
                                 QStringLiteral("Liberation Sans Narrow"),
                                 QStringLiteral("Arial Narrow"), QStringLiteral("Sans Serif")};
    for (const char *family : {"MS Sans Serif", "System"}) {
        if (QFont::substitutes(QLatin1String(family)).isEmpty())
            QFont::insertSubstitutions(QLatin1String(family), narrowL);
    }
}
