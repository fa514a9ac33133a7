#include "app/handler_errors.h"

#include "common/widgets/message_box.h"

void ShowHandlerError(QWidget *parent, const QString &text)
{
    ShowModalBox(parent, TBoxKind::Error, text);
}

void ShowMessage(QWidget *parent, const QString &text, const QString &informative)
{
    ShowModalBox(parent, TBoxKind::Message, text, informative);
}
