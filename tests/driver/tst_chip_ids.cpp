// Chip IDs as text: every form a user meets (the chip ID box's, the Linux
// kernel's, OWFS's, digitemp's) written and read back, the mistakes a user
// makes told apart, and the chip names file both tools read.
#include <fstream>

#include <QTemporaryDir>
#include <QtTest>

#include "commands/shared/chip_names_file/names_file.h"
#include "tmexdriver/network/rom_names.h"

using tmex::ChipIdForm;
using tmex::Rom;

Q_DECLARE_METATYPE(ChipIdForm)

namespace {

Rom boxRom(const char *text)
{
    Rom rom{};
    if (!tmex::romFromChipId(text, rom))
        qFatal("bad chip ID in a test: %s", text);
    return rom;
}

}  // namespace

class TestChipIds : public QObject {
    Q_OBJECT
private slots:
    void forms_data();
    void forms();
    void boxFormShape_data();
    void boxFormShape();
    void parse_data();
    void parse();
    void namesText_data();
    void namesText();
    void namesFile();
};

void TestChipIds::forms_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<QString>("owfs");
    QTest::addColumn<QString>("digitemp");
    QTest::newRow("DS18B20") << "8300.0007.5A3C.2128"
                             << "28-0000075a3c21"
                             << "28.213C5A070000"
                             << "28213C5A07000083";
    QTest::newRow("DS18S20") << "0F00.0802.A1B7.E410"
                             << "10-000802a1b7e4"
                             << "10.E4B7A1020800"
                             << "10E4B7A10208000F";
}

// Each form written from the ROM, and each read back to the same ROM, named
// as the form it is.
void TestChipIds::forms()
{
    QFETCH(QString, box);
    QFETCH(QString, kernel);
    QFETCH(QString, owfs);
    QFETCH(QString, digitemp);
    const Rom rom = boxRom(box.toLatin1().constData());
    QCOMPARE(QString::fromStdString(tmex::chipIdFromRom(rom)), box);
    QCOMPARE(QString::fromStdString(tmex::linuxW1Name(rom)), kernel);
    QCOMPARE(QString::fromStdString(tmex::owfsName(rom)), owfs);
    QCOMPARE(QString::fromStdString(tmex::digitempId(rom)), digitemp);
    const char crc[] = {'.', box[0].toLatin1(), box[1].toLatin1(), 0};
    const std::pair<QString, ChipIdForm> typed[] = {
        {box, ChipIdForm::Box},
        {box.toLower().remove('.'), ChipIdForm::Box},
        {kernel, ChipIdForm::Kernel},
        {kernel.toUpper(), ChipIdForm::Kernel},
        {owfs, ChipIdForm::Owfs},
        {owfs + crc, ChipIdForm::Owfs},
        {QString(owfs).remove('.'), ChipIdForm::Owfs},
        {owfs + (crc + 1), ChipIdForm::Owfs},
        {QString(owfs).remove('.') + crc, ChipIdForm::Owfs},
        {digitemp, ChipIdForm::Digitemp},
        {digitemp.toLower(), ChipIdForm::Digitemp}};
    for (const auto &[text, form] : typed) {
        Rom read{};
        std::string why;
        ChipIdForm found = ChipIdForm::Box;
        QVERIFY2(tmex::parseChipId(text.toStdString(), read, why, &found),
                 qPrintable(text + ": " + QString::fromStdString(why)));
        QCOMPARE(read, rom);
        QCOMPARE(found, form);
    }
}

void TestChipIds::boxFormShape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("dotted") << "8300.0007.5A3C.2128" << true << "8300.0007.5A3C.2128";
    QTest::newRow("no dots, lower case") << "830000075a3c2128" << true << "8300.0007.5A3C.2128";
    QTest::newRow("dots anywhere") << ".83.00000.75A3C2128." << true << "8300.0007.5A3C.2128";
    QTest::newRow("too short") << "8300.0007.5A3C.21" << false << "";
    QTest::newRow("too long") << "8300.0007.5A3C.2128.0" << false << "";
    QTest::newRow("not hexadecimal") << "8300.0007.5A3C.212G" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

