/*
 * Feeds byte strings to the frame parser, writes the items that come out as text lines and
 * compares them with the lines expected. A frame is FD, a two-byte length (high byte first), 01
 * 01, the text and a zero; the length counts the two fixed bytes and the text, so it is the text
 * size plus 2. The rows of feed_data serve three tests, which feed the same input whole, cut in
 * two and byte by byte, and want the same items each time. Good and Bad write the expected lines
 * in the format Describe produces, so the three must change together.
 */
#include "frameparser.h"
#include "workedexample.h"

#include <QTest>

namespace {

// The default text of the window, in code page 936.
const QByteArray DefaultText = WorkedExample::TextBytes;
const QByteArray DefaultFrame = WorkedExample::Frame;

// There is no default label, so a compiler can warn when a reason is added and not named here.
// Such a value gives "?", which matches no expected line.
QString ReasonName(RejectReason reason) {
    switch (reason) {
    case RejectReason::NoText:
        return QStringLiteral("no-text");
    case RejectReason::TooLong:
        return QStringLiteral("too-long");
    case RejectReason::FixedBytes:
        return QStringLiteral("fixed-bytes");
    case RejectReason::FinalByte:
        return QStringLiteral("final-byte");
    case RejectReason::Incomplete:
        return QStringLiteral("incomplete");
    }
    return QStringLiteral("?");
}

// Items on one line for a failure message, cut short where a long frame would drown it.
QString Shortened(const QStringList& items) {
    // Every byte takes two hex digits, so the longest frame would fill the log; 400 characters and
    // "..." are enough to recognise an item.
    const QString joined = items.join(QLatin1String(" | "));
    constexpr qsizetype Most = 400;
    return joined.size() <= Most ? joined : joined.left(Most) + QStringLiteral("...");
}

// One line per item, so that a failure shows what came instead.
QStringList Describe(const QList<FrameParser::Item>& items) {
    QStringList lines;
    for (const FrameParser::Item& item : items) {
        if (const auto* frame = std::get_if<CardFrame>(&item)) {
            QString line = QStringLiteral("frame ") + QString::fromLatin1(frame->text.toHex());
            // The raw bytes are mentioned only when they differ from a frame built anew from the
            // text. A line equal to Good(text) therefore vouches for both the text and the raw
            // bytes.
            if (frame->raw != FrameParser::BuildFrame(frame->text)) {
                line += QStringLiteral(" but raw ") + QString::fromLatin1(frame->raw.toHex());
            }
            lines << line;
        } else {
            const auto& rejection = std::get<CardRejection>(item);
            // A rejection with an empty explanation gets a suffix that Bad never writes, so the
            // comparison fails even if reason and bytes are right.
            lines << QStringLiteral("rejected %1 %2%3")
                         .arg(ReasonName(rejection.reason), QString::fromLatin1(rejection.raw.toHex()),
                              rejection.why.isEmpty() ? QStringLiteral(" without a reason") : QString());
        }
    }
    return lines;
}

QString Good(const QByteArray& text) {
    return QStringLiteral("frame ") + QString::fromLatin1(text.toHex());
}

QString Bad(const QString& reason, const QByteArray& raw) {
    return QStringLiteral("rejected %1 %2").arg(reason, QString::fromLatin1(raw.toHex()));
}

// The frame is taken by value, so the shared constants stay as they are. The array must hold at
// least three bytes: length 0x1B puts 00 at offset 1 and 1B at offset 2.
QByteArray WithLength(QByteArray frame, int length) {
    frame[1] = char((length >> 8) & 0xFF);
    frame[2] = char(length & 0xFF);
    return frame;
}

// Split positions to try: all of them for short inputs, the edges and a spread for the longest frame.
QList<qsizetype> SplitPositions(qsizetype size) {
    QList<qsizetype> positions;
    for (qsizetype p = 1; p < size; ++p) {
        // Each position costs a full parse of the input, hence the thinning. For 2000 bytes it
        // keeps 1 to 39, 997 and 1961 to 1999; position 1994 falls in the last group anyway.
        // Neither end is included, so both pieces hold at least one byte.
        if (size <= 600 || p < 40 || p > size - 40 || p % 997 == 0) {
            positions << p;
        }
    }
    return positions;
}

} // namespace

class FrameParserTest : public QObject {
    Q_OBJECT
private slots:
    void feed_data();
    void feed();
    // Qt Test looks for rows under the test's own name plus "_data", so sharing them takes a
    // forwarding slot.
    void feedSplitAtEveryPosition_data() { feed_data(); }
    void feedSplitAtEveryPosition();
    void feedByteByByte_data() { feed_data(); }
    void feedByteByByte();
    void dropPartial_data();
    void dropPartial();
    void buildFrame_data();
    void buildFrame();
};

