#include "common/widgets/message_box.h"

#include <QApplication>
#include <QMessageBox>

void ShowModalBox(QWidget *parent, TBoxKind kind, const QString &text, const QString &informative)
{
    QMessageBox boxL(kind == TBoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                     QApplication::applicationName(), text, QMessageBox::Ok, parent);
    // Texts from files and the driver are shown as they stand, never as markup.
    boxL.setTextFormat(Qt::PlainText);
    if (!informative.isEmpty())
        boxL.setInformativeText(informative);
    boxL.exec();
}