// The box's form alone, as the simulated chips and the tests use it: shape
// only, no CRC.
void TestChipIds::boxFormShape()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, canonical);
    Rom r{};
    QCOMPARE(tmex::romFromChipId(text.toStdString(), r), ok);
    if (ok)
        QCOMPARE(QString::fromStdString(tmex::chipIdFromRom(r)), canonical);
}

void TestChipIds::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chip");  // the box form read; empty: refused
    QTest::addColumn<QString>("why");   // what the refusal says
    QTest::newRow("box, CRC typo") << "9300.0007.5A3C.2128"
                                   << ""
                                   << "its first pair is not the CRC";
    QTest::newRow("16 digits valid in neither order") << "930000075A3C2128"
                                                      << ""
                                                      << "its first pair is not the CRC";
    QTest::newRow("digitemp's order in the box's grouping")
        << "2821.3C5A.0700.0083"
        << ""
        << "this is the reversed form (digitemp's byte order) of chip ID 8300.0007.5A3C.2128";
    // Both orders give a valid ID: the tool cannot know which is meant.
    QTest::newRow("both orders valid, no dots") << "0B00000000003B28"
                                                << ""
                                                << "reads as chip 0B00.0000.0000.3B28 in the chip "
                                                   "ID box's order and as 283B.0000.0000.000B";
    QTest::newRow("both orders valid, the box's dots") << "0B00.0000.0000.3B28"
                                                       << "0B00.0000.0000.3B28"
                                                       << "";
    QTest::newRow("OWFS with a wrong CRC") << "28.213C5A070000.84"
                                           << ""
                                           << "its last pair is not the CRC";
    QTest::newRow("OWFS, serial too short") << "28.213C5A0700"
                                            << ""
                                            << "is no chip ID";
    QTest::newRow("OWFS, CRC of one digit") << "28.213C5A070000.8"
                                            << ""
                                            << "is no chip ID";
    QTest::newRow("OWFS without its dot, wrong CRC") << "28213C5A070000.84"
                                                     << ""
                                                     << "its last pair is not the CRC";
    QTest::newRow("kernel, not hexadecimal") << "28-0000075a3c2g"
                                             << ""
                                             << "is no chip ID";
    QTest::newRow("kernel, two dashes") << "28--000075a3c21"
                                        << ""
                                        << "is no chip ID";
    QTest::newRow("blank around it") << " 28-0000075a3c21"
                                     << ""
                                     << "is no chip ID";
    QTest::newRow("empty") << ""
                           << ""
                           << "\"\" is no chip ID: write it as the chip ID box does";
}

void TestChipIds::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, chip);
    QFETCH(QString, why);
    Rom rom{};
    std::string whyNot;
    QCOMPARE(tmex::parseChipId(text.toStdString(), rom, whyNot), !chip.isEmpty());
    if (!chip.isEmpty())
        QCOMPARE(QString::fromStdString(tmex::chipIdFromRom(rom)), chip);
    QVERIFY2(QString::fromStdString(whyNot).contains(why), whyNot.c_str());
}

