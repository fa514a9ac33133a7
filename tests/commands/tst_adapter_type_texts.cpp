// Every text a user reads about adapter types names every type of the
// driver's adapter table: the README (its table and a section of its own),
// the man pages and the package description that the build writes from the
// table, and the help of the program and the scan.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "tmexdriver/core/adapter_types.h"

namespace {

QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString helpOf(const QString &binary)
{
    QProcess p;
    p.start(binary, {"--help"});
    if (!p.waitForFinished(20000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString roff(const char *text)
{
    return QString(text).replace("-", "\\-");
}

}  // namespace

class TestAdapterTypeTexts : public QObject {
    Q_OBJECT
private slots:
    void everyTextNamesEveryType_data();
    void everyTextNamesEveryType();
    void devicePathsOfferedWhereTaken_data();
    void devicePathsOfferedWhereTaken();
};

void TestAdapterTypeTexts::everyTextNamesEveryType_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");  // a regular expression with %1 the type, %2 its name
    const QString readme = readFile(QStringLiteral(SOURCE_DIR "/README.md"));
    const QString programPage = readFile(QStringLiteral(BUILD_DIR "/packaging/qvr264.1"));
    const QString scanPage = readFile(QStringLiteral(BUILD_DIR "/packaging/qvr264-scan.1"));
    const QString description =
        readFile(QStringLiteral(BUILD_DIR "/packaging/adapter_types_description.txt"));
    const QString programHelp = helpOf(QStringLiteral(QVR264_PATH));
    const QString scanHelp = helpOf(QStringLiteral(QVR264_SCAN_PATH));
    for (const tmex::AdapterType *t = tmex::adapterTypesBegin(); t != tmex::adapterTypesEnd();
         ++t) {
        const QString type = QString::number(t->portType);
        // A name may be wrapped across lines.
        const QString name = QRegularExpression::escape(t->name).replace("\\ ", "\\s+");
        const QString roffName = QRegularExpression::escape(roff(t->name)).replace("\\ ", "\\s+");
        const auto row = [&](const char *where, const QString &text, const QString &pattern) {
            QTest::newRow(qPrintable(QString("%1, type %2").arg(where, type)))
                << text
                << QString(pattern).replace("%1", type).replace("%2", name).replace("%3", roffName);
        };
        row("README table", readme, "\n\\| %1 \\| [^\n]+\\|[^\n]+\\|\n");
        row("README section", readme, "\n### [^\n]*\\(adapter type %1\\)\n");
        row("qvr264.1", programPage, "\n\\.TP\n\\.B %1\n(?i:%3)");
        row("qvr264-scan.1", scanPage, "\n\\.TP\n\\.B %1\n(?i:%3)");
        row("package description", description, "a %2");
        row("qvr264 --help", programHelp, "\n  %1 +(?i:%2)");
        row("qvr264 --help, the option's line", programHelp,
            "--adapter-type T[^\n]*\n +([^\n]*,\\s+)?%1\\s+%2");
        row("qvr264-scan --help", scanHelp, "\n  %1 +(?i:%2)");
    }
}

void TestAdapterTypeTexts::everyTextNamesEveryType()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QVERIFY2(!text.isEmpty(), "the text could not be read");
    QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(), qPrintable(pattern));
}

// The scan takes a device path in place of a port number; the program's
// --port refuses one, so its texts must not offer it.
void TestAdapterTypeTexts::devicePathsOfferedWhereTaken_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("offered");
    QTest::newRow("qvr264 --help") << helpOf(QStringLiteral(QVR264_PATH)) << false;
    QTest::newRow("qvr264.1") << readFile(QStringLiteral(BUILD_DIR "/packaging/qvr264.1")) << false;
    QTest::newRow("qvr264-scan --help") << helpOf(QStringLiteral(QVR264_SCAN_PATH)) << true;
    QTest::newRow("qvr264-scan.1")
        << readFile(QStringLiteral(BUILD_DIR "/packaging/qvr264-scan.1")) << true;
}

void TestAdapterTypeTexts::devicePathsOfferedWhereTaken()
{
    QFETCH(QString, text);
    QFETCH(bool, offered);
    QVERIFY2(!text.isEmpty(), "the text could not be read");
    const QString flat = QString(text).replace(QRegularExpression("\\s+"), " ");
    QCOMPARE(flat.contains(QStringLiteral("A device path may stand for the port number.")),
             offered);
}

QTEST_GUILESS_MAIN(TestAdapterTypeTexts)
#include "tst_adapter_type_texts.moc"
