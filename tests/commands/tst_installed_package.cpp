// The Debian package as a user gets it: built by CPack from this build,
// unpacked into a fresh root, and its commands run from there; checked as
// Debian checks a package (lintian, the binaries' hardening, the service's
// sandbox) where those tools are installed, and its maintainer scripts run
// against a scratch root.
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/commands/run_binary.h"

class TestInstalledPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void packageHoldsWhatAUserNeeds();
    void manPagesNameTheirCommands();
    void lintianFindsNothing();
    void binariesAreHardened();
    void serviceIsSandboxed();
    void maintainerScripts_data();
    void maintainerScripts();
    void installedCommands_data();
    void installedCommands();

private:
    QTemporaryDir tmp_;
    QString deb_;
    QString root() const { return tmp_.filePath("root"); }
    // Where the package puts what a /usr-relative path names: it installs
    // into /usr whatever this build's own install prefix is.
    QString installed(const QString &path) const { return root() + QStringLiteral("/usr/") + path; }
    QString unitFile() const
    {
        return root() + QStringLiteral("/lib/systemd/system/qvr264-log.service");
    }
    QStringList commands() const { return {"qvr264", "qvr264-scan", "qvr264-chip", "qvr264-log"}; }
};

void TestInstalledPackage::initTestCase()
{
    QVERIFY(tmp_.isValid());
    auto cpack = [&](const QString &maintainer, const QString &folder) {
        QStringList args{
            "-G", "DEB", "--config", BUILD_DIR "/CPackConfig.cmake", "-B", tmp_.filePath(folder)};
        if (!maintainer.isNull())
            args << "-D"
                 << "CPACK_DEBIAN_PACKAGE_MAINTAINER=" + maintainer;
        return runBinary(QStringLiteral(CPACK_COMMAND), args,
                         QProcessEnvironment::systemEnvironment(), QStringLiteral(BUILD_DIR));
    };
    // No package without a maintainer, and cpack says how to give one.
    const Outcome refused = cpack("", "refused");
    QVERIFY2(refused.exitCode != 0
                 && (refused.out + refused.err).contains("The package has no maintainer"),
             qPrintable(refused.out + refused.err));
    QVERIFY(QDir(tmp_.filePath("refused")).entryList({"*.deb"}, QDir::Files).isEmpty());
    // A build configured without one (no git identity) is packed with the
    // test's own.
    const QString configured = QStringLiteral(PACKAGE_MAINTAINER);
    const Outcome pack = cpack(
        configured.isEmpty() ? QStringLiteral("qvr264 package test <package-test@qvr264.test>")
                             : QString(),
        "pkg");
    QVERIFY2(pack.exitCode == 0, qPrintable(pack.out + pack.err));
    const QStringList debs = QDir(tmp_.filePath("pkg")).entryList({"*.deb"}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    deb_ = tmp_.filePath("pkg/" + debs[0]);
    const Outcome unpack = runBinary("dpkg-deb", {"-x", deb_, root()});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.err));
    const Outcome control = runBinary("dpkg-deb", {"-e", deb_, tmp_.filePath("control")});
    QVERIFY2(control.exitCode == 0, qPrintable(control.err));
    QVERIFY(QDir().mkpath(tmp_.filePath("home")));
}

