// The settings file layer at the level of the file's bytes: what a file
// written by hand reads as, what a rewrite keeps, and how the file is
// replaced or refused.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QtTest>

#include "settings/file_replace.h"
#include "settings/ini_file.h"
#include "settings/save_journal.h"
#include "tests/settings/settings_folder.h"

Q_DECLARE_METATYPE(ReplaceStep)

class TestIniFile : public settings_test::SettingsFolderTest {
    Q_OBJECT

private slots:
    void missingFileGivesDefaultsAndIsNotCreated();
    void settingsSaveBuildsTheTwelveLinesInOneReplacement();
    void reads_data();
    void reads();
    void rewrites_data();
    void rewrites();
    void valuesReadBackAsWritten_data();
    void valuesReadBackAsWritten();
    void namesAReadCanReach();
    void replacesTheFileWholeAndLeavesNoTemporaryFile();
    void staleTemporaryFilesOfGoneRunsAreRemoved();
    void failedWriteLeavesTheOldFile();
    void linkStaysALink();
    void danglingLinkGetsItsFileMade_data();
    void danglingLinkGetsItsFileMade();
    void linkWhoseFileCannotBeMadeNamesThatFile();
    void killedBetweenTheStepsLeavesTheOldOrTheNewFile_data();
    void killedBetweenTheStepsLeavesTheOldOrTheNewFile();
    void closedFolderWritableFileIsWrittenInPlace();
    void inPlaceWriteThatCannotCompleteLeavesTheOldFile();
    void unwritable_data();
    void unwritable();
    void unreadable_data();
    void unreadable();
};

namespace {

using TWrites = QList<QStringList>;  // each: section, key, value

bool boRunningAsRoot()
{
    return ::geteuid() == 0;
}

// Sets or clears the immutable flag, which stops even root from adding to a
// folder or writing a file. False where the file system has no such flag.
bool boSetImmutable(const QString &path, bool boOn)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int iFlagsL = 0;
    bool boDoneL = ::ioctl(fd, FS_IOC_GETFLAGS, &iFlagsL) == 0;
    if (boDoneL) {
        iFlagsL = boOn ? (iFlagsL | FS_IMMUTABLE_FL) : (iFlagsL & ~FS_IMMUTABLE_FL);
        boDoneL = ::ioctl(fd, FS_IOC_SETFLAGS, &iFlagsL) == 0;
    }
    ::close(fd);
    return boDoneL;
}

// Makes a folder or file unwritable for this process, root included, for as
// long as it lives.
class TWriteLock {
public:
    explicit TWriteLock(const QString &path) : sPath_(path)
    {
        if (boRunningAsRoot()) {
            boImmutable_ = boSetImmutable(path, true);
            boLocked_ = boImmutable_;
        } else {
            QFileInfo infoL(path);
            oldPerms_ = infoL.permissions();
            boLocked_ = QFile::setPermissions(
                path, oldPerms_
                          & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser
                              | QFileDevice::WriteGroup | QFileDevice::WriteOther));
        }
    }
    ~TWriteLock()
    {
        if (boImmutable_)
            boSetImmutable(sPath_, false);
        else if (boLocked_)
            QFile::setPermissions(sPath_, oldPerms_);
    }
    bool boLocked() const { return boLocked_; }

private:
    QString sPath_;
    bool boLocked_ = false;
    bool boImmutable_ = false;
    QFileDevice::Permissions oldPerms_;
};

// The writes, then the one replacement of the file.
void DoWrites(TIniFile &ini, const TWrites &writes)
{
    for (const QStringList &w : writes)
        ini.WriteString(w.at(0), w.at(1), w.at(2));
    ini.UpdateFile();
}

// An id no process has: that of a child that has ended and been reaped.
pid_t iGonePid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// The settings save's five writes, in its order.
TWrites SettingsSave(const QString &port, const QString &adapter, const QString &chip,
                     const QString &wait, const QString &raw)
{
    return {{"Port", "Number", port},
            {"Port", "AdapterType", adapter},
            {"Chip", "ID-Chip A", chip},
            {"Timings", "Tture Conversion Allowance", wait},
            {"View", "Show Raw Values", raw}};
}

QByteArray baLines(const QList<QByteArray> &lines)
{
    QByteArray bytesL;
    for (const QByteArray &line : lines)
        bytesL += line + "\r\n";
    return bytesL;
}

}  // namespace

