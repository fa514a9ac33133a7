// The options every test starts headless Chromium with: no GPU, no first-run
// pages, none of its own traffic to the network (this machine has none), a
// profile of the test's own.
#ifndef TESTS_LOG_CHROMIUM_ARGS_H
#define TESTS_LOG_CHROMIUM_ARGS_H

#include <unistd.h>

#include <QString>
#include <QStringList>

namespace logtest {

inline QStringList headlessChromiumArgs(const QString &profileFolder)
{
    QStringList args{"--headless",
                     "--disable-gpu",
                     "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update",
                     "--disable-sync",
                     "--user-data-dir=" + profileFolder};
    if (geteuid() == 0)
        args << "--no-sandbox";  // Chromium refuses root without it
    return args;
}

}  // namespace logtest

#endif