void TestInstalledPackage::packageHoldsWhatAUserNeeds()
{
    for (const char *path :
         {"bin/qvr264", "bin/qvr264-scan", "bin/qvr264-chip", "bin/qvr264-log",
          "share/applications/qvr264.desktop", "share/icons/hicolor/scalable/apps/qvr264.svg",
          "share/doc/qvr264/copyright", "share/doc/qvr264/changelog.gz"})
        QVERIFY2(QFileInfo::exists(installed(path)), path);
    QVERIFY(QFileInfo::exists(unitFile()));
    // The logger's options file is the user's: an upgrade keeps its edits.
    QVERIFY(QFileInfo::exists(root() + "/etc/default/qvr264-log"));
    QFile conffiles(tmp_.filePath("control/conffiles"));
    QVERIFY(conffiles.open(QIODevice::ReadOnly));
    QCOMPARE(conffiles.readAll(), QByteArray("/etc/default/qvr264-log\n"));
    // The service names the man page of its binary and the options file
    // where the package puts it.
    QFile unitOfTheLogger(unitFile());
    QVERIFY(unitOfTheLogger.open(QIODevice::ReadOnly));
    const QString unitText = QString::fromUtf8(unitOfTheLogger.readAll());
    QVERIFY(unitText.contains("\nDocumentation=man:qvr264-log(1)\n"));
    QVERIFY(unitText.contains("\nEnvironmentFile=-/etc/default/qvr264-log\n"));
    QVERIFY(unitText.contains("\nExecStart=/usr/bin/qvr264-log $QVR264_LOG_OPTIONS\n"));
    // The changelog's entry is signed by the package's maintainer.
    const Outcome maintainer = runBinary("dpkg-deb", {"-f", deb_, "Maintainer"});
    const Outcome changelog =
        runBinary("gzip", {"-dc", installed("share/doc/qvr264/changelog.gz")});
    QVERIFY2(changelog.out.startsWith("qvr264 (" QVR264_VERSION ") ")
                 && changelog.out.contains("\n -- " + maintainer.out.trimmed() + "  "),
             qPrintable(maintainer.out + changelog.out));
    // The description names the three commands.
    const Outcome description = runBinary("dpkg-deb", {"-f", deb_, "Description"});
    for (const QString &command : commands())
        QVERIFY2(description.out.contains(command), qPrintable(description.out));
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
            const auto exec =
                QRegularExpression("\nExecStart=(\\S+)").match(QString::fromUtf8(unit.readAll()));
            QVERIFY2(exec.hasMatch() && QFileInfo::exists(root() + exec.captured(1)),
                     qPrintable(file));
        }
    }
    // dpkg-shlibdeps has found the libraries' packages.
    const Outcome depends = runBinary("dpkg-deb", {"-f", deb_, "Depends"});
    QVERIFY2(depends.out.contains("libqt6widgets6") && depends.out.contains("libqt6svg6")
                 && depends.out.contains("libc6"),
             qPrintable(depends.out));
}

// Each command has its page, compressed, titled with its own name.
void TestInstalledPackage::manPagesNameTheirCommands()
{
    for (const QString &command : commands()) {
        const QString page = installed("share/man/man1/" + command + ".1.gz");
        const Outcome text = runBinary("gzip", {"-dc", page});
        QVERIFY2(text.exitCode == 0, qPrintable(page + ": " + text.err));
        QString escaped = command;
        escaped.replace("-", "\\-");
        QVERIFY2(text.out.startsWith(".TH " + command.toUpper() + " 1 "), qPrintable(page));
        QVERIFY2(text.out.contains(".SH NAME\n" + escaped + " \\- "), qPrintable(page));
        QVERIFY2(text.out.contains("\n.SH SEE ALSO\n"), qPrintable(page));
        // man renders it without a complaint.
        if (QStandardPaths::findExecutable("man").isEmpty())
            continue;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MANWIDTH", "80");
        const Outcome rendered = runBinary("man", {"--warnings", "-l", "-Tutf8", page}, env);
        QVERIFY2(rendered.exitCode == 0 && rendered.err.isEmpty(),
                 qPrintable(page + ": " + rendered.err));
    }
}

// lintian, as Debian runs it on an upload: no error and no warning, and
// none of the hardening tags (they are only informational there).
void TestInstalledPackage::lintianFindsNothing()
{
    if (QStandardPaths::findExecutable("lintian").isEmpty())
        QSKIP("lintian is missing (Debian package lintian)");
    const Outcome o = runBinary("lintian", {"--pedantic", "--fail-on", "error,warning", deb_});
    QVERIFY2(o.exitCode == 0, qPrintable(o.out + o.err));
    const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.filter(QRegularExpression("^[EW]: ")).isEmpty(), qPrintable(o.out));
    QVERIFY2(lines.filter("hardening").isEmpty(), qPrintable(o.out));
}

