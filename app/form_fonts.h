// The window definitions name the fonts the program was laid out with
// ("MS Sans Serif" for the controls, "System" for the two warning labels).
// Where those are missing, narrow faces of similar width stand in, so that
// the texts fit the places the definitions give them.
#ifndef APP_FORM_FONTS_H
#define APP_FORM_FONTS_H

void InstallFormFontSubstitutes();

#endif