void TestIniFile::missingFileGivesDefaultsAndIsNotCreated()
{
    {
        TIniFile iniL(sPath());
        QCOMPARE(iniL.ReadString("Port", "Number", "99"), QStringLiteral("99"));
        QCOMPARE(iniL.ReadString("View", "Show Raw Values", "Y"), QStringLiteral("Y"));
    }
    QVERIFY(slFolderEntries().isEmpty());
}

void TestIniFile::settingsSaveBuildsTheTwelveLinesInOneReplacement()
{
    TIniFile iniL(sPath());
    const TWrites writesL = SettingsSave("99", "5", "1111.2222.3333.4444", "1000", "Yes");
    for (const QStringList &w : writesL)
        iniL.WriteString(w.at(0), w.at(1), w.at(2));
    // The writes change the object only: a kill before the one replacement
    // leaves the file as it was.
    QVERIFY(slFolderEntries().isEmpty());
    iniL.UpdateFile();
    QCOMPARE(baFile(),
             baLines({"[Port]", "Number=99", "AdapterType=5", "", "[Chip]",
                      "ID-Chip A=1111.2222.3333.4444", "", "[Timings]",
                      "Tture Conversion Allowance=1000", "", "[View]", "Show Raw Values=Yes"}));
    QCOMPARE(iniL.baContents(), baFile());
}

void TestIniFile::reads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");  // "(default)" when the default comes back

    QTest::newRow("lower-case names") << QByteArray("[view]\r\nshow raw values=no\r\n") << "View"
                                      << "Show Raw Values"
                                      << "no";
    QTest::newRow("blanks around value and =")
        << QByteArray("[View]\r\nShow Raw Values  =  yes \t\r\n") << "View"
        << "Show Raw Values"
        << "yes";
    QTest::newRow("double quotes go") << QByteArray("[Port]\r\nNumber=\"7\"\r\n") << "Port"
                                      << "Number"
                                      << "7";
    QTest::newRow("single quotes go") << QByteArray("[Port]\r\nNumber='7'\r\n") << "Port"
                                      << "Number"
                                      << "7";
    QTest::newRow("blanks inside quotes stay")
        << QByteArray("[Port]\r\nNumber=\" 7 \"\r\n") << "Port"
        << "Number"
        << " 7 ";
    QTest::newRow("only one pair goes") << QByteArray("[Port]\r\nNumber=\"\"7\"\"\r\n") << "Port"
                                        << "Number"
                                        << "\"7\"";
    QTest::newRow("unmatched quotes stay") << QByteArray("[Port]\r\nNumber=\"7'\r\n") << "Port"
                                           << "Number"
                                           << "\"7'";
    QTest::newRow("a lone quote stays") << QByteArray("[Port]\r\nNumber=\"\r\n") << "Port"
                                        << "Number"
                                        << "\"";
    QTest::newRow("empty value is not the default") << QByteArray("[Port]\r\nNumber=\r\n") << "Port"
                                                    << "Number"
                                                    << "";
    QTest::newRow("empty quotes") << QByteArray("[Port]\r\nNumber=\"\"\r\n") << "Port"
                                  << "Number"
                                  << "";
    QTest::newRow("split at the first =") << QByteArray("[Chip]\r\nID-Chip A=a=b\r\n") << "Chip"
                                          << "ID-Chip A"
                                          << "a=b";
    QTest::newRow("missing key") << QByteArray("[Port]\r\nAdapterType=5\r\n") << "Port"
                                 << "Number"
                                 << "(default)";
    QTest::newRow("missing section") << QByteArray("[Chip]\r\nNumber=5\r\n") << "Port"
                                     << "Number"
                                     << "(default)";
    QTest::newRow("first key wins") << QByteArray("[Port]\r\nNumber=1\r\nnumber=2\r\n") << "Port"
                                    << "Number"
                                    << "1";
    QTest::newRow("first section wins")
        << QByteArray("[Port]\r\nAdapterType=5\r\n[PORT]\r\nNumber=2\r\n") << "Port"
        << "Number"
        << "(default)";
    QTest::newRow("key of a later section")
        << QByteArray("[Port]\r\nNumber=1\r\n[Chip]\r\nNumber=2\r\n") << "Chip"
        << "Number"
        << "2";
    QTest::newRow("after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF[Port]\r\nNumber=3\r\n") << "Port"
        << "Number"
        << "3";
    QTest::newRow("a second mark is a character of its line")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[Port]\r\nNumber=3\r\n") << "Port"
        << "Number"
        << "(default)";
    QTest::newRow("a mark after other bytes is a character") << QByteArray(
        "[Port]\r\nNumber=\xEF\xBB\xBF"
        "3\r\n") << "Port"
                                                             << "Number"
                                                             << QChar(0xFEFF) + QStringLiteral("3");
    QTest::newRow("a mark at a line's start is a character")
        << QByteArray("[Port]\r\n\xEF\xBB\xBFNumber=3\r\n") << "Port"
        << "Number"
        << "(default)";
    QTest::newRow("LF line ends") << QByteArray("[Port]\nNumber=4\n") << "Port"
                                  << "Number"
                                  << "4";
    QTest::newRow("CR line ends") << QByteArray("[Port]\rNumber=4\r") << "Port"
                                  << "Number"
                                  << "4";
    QTest::newRow("no line end at the end") << QByteArray("[Port]\r\nNumber=4") << "Port"
                                            << "Number"
                                            << "4";
    QTest::newRow("indented lines, empty lines")
        << QByteArray("\r\n  [Port]  \r\n\r\n\t Number=6\r\n\r\n") << "Port"
        << "Number"
        << "6";
    QTest::newRow("commented-out key") << QByteArray("[Port]\r\n;Number=5\r\n") << "Port"
                                       << "Number"
                                       << "(default)";
    QTest::newRow("key before any section") << QByteArray("Number=5\r\n[Port]\r\n") << "Port"
                                            << "Number"
                                            << "(default)";
    QTest::newRow("header name taken whole") << QByteArray("[ Port ]\r\nNumber=5\r\n") << "Port"
                                             << "Number"
                                             << "(default)";
    QTest::newRow("only ASCII letters fold")
        << QByteArray("[\xC3\x84]\r\nNumber=5\r\n") << QString::fromUtf8("\u00E4") << "Number"
        << "(default)";
    QTest::newRow("UTF-8 value") << QByteArray("[Chip]\r\nID-Chip A=caf\xC3\xA9\r\n") << "Chip"
                                 << "ID-Chip A" << QString::fromUtf8("caf\u00E9");
    QTest::newRow("Latin-1 value") << QByteArray("[Chip]\r\nID-Chip A=caf\xE9\r\n") << "Chip"
                                   << "ID-Chip A" << QString::fromUtf8("caf\u00E9");
}

