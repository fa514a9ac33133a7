// The five settings to and from the file: what a file gives, that a save
// followed by a load changes nothing, and what a failed save says.
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QtTest>

#include "settings/settings_store.h"
#include "tests/settings/settings_folder.h"

class TestSettingsStore : public settings_test::SettingsFolderTest {
    Q_OBJECT

private slots:
    void showRawValuesByItsFirstLetter_data();
    void showRawValuesByItsFirstLetter();
    void saveThenLoadIsAFixedPoint_data();
    void saveThenLoadIsAFixedPoint();
    void failedSaveSaysWhatWasNotSaved_data();
    void failedSaveSaysWhatWasNotSaved();
};

void TestSettingsStore::showRawValuesByItsFirstLetter_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("shown");
    for (const char *yes : {"Y", "y", "Yes", "yes", "Yonder"})
        QTest::newRow(yes) << QByteArray(yes) << true;
    for (const char *no : {"No", "N", "1", "True", "", "\" Yes\"", "\xC3\xBF"})
        QTest::newRow(no[0] ? no : "(empty)") << QByteArray(no) << false;
}

void TestSettingsStore::showRawValuesByItsFirstLetter()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, shown);
    PutFile("[View]\r\nShow Raw Values=" + value + "\r\n");
    QCOMPARE(udrReadSettings(sPath()).boShowRawValues, shown);
}

void TestSettingsStore::saveThenLoadIsAFixedPoint_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("quoted values") << QByteArray(
        "[Port]\r\nNumber=\"'7'\"\r\nAdapterType=' 5 '\r\n[Chip]\r\nID-Chip A=\"\"\"\"\r\n");
    QTest::newRow("byte-order marks everywhere") << QByteArray(
        "\xEF\xBB\xBF\xEF\xBB\xBF[Port]\r\n[Port]\r\nNumber=\xEF\xBB\xBF"
        "5\r\n"
        "\xEF\xBB\xBF"
        "AdapterType=9\r\n[Chip]\r\nID-Chip A=1\xEF\xBB\xBF\r\n");
    QTest::newRow("a mark alone") << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("Latin-1") << QByteArray("[Chip]\rID-Chip A=caf\xE9\r; \xFF\r");
    QTest::newRow("controls and NUL") << QByteArray(
        "[Port]\nNumber=\x01"
        "7\x00"
        "8\x7F\n\x00[View]\nShow Raw Values=\tn\n",
        48);
    QTest::newRow("names twice, keys outside sections") << QByteArray(
        "Number=3\n[port]\nnumber=1\nNUMBER=2\n[PORT]\nAdapterType=4\n[Timings]\n"
        "Tture Conversion Allowance\n");
    QTest::newRow("headers that are no headers")
        << QByteArray("[Port\n[Port]]\nNumber=[x]\n[x=y]\n[Chip]=1\n;[View]\n[]\n=\n");
}

void TestSettingsStore::saveThenLoadIsAFixedPoint()
{
    QFETCH(QByteArray, file);
    if (!file.isNull())
        PutFile(file);
    const TSettings udrFirstL = udrReadSettings(sPath());
    WriteSettings(sPath(), udrFirstL);
    const QByteArray savedL = baFile();
    const TSettings udrSecondL = udrReadSettings(sPath());
    QCOMPARE(udrSecondL.sPortNum, udrFirstL.sPortNum);
    QCOMPARE(udrSecondL.sAdapterType, udrFirstL.sAdapterType);
    QCOMPARE(udrSecondL.sChipID, udrFirstL.sChipID);
    QCOMPARE(udrSecondL.sConversionAllowance, udrFirstL.sConversionAllowance);
    QCOMPARE(udrSecondL.boShowRawValues, udrFirstL.boShowRawValues);
    WriteSettings(sPath(), udrSecondL);
    QCOMPARE(baFile(), savedL);
}

void TestSettingsStore::failedSaveSaysWhatWasNotSaved_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("reason");  // the system's, after the file's name
    QTest::newRow("disk full half way")
        << "full"
        << "the settings file is as it was." << QString::fromLocal8Bit(std::strerror(EFBIG));
    QTest::newRow("folder missing")
        << "missing"
        << "no settings file was made." << QString::fromLocal8Bit(std::strerror(ENOENT));
    // The file is read before it is written: a failure there is the save's.
    QTest::newRow("a folder in the file's place")
        << "folder"
        << "the settings file is as it was." << QString::fromLocal8Bit(std::strerror(EISDIR));
    QTest::newRow("a link loop") << "loop"
                                 << "the settings file is as it was."
                                 << QString::fromLocal8Bit(std::strerror(ELOOP));
}

void TestSettingsStore::failedSaveSaysWhatWasNotSaved()
{
    QFETCH(QString, what);
    QFETCH(QString, state);
    QFETCH(QString, reason);
    const QByteArray kOldL = "[Port]\r\nNumber=1\r\n";
    QString sPathL = sPath();
    if (what == "full")
        PutFile(kOldL);
    else if (what == "missing")
        sPathL = folder().filePath("gone/QVR264ini.txt");
    else if (what == "loop")
        QVERIFY(QFile::link(sPathL, sPathL));
    else
        QVERIFY(QDir().mkdir(sPathL));

    TSettings udrL;
    udrL.sChipID = QString(200, QLatin1Char('A'));
    QString sErrorL;
    // Room for the port number, not for the chip ID after it.
    settings_test::WithFileSizeLimit(what == "full" ? 64 : RLIM_INFINITY, [&] {
        try {
            WriteSettings(sPathL, udrL);
        } catch (const IniFileError &e) {
            sErrorL = QString::fromLocal8Bit(e.what());
        }
    });

    QVERIFY2(sErrorL.startsWith(
                 QStringLiteral(
                     "The settings were not saved: none of the port number, adapter type, chip ID, "
                     "conversion allowance and Show Raw Values was written; ")
                 + state + QLatin1Char(' ')),
             qPrintable(sErrorL));
    QVERIFY2(sErrorL.contains(QStringLiteral("Cannot write the file \"") + sPathL
                              + QStringLiteral("\": ") + reason),
             qPrintable(sErrorL));
    if (what == "full")
        QCOMPARE(baFile(), kOldL);
    QCOMPARE(QDir(folder().path()).entryList(QDir::Files | QDir::Hidden).size(),
             what == "full" ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
