// Scratchpad bytes to the temperature word and the word to Celsius text.
#include <QtTest>

#include "measure/ttureconversions.h"

using tmex::thermometer::kFamilyDs18b20;
using tmex::thermometer::kFamilyDs18s20;

class TestTtureConversions : public QObject {
    Q_OBJECT

private slots:
    void rawToTextDs18b20_data();
    void rawToTextDs18b20();
    void rawToTextDs18s20_data();
    void rawToTextDs18s20();
    void everySixteenthReachesItsTableEntry();
    void otherFamiliesGiveTheMarker_data();
    void otherFamiliesGiveTheMarker();
    void outOfRangeRawValuesWrap_data();
    void outOfRangeRawValuesWrap();
    void wordToText_data();
    void wordToText();
};

namespace {

void AddRawRow(const char *name, uint8_t bHi, uint8_t bLo, int wordL, const char *text)
{
    QTest::newRow(name) << int(bHi) << int(bLo) << wordL << QString::fromLatin1(text);
}

void AddRawColumns()
{
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("text");
}

void CheckRaw(uint8_t bChipFam)
{
    QFETCH(int, hi);
    QFETCH(int, lo);
    QFETCH(int, word);
    QFETCH(QString, text);
    const uint16_t wTtureL = wRawTtureToCentiK(uint8_t(lo), uint8_t(hi), bChipFam);
    QCOMPARE(int(wTtureL), word);
    QCOMPARE(sTtureCfrmCentiK(wTtureL), text);
}

}  // namespace

void TestTtureConversions::rawToTextDs18b20_data()
{
    AddRawColumns();
    AddRawRow("85.00 power-on value", 0x05, 0x50, 35815, "85.00");
    AddRawRow("125.00 top of range", 0x07, 0xD0, 39815, "125.00");
    AddRawRow("37.00", 0x02, 0x50, 31015, "37.00");
    AddRawRow("25.62 ten sixteenths", 0x01, 0x9A, 29877, "25.62");
    AddRawRow("25.06 one sixteenth", 0x01, 0x91, 29821, "25.06");
    AddRawRow("23.00", 0x01, 0x70, 29615, "23.00");
    AddRawRow("15.00", 0x00, 0xF0, 28815, "15.00");
    AddRawRow("10.12 from 10.125", 0x00, 0xA2, 28327, "10.12");
    AddRawRow("0.50", 0x00, 0x08, 27365, "0.50");
    AddRawRow("0.06", 0x00, 0x01, 27321, "0.06");
    AddRawRow("0.00 has no sign", 0x00, 0x00, 27315, "0.00");
    AddRawRow("-0.06", 0xFF, 0xFF, 27309, "-0.06");
    AddRawRow("-0.50", 0xFF, 0xF8, 27265, "-0.50");
    AddRawRow("-10.12 same digits as +10.12", 0xFF, 0x5E, 26303, "-10.12");
    AddRawRow("-25.06", 0xFE, 0x6F, 24809, "-25.06");
    AddRawRow("-55.00 bottom of range", 0xFC, 0x90, 21815, "-55.00");
    AddRawRow("-128.00 largest negative magnitude", 0xF8, 0x00, 14515, "-128.00");
}

void TestTtureConversions::rawToTextDs18b20()
{
    CheckRaw(kFamilyDs18b20);
}

void TestTtureConversions::rawToTextDs18s20_data()
{
    AddRawColumns();
    AddRawRow("85.00", 0x00, 0xAA, 35815, "85.00");
    AddRawRow("25.00", 0x00, 0x32, 29815, "25.00");
    AddRawRow("0.50 odd count is a half", 0x00, 0x01, 27365, "0.50");
    AddRawRow("-0.50", 0xFF, 0xFF, 27265, "-0.50");
    AddRawRow("-25.00", 0xFF, 0xCE, 24815, "-25.00");
    AddRawRow("-55.00", 0xFF, 0x92, 21815, "-55.00");
    AddRawRow("sign byte other than FF is positive", 0x01, 0x32, 29815, "25.00");
    AddRawRow("largest count", 0x00, 0xFF, 40065, "127.50");
    AddRawRow("largest negative count", 0xFF, 0x01, 14565, "-127.50");
    AddRawRow("negative sign on a zero count", 0xFF, 0x00, 27315, "0.00");
}

void TestTtureConversions::rawToTextDs18s20()
{
    CheckRaw(kFamilyDs18s20);
}

