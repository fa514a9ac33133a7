// The Debian packages as a user gets them, qvr264 (the window) and
// qvr264-tools (the scan, the logger and its service): built by CPack from
// this build, unpacked into a fresh root, and their commands run from there;
// checked as Debian checks a package (lintian, the binaries' hardening, the
// service's sandbox) where those tools are installed, and their maintainer
// scripts run against a scratch root.
#include <unistd.h>

#include <utility>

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
    void upgradeFromTheOnePackage();
    void installedCommands_data();
    void installedCommands();

private:
    QTemporaryDir tmp_;
    QMap<QString, QString> debs_;  // by package name
    QString field(const QString &package, const QString &name) const;
    QString control(const QString &package, const QString &file) const
    {
        return tmp_.filePath("control-" + package + "/" + file);
    }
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
        // Only the maintainer given here counts, not the one of this shell.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DEBFULLNAME");
        env.remove("DEBEMAIL");
        return runBinary(QStringLiteral(CPACK_COMMAND), args, env, QStringLiteral(BUILD_DIR));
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
    QCOMPARE(debs.size(), 2);
    for (const QString &name : debs) {
        const QString deb = tmp_.filePath("pkg/" + name);
        const Outcome package = runBinary("dpkg-deb", {"-f", deb, "Package"});
        debs_.insert(package.out.trimmed(), deb);
        const Outcome unpack = runBinary("dpkg-deb", {"-x", deb, root()});
        QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.err));
        const Outcome control =
            runBinary("dpkg-deb", {"-e", deb, tmp_.filePath("control-" + package.out.trimmed())});
        QVERIFY2(control.exitCode == 0, qPrintable(control.err));
    }
    QCOMPARE(debs_.keys(), QStringList({"qvr264", "qvr264-tools"}));
    QVERIFY(QDir().mkpath(tmp_.filePath("home")));
}

QString TestInstalledPackage::field(const QString &package, const QString &name) const
{
    return runBinary("dpkg-deb", {"-f", debs_.value(package), name}).out.trimmed();
}

