#include "app/handler_errors.h"

#include <QApplication>
#include <QMessageBox>

namespace {

void ShowBox(QMessageBox::Icon icon, QWidget *parent, const QString &text)
{
    QMessageBox boxL(icon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    boxL.setTextFormat(Qt::PlainText);
    boxL.exec();
}

}  // namespace

void ShowHandlerError(QWidget *parent, const QString &text)
{
    ShowBox(QMessageBox::Critical, parent, text);
}

void ShowMessage(QWidget *parent, const QString &text)
{
    ShowBox(QMessageBox::NoIcon, parent, text);
}
