#include "tests/settings/settings_folder.h"

#include <csignal>

#include <QDir>
#include <QFile>
#include <QtTest>

namespace settings_test {

bool boPutFileAt(const QString &path, const QByteArray &bytes)
{
    QFile fileL(path);
    return fileL.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && fileL.write(bytes) == bytes.size();
}

QByteArray baFileAt(const QString &path)
{
    QFile fileL(path);
    if (!fileL.open(QIODevice::ReadOnly))
        return QByteArray("(missing)");
    return fileL.readAll();
}

bool SettingsFolder::put(const QByteArray &bytes) const
{
    return boPutFileAt(settingsPath(), bytes);
}

QByteArray SettingsFolder::bytes() const
{
    return baFileAt(settingsPath());
}

QStringList SettingsFolder::entries() const
{
    return QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

void SettingsFolderTest::init()
{
    dir_ = std::make_unique<SettingsFolder>();
    QVERIFY(dir_->isValid());
}

void SettingsFolderTest::cleanup()
{
    dir_.reset();
}

void SettingsFolderTest::PutFile(const QByteArray &bytes) const
{
    if (!dir_->put(bytes))
        qFatal("cannot write %s", qPrintable(sPath()));
}

void WithFileSizeLimit(rlim_t bytes, const std::function<void()> &fn)
{
    struct rlimit oldLimitL {};
    ::getrlimit(RLIMIT_FSIZE, &oldLimitL);
    // The signal would end the test; the write's error is what is wanted.
    const auto oldHandlerL = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limitL = oldLimitL;
    limitL.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limitL);
    fn();
    ::setrlimit(RLIMIT_FSIZE, &oldLimitL);
    std::signal(SIGXFSZ, oldHandlerL);
}

}  // namespace settings_test
