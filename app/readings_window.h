// The readings window: one pane, the newest reading line on top. The user
// cannot close it; it goes when the program ends.
#ifndef APP_READINGS_WINDOW_H
#define APP_READINGS_WINDOW_H

#include <QWidget>

class QPlainTextEdit;

namespace Ui {
class TReadingsF1;
}

class TReadingsF1 : public QWidget {
    Q_OBJECT

public:
    explicit TReadingsF1(QWidget *parent = nullptr);
    ~TReadingsF1() override;

    QPlainTextEdit *meReadings = nullptr;

    void FormCreate(QObject *Sender);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    Ui::TReadingsF1 *ui;
};

extern TReadingsF1 *ReadingsF1;

#endif