void TestChipIds::namesText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("named");  // "box form=name" each; empty: refused
    QTest::addColumn<QString>("why");
    QTest::newRow("every form, comments, blanks")
        << QByteArray(
               "# cellar\n\n   # indented comment\n28-0000075a3c21   Cellar, north wall  \r\n"
               "\t10.E4B7A1020800\tBoiler \"return\" # not a comment\n"
               "283D2C1B0A0000A6 Büro\n")
        << QStringList{"8300.0007.5A3C.2128=Cellar, north wall",
                       "0F00.0802.A1B7.E410=Boiler \"return\" # not a comment",
                       "A600.000A.1B2C.3D28=Büro"}
        << "";
    QTest::newRow("no last newline")
        << QByteArray("8300.0007.5A3C.2128 x") << QStringList{"8300.0007.5A3C.2128=x"} << "";
    QTest::newRow("empty file") << QByteArray() << QStringList{} << "";
    QTest::newRow("bad ID") << QByteArray("# first\n8300.0007.5A3C.2128 a\n9300.0007.5A3C.2128 b\n")
                            << QStringList{}
                            << "names.txt line 3: \"9300.0007.5A3C.2128\": its first pair";
    QTest::newRow("reversed ID") << QByteArray("2821.3C5A.0700.0083 a\n") << QStringList{}
                                 << "line 1: \"2821.3C5A.0700.0083\": this is the reversed form";
    // Valid in both byte orders (family 0B one way): the thermometer's.
    QTest::newRow("valid both ways, one a thermometer")
        << QByteArray("283B00000000000B a\n") << QStringList{"0B00.0000.0000.3B28=a"} << "";
    QTest::newRow("no name") << QByteArray("\n28-0000075a3c21   \n") << QStringList{}
                             << "line 2: chip 8300.0007.5A3C.2128 has no name";
    QTest::newRow("named twice in two forms")
        << QByteArray("28-0000075a3c21 a\n28213C5A07000083 b\n") << QStringList{}
        << "line 2: chip 8300.0007.5A3C.2128 was named on line 1";
    QTest::newRow("control character") << QByteArray("28-0000075a3c21 a\x1b[2Jb\n") << QStringList{}
                                       << "line 1: the name holds a control character";
    QTest::newRow("tab inside the name") << QByteArray("28-0000075a3c21 a\tb\n") << QStringList{}
                                         << "line 1: the name holds a control character";
    QTest::newRow("not UTF-8") << QByteArray("28-0000075a3c21 B\xfcro\n") << QStringList{}
                               << "line 1: the name holds a control character or is not UTF-8";
    QTest::newRow("overlong UTF-8 slash")
        << QByteArray("28-0000075a3c21 a\xc0\xaf\n") << QStringList{} << "is not UTF-8";
    QTest::newRow("UTF-16 surrogate")
        << QByteArray("28-0000075a3c21 a\xed\xa0\x80\n") << QStringList{} << "is not UTF-8";
    QTest::newRow("cut off UTF-8")
        << QByteArray("28-0000075a3c21 a\xe2\x82") << QStringList{} << "is not UTF-8";
    QTest::newRow("name too long") << QByteArray("28-0000075a3c21 " + QByteArray(101, 'n') + "\n")
                                   << QStringList{} << "line 1: the name is longer than 100 bytes";
}

void TestChipIds::namesText()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, named);
    QFETCH(QString, why);
    chipnames::ChipNames names{{boxRom("1111.2222.3333.4444"), "kept from before on failure"}};
    const chipnames::ChipNames before = names;
    std::string whyNot;
    const bool ok = chipnames::parseNames(text.toStdString(), "names.txt", names, whyNot);
    QVERIFY2(ok == why.isEmpty(), whyNot.c_str());
    QVERIFY2(QString::fromStdString(whyNot).contains(why), whyNot.c_str());
    if (!ok) {
        QCOMPARE(names, before);  // a bad line loses nothing
        return;
    }
    QStringList got;
    for (const auto &[rom, name] : names)
        got << QString::fromStdString(tmex::chipIdFromRom(rom) + "=" + name);
    named.sort();
    got.sort();
    QCOMPARE(got, named);
}

// The file itself: read, or why not; a device or a huge file is refused
// without being read to its end.
void TestChipIds::namesFile()
{
    QTemporaryDir dir;
    const std::string good = dir.filePath("names").toStdString();
    std::ofstream(good) << "28-0000075a3c21 Cellar\n";
    chipnames::ChipNames names;
    std::string why;
    QVERIFY2(chipnames::readNamesFile(good, names, why), why.c_str());
    QCOMPARE(chipnames::nameOf(names, boxRom("8300.0007.5A3C.2128")), std::string("Cellar"));
    QCOMPARE(chipnames::nameOf(names, boxRom("0F00.0802.A1B7.E410")), std::string());

    const std::string missing = dir.filePath("none").toStdString();
    QVERIFY(!chipnames::readNamesFile(missing, names, why));
    QCOMPARE(why, "cannot read " + missing + ": No such file or directory");
    QVERIFY(!chipnames::readNamesFile(dir.path().toStdString(), names, why));
    QVERIFY2(QString::fromStdString(why).contains("Is a directory"), why.c_str());
    QVERIFY(!chipnames::readNamesFile("/dev/zero", names, why));
    QVERIFY2(QString::fromStdString(why).contains("/dev/zero is larger than 1024 KiB"),
             why.c_str());
    QCOMPARE(names.size(), size_t(1));
}

QTEST_GUILESS_MAIN(TestChipIds)
#include "tst_chip_ids.moc"
