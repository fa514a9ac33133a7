// Where a copy of the program keeps its settings: beside itself where it
// may write there, in the user's config folder where not. Each case runs a
// copy of the real executable in a folder of its own.
#include <QTemporaryDir>
#include <QtTest>

#include "tests/commands/run_binary.h"

namespace {

struct Copy {
    QTemporaryDir root;
    QString bin() const { return root.filePath("bin"); }
    QString exe() const { return root.filePath("bin/qvr264"); }
    QString beside() const { return root.filePath("bin/QVR264ini.txt"); }
    QString config() const { return root.filePath("config"); }
    QString home() const { return root.filePath("home"); }
};

bool makeCopy(Copy &c)
{
    return c.root.isValid() && QDir().mkpath(c.bin()) && QDir().mkpath(c.home())
           && QFile::copy(QStringLiteral(QVR264_PATH), c.exe());
}

void setWritable(const QString &path, bool writable)
{
    QFile::Permissions p = QFile::permissions(path);
    const QFile::Permissions w =
        QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
    QFile::setPermissions(path, writable ? p | QFile::WriteOwner | QFile::WriteUser : p & ~w);
}

QProcessEnvironment environment(const Copy &c, const QString &xdg)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", c.home());
    if (xdg.isNull())
        env.remove("XDG_CONFIG_HOME");
    else
        env.insert("XDG_CONFIG_HOME", xdg);
    return env;
}

QString run(const Copy &c, const QStringList &args, const QProcessEnvironment &env)
{
    const Outcome o = runBinary(c.exe(), args, env);
    return o.out + o.err;
}

QString pathInHelp(const QString &help)
{
    const auto m = QRegularExpression("\nSettings file: ([^\n]*)\n").match(help);
    return m.hasMatch() ? m.captured(1) : "(none in: " + help + ")";
}

}  // namespace

class TestSettingsFolder : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void aReadOnlyCopyReadsAndWritesTheConfigFolder();
};

void TestSettingsFolder::choice_data()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<QString>("file");   // beside the executable: "", "writable", "read-only"
    QTest::addColumn<QString>("xdg");    // "abs": the copy's config folder; null: unset
    QTest::addColumn<QString>("where");  // "beside", "config", "home"
    QTest::newRow("writable folder") << true << ""
                                     << "abs"
                                     << "beside";
    QTest::newRow("writable folder, writable file") << true << "writable"
                                                    << "abs"
                                                    << "beside";
    QTest::newRow("read-only folder") << false << ""
                                      << "abs"
                                      << "config";
    QTest::newRow("read-only folder, writable file") << false << "writable"
                                                     << "abs"
                                                     << "beside";
    QTest::newRow("writable folder, read-only file") << true << "read-only"
                                                     << "abs"
                                                     << "config";
    QTest::newRow("read-only folder, XDG_CONFIG_HOME unset") << false << "" << QString() << "home";
    QTest::newRow("read-only folder, XDG_CONFIG_HOME relative") << false << ""
                                                                << "rel/cfg"
                                                                << "home";
    QTest::newRow("read-only folder, XDG_CONFIG_HOME empty") << false << ""
                                                             << ""
                                                             << "home";
}

void TestSettingsFolder::choice()
{
    QFETCH(bool, folderWritable);
    QFETCH(QString, file);
    QFETCH(QString, xdg);
    QFETCH(QString, where);
    Copy c;
    QVERIFY(makeCopy(c));
    if (!file.isEmpty()) {
        QFile f(c.beside());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        setWritable(c.beside(), file == "writable");
    }
    setWritable(c.bin(), folderWritable);
    const QString help = run(c, {"--help"}, environment(c, xdg == "abs" ? c.config() : xdg));
    setWritable(c.bin(), true);
    const QString expected = where == "beside"   ? c.beside()
                             : where == "config" ? c.config() + "/qvr264/QVR264ini.txt"
                                                 : c.home() + "/.config/qvr264/QVR264ini.txt";
    QCOMPARE(pathInHelp(help), expected);
}

// The copy in a read-only folder starts on the config folder's file, and
// its close writes there, making the folder.
void TestSettingsFolder::aReadOnlyCopyReadsAndWritesTheConfigFolder()
{
    Copy c;
    QVERIFY(makeCopy(c));
    QVERIFY(QDir().mkpath(c.config() + "/qvr264"));
    QFile f(c.config() + "/qvr264/QVR264ini.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Port]\r\nNumber=96\r\nAdapterType=99\r\n");  // the parasite thermometer at 21.0
    f.close();
    setWritable(c.bin(), false);
    QProcessEnvironment env = environment(c, c.config());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    preloadHand(env, READING_HAND_PATH);
    env.insert("QVR264_HAND_CHIP", "A600.000A.1B2C.3D28");
    const QString out = run(c, {}, env);
    setWritable(c.bin(), true);
    QVERIFY2(out.contains("reading: ") && out.contains("21.00 degrees C"), qPrintable(out));
    QVERIFY(!QFile::exists(c.beside()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    QVERIFY2(saved.contains("Number=96\r\n") && saved.contains("ID-Chip A=A600.000A.1B2C.3D28\r\n"),
             saved.constData());
}

QTEST_GUILESS_MAIN(TestSettingsFolder)
#include "tst_settings_folder.moc"
