#include "textbytes.h"

#include <QTest>

class TestTextBytes : public QObject {
    Q_OBJECT

private slots:
    void encoderIsThere();
    void encodes_data();
    void encodes();
    void namesWhatCodePage936Cannot_data();
    void namesWhatCodePage936Cannot();
};

void TestTextBytes::encoderIsThere() {
    QVERIFY(TextBytesAvailable());
}

void TestTextBytes::encodes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("default text") << QStringLiteral("欢迎使用语音合成卡的测试。")
                                  << QByteArray::fromHex(
                                         "BBB6D3ADCAB9D3C3D3EFD2F4BACFB3C9BFA8B5C4B2E2CAD4A1A3");
    QTest::newRow("ascii") << QStringLiteral("a1") << QByteArray("a1");
    QTest::newRow("euro sign, one byte in 936") << QStringLiteral("\u20AC") << QByteArray::fromHex("80");
    QTest::newRow("latin letter with accent") << QStringLiteral("\u00E9") << QByteArray::fromHex("A8A6");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestTextBytes::encodes() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const TextBytes encoded = EncodeTextBytes(text);
    QVERIFY2(encoded.Ok(), qPrintable(encoded.unencodable.join(u' ')));
    QCOMPARE(encoded.bytes.toHex(' '), bytes.toHex(' '));
}

void TestTextBytes::namesWhatCodePage936Cannot_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("named");
    QTest::newRow("emoji") << QStringLiteral("a😀b") << QStringList{QStringLiteral("😀")};
    QTest::newRow("thai letter") << QStringLiteral("测\u0E01试") << QStringList{QStringLiteral("\u0E01")};
    QTest::newRow("ideograph beyond the BMP")
        << QStringLiteral("\U00020000") << QStringList{QStringLiteral("\U00020000")};
    // The encoder drops it without flagging an error: only the round trip catches it.
    QTest::newRow("lone surrogate") << QStringLiteral("a") + QChar(0xD800)
                                    << QStringList{QString(QChar(0xD800))};
    QTest::newRow("each named once, in order")
        << QStringLiteral("😀中\u0E01😀") << QStringList{QStringLiteral("😀"), QStringLiteral("\u0E01")};
}

void TestTextBytes::namesWhatCodePage936Cannot() {
    QFETCH(QString, text);
    QFETCH(QStringList, named);
    const TextBytes encoded = EncodeTextBytes(text);
    QVERIFY(!encoded.Ok());
    QCOMPARE(encoded.unencodable, named);
    QVERIFY(encoded.bytes.isEmpty());
}

QTEST_GUILESS_MAIN(TestTextBytes)
#include "tst_textbytes.moc"