void TestIniFile::reads()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    PutFile(file);
    const TIniFile iniL(sPath());
    QCOMPARE(iniL.ReadString(section, key, QStringLiteral("(default)")), value);
    QCOMPARE(baFile(), file);  // reading never writes
}

void TestIniFile::rewrites_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TWrites>("writes");
    QTest::addColumn<QByteArray>("result");

    const TWrites kSaveL = SettingsSave("7", "5", "8300.0007.5A3C.2128", "750", "No");
    const QByteArray kSavedRestL =
        baLines({"", "[Chip]", "ID-Chip A=8300.0007.5A3C.2128", "", "[Timings]",
                 "Tture Conversion Allowance=750", "", "[View]", "Show Raw Values=No"});

    QTest::newRow("hand-made comment and key stay in their places")
        << baLines({"[Port]", "; 1 = COM1", "Number=1", "Baud=9600", "AdapterType=1"}) << kSaveL
        << baLines({"[Port]", "; 1 = COM1", "Number=7", "Baud=9600", "AdapterType=5"})
               + kSavedRestL;
    QTest::newRow("names keep their spelling")
        << baLines({"[view]", "show raw values=yes"}) << TWrites{{"View", "Show Raw Values", "No"}}
        << baLines({"[view]", "show raw values=No"});
    QTest::newRow("written value loses its quotes, others keep theirs")
        << baLines({"[Port]", "Number=\"7\"", "AdapterType='5'"})
        << TWrites{{"Port", "Number", "7"}} << baLines({"[Port]", "Number=7", "AdapterType='5'"});
    QTest::newRow("blanks around = and extra empty lines go")
        << QByteArray(
               "\r\n[Port]\r\n\r\nNumber = 1\r\nAdapterType\t=  5 \r\n\r\n\r\n"
               "[Chip]\r\n\r\nID-Chip A =x\r\n\r\n\r\n")
        << TWrites{{"Port", "Number", "2"}}
        << baLines({"[Port]", "Number=2", "AdapterType=5", "", "[Chip]", "ID-Chip A=x"});
    QTest::newRow("byte-order mark kept")
        << QByteArray("\xEF\xBB\xBF") + baLines({"[Port]", "Number=1"})
        << TWrites{{"Port", "Number", "2"}}
        << QByteArray("\xEF\xBB\xBF") + baLines({"[Port]", "Number=2"});
    QTest::newRow("a second mark stays, as the character it is")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") + baLines({"[Port]", "Number=1"})
        << TWrites{{"Port", "Number", "2"}}
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF")
               + baLines({"[Port]", "Number=1", "[Port]", "Number=2"});
    QTest::newRow("a mark that comes to start the file gets a mark in front")
        << QByteArray("\r\n\xEF\xBB\xBF[Port]\r\nNumber=1\r\n") << TWrites{{"Port", "Number", "2"}}
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF")
               + baLines({"[Port]", "Number=1", "[Port]", "Number=2"});
    QTest::newRow("a mark inside a line stays")
        << baLines({"[Port]", "Number=1", "; a \xEF\xBB\xBF mark", "AdapterType=\xEF\xBB\xBF"})
        << TWrites{{"Port", "Number", "2"}}
        << baLines({"[Port]", "Number=2", "; a \xEF\xBB\xBF mark", "AdapterType=\xEF\xBB\xBF"});
    QTest::newRow("LF file comes back with CR LF")
        << QByteArray("[Port]\nNumber=1\n[Chip]\nID-Chip A=x") << TWrites{{"Port", "Number", "2"}}
        << baLines({"[Port]", "Number=2", "", "[Chip]", "ID-Chip A=x"});
    QTest::newRow("first key written, later one kept")
        << baLines({"[Port]", "Number=1", "NUMBER=2"}) << TWrites{{"Port", "number", "3"}}
        << baLines({"[Port]", "Number=3", "NUMBER=2"});
    QTest::newRow("later section of the same name kept")
        << baLines(
               {"[Port]", "Number=1", "", "[Chip]", "ID-Chip A=x", "", "[port]", "AdapterType=9"})
        << TWrites{{"Port", "AdapterType", "5"}}
        << baLines({"[Port]", "Number=1", "AdapterType=5", "", "[Chip]", "ID-Chip A=x", "",
                    "[port]", "AdapterType=9"});
    QTest::newRow("new key at the end of its section, new section at the end")
        << baLines({"[Port]", "Number=1", "; about the chip", "", "[Chip]", "ID-Chip A=x"})
        << TWrites{{"Port", "AdapterType", "5"}, {"View", "Show Raw Values", "Yes"}}
        << baLines({"[Port]", "Number=1", "; about the chip", "AdapterType=5", "", "[Chip]",
                    "ID-Chip A=x", "", "[View]", "Show Raw Values=Yes"});
    QTest::newRow("stray text and lines before the first section kept")
        << baLines({"; settings of qvr264", "Orphan = 1", "[Port]", "this is no key", "Number=1"})
        << TWrites{{"Port", "Number", "2"}}
        << baLines({"; settings of qvr264", "Orphan = 1", "[Port]", "this is no key", "Number=2"});
    QTest::newRow("Latin-1 file comes back as UTF-8")
        << baLines({"[Chip]", "; caf\xE9", "ID-Chip A=x"}) << TWrites{{"Chip", "ID-Chip A", "y"}}
        << baLines({"[Chip]", "; caf\xC3\xA9", "ID-Chip A=y"});
    QTest::newRow("line break in a value becomes a blank")
        << baLines({"[Port]", "Number=1"}) << TWrites{{"Port", "Number", "a\r\nb"}}
        << baLines({"[Port]", "Number=a  b"});
    QTest::newRow("empty value written as such")
        << baLines({"[Port]", "Number=1"}) << TWrites{{"Port", "Number", ""}}
        << baLines({"[Port]", "Number="});
}

