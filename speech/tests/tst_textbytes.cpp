#include "textbytes.h"
#include "workedexample.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

class TestTextBytes : public QObject {
    Q_OBJECT

private slots:
    void encoderIsThere();
    void encodes_data();
    void encodes();
    void namesWhatCodePage936Cannot_data();
    void namesWhatCodePage936Cannot();
    void judgesEachCharacterAsAloneItWouldBe();
    void namesEveryDistinctCharacterOnce();
};

void TestTextBytes::encoderIsThere() {
    QVERIFY(TextBytesAvailable());
}

void TestTextBytes::encodes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("default text") << WorkedExample::Text << WorkedExample::TextBytes;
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
    // Given to the encoder, it would wait there for its other half and spoil the character after it.
    QTest::newRow("lone high surrogate before characters")
        << QString(QChar(0xD800)) + QStringLiteral("中😀a")
        << QStringList{QString(QChar(0xD800)), QStringLiteral("😀")};
    QTest::newRow("lone low surrogate")
        << QStringLiteral("中") + QChar(0xDC00) + QStringLiteral("中") << QStringList{QString(QChar(0xDC00))};
    QTest::newRow("pair split by a character")
        << QString(QChar(0xD83D)) + QStringLiteral("中") + QChar(0xDE00)
        << QStringList{QString(QChar(0xD83D)), QString(QChar(0xDE00))};
}

void TestTextBytes::namesWhatCodePage936Cannot() {
    QFETCH(QString, text);
    QFETCH(QStringList, named);
    const TextBytes encoded = EncodeTextBytes(text);
    QVERIFY(!encoded.Ok());
    QCOMPARE(encoded.unencodable, named);
    QVERIFY(encoded.bytes.isEmpty());
}

namespace {

// The verdict of fresh converters on one character alone.
bool RoundTripsAlone(const QString& character) {
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(character);
    QStringDecoder decoder("GBK");
    const QString back = decoder.decode(bytes);
    return !encoder.hasError() && !decoder.hasError() && back == character;
}

} // namespace

// The converters are reused from character to character: whatever a refused character leaves in them
// must not change the verdict on the next. Every character of the BMP in order, bad and good ones
// side by side, and every 13th beyond it, against fresh converters for each.
void TestTextBytes::judgesEachCharacterAsAloneItWouldBe() {
    QStringList characters;
    for (char32_t point = 0; point <= 0x10FFFF; point += point < 0x10000 ? 1 : 13) {
        characters.append(point < 0x10000 ? QString(QChar(char16_t(point))) : QString::fromUcs4(&point, 1));
        if (point == 0xDBFF) {
            characters.append(QStringLiteral("a")); // so it does not pair with U+DC00
        }
    }
    QStringList expected;
    for (const QString& character : std::as_const(characters)) {
        if (!RoundTripsAlone(character)) {
            expected.append(character);
        }
    }
    // Both kinds in plenty: GBK holds some 22,000 characters.
    QVERIFY(expected.size() > 1000);
    QVERIFY(characters.size() - expected.size() > 20000);

    const TextBytes encoded = EncodeTextBytes(characters.join(QString()));
    QCOMPARE(encoded.unencodable.size(), expected.size());
    QCOMPARE(encoded.unencodable, expected);
}

// The text that froze the window: 16,383 distinct characters, each in its own refusal once.
void TestTextBytes::namesEveryDistinctCharacterOnce() {
    QString text;
    QStringList expected;
    for (char32_t point = 0x20000; point < 0x20000 + 16383; ++point) {
        expected.append(QString::fromUcs4(&point, 1));
    }
    text = expected.join(QString());
    text += text; // each again: named once all the same
    const TextBytes encoded = EncodeTextBytes(text);
    QCOMPARE(encoded.unencodable.size(), 16383);
    QCOMPARE(encoded.unencodable, expected);
}

QTEST_GUILESS_MAIN(TestTextBytes)
#include "tst_textbytes.moc"
