#include "app/program_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon ProgramIcon()
{
    // The resource lives in a static library, whose registration the linker
    // would otherwise leave out.
    Q_INIT_RESOURCE(program_icon);
    // Drawn here rather than left to Qt's SVG icon plugin, which a system
    // may lack: the renderer is linked in.
    QSvgRenderer rendererL(QStringLiteral(":/qvr264/qvr264.svg"));
    QIcon iconL;
    if (!rendererL.isValid())
        return iconL;
    for (int sizeL : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmapL(sizeL, sizeL);
        pixmapL.fill(Qt::transparent);
        QPainter painterL(&pixmapL);
        rendererL.render(&painterL);
        painterL.end();
        iconL.addPixmap(pixmapL);
    }
    return iconL;
}