void TestIniFile::rewrites()
{
    QFETCH(QByteArray, file);
    QFETCH(TWrites, writes);
    QFETCH(QByteArray, result);
    PutFile(file);
    TIniFile iniL(sPath());
    DoWrites(iniL, writes);
    QCOMPARE(baFile(), result);
}

void TestIniFile::valuesReadBackAsWritten_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << "abc" << QByteArray("Number=abc");
    QTest::newRow("dots kept") << "8300.0007.5A3C.2128" << QByteArray("Number=8300.0007.5A3C.2128");
    QTest::newRow("empty") << "" << QByteArray("Number=");
    QTest::newRow("equals sign") << "a=b" << QByteArray("Number=a=b");
    QTest::newRow("semicolon first") << ";x" << QByteArray("Number=;x");
    QTest::newRow("one quote") << "\"" << QByteArray("Number=\"");
    QTest::newRow("quotes that do not pair") << "\"7'" << QByteArray("Number=\"7'");
    QTest::newRow("quote inside") << "a\"b" << QByteArray("Number=a\"b");
    QTest::newRow("beyond ASCII") << QString::fromUtf8("\u00B0C \u2103")
                                  << QByteArray(
                                         "Number=\xC2\xB0"
                                         "C \xE2\x84\x83");
    QTest::newRow("byte-order mark character") << QChar(0xFEFF) + QStringLiteral("7")
                                               << QByteArray(
                                                      "Number=\xEF\xBB\xBF"
                                                      "7");
    // Values that reading would change go in quotes that reading takes off.
    QTest::newRow("blanks at the ends") << " 7 " << QByteArray("Number=\" 7 \"");
    QTest::newRow("a tab at the end") << "7\t" << QByteArray("Number=\"7\t\"");
    QTest::newRow("in double quotes") << "\"7\"" << QByteArray("Number=\"\"7\"\"");
    QTest::newRow("in single quotes") << "'7'" << QByteArray("Number=\"'7'\"");
    QTest::newRow("only quotes") << "\"\"" << QByteArray("Number=\"\"\"\"");
}

