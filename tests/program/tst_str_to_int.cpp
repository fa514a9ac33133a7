// Text to integer for the numeric boxes and the chip ID's pairs.
#include <QtTest>

#include "common/text/str_to_int.h"

class TestStrToInt : public QObject {
    Q_OBJECT

private slots:
    void converts_data();
    void converts();
    void refuses_data();
    void refuses();
};

void TestStrToInt::converts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("boxesOnly");  // only the numeric boxes take it
    QTest::newRow("decimal") << "99" << 99 << false;
    QTest::newRow("leading zeros") << "007" << 7 << false;
    QTest::newRow("plus sign") << "+5" << 5 << false;
    QTest::newRow("minus sign") << "-1" << -1 << false;
    QTest::newRow("minus zero") << "-0" << 0 << false;
    QTest::newRow("blanks around") << "  42 \t" << 42 << true;
    QTest::newRow("largest") << "2147483647" << 2147483647 << false;
    QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1) << false;
    QTest::newRow("beyond 16 bits") << "70000" << 70000 << false;
    QTest::newRow("hex pair upper case") << "$A1" << 0xA1 << false;
    QTest::newRow("hex pair lower case") << "$b7" << 0xB7 << false;
    QTest::newRow("hex one digit") << "$8" << 8 << false;
    QTest::newRow("hex largest") << "$7FFFFFFF" << 0x7FFFFFFF << false;
}

void TestStrToInt::converts()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(bool, boxesOnly);
    int32_t liGotL = 12345;
    QCOMPARE(TryStrToInt(text, liGotL), !boxesOnly);
    QCOMPARE(liGotL, boxesOnly ? 12345 : value);
    if (!boxesOnly)
        QCOMPARE(StrToInt(text), value);
    // The numeric boxes take the decimal form only.
    const bool boHexL = text.contains(QLatin1Char('$'));
    int32_t liDecL = 12345;
    QCOMPARE(TryDecStrToInt(text, liDecL), !boHexL);
    QCOMPARE(liDecL, boHexL ? 12345 : value);
}

void TestStrToInt::refuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("sign only") << "-";
    QTest::newRow("dollar only") << "$";
    QTest::newRow("letters") << "abc";
    QTest::newRow("digits then letters") << "12x";
    QTest::newRow("blank inside") << "1 2";
    QTest::newRow("decimal point") << "1.5";
    QTest::newRow("one past the largest") << "2147483648";
    QTest::newRow("one past the smallest") << "-2147483649";
    QTest::newRow("far too long") << "99999999999999999999999";
    QTest::newRow("not hexadecimal") << "$G1";
    QTest::newRow("hex with blanks around") << " $28 ";
    QTest::newRow("hex pair with a blank") << "$2 ";
    QTest::newRow("hex with a sign") << "$-1";
    QTest::newRow("sign before hex") << "-$1";
    QTest::newRow("hex beyond 31 bits") << "$80000000";
    QTest::newRow("C hex prefix") << "0x1F";
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0661\u0662");
}

void TestStrToInt::refuses()
{
    QFETCH(QString, text);
    int32_t liGotL = 12345;
    QVERIFY(!TryStrToInt(text, liGotL));
    QCOMPARE(liGotL, 12345);  // the caller's last value stays
    QVERIFY(!TryDecStrToInt(text, liGotL));
    QCOMPARE(liGotL, 12345);
    try {
        StrToInt(text);
        QFAIL("no EConvertError");
    } catch (const EConvertError &e) {
        QCOMPARE(QString::fromStdString(e.what()),
                 QLatin1Char('"') + text + QStringLiteral("\" is an invalid integer"));
    }
}

QTEST_GUILESS_MAIN(TestStrToInt)
#include "tst_str_to_int.moc"