void FrameParserTest::feed_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("partialLeft");

    const QByteArray a = FrameParser::BuildFrame("a");
    QByteArray longestText;
    // The bytes cycle from 0x80 to 0xFF, so FD comes back every 128 bytes, at i = 125, 253 and so
    // on. None of them may be taken for the start of a new frame.
    for (int i = 0; i < FrameParser::MaxTextSize; ++i) {
        longestText.append(char(0x80 + i % 0x80)); // holds FD, 00 and 01 many times over
    }
    const QByteArray longest = FrameParser::BuildFrame(longestText);
    QByteArray noFinalZero = DefaultFrame;
    noFinalZero.chop(1);
    QByteArray finalNotZero = DefaultFrame;
    finalNotZero.back() = '\x01';
    QByteArray fixedBad = DefaultFrame;
    // Offset 4 is the second fixed byte, after FD, the two length bytes and the first 01.
    fixedBad[4] = '\x02';
    // The text looks like the beginning of a frame itself, so a parser that restarted at each FD
    // would lose the outer frame.
    const QByteArray fdText = QByteArray::fromHex("FD001C0101FD") + "x";

    QTest::newRow("whole frame") << DefaultFrame << QStringList{Good(DefaultText)} << false;
    QTest::newRow("one-byte text") << QByteArray::fromHex("FD0003010161"
                                                          "00")
                                   << QStringList{Good("a")} << false;
    QTest::newRow("two in one read") << DefaultFrame + a << QStringList{Good(DefaultText), Good("a")}
                                     << false;
    QTest::newRow("garbage before") << QByteArray::fromHex("0041131100") + DefaultFrame
                                    << QStringList{Good(DefaultText)} << false;
    QTest::newRow("garbage between") << a + "OK\x01" + a << QStringList{Good("a"), Good("a")} << false;
    // The stray FD takes the real FD 00 as its length and 1C as the first fixed byte, so it is
    // rejected after four bytes. The search must resume inside those four bytes, or the good frame
    // would be lost.
    QTest::newRow("start byte of noise before a frame")
        << QByteArray::fromHex("FD") + DefaultFrame
        << QStringList{Bad("fixed-bytes", QByteArray::fromHex("FDFD001C")), Good(DefaultText)} << false;
    // Length 0x1B is 27, so the frame should end at byte 3 + 27 + 1 = 31. That byte is the last of
    // the text and not zero; the real zero left over is skipped as noise.
    QTest::newRow("length one short")
        << WithLength(DefaultFrame, 0x1B) + a
        << QStringList{Bad("final-byte", WithLength(DefaultFrame, 0x1B).left(31)), Good("a")} << false;
    // With length 29 the frame takes 33 bytes, one more than there are, so the FD of the next
    // frame lands where the zero belongs. It is part of the rejected bytes and still has to start
    // the good frame.
    QTest::newRow("length one long")
        << WithLength(DefaultFrame, 0x1D) + a
        << QStringList{Bad("final-byte", WithLength(DefaultFrame, 0x1D) + a.left(1)), Good("a")} << false;
    // The same wrong length with only 32 of the 33 bytes there: nothing can be decided yet, so the
    // parser holds them.
    QTest::newRow("length one long, nothing after")
        << WithLength(DefaultFrame, 0x1D) << QStringList{} << true;
    // Length 2 covers the fixed bytes alone and leaves no text. The three bytes read so far settle
    // it, and the other four pass as noise.
    QTest::newRow("length below 3") << QByteArray::fromHex("FD000201010000") + a
                                    << QStringList{Bad("no-text", QByteArray::fromHex("FD0002")), Good("a")}
                                    << false;
    QTest::newRow("length over the longest")
        << QByteArray::fromHex("FDFFFC0101") + a
        << QStringList{Bad("too-long", QByteArray::fromHex("FDFFFC")), Good("a")} << false;
    QTest::newRow("missing final zero")
        << noFinalZero + a << QStringList{Bad("final-byte", noFinalZero + a.left(1)), Good("a")} << false;
    QTest::newRow("final byte not zero")
        << finalNotZero + a << QStringList{Bad("final-byte", finalNotZero), Good("a")} << false;
    // Rejected at the fifth byte, without waiting for the rest of the frame.
    QTest::newRow("fixed bytes wrong")
        << fixedBad + a << QStringList{Bad("fixed-bytes", fixedBad.left(5)), Good("a")} << false;
    QTest::newRow("text holding FD") << FrameParser::BuildFrame(fdText) + a
                                     << QStringList{Good(fdText), Good("a")} << false;
    QTest::newRow("longest frame") << longest + a << QStringList{Good(longestText), Good("a")} << false;
    QTest::newRow("half a frame") << DefaultFrame.left(20) << QStringList{} << true;
}