void TestIniFile::valuesReadBackAsWritten()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    {
        TIniFile iniL(sPath());
        DoWrites(iniL, {{"Port", "Number", value}});
    }
    QCOMPARE(baFile(), baLines({"[Port]", line}));
    const TIniFile iniL(sPath());
    QCOMPARE(iniL.ReadString("Port", "Number", "(default)"), value);
}

void TestIniFile::namesAReadCanReach()
{
    PutFile(baLines({"stray=1", "[Port]", "Number=1", "; x=1", "junk", "number=2", "Extra=3", "",
                     "[Chip]", "[port]", "Other=4"}));
    const TIniFile iniL(sPath());
    QCOMPARE(iniL.ReadSections(), (QStringList{"Port", "Chip"}));
    QCOMPARE(iniL.ReadSection("PORT"), (QStringList{"Number", "Extra"}));
    QCOMPARE(iniL.ReadSection("Chip"), QStringList{});
    QCOMPARE(iniL.ReadSection("View"), QStringList{});
}

void TestIniFile::replacesTheFileWholeAndLeavesNoTemporaryFile()
{
    PutFile(baLines({"[Port]", "Number=1"}));
    QVERIFY(QFile::setPermissions(sPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ReadGroup));
    struct stat beforeL {};
    QCOMPARE(::stat(QFile::encodeName(sPath()).constData(), &beforeL), 0);

    TIniFile iniL(sPath());
    DoWrites(iniL, SettingsSave("2", "5", "x", "1000", "Yes"));

    struct stat afterL {};
    QCOMPARE(::stat(QFile::encodeName(sPath()).constData(), &afterL), 0);
    // A new file took the old one's name: nobody could have seen it half written.
    QVERIFY(afterL.st_ino != beforeL.st_ino);
    QCOMPARE(afterL.st_mode & 07777, beforeL.st_mode & 07777);
    QCOMPARE(slFolderEntries(), QStringList{"QVR264ini.txt"});
}

void TestIniFile::staleTemporaryFilesOfGoneRunsAreRemoved()
{
    PutFile(baLines({"[Port]", "Number=1"}));
    const QByteArray kGoneL = QByteArray::number(iGonePid());
    const QByteArray kOwnL = QByteArray::number(::getpid());
    // The parent lives on, perhaps in the middle of a save of its own.
    const QByteArray kAliveL = QByteArray::number(::getppid());
    const QStringList kStaleL = {".QVR264ini.txt." + kGoneL + ".1.tmp",
                                 ".QVR264ini.txt." + kGoneL + ".25.tmp",
                                 ".QVR264ini.txt." + kOwnL + ".9999.tmp"};
    const QStringList kOthersL = {
        ".QVR264ini.txt." + kAliveL + ".1.tmp",     ".other.txt." + kGoneL + ".1.tmp",
        ".QVR264ini.txt." + kGoneL + ".1.tmp.keep", ".QVR264ini.txt.x" + kGoneL + ".1.tmp",
        ".QVR264ini.txt." + kGoneL + ".tmp",        "QVR264ini.txt." + kGoneL + ".1.tmp"};
    for (const QString &name : kStaleL + kOthersL) {
        QFile fileL(folder().filePath(name));
        QVERIFY(fileL.open(QIODevice::WriteOnly));
    }
    TIniFile iniL(sPath());
    DoWrites(iniL, {{"Port", "Number", "2"}});
    QStringList expectedL = kOthersL + QStringList{"QVR264ini.txt"};
    expectedL.sort();
    QStringList entriesL = slFolderEntries();
    entriesL.sort();
    QCOMPARE(entriesL, expectedL);
}

