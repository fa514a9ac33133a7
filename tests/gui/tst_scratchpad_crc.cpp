// The CRC8 and the scratchpad check the window takes from the driver's
// extensions, to tell a good scratchpad read from a damaged one.
#include <QTest>

#include "tmexdriver/api/tmex_extensions.h"

namespace thermometer = tmex::thermometer;

Q_DECLARE_METATYPE(thermometer::Check)

class TestScratchpadCrc : public QObject {
    Q_OBJECT

private slots:
    void crcOfKnownBlocks_data();
    void crcOfKnownBlocks();
    void scratchpadCheck_data();
    void scratchpadCheck();
};

void TestScratchpadCrc::crcOfKnownBlocks_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("crc");

    // A ROM ID as it crosses the wire, its CRC in the last byte.
    QTest::newRow("demo DS18B20 ROM") << QByteArray::fromHex("28213C5A070000") << 0x83;
    QTest::newRow("demo DS18S20 ROM") << QByteArray::fromHex("10E4B7A1020800") << 0x0F;
    // The worked example of the 1-Wire CRC application note.
    QTest::newRow("application note ROM") << QByteArray::fromHex("021CB801000000") << 0xA2;
    QTest::newRow("nothing") << QByteArray() << 0x00;
    // Eight zeros check out: a line held low is not caught by the CRC.
    QTest::newRow("eight zeros") << QByteArray(8, '\0') << 0x00;
    // Not $FF: nine $FF from a chip that stopped answering do not pass.
    QTest::newRow("eight $FF") << QByteArray(8, '\xFF') << 0xC9;
}

void TestScratchpadCrc::crcOfKnownBlocks()
{
    QFETCH(QByteArray, block);
    QFETCH(int, crc);
    const uint8_t got = thermometer::crc8(reinterpret_cast<const uint8_t *>(block.constData()),
                                          size_t(block.size()));
    QCOMPARE(int(got), crc);
}

void TestScratchpadCrc::scratchpadCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<thermometer::Check>("check");

    // 25.0625 degrees from a DS18B20 at 12 bits, its CRC last.
    const QByteArray good = QByteArray::fromHex("91014B467FFF0C1070");
    QTest::newRow("a DS18B20's scratchpad") << good << thermometer::Check::Good;
    QByteArray flipped = good;
    flipped[1] = char(flipped[1] ^ 0x01);
    QTest::newRow("one bit flipped") << flipped << thermometer::Check::CrcMismatch;
    QTest::newRow("nine $FF") << QByteArray(9, '\xFF') << thermometer::Check::CrcMismatch;
    QTest::newRow("nine zeros: the line held low")
        << QByteArray(9, '\0') << thermometer::Check::AllZeros;
    QTest::newRow("eight bytes of a good read") << good.left(8) << thermometer::Check::CrcMismatch;
}

void TestScratchpadCrc::scratchpadCheck()
{
    QFETCH(QByteArray, bytes);
    QFETCH(thermometer::Check, check);
    const auto got = thermometer::checkScratchpad(
        reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    QCOMPARE(int(got), int(check));
}

QTEST_GUILESS_MAIN(TestScratchpadCrc)
#include "tst_scratchpad_crc.moc"