void TestInstalledPackage::binariesAreHardened()
{
    if (QStandardPaths::findExecutable("hardening-check").isEmpty())
        QSKIP("hardening-check is missing (Debian package devscripts)");
    for (const QString &command : commands()) {
        const Outcome o = runBinary("hardening-check", {installed("bin/" + command)});
        for (const char *feature : {"Position Independent Executable", "Stack protected",
                                    "Read-only relocations", "Immediate binding"})
            QVERIFY2(QRegularExpression(QString(" ") + feature + ": yes").match(o.out).hasMatch(),
                     qPrintable(command + ": " + o.out));
        QVERIFY2(QRegularExpression("Fortify Source functions: yes").match(o.out).hasMatch(),
                 qPrintable(command + ": " + o.out));
    }
}

// The sandbox systemd gives the logger, as systemd-analyze scores it.
void TestInstalledPackage::serviceIsSandboxed()
{
    if (QStandardPaths::findExecutable("systemd-analyze").isEmpty())
        QSKIP("systemd-analyze is missing");
    const Outcome o = runBinary("systemd-analyze", {"security", "--offline=yes", unitFile()});
    const auto level =
        QRegularExpression("Overall exposure level for qvr264-log\\.service: (\\d+\\.\\d)")
            .match(o.out);
    QVERIFY2(level.hasMatch(), qPrintable(o.out + o.err));
    QVERIFY2(level.captured(1).toDouble() <= 3.0, qPrintable(o.out));
    qInfo("systemd-analyze security: %s", qPrintable(level.captured(1)));
}

void TestInstalledPackage::maintainerScripts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("gone");  // of what the scratch root holds; the rest stays
    const QStringList none;
    const QStringList madeByThePackage{
        "etc/systemd/system/multi-user.target.wants/qvr264-log.service", "var/lib/qvr264-log",
        "var/lib/private/qvr264-log", "usr/bin/QVR264ini.txt"};
    QTest::newRow("postinst configure") << "postinst" << QStringList{"configure", ""} << none;
    QTest::newRow("postinst upgrade") << "postinst" << QStringList{"configure", "0.9"} << none;
    QTest::newRow("prerm remove") << "prerm" << QStringList{"remove"} << none;
    QTest::newRow("postrm remove") << "postrm" << QStringList{"remove"} << none;
    QTest::newRow("postrm purge") << "postrm" << QStringList{"purge"} << madeByThePackage;
}