void TestIniFile::failedWriteLeavesTheOldFile()
{
    const QByteArray kOldL = baLines({"[Port]", "Number=1"});
    PutFile(kOldL);
    TIniFile iniL(sPath());
    iniL.WriteString("Chip", "ID-Chip A", QString(200, QLatin1Char('A')));
    QString sErrorL;
    bool boUnchangedL = false;
    settings_test::WithFileSizeLimit(64, [&] {
        try {
            iniL.UpdateFile();
        } catch (const IniFileError &e) {
            sErrorL = QString::fromLocal8Bit(e.what());
            boUnchangedL = e.boFileUnchanged();
        }
    });
    QVERIFY2(sErrorL.contains(sPath()), qPrintable(sErrorL));
    QVERIFY2(sErrorL.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(sErrorL));
    QVERIFY(boUnchangedL);
    QCOMPARE(baFile(), kOldL);
    // The failed write's temporary file is gone at once.
    QCOMPARE(slFolderEntries(), QStringList{"QVR264ini.txt"});
}

void TestIniFile::linkStaysALink()
{
    // Settings kept elsewhere and linked beside the program stay linked.
    QVERIFY(QDir(folder().path()).mkdir("elsewhere"));
    const QString sRealL = folder().filePath("elsewhere/settings.txt");
    {
        QFile fileL(sRealL);
        QVERIFY(fileL.open(QIODevice::WriteOnly));
        fileL.write(baLines({"[Port]", "Number=1"}));
    }
    QVERIFY(QFile::link(sRealL, sPath()));
    TIniFile iniL(sPath());
    DoWrites(iniL, {{"Port", "Number", "2"}});
    QVERIFY(QFileInfo(sPath()).isSymLink());
    QCOMPARE(baFile(), baLines({"[Port]", "Number=2"}));
    QCOMPARE(QDir(folder().filePath("elsewhere")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"settings.txt"});
}

void TestIniFile::danglingLinkGetsItsFileMade_data()
{
    QTest::addColumn<QString>("linkText");  // what the settings link holds, in the test folder
    QTest::addColumn<bool>("absolute");     // the link holds the path from the root
    QTest::addColumn<QString>("made");      // the file the save must make, in the test folder
    QTest::newRow("absolute") << "elsewhere/settings.txt" << true << "elsewhere/settings.txt";
    QTest::newRow("relative") << "elsewhere/settings.txt" << false << "elsewhere/settings.txt";
    // A link to a dangling link: the file at the end of the chain is made,
    // both links stay.
    QTest::newRow("through a second link") << "second-link" << false << "elsewhere/settings.txt";
}

void TestIniFile::danglingLinkGetsItsFileMade()
{
    QFETCH(QString, linkText);
    QFETCH(bool, absolute);
    QFETCH(QString, made);
    if (absolute)
        linkText = folder().filePath(linkText);
    QVERIFY(QDir(folder().path()).mkdir("elsewhere"));
    QVERIFY(::symlink("elsewhere/settings.txt", QFile::encodeName(folder().filePath("second-link")))
            == 0);
    QVERIFY(::symlink(QFile::encodeName(linkText), QFile::encodeName(sPath())) == 0);

    TIniFile iniL(sPath());
    DoWrites(iniL, {{"Port", "Number", "2"}});

    // The link itself, as it was written.
    char bufL[4096];
    const ssize_t iLenL = ::readlink(QFile::encodeName(sPath()).constData(), bufL, sizeof bufL);
    QVERIFY(iLenL > 0);
    QCOMPARE(QFile::decodeName(QByteArray(bufL, int(iLenL))), linkText);
    QVERIFY(QFileInfo(folder().filePath("second-link")).isSymLink());
    QFile madeL(folder().filePath(made));
    QVERIFY(madeL.open(QIODevice::ReadOnly));
    QCOMPARE(madeL.readAll(), baLines({"[Port]", "Number=2"}));
    QCOMPARE(QDir(folder().filePath("elsewhere")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"settings.txt"});
}

void TestIniFile::linkWhoseFileCannotBeMadeNamesThatFile()
{
    const QString sTargetL = folder().filePath("no-such-folder/settings.txt");
    QVERIFY(QFile::link(sTargetL, sPath()));
    TIniFile iniL(sPath());
    QString sErrorL;
    try {
        DoWrites(iniL, {{"Port", "Number", "2"}});
    } catch (const IniFileError &e) {
        sErrorL = QString::fromLocal8Bit(e.what());
    }
    QCOMPARE(sErrorL,
             QStringLiteral("Cannot write the file \"%1\" (the file that the link \"%2\" leads "
                            "to): %3")
                 .arg(sTargetL, sPath(), QString::fromLocal8Bit(std::strerror(ENOENT))));
    QCOMPARE(QFileInfo(sPath()).symLinkTarget(), sTargetL);
    QVERIFY(!QFileInfo::exists(sTargetL));
}

