// What the settings tests share: a temporary folder of one test's own, its
// settings file, a test class that makes a fresh one for each test, and
// writes cut short as on a full disk.
#ifndef TESTS_SETTINGS_SETTINGS_FOLDER_H
#define TESTS_SETTINGS_SETTINGS_FOLDER_H

#include <sys/resource.h>

#include <functional>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace settings_test {

// Puts `bytes` in the file at `path`, in place of what it held; false when
// that failed.
bool boPutFileAt(const QString &path, const QByteArray &bytes);
// The bytes of the file at `path`, or "(missing)".
QByteArray baFileAt(const QString &path);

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

// A test class whose every test starts in a fresh, empty folder.
class SettingsFolderTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    const SettingsFolder &folder() const { return *dir_; }
    QString sPath() const { return dir_->settingsPath(); }
    // A folder of our own that takes no file is no test's finding: stop.
    void PutFile(const QByteArray &bytes) const;
    QByteArray baFile() const { return dir_->bytes(); }
    QStringList slFolderEntries() const { return dir_->entries(); }

private:
    std::unique_ptr<SettingsFolder> dir_;
};

// Runs `fn` with the size of any file this process writes limited to
// `bytes`, as a full disk would cut a write short.
void WithFileSizeLimit(rlim_t bytes, const std::function<void()> &fn);

}  // namespace settings_test

#endif
