// What the settings tests share: a temporary folder of one test's own, its
// settings file, and writes cut short as on a full disk.
#ifndef TESTS_SETTINGS_SETTINGS_FOLDER_H
#define TESTS_SETTINGS_SETTINGS_FOLDER_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include <sys/resource.h>

namespace settings_test {

class SettingsFolder {
public:
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString &name) const { return dir_.filePath(name); }
    QString settingsPath() const { return filePath(QStringLiteral("QVR264ini.txt")); }

    // Puts `bytes` in the settings file; false when that failed.
    bool put(const QByteArray &bytes) const;
    // The settings file's bytes, or "(missing)".
    QByteArray bytes() const;
    // Everything in the folder, hidden files included.
    QStringList entries() const;

private:
    QTemporaryDir dir_;
};

// Runs `fn` with the size of any file this process writes limited to
// `bytes`, as a full disk would cut a write short.
void WithFileSizeLimit(rlim_t bytes, const std::function<void()> &fn);

}  // namespace settings_test

#endif
