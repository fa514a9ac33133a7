// How an error that escapes an event handler reaches the user: a modal
// message box with the error's text, after which the program goes on.
#ifndef APP_HANDLER_ERRORS_H
#define APP_HANDLER_ERRORS_H

#include <QString>

class QWidget;

// Shows `text` in a modal message box over `parent` and returns when the
// user has dismissed it.
void ShowHandlerError(QWidget *parent, const QString &text);

// Shows `text` in a modal information box titled with the application's
// title, as the program's own messages are; `informative`, when given, goes
// beneath it.
void ShowMessage(QWidget *parent, const QString &text, const QString &informative = QString());

#endif
