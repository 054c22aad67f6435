/*
 * Checks the card's frame byte for byte, and the hex echo of a frame that goes to the log. Qt Test
 * runs builds and echoes once for each row their _data slots add, so a new case is a new row; the
 * buffer-reuse check stands alone.
 */
#include "frame.h"
#include "workedexample.h"

#include <QTest>

namespace {

const QByteArray DefaultTextBytes = WorkedExample::TextBytes;

} // namespace

class TestFrame : public QObject {
    Q_OBJECT

private slots:
    void builds_data();
    void builds();
    void shorterFrameAfterLongerOne();
    void echoes_data();
    void echoes();
};

void TestFrame::builds_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("default text") << DefaultTextBytes << QByteArray::fromHex("FD001C0101") << qsizetype(32);
    QTest::newRow("a") << QByteArray("a") << QByteArray::fromHex("FD00030101") << qsizetype(7);
    // The length field is the text size plus 2, high byte first: 253 + 2 = 255 gives 00 FF, and
    // one byte more carries over to 01 00.
    QTest::newRow("253 bytes") << QByteArray(253, 'x') << QByteArray::fromHex("FD00FF0101") << qsizetype(259);
    QTest::newRow("254 bytes") << QByteArray(254, 'x') << QByteArray::fromHex("FD01000101") << qsizetype(260);
    // 65529 + 2 = 65531, FF FB; the whole frame is then 65535 bytes, the most a quint16 size can
    // hold.
    QTest::newRow("largest text") << QByteArray(Frame::MaxTextBytes, 'x') << QByteArray::fromHex("FDFFFB0101")
                                  << qsizetype(65535);
}

void TestFrame::builds() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, head);
    QFETCH(qsizetype, size);
    QByteArray frame;
    Frame::Build(text, frame);
    QCOMPARE(frame.size(), size);
    QCOMPARE(frame.toHex(' '), (head + text + QByteArray(1, '\0')).toHex(' '));
}

void TestFrame::shorterFrameAfterLongerOne() {
    QByteArray frame;
    // Leaves 306 bytes in the buffer; the next build must cut it to 7, or old text would trail the
    // frame.
    Frame::Build(QByteArray(300, 'x'), frame);
    Frame::Build("a", frame);
    QCOMPARE(frame.toHex(' '), QByteArray("fd 00 03 01 01 61 00"));
}

void TestFrame::echoes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("echo");
    QTest::newRow("default text, closing 00 not shown")
        << QByteArray::fromHex("FD001C0101") + DefaultTextBytes + QByteArray(1, '\0') << WorkedExample::Echo;
    QTest::newRow("a") << QByteArray::fromHex("FD0003010161") + QByteArray(1, '\0')
                       << QStringLiteral("FD 00 03 01 01 61 ");
    QTest::newRow("leading zero, upper case")
        << QByteArray::fromHex("0A0DabFF00") << QStringLiteral("0A 0D AB FF ");
    // The last byte is left out, so one byte echoes as nothing.
    QTest::newRow("one byte shows nothing") << QByteArray(1, '\0') << QString();
    QTest::newRow("no bytes") << QByteArray() << QString();
}

void TestFrame::echoes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, echo);
    QCOMPARE(Frame::EchoText(bytes), echo);
}

QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
