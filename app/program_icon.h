// The program's icon, the same picture the desktop entry shows, carried in
// the binary so that the windows have it wherever the program is started.
#ifndef APP_PROGRAM_ICON_H
#define APP_PROGRAM_ICON_H

#include <QIcon>

// Drawn from the SVG at the sizes window managers and task bars ask for;
// needs the QGuiApplication.
QIcon ProgramIcon();

#endif
