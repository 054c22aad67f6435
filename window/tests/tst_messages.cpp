// The wording of the refused-text box: each kind of refusal as the user reads it.

#include "messages.h"

#include <QTest>

Q_DECLARE_METATYPE(TextRefusal)

namespace {

const QString UnencodableHead = QStringLiteral("文本中有语音卡的 GBK 编码无法表示的字符：");
const QString UnencodableTail = QStringLiteral("。文本未加入发送队列，请删除或替换这些字符。");

TextRefusal Unencodable(const QStringList& characters, qsizetype more = 0) {
    TextRefusal refusal;
    refusal.kind = TextRefusal::Kind::Unencodable;
    refusal.characters = characters;
    refusal.moreCharacters = more;
    return refusal;
}

// U+20000 on: ideographs beyond the BMP, as a refusal would carry them.
QStringList Ideographs(int count) {
    QStringList characters;
    for (char32_t point = 0x20000; point < char32_t(0x20000 + count); ++point) {
        characters.append(QString::fromUcs4(&point, 1));
    }
    return characters;
}

QString Named(const QStringList& characters) {
    QStringList names;
    for (const QString& character : characters) {
        names.append(
            QStringLiteral("“%1”(U+%2)").arg(character).arg(character.toUcs4().at(0), 0, 16).toUpper());
    }
    return names.join(QStringLiteral("、"));
}

} // namespace

class TestMessages : public QObject {
    Q_OBJECT
private slots:
    void refusalWording_data();
    void refusalWording();
};

void TestMessages::refusalWording_data() {
    QTest::addColumn<TextRefusal>("refusal");
    QTest::addColumn<QString>("text");

    QTest::newRow("a character with its code")
        << Unencodable({QStringLiteral("😀")})
        << UnencodableHead + QStringLiteral("“😀”(U+1F600)") + UnencodableTail;
    QTest::newRow("codes of four digits at least, in order")
        << Unencodable({QStringLiteral("\u0E01"), QString(QChar(0xD800)), QStringLiteral("\U00020000")})
        << UnencodableHead + QStringLiteral("“\u0E01”(U+0E01)、“") + QChar(0xD800) +
               QStringLiteral("”(U+D800)、“\U00020000”(U+20000)") + UnencodableTail;
    QTest::newRow("twenty named, none more")
        << Unencodable(Ideographs(20)) << UnencodableHead + Named(Ideographs(20)) + UnencodableTail;
    QTest::newRow("twenty named and how many more")
        << Unencodable(Ideographs(20), 16363)
        << UnencodableHead + Named(Ideographs(20)) + QStringLiteral("，另有 16363 个未列出") +
               UnencodableTail;

    TextRefusal tooLong;
    tooLong.kind = TextRefusal::Kind::TooLong;
    tooLong.bytes = 1'000'000;
    tooLong.maxBytes = 65529;
    QTest::newRow("too long") << tooLong
                              << QStringLiteral("文本太长：GBK 编码后有 1000000 字节，一次最多只能发送 65529 "
                                                "字节。文本未加入发送队列，请分段发送。");

    TextRefusal full;
    full.kind = TextRefusal::Kind::QueueFull;
    full.waiting = 100;
    QTest::newRow("queue full")
        << full << QStringLiteral("发送队列已满：已有 100 条文本等待发送。文本未加入发送队列，请稍后再试。");
}

void TestMessages::refusalWording() {
    QFETCH(TextRefusal, refusal);
    QFETCH(QString, text);
    QCOMPARE(Messages::TextRefused(refusal), text);
}

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