namespace {
ReplaceStep gKillAt = ReplaceStep::TempFileWritten;
void KillAtTheStep(ReplaceStep step)
{
    if (step == gKillAt)
        ::raise(SIGKILL);
}
}  // namespace

void TestIniFile::killedBetweenTheStepsLeavesTheOldOrTheNewFile_data()
{
    QTest::addColumn<bool>("inPlace");  // the folder takes no new file
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<ReplaceStep>("step");
    QTest::addColumn<bool>("readsAsNew");  // else as the old file

    // The shorter content is the one a mixture would show: the new
    // sections followed by the old file's tail, a section twice.
    const QByteArray longL =
        baLines({"[Port]", "Number=1", "AdapterType=5", "", "[Chip]",
                 "ID-Chip A=" + QByteArray(200, 'a'), "", "[View]", "Show Raw Values=Yes"});
    const QByteArray shortL = baLines({"[Port]", "Number=2", "", "[View]", "Show Raw Values=No"});
    QTest::newRow("rename, temporary file written")
        << false << longL << shortL << ReplaceStep::TempFileWritten << false;
    QTest::newRow("rename, renamed") << false << longL << shortL << ReplaceStep::Renamed << true;
    QTest::newRow("in place, shorter, copy written")
        << true << longL << shortL << ReplaceStep::CopyWrittenInPlace << true;
    QTest::newRow("in place, shorter, front written")
        << true << longL << shortL << ReplaceStep::FrontWrittenInPlace << true;
    QTest::newRow("in place, shorter, cut")
        << true << longL << shortL << ReplaceStep::CutInPlace << true;
    QTest::newRow("in place, longer, copy written")
        << true << shortL << longL << ReplaceStep::CopyWrittenInPlace << true;
    QTest::newRow("in place, longer, front written")
        << true << shortL << longL << ReplaceStep::FrontWrittenInPlace << true;
    QTest::newRow("in place, longer, cut")
        << true << shortL << longL << ReplaceStep::CutInPlace << true;
}

// A save killed exactly between two of its steps, by a hook at that step
// in a child process: the file then reads as the old settings or the new.
void TestIniFile::killedBetweenTheStepsLeavesTheOldOrTheNewFile()
{
    QFETCH(bool, inPlace);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, written);
    QFETCH(ReplaceStep, step);
    QFETCH(bool, readsAsNew);

    PutFile(old);
    std::unique_ptr<TWriteLock> lockL;
    if (inPlace) {
        lockL = std::make_unique<TWriteLock>(folder().path());
        if (!lockL->boLocked())
            QSKIP("this file system cannot close a folder to root");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        gKillAt = step;
        SetReplaceStepHook(KillAtTheStep);
        try {
            ReplaceFileWhole(sPath(), written);
        } catch (...) {
        }
        ::_exit(3);  // the step never came
    }
    QVERIFY(pid > 0);
    int iStatusL = 0;
    QCOMPARE(::waitpid(pid, &iStatusL, 0), pid);
    QVERIFY2(WIFSIGNALED(iStatusL) && WTERMSIG(iStatusL) == SIGKILL,
             "the save did not reach the step");
    lockL.reset();

    const QByteArray expectedL = readsAsNew ? written : old;
    const QString sExpectedPathL = folder().filePath("expected.txt");
    {
        QFile fileL(sExpectedPathL);
        QVERIFY(fileL.open(QIODevice::WriteOnly));
        fileL.write(expectedL);
    }
    // Read as the reader reads them, rewritten as a save would write them.
    QCOMPARE(TIniFile(sPath()).baContents(), TIniFile(sExpectedPathL).baContents());
    if (step == ReplaceStep::CutInPlace || step == ReplaceStep::Renamed)
        QCOMPARE(baFile(), written);
    // Before the cut the new content stands after the old, beneath its line.
    if (step == ReplaceStep::CopyWrittenInPlace || step == ReplaceStep::FrontWrittenInPlace)
        QVERIFY(baFile().endsWith(baJournalHeader(written) + written));
}

