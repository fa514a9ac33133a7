// The CRC8 that tells a good scratchpad read from a damaged one.
#include <QTest>

#include "app/scratchpad_crc.h"

class TestScratchpadCrc : public QObject {
    Q_OBJECT

private slots:
    void crcOfKnownBlocks_data();
    void crcOfKnownBlocks();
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
    const uint8_t got = bCrc8(reinterpret_cast<const uint8_t *>(block.constData()), size_t(block.size()));
    QCOMPARE(int(got), crc);
}

QTEST_GUILESS_MAIN(TestScratchpadCrc)
#include "tst_scratchpad_crc.moc"