// Run against a scratch root (dpkg's DPKG_ROOT) that holds what the package
// and the user made: a purge takes the package's, a removal nothing.
void TestInstalledPackage::maintainerScripts()
{
    QFETCH(QString, script);
    QFETCH(QStringList, args);
    QFETCH(QStringList, gone);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    auto make = [&](const QString &path, const QString &linkTo = QString()) {
        const QString full = scratch.filePath(path);
        QVERIFY(QDir().mkpath(QFileInfo(full).path()));
        if (!linkTo.isEmpty()) {
            QVERIFY(QFile::link(linkTo, full));
        } else {
            QFile f(full);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    };
    make("etc/systemd/system/multi-user.target.wants/qvr264-log.service",
         "/lib/systemd/system/qvr264-log.service");
    make("etc/systemd/system/multi-user.target.wants/other.service",
         "/lib/systemd/system/other.service");
    make("var/lib/private/qvr264-log/temperatures.csv");
    make("var/lib/qvr264-log", "private/qvr264-log");
    make("var/lib/private/other/state");
    make("usr/bin/QVR264ini.txt");
    make("usr/bin/other");
    const QStringList all{"etc/systemd/system/multi-user.target.wants/qvr264-log.service",
                          "etc/systemd/system/multi-user.target.wants/other.service",
                          "var/lib/private/qvr264-log",
                          "var/lib/qvr264-log",
                          "var/lib/private/other/state",
                          "usr/bin/QVR264ini.txt",
                          "usr/bin/other"};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DPKG_ROOT", scratch.path());
    const Outcome o = runBinary("sh", QStringList{tmp_.filePath("control/" + script)} + args, env);
    QVERIFY2(o.exitCode == 0, qPrintable(o.out + o.err));
    for (const QString &path : all) {
        const bool there = QFileInfo(scratch.filePath(path)).isSymLink()
                           || QFileInfo::exists(scratch.filePath(path));
        QVERIFY2(there == !gone.contains(path),
                 qPrintable(path + (there ? " is left" : " is gone")));
    }
}

void TestInstalledPackage::installedCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("hand");     // the reading hand loaded into the program
    QTest::addColumn<QString>("chip");  // the chip ID it types; empty: the demo's
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // a pattern stdout contains
    QTest::newRow("qvr264 --version")
        << "qvr264" << QStringList{"--version"} << false << "" << 0
        << "^qvr264 " + QRegularExpression::escape(QStringLiteral(QVR264_VERSION)) + "\n$";
    QTest::newRow("qvr264-scan 99 99")
        << "qvr264-scan" << QStringList{"99", "99"} << false << "" << 0
        << "^\\* 8300\\.0007\\.5A3C\\.2128  DS18B20 thermometer: \\d+\\.\\d\\d °C, scratchpad CRC "
           "ok\n"
           "      Linux w1: 28-0000075a3c21, OWFS: 28\\.213C5A070000, digitemp: 28213C5A07000083\n";
    QTest::newRow("qvr264-chip on the demo's DS18B20")
        << "qvr264-chip" << QStringList{"--resolution", "10", "28-0000075a3c21"} << false << "" << 0
        << "^8300\\.0007\\.5A3C\\.2128  DS18B20 thermometer: 10 bits, alarms 70:75 °C, external "
           "power, \\d+\\.\\d+ °C\n    written and read back\n$";
    QTest::newRow("qvr264 through one reading")
        << "qvr264" << QStringList{} << true << "" << 0
        << "^reading: +\\d+\\.\\d\\d degrees C: ~\\**\\s*~\n$";
    QTest::newRow("qvr264 on the port its options name")
        << "qvr264" << QStringList{"--adapter-type=99", "--port=96"} << true
        << "A600.000A.1B2C.3D28" << 0 << "^reading: +21\\.00 degrees C: ~\\**\\s*~\n$";
    QTest::newRow("qvr264 on a port that fails")
        << "qvr264" << QStringList{"--port", "50"} << true << "" << 1
        << "^box: Call of TMExtendedStartSession failed\\. Shutting down\\. \\| "
           "The simulated adapter has ports 96 to 99\\.\n$";
    QTest::newRow("qvr264 on a shorted line")
        << "qvr264" << QStringList{"--port", "97"} << true << "" << 1
        << "^box: Call of TMSetup failed\\. Shutting down\\. \\| ";
    QTest::newRow("qvr264-log --once")
        << "qvr264-log" << QStringList{"--once", "--adapter-type", "99", "--port", "96"} << false
        << "" << 0 << ",A600\\.000A\\.1B2C\\.3D28,28-00000a1b2c3d,21\\.0000,ok,true\n";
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
    QVERIFY2(o.exitCode == exitCode,
             qPrintable(QString::number(o.exitCode) + "\n" + o.out + o.err));
    QVERIFY2(QRegularExpression(out).match(o.out).hasMatch(), qPrintable(o.out + o.err));
}

QTEST_GUILESS_MAIN(TestInstalledPackage)
#include "tst_installed_package.moc"
