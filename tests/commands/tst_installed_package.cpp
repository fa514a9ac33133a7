// The Debian package as a user gets it: built by CPack from this build,
// unpacked into a fresh root, and its commands run from there.
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/commands/run_binary.h"


class TestInstalledPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void packageHoldsWhatAUserNeeds();
    void installedCommands_data();
    void installedCommands();

private:
    QTemporaryDir tmp_;
    QString deb_;
    QString root() const { return tmp_.filePath("root"); }
    // Where the package puts what a prefix-relative path names.
    QString installed(const QString &path) const { return root() + QStringLiteral(INSTALL_PREFIX "/") + path; }
};

void TestInstalledPackage::initTestCase()
{
    QVERIFY(tmp_.isValid());
    const Outcome pack = runBinary(QStringLiteral(CPACK_COMMAND),
                                   {"-G", "DEB", "--config", BUILD_DIR "/CPackConfig.cmake", "-B", tmp_.filePath("pkg")},
                                   QProcessEnvironment::systemEnvironment(), QStringLiteral(BUILD_DIR));
    QVERIFY2(pack.exitCode == 0, qPrintable(pack.out + pack.err));
    const QStringList debs = QDir(tmp_.filePath("pkg")).entryList({"*.deb"}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    deb_ = tmp_.filePath("pkg/" + debs[0]);
    const Outcome unpack = runBinary("dpkg-deb", {"-x", deb_, root()});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.err));
    QVERIFY(QDir().mkpath(tmp_.filePath("home")));
}

void TestInstalledPackage::packageHoldsWhatAUserNeeds()
{
    for (const char *path : {"bin/qvr264", "bin/qvr264-scan", "share/applications/qvr264.desktop",
                             "share/icons/hicolor/scalable/apps/qvr264.svg",
                             "share/man/man1/qvr264.1", "share/man/man1/qvr264-scan.1",
                             "share/doc/qvr264/copyright"})
        QVERIFY2(QFileInfo::exists(installed(path)), path);
    for (QDirIterator it(root(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        const QString name = QFileInfo(file).fileName();
        // Nothing of the build or the tests goes with it.
        QVERIFY2(!name.startsWith("tst_") && !name.contains("bench") && !name.contains("emulator")
                     && !name.endsWith(".a"),
                 qPrintable(file));
        // A service unit starts a binary the package holds.
        if (name.endsWith(".service")) {
            QFile unit(file);
            QVERIFY(unit.open(QIODevice::ReadOnly));
            const auto exec = QRegularExpression("\nExecStart=(\\S+)").match(QString::fromUtf8(unit.readAll()));
            QVERIFY2(exec.hasMatch() && QFileInfo::exists(root() + exec.captured(1)), qPrintable(file));
        }
    }
    // dpkg-shlibdeps has found the libraries' packages.
    const Outcome depends = runBinary("dpkg-deb", {"-f", deb_, "Depends"});
    QVERIFY2(depends.out.contains("libqt6widgets6") && depends.out.contains("libc6"), qPrintable(depends.out));
}

void TestInstalledPackage::installedCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("hand");  // the reading hand loaded into the program
    QTest::addColumn<QString>("chip");  // the chip ID it types; empty: the demo's
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // a pattern stdout contains
    QTest::newRow("qvr264 --version") << "qvr264" << QStringList{"--version"} << false << "" << 0
        << "^qvr264 " + QRegularExpression::escape(QStringLiteral(QVR264_VERSION)) + "\n$";
    QTest::newRow("qvr264-scan 99 99") << "qvr264-scan" << QStringList{"99", "99"} << false << "" << 0
        << "8300\\.0007\\.5A3C\\.2128  DS18B20 thermometer: \\d+\\.\\d\\d °C, scratchpad CRC ok\n"
           "    Linux w1: 28-0000075a3c21, OWFS: 28\\.213C5A070000\n";
    QTest::newRow("qvr264 through one reading") << "qvr264" << QStringList{} << true << "" << 0
        << "^reading: +\\d+\\.\\d\\d degrees C: ~\\**\\s*~\n$";
    QTest::newRow("qvr264 on the port its options name") << "qvr264"
        << QStringList{"--adapter-type=99", "--port=96"} << true << "A600.000A.1B2C.3D28" << 0
        << "^reading: +21\\.00 degrees C: ~\\**\\s*~\n$";
    QTest::newRow("qvr264 on a port that fails") << "qvr264" << QStringList{"--port", "50"} << true << "" << 0
        << "^box: Call of TMExtendedStartSession failed\\. Shutting down\\. \\| "
           "The simulated adapter has ports 96 to 99\\.\n$";
}

void TestInstalledPackage::installedCommands()
{
    QFETCH(QString, command);
    QFETCH(QStringList, args);
    QFETCH(bool, hand);
    QFETCH(QString, chip);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", tmp_.filePath("home"));
    env.remove("XDG_CONFIG_HOME");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (hand)
        preloadHand(env, READING_HAND_PATH);
    if (!chip.isEmpty())
        env.insert("QVR264_HAND_CHIP", chip);
    const Outcome o = runBinary(installed("bin/" + command), args, env, tmp_.path());
    QVERIFY2(o.exitCode == exitCode, qPrintable(QString::number(o.exitCode) + "\n" + o.out + o.err));
    QVERIFY2(QRegularExpression(out).match(o.out).hasMatch(), qPrintable(o.out + o.err));
}

QTEST_GUILESS_MAIN(TestInstalledPackage)
#include "tst_installed_package.moc"
