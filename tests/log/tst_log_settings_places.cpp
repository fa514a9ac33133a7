// Where the logger looks for the window program's settings: a build's
// logger beside itself and where the build puts the program, an installed
// one in the user's config folder first and never in a build's layout.
#include <QTemporaryDir>
#include <QtTest>

#include "commands/log/program_settings.h"

class TestLogSettingsPlaces : public QObject {
    Q_OBJECT
private slots:
    void candidates_data();
    void candidates();
};

void TestLogSettingsPlaces::candidates_data()
{
    QTest::addColumn<QString>("folder");        // "TMP": a build folder of ours
    QTest::addColumn<QStringList>("expected");  // "CFG": the config folder's file
    QTest::newRow("installed in /usr/bin")
        << "/usr/bin" << QStringList{"CFG", "/usr/bin/QVR264ini.txt"};
    QTest::newRow("installed in /usr/local/bin/")
        << "/usr/local/bin/" << QStringList{"CFG", "/usr/local/bin/QVR264ini.txt"};
    QTest::newRow("a build's commands/log")
        << "TMP/commands/log"
        << QStringList{"TMP/commands/log/QVR264ini.txt", "TMP/commands/log/../../app/QVR264ini.txt",
                       "CFG"};
}

void TestLogSettingsPlaces::candidates()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, expected);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QDir().mkpath(tmp.filePath("commands/log")));
    qputenv("XDG_CONFIG_HOME", tmp.filePath("cfg").toUtf8());
    folder.replace("TMP", tmp.path());
    expected.replaceInStrings("TMP", tmp.path());
    expected.replaceInStrings("CFG", tmp.filePath("cfg/qvr264/QVR264ini.txt"));
    QStringList got;
    for (const std::string &path : qvr264log::programSettingsCandidates(folder.toStdString()))
        got << QString::fromStdString(path);
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestLogSettingsPlaces)
#include "tst_log_settings_places.moc"
