// Every modal message box of the program is made here: the application's
// title, plain text, an OK button, and where there is more to say, a second
// text beneath the first.
#ifndef COMMON_WIDGETS_MESSAGE_BOX_H
#define COMMON_WIDGETS_MESSAGE_BOX_H

#include <QString>

class QWidget;

enum class TBoxKind {
    Message,
    Error
};

// Shows the box over `parent` and returns when the user has dismissed it.
// `informative`, when not empty, goes beneath `text`: the why and the what
// to do of a failure.
void ShowModalBox(QWidget *parent, TBoxKind kind, const QString &text,
                  const QString &informative = QString());

#endif