void TestIniFile::closedFolderWritableFileIsWrittenInPlace()
{
    PutFile(baLines({"[Port]", "Number=1", "AdapterType=5", "Comment about a very long line"}));
    TIniFile iniL(sPath());
    const TWriteLock lockL(folder().path());
    if (!lockL.boLocked())
        QSKIP("this file system cannot close a folder to root");
    DoWrites(iniL, {{"Port", "Number", "2"}});
    QCOMPARE(baFile(),
             baLines({"[Port]", "Number=2", "AdapterType=5", "Comment about a very long line"}));
    // A shorter file is cut to its new length.
    DoWrites(iniL, {{"Port", "AdapterType", ""}});
    QCOMPARE(baFile(),
             baLines({"[Port]", "Number=2", "AdapterType=", "Comment about a very long line"}));
    QCOMPARE(slFolderEntries(), QStringList{"QVR264ini.txt"});
}

void TestIniFile::inPlaceWriteThatCannotCompleteLeavesTheOldFile()
{
    const QByteArray kOldL = baLines(
        {"[Port]", "Number=1", "", "[Chip]", "ID-Chip A=x", "", "[View]", "Show Raw Values=Yes"});
    PutFile(kOldL);
    TIniFile iniL(sPath());
    iniL.WriteString("Port", "Number", QString(300, QLatin1Char('7')));
    const TWriteLock lockL(folder().path());
    if (!lockL.boLocked())
        QSKIP("this file system cannot close a folder to root");
    QString sErrorL;
    bool boUnchangedL = false;
    // The new bytes would pass the limit half way: nothing may be written.
    settings_test::WithFileSizeLimit(kOldL.size() + 100, [&] {
        try {
            iniL.UpdateFile();
        } catch (const IniFileError &e) {
            sErrorL = QString::fromLocal8Bit(e.what());
            boUnchangedL = e.boFileUnchanged();
        }
    });
    QVERIFY2(sErrorL.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(sErrorL));
    QVERIFY(boUnchangedL);
    QCOMPARE(baFile(), kOldL);
    QCOMPARE(slFolderEntries(), QStringList{"QVR264ini.txt"});
}

void TestIniFile::unwritable_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("read-only file") << "file";
    QTest::newRow("closed folder, no file yet") << "folder";
    QTest::newRow("folder missing") << "missing";
}

void TestIniFile::unwritable()
{
    QFETCH(QString, what);
    const QByteArray kOldL = baLines({"[Port]", "Number=1"});
    QString sPathL = sPath();
    std::unique_ptr<TWriteLock> lockL;
    if (what == "file") {
        PutFile(kOldL);
        lockL = std::make_unique<TWriteLock>(sPathL);
    } else if (what == "folder") {
        lockL = std::make_unique<TWriteLock>(folder().path());
    } else {
        sPathL = folder().filePath("gone/QVR264ini.txt");
    }
    if (lockL && !lockL->boLocked())
        QSKIP("this file system cannot make a file unwritable to root");

    TIniFile iniL(sPathL);
    QString sErrorL;
    try {
        DoWrites(iniL, {{"Port", "Number", "2"}});
    } catch (const IniFileError &e) {
        sErrorL = QString::fromLocal8Bit(e.what());
    }
    QVERIFY2(sErrorL.contains(QLatin1Char('"') + sPathL + QStringLiteral("\": ")),
             qPrintable(sErrorL));
    QVERIFY2(!sErrorL.endsWith(QStringLiteral(": ")), qPrintable(sErrorL));
    lockL.reset();
    QCOMPARE(baFile(), what == "file" ? kOldL : QByteArray("(missing)"));
    QCOMPARE(slFolderEntries(), what == "file" ? QStringList{"QVR264ini.txt"} : QStringList{});
}

void TestIniFile::unreadable_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder of that name")
        << "folder" << QString::fromLocal8Bit(std::strerror(EISDIR));
    QTest::newRow("a pipe of that name, no hang") << "pipe"
                                                  << "it is not a regular file";
    QTest::newRow("no read permission")
        << "mode000" << QString::fromLocal8Bit(std::strerror(EACCES));
}

void TestIniFile::unreadable()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);
    const QByteArray pathL = QFile::encodeName(sPath());
    if (what == "folder") {
        QVERIFY(QDir().mkdir(sPath()));
    } else if (what == "pipe") {
        QCOMPARE(::mkfifo(pathL.constData(), 0600), 0);
    } else {
        if (boRunningAsRoot())
            QSKIP("root reads a file without read permission");
        PutFile(baLines({"[Port]", "Number=1"}));
        QVERIFY(QFile::setPermissions(sPath(), QFileDevice::WriteOwner));
    }
    QString sErrorL;
    try {
        TIniFile iniL(sPath());
    } catch (const IniFileError &e) {
        sErrorL = QString::fromLocal8Bit(e.what());
    }
    QCOMPARE(sErrorL, QStringLiteral("Cannot read the file \"%1\": %2").arg(sPath(), reason));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_ini_file.moc"