void TestInstalledPackage::packageHoldsWhatAUserNeeds()
{
    // Each file in the package it belongs to: the tools' holds nothing of
    // the window.
    const QMap<QString, QStringList> files{
        {"qvr264",
         {"usr/bin/qvr264", "usr/share/applications/qvr264.desktop",
          "usr/share/icons/hicolor/scalable/apps/qvr264.svg", "usr/share/man/man1/qvr264.1.gz",
          "usr/share/doc/qvr264/copyright", "usr/share/doc/qvr264/changelog.gz"}},
        {"qvr264-tools",
         {"usr/bin/qvr264-scan", "usr/bin/qvr264-chip", "usr/bin/qvr264-log",
          "usr/share/man/man1/qvr264-scan.1.gz", "usr/share/man/man1/qvr264-chip.1.gz",
          "usr/share/man/man1/qvr264-log.1.gz", "usr/share/doc/qvr264-tools/copyright",
          "usr/share/doc/qvr264-tools/changelog.gz", "usr/share/doc/qvr264-tools/README.md",
          "lib/systemd/system/qvr264-log.service", "etc/default/qvr264-log"}}};
    for (auto it = files.begin(); it != files.end(); ++it) {
        const Outcome listing = runBinary("dpkg-deb", {"-c", debs_.value(it.key())});
        QStringList held;
        for (const QString &line : listing.out.split('\n', Qt::SkipEmptyParts))
            if (!line.endsWith('/'))
                held << line.section(' ', -1).mid(2);  // "./usr/bin/x" as "usr/bin/x"
        held.sort();
        QStringList wanted = it.value();
        wanted.sort();
        QCOMPARE(held, wanted);
    }
    QVERIFY(QFileInfo::exists(unitFile()));
    // The logger's options file is the user's: an upgrade keeps its edits.
    QVERIFY(QFileInfo::exists(root() + "/etc/default/qvr264-log"));
    QFile conffiles(control("qvr264-tools", "conffiles"));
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
    for (const QString &package : debs_.keys()) {
        // The changelog's entry is signed by the package's maintainer.
        const QString maintainer = field(package, "Maintainer");
        const Outcome changelog =
            runBinary("gzip", {"-dc", installed("share/doc/" + package + "/changelog.gz")});
        QVERIFY2(changelog.out.startsWith("qvr264 (" QVR264_VERSION ") ")
                     && changelog.out.contains("\n -- " + maintainer + "  "),
                 qPrintable(maintainer + changelog.out));
        // The descriptions name every command.
        const QString description = field(package, "Description");
        for (const QString &command : commands())
            QVERIFY2(description.contains(command), qPrintable(description));
    }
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
    // dpkg-shlibdeps has found the libraries' packages: the window's the GUI
    // stack, the tools' Qt Core and nothing of a GUI.
    const QString windowDepends = field("qvr264", "Depends");
    QVERIFY2(windowDepends.contains("libqt6widgets6") && windowDepends.contains("libqt6svg6")
                 && windowDepends.contains("libc6")
                 && windowDepends.contains("qvr264-tools (= " QVR264_VERSION ")"),
             qPrintable(windowDepends));
    const QString toolsDepends = field("qvr264-tools", "Depends");
    // The logger's web server and MQTT client come with the tools.
    QVERIFY2(toolsDepends.contains("libqt6core6") && toolsDepends.contains("libc6")
                 && toolsDepends.contains("libmicrohttpd12")
                 && toolsDepends.contains("libmosquitto1") && toolsDepends.contains("libsqlite3-0")
                 && !toolsDepends.contains(
                     QRegularExpression("libqt6(gui|widgets|svg)|libx|libgtk|libgl")),
             qPrintable(toolsDepends));
    // The tools take over the files of the one package of 1.0.
    QCOMPARE(field("qvr264-tools", "Breaks"), QStringLiteral("qvr264 (<< 1.1~)"));
    QCOMPARE(field("qvr264-tools", "Replaces"), QStringLiteral("qvr264 (<< 1.1~)"));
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
    const Outcome o = runBinary("lintian", QStringList{"--pedantic", "--fail-on", "error,warning"}
                                               + debs_.values());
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
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("gone");  // of what the scratch root holds; the rest stays
    const QStringList none;
    const QStringList madeByTheLogger{
        "etc/systemd/system/multi-user.target.wants/qvr264-log.service", "var/lib/qvr264-log",
        "var/lib/private/qvr264-log"};
    QTest::newRow("tools postinst configure") << "qvr264-tools"
                                              << "postinst" << QStringList{"configure", ""} << none;
    QTest::newRow("tools postinst upgrade")
        << "qvr264-tools"
        << "postinst" << QStringList{"configure", "0.9"} << none;
    QTest::newRow("tools prerm remove") << "qvr264-tools"
                                        << "prerm" << QStringList{"remove"} << none;
    QTest::newRow("tools postrm remove") << "qvr264-tools"
                                         << "postrm" << QStringList{"remove"} << none;
    QTest::newRow("tools postrm purge") << "qvr264-tools"
                                        << "postrm" << QStringList{"purge"} << madeByTheLogger;
    QTest::newRow("window postrm remove") << "qvr264"
                                          << "postrm" << QStringList{"remove"} << none;
    QTest::newRow("window postrm purge")
        << "qvr264"
        << "postrm" << QStringList{"purge"} << QStringList{"usr/bin/QVR264ini.txt"};
}

// Run against a scratch root (dpkg's DPKG_ROOT) that holds what the package
// and the user made: a purge takes the package's, a removal nothing.
void TestInstalledPackage::maintainerScripts()
{
    QFETCH(QString, package);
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
    const Outcome o = runBinary("sh", QStringList{control(package, script)} + args, env);
    QVERIFY2(o.exitCode == 0, qPrintable(o.out + o.err));
    for (const QString &path : all) {
        const bool there = QFileInfo(scratch.filePath(path)).isSymLink()
                           || QFileInfo::exists(scratch.filePath(path));
        QVERIFY2(there == !gone.contains(path),
                 qPrintable(path + (there ? " is left" : " is gone")));
    }
}