void FrameParserTest::feed() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);
    QFETCH(bool, partialLeft);

    FrameParser parser;
    QCOMPARE(Describe(parser.Feed(input)), expected);
    QCOMPARE(parser.HasPartial(), partialLeft);
}

void FrameParserTest::feedSplitAtEveryPosition() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);

    // A fresh parser for each split, so nothing held from one position can change the next.
    for (const qsizetype split : SplitPositions(input.size())) {
        FrameParser parser;
        QList<FrameParser::Item> items = parser.Feed(QByteArrayView(input).first(split));
        items += parser.Feed(QByteArrayView(input).sliced(split));
        const QStringList got = Describe(items);
        if (got != expected) { // the first split that differs, with what came instead
            QFAIL(qPrintable(QStringLiteral("split at %1 of %2 bytes:\n  got:      %3\n  expected: %4")
                                 .arg(split)
                                 .arg(input.size())
                                 .arg(Shortened(got), Shortened(expected))));
        }
    }
}

void FrameParserTest::feedByteByByte() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);
    QFETCH(bool, partialLeft);

    FrameParser parser;
    QList<FrameParser::Item> items;
    for (const char byte : input) {
        // The view points at the loop's own variable, which is gone after the turn, so the parser
        // must keep a copy of what it still needs.
        items += parser.Feed(QByteArrayView(&byte, 1));
    }
    QCOMPARE(Describe(items), expected);
    QCOMPARE(parser.HasPartial(), partialLeft);
}

void FrameParserTest::dropPartial_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("partialLeft");

    const QByteArray a = FrameParser::BuildFrame("a");
    QTest::newRow("nothing held") << QByteArray("noise") << QStringList{} << false;
    QTest::newRow("lone start byte") << QByteArray::fromHex("FD")
                                     << QStringList{Bad("incomplete", QByteArray::fromHex("FD"))} << false;
    QTest::newRow("half a frame") << DefaultFrame.left(20)
                                  << QStringList{Bad("incomplete", DefaultFrame.left(20))} << false;
    // A frame whose length was too long swallowed a good one: giving up on it finds the good one.
    QTest::newRow("good frame inside")
        << WithLength(DefaultFrame.left(5), 0x40) + a
        << QStringList{Bad("incomplete", WithLength(DefaultFrame.left(5), 0x40) + a), Good("a")} << false;
    // The first five bytes promise 0x40 + 4 = 68 bytes and only nine are there. Giving up on them
    // reports all nine, then finds FD 00 03 01 among them, which is held as a new partial frame;
    // hence true.
    QTest::newRow("another start inside")
        << WithLength(DefaultFrame.left(5), 0x40) + a.left(4)
        << QStringList{Bad("incomplete", WithLength(DefaultFrame.left(5), 0x40) + a.left(4))} << true;
}

void FrameParserTest::dropPartial() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);
    QFETCH(bool, partialLeft);

    FrameParser parser;
    // The rows must not complete or reject anything by themselves, or DropPartial would not be
    // what is tested.
    QVERIFY(parser.Feed(input).isEmpty());
    QCOMPARE(Describe(parser.DropPartial()), expected);
    QCOMPARE(parser.HasPartial(), partialLeft);
}

void FrameParserTest::buildFrame_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("one byte") << QByteArray("a")
                              << QByteArray::fromHex("FD00030101"
                                                     "61"
                                                     "00");
    QTest::newRow("default text") << DefaultText << DefaultFrame;
    // 253 + 2 = 255 is the largest length that fits the low byte; the next row gives 256, which
    // must carry into the high byte as 01 00. The zero is added as a char, since a string literal
    // "\0" would add nothing.
    QTest::newRow("253 bytes") << QByteArray(253, 'x')
                               << QByteArray::fromHex("FD00FF0101") + QByteArray(253, 'x') + '\0';
    QTest::newRow("254 bytes") << QByteArray(254, 'x')
                               << QByteArray::fromHex("FD01000101") + QByteArray(254, 'x') + '\0';
}

void FrameParserTest::buildFrame() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, frame);
    QCOMPARE(FrameParser::BuildFrame(text).toHex(' '), frame.toHex(' '));
}

// No application object is made, so these tests cannot rely on an event loop. The moc include is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(FrameParserTest)
#include "tst_frameparser.moc"
