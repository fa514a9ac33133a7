// Driver result codes to their explanations, the unit's version text, and
// the routines on the fields a window registers (none registered: nothing
// is touched, and the byte read fails as on a session that is not open).
#include <QtTest>

#include "driver_support/tmex_support.h"
#include "tmexdriver/api/IBTMEXPW.h"

class TestTmexSupportTexts : public QObject {
    Q_OBJECT

private slots:
    void errCodeToStr_data();
    void errCodeToStr();
    void version();
    void routinesWorkOnTheRegisteredFields();
};

void TestTmexSupportTexts::errCodeToStr_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("shorted line") << 0 << 255 << "MicroLan shorted at time of reading";
    QTest::newRow("port not initialised")
        << 0 << int(BPORT_NOT_INITIALIZED)
        << "Specified MicroLan has not been initialized with a call to the TMSetup function";
    QTest::newRow("port missing") << 0 << int(BPORT_NOT_EXIST) << "Specified MicroLan nonexistent";
    QTest::newRow("no such function") << 0 << int(BNO_SUCH_FUNCTION) << "Function not supported";
    QTest::newRow("adapter silent")
        << 0 << int(BCOM_FAILURE) << "Failure to communicate with hardware adapter";
    QTest::newRow("unsolicited event")
        << 0 << int(BCOM_EVENT) << "An unsolicited event occurred on the 1-Wire";
    QTest::newRow("bad session") << 0 << int(XINVALID_SESSION)
                                 << "Session not valid (not applicable in DOS TMEX)";
    QTest::newRow("no back end") << 0 << int(XNO_BASDRV_FOUND)
                                 << "Hardware_Specific driver not found and is required";
    QTest::newRow("code 5 has no entry")
        << 0 << 5 << "Unexpected code passed to sErrCodeToStr for bCallType 0";
    QTest::newRow("code 0 has no entry")
        << 0 << 0 << "Unexpected code passed to sErrCodeToStr for bCallType 0";
    QTest::newRow("code -4 has no entry")
        << 0 << -4 << "Unexpected code passed to sErrCodeToStr for bCallType 0";
    QTest::newRow("kind 99 is empty") << 99 << -12 << "";
    QTest::newRow("kind 1") << 1 << -12 << "SeeSErrCodeToStr:ACaseNotProvidedFor.ItIsCaseOf:1";
    QTest::newRow("kind 255, code ignored")
        << 255 << 255 << "SeeSErrCodeToStr:ACaseNotProvidedFor.ItIsCaseOf:255";
}

void TestTmexSupportTexts::errCodeToStr()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(sErrCodeToStr(uint8_t(kind), int16_t(code)), text);
}

void TestTmexSupportTexts::version()
{
    QCOMPARE(sVerTmex_Support(), QStringLiteral("22 Aug 16"));
}

void TestTmexSupportTexts::routinesWorkOnTheRegisteredFields()
{
    RegisterTmexSupportFields({});
    FillSIAROM(0);
    const TudrTryTMEX0 udrNoneL = udrTryTMTouchByteRead();
    QVERIFY(udrNoneL.boFail);
    QCOMPARE(int(udrNoneL.siResult), int(XINVALID_SESSION));

    const QString saIdL[2] = {QStringLiteral("830000075A3C2128"),
                              QStringLiteral("0F000802A1B7E410")};
    int16_t siaRomL[10] = {};
    const int32_t liHandleL = 12345;  // no session of the driver's
    RegisterTmexSupportFields({saIdL, siaRomL, &liHandleL});
    FillSIAROM(1);
    const int16_t expectedL[8] = {0x10, 0xE4, 0xB7, 0xA1, 0x02, 0x08, 0x00, 0x0F};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(int(siaRomL[i]), int(expectedL[i]));
    const TudrTryTMEX0 udrL = udrTryTMTouchByteRead();
    QVERIFY(udrL.boFail);
    QCOMPARE(int(udrL.siResult), int(XINVALID_SESSION));
    RegisterTmexSupportFields({});
}

QTEST_GUILESS_MAIN(TestTmexSupportTexts)
#include "tst_tmex_support_texts.moc"