// Up to 1.0 one package, qvr264, held the window and the tools. dpkg, in a
// root of its own, upgrades it to the two packages: the tools' takes its
// files over (its Replaces), the options file keeps the user's edit, and
// the old package's files all have an owner still.
void TestInstalledPackage::upgradeFromTheOnePackage()
{
    if (::geteuid() != 0)
        QSKIP("dpkg installs into a root of its own only as root");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // The 1.0 package as it was: every file of the two in one.
    const QString old = work.filePath("old");
    QVERIFY(runBinary("cp", {"-a", root(), old}).exitCode == 0);
    QVERIFY(QDir().mkpath(old + "/DEBIAN"));
    QVERIFY(QFile::copy(control("qvr264-tools", "conffiles"), old + "/DEBIAN/conffiles"));
    for (const char *script : {"postinst", "prerm", "postrm"})
        QVERIFY(QFile::copy(control("qvr264-tools", script), old + "/DEBIAN/" + script));
    QFile oldControl(old + "/DEBIAN/control");
    QVERIFY(oldControl.open(QIODevice::WriteOnly));
    oldControl.write("Package: qvr264\nVersion: 1.0\nArchitecture: "
                     + field("qvr264", "Architecture").toUtf8()
                     + "\nMaintainer: " + field("qvr264", "Maintainer").toUtf8()
                     + "\nDescription: the one package of 1.0\n");
    oldControl.close();
    const QString oldDeb = work.filePath("qvr264_1.0.deb");
    Outcome o = runBinary("dpkg-deb", {"--root-owner-group", "-b", old, oldDeb});
    QVERIFY2(o.exitCode == 0, qPrintable(o.out + o.err));

    const QString target = work.filePath("target");
    for (const char *folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates"})
        QVERIFY(QDir().mkpath(target + "/" + folder));
    QFile status(target + "/var/lib/dpkg/status");
    QVERIFY(status.open(QIODevice::WriteOnly));
    status.close();
    // The root holds no libraries, nor a list of foreign architectures: those
    // are not dpkg's business here. The maintainer scripts run outside it,
    // told of it by DPKG_ROOT.
    const QStringList dpkg{"--root=" + target, "--force-script-chrootless", "--force-depends",
                           "--force-architecture", "--log=/dev/null"};
    o = runBinary("dpkg", dpkg + QStringList{"-i", oldDeb});
    QVERIFY2(o.exitCode == 0, qPrintable(o.out + o.err));
    QFile options(target + "/etc/default/qvr264-log");
    QVERIFY(options.open(QIODevice::Append));
    options.write("QVR264_LOG_OPTIONS=\"--adapter-type 20 --port 1\"\n");
    options.close();

    // Both at once, as apt gives them to dpkg: the tools' Breaks on the old
    // package lets dpkg take it down while the window's is unpacked.
    o = runBinary("dpkg", dpkg
                              + QStringList{"--force-confold", "--auto-deconfigure", "-i",
                                            debs_.value("qvr264-tools"), debs_.value("qvr264")});
    QVERIFY2(o.exitCode == 0, qPrintable(o.out + o.err));
    o = runBinary("dpkg-query", {"--root=" + target, "-W", "-f", "${Package} ${Version}\n"});
    QCOMPARE(o.out, QString("qvr264 " QVR264_VERSION "\nqvr264-tools " QVR264_VERSION "\n"));
    for (const auto &[path, owner] :
         {std::pair{"/usr/bin/qvr264", "qvr264"}, std::pair{"/usr/bin/qvr264-log", "qvr264-tools"},
          std::pair{"/usr/bin/qvr264-scan", "qvr264-tools"},
          std::pair{"/etc/default/qvr264-log", "qvr264-tools"}}) {
        o = runBinary("dpkg-query", {"--root=" + target, "-S", path});
        QVERIFY2(
            o.exitCode == 0
                && QRegularExpression(QString("^%1(:\\w+)?: ").arg(owner)).match(o.out).hasMatch(),
            qPrintable(QString(path) + ": " + o.out + o.err));
        QVERIFY2(QFileInfo::exists(target + path), path);
    }
    QVERIFY(options.open(QIODevice::ReadOnly));
    QVERIFY(options.readAll().contains("--adapter-type 20 --port 1"));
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
