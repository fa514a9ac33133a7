// Which folders count as the system's program folders, beside which nothing
// is written whoever runs the program (root included).
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "settings/settings_location.h"

class TestSettingsLocation : public QObject {
    Q_OBJECT
private slots:
    void systemProgramFolders_data();
    void systemProgramFolders();
};

void TestSettingsLocation::systemProgramFolders_data()
{
    QTest::addColumn<QString>("folder");  // "TMP" stands for a temporary folder of ours
    QTest::addColumn<bool>("system");
    QTest::newRow("/usr/bin") << "/usr/bin" << true;
    QTest::newRow("/usr/bin/, as a user writes it") << "/usr/bin/" << true;
    QTest::newRow("/bin, a link on a merged /usr") << "/bin" << true;
    QTest::newRow("/usr/local/bin") << "/usr/local/bin" << true;
    QTest::newRow("/usr/sbin") << "/usr/sbin" << true;
    QTest::newRow("a link to /usr/bin") << "TMP/link" << true;
    QTest::newRow("/usr/lib, no program folder") << "/usr/lib" << false;
    QTest::newRow("a folder of one's own") << "TMP" << false;
    QTest::newRow("a program folder below one's own") << "TMP/usr/bin" << false;
    QTest::newRow("a folder that is not there") << "/nonexistent/usr/bin" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSettingsLocation::systemProgramFolders()
{
    QFETCH(QString, folder);
    QFETCH(bool, system);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QFile::link(QStringLiteral("/usr/bin"), tmp.filePath(QStringLiteral("link"))));
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("usr/bin"))));
    folder.replace(QStringLiteral("TMP"), tmp.path());
    QCOMPARE(boSystemProgramFolder(folder), system);
}

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "tst_settings_location.moc"