void TestTtureConversions::everySixteenthReachesItsTableEntry()
{
    // The table is not a rounding rule: 3 gives 18, 5 gives 32, 11 gives 68, 13 gives 82.
    const int kHundredthsL[16] = {0, 6, 12, 18, 25, 32, 38, 44, 50, 56, 62, 68, 75, 82, 88, 94};
    for (int iSixteenthL = 0; iSixteenthL < 16; ++iSixteenthL) {
        // 25 degrees and the sixteenths, positive and (two's complement) negative.
        const uint16_t wRawL = uint16_t(25 * 16 + iSixteenthL);
        const uint16_t wNegL = uint16_t(-int(wRawL));
        const int iExpectedL = 2500 + kHundredthsL[iSixteenthL];
        QCOMPARE(int(wRawTtureToCentiK(uint8_t(wRawL & 0xFF), uint8_t(wRawL >> 8), kFamilyDs18b20)),
                 27315 + iExpectedL);
        QCOMPARE(int(wRawTtureToCentiK(uint8_t(wNegL & 0xFF), uint8_t(wNegL >> 8), kFamilyDs18b20)),
                 27315 - iExpectedL);
    }
    QCOMPARE(sTtureCfrmCentiK(wRawTtureToCentiK(0x0D, 0x00, kFamilyDs18b20)),
             QStringLiteral("0.82"));
}

void TestTtureConversions::otherFamiliesGiveTheMarker_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::newRow("family 00") << 0x00 << 0x01 << 0x91;
    QTest::newRow("family 22 (DS1822)") << 0x22 << 0x01 << 0x91;
    QTest::newRow("family 29") << 0x29 << 0x00 << 0x00;
    QTest::newRow("family FF") << 0xFF << 0xFF << 0xFF;
}

void TestTtureConversions::otherFamiliesGiveTheMarker()
{
    QFETCH(int, family);
    QFETCH(int, hi);
    QFETCH(int, lo);
    const uint16_t wTtureL = wRawTtureToCentiK(uint8_t(lo), uint8_t(hi), uint8_t(family));
    QCOMPARE(int(wTtureL), 65534);
    QCOMPARE(sTtureCfrmCentiK(wTtureL), QStringLiteral("382.19"));
}

void TestTtureConversions::outOfRangeRawValuesWrap_data()
{
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("word");
    // (382 + 4/16) degrees: 38225 + 27315 = 65540, kept to 16 bits.
    QTest::newRow("17E4 wraps past 382.20") << 0x17 << 0xE4 << 4;
    QTest::newRow("17E3 is the last that does not") << 0x17 << 0xE3 << 65533;
    // Only five set top bits mark a negative value; bit 15 alone is positive:
    // 2048 degrees gives 204800 + 27315, kept to 16 bits.
    QTest::newRow("8000 counts as positive") << 0x80 << 0x00 << ((204800 + 27315) & 0xFFFF);
    QTest::newRow("F7FF counts as positive")
        << 0xF7 << 0xFF << ((3967 * 100 + 94 + 27315) & 0xFFFF);
}

void TestTtureConversions::outOfRangeRawValuesWrap()
{
    QFETCH(int, hi);
    QFETCH(int, lo);
    QFETCH(int, word);
    QCOMPARE(int(wRawTtureToCentiK(uint8_t(lo), uint8_t(hi), kFamilyDs18b20)), word);
}

void TestTtureConversions::wordToText_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 27315 << "0.00";
    QTest::newRow("one hundredth below zero") << 27314 << "-0.01";
    QTest::newRow("six hundredths") << 27321 << "0.06";
    QTest::newRow("one degree") << 27415 << "1.00";
    QTest::newRow("ten degrees below") << 26315 << "-10.00";
    QTest::newRow("absolute zero") << 0 << "-273.15";
    QTest::newRow("largest word") << 65535 << "382.20";
}

void TestTtureConversions::wordToText()
{
    QFETCH(int, word);
    QFETCH(QString, text);
    // The separator is "." whatever the user's locale says.
    const QLocale oldLocaleL;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString sGotL = sTtureCfrmCentiK(uint16_t(word));
    QLocale::setDefault(oldLocaleL);
    QCOMPARE(sGotL, text);
}

QTEST_GUILESS_MAIN(TestTtureConversions)
#include "tst_ttureconversions.moc"
