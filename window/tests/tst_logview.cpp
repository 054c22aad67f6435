// The byte log keeps its run-on end in pieces of one visual line; its text, copying and editing must not
// show them. Each case compares the log with the plain text it must hold.

#include "logview.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>

#include <utility>

namespace {

// The echo of count bytes, as the log shows it.
QString Echo(int count, int seed = 0) {
    QString echo;
    for (int i = 0; i < count; ++i) {
        echo += QStringLiteral("%1 ").arg((i + seed) % 256, 2, 16, QLatin1Char('0')).toUpper();
    }
    return echo;
}

int SoftBreakCount(const LogView& log) {
    int count = 0;
    for (QTextBlock block = log.document()->firstBlock(); block.isValid(); block = block.next()) {
        count += LogView::ContinuesSoftly(block) ? 1 : 0;
    }
    return count;
}

// Document position of the n-th piece that continues softly.
int SoftPieceStart(const LogView& log, int n) {
    for (QTextBlock block = log.document()->firstBlock(); block.isValid(); block = block.next()) {
        if (LogView::ContinuesSoftly(block) && n-- == 0) {
            return block.position();
        }
    }
    return -1;
}

} // namespace

class TestLogView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readingJoinsPieces_data();
    void readingJoinsPieces();
    void piecesAreWholeVisualLines();
    void copyingJoinsPieces_data();
    void copyingJoinsPieces();
    void editingAtASoftBreak_data();
    void editingAtASoftBreak();
    void deletingASelectionAcrossPieces();
    void pastingLineBreaksIntoAPiece();
    void backspaceOverAnEmptiedPiece();
    void caretStaysWhileEchoesSplit_data();
    void caretStaysWhileEchoesSplit();

private:
    void Type(const QString& text);
    // Puts the caret at document position and gives back the log's text offset there.
    int PlaceCaret(int position);
    // Selects from document position anchor to position and gives back the log's text offsets there.
    std::pair<int, int> Select(int anchor, int position);

    LogView* m_log = nullptr;
};

void TestLogView::init() {
    m_log = new LogView;
    m_log->resize(825, 249);
    m_log->setPlainText(QStringLiteral("Memo1\n"));
    m_log->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_log));
    m_log->setFocus(Qt::OtherFocusReason);
}

void TestLogView::cleanup() {
    delete m_log;
}

void TestLogView::Type(const QString& text) {
    m_log->moveCursor(QTextCursor::End);
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            QTest::keyClick(m_log, Qt::Key_Return);
        }
        QTest::keyClicks(m_log, lines.at(i));
    }
}

int TestLogView::PlaceCaret(int position) {
    QTextCursor cursor = m_log->textCursor();
    cursor.setPosition(position);
    m_log->setTextCursor(cursor);
    return int(m_log->TextBetween(0, position).size());
}

std::pair<int, int> TestLogView::Select(int anchor, int position) {
    QTextCursor cursor = m_log->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    m_log->setTextCursor(cursor);
    return {int(m_log->TextBetween(0, anchor).size()), int(m_log->TextBetween(0, position).size())};
}

void TestLogView::readingJoinsPieces_data() {
    QTest::addColumn<QStringList>("steps"); // "echo:N" appends N bytes' echo, "type:T" types T at the end
    QTest::addColumn<QString>("text");

    QTest::newRow("one short frame") << QStringList{"echo:31"} << "Memo1\n" + Echo(31);
    QTest::newRow("one long frame") << QStringList{"echo:258"} << "Memo1\n" + Echo(258);
    QTest::newRow("frames run on") << QStringList{"echo:258", "echo:258", "echo:31"}
                                   << "Memo1\n" + Echo(258) + Echo(258) + Echo(31);
    QTest::newRow("user text before and after echoes")
        << QStringList{"type:hello", "echo:258", "type:world", "echo:100"}
        << "Memo1\nhello" + Echo(258) + "world" + Echo(100);
    QTest::newRow("user line breaks between echoes") << QStringList{"echo:258", "type:\nnote\n", "echo:258"}
                                                     << "Memo1\n" + Echo(258) + "\nnote\n" + Echo(258);
}

void TestLogView::readingJoinsPieces() {
    QFETCH(QStringList, steps);
    QFETCH(QString, text);

    for (const QString& step : steps) {
        const QString argument = step.section(u':', 1);
        if (step.startsWith(QLatin1String("echo:"))) {
            m_log->AppendAtEnd(Echo(argument.toInt()));
        } else {
            Type(argument);
        }
    }
    QCOMPARE(m_log->toPlainText(), text);
    QCOMPARE(m_log->TextBetween(0, m_log->document()->characterCount() - 1), text);
    if (text.size() > 1000) {
        QVERIFY(SoftBreakCount(*m_log) > 0);
    }
}

void TestLogView::piecesAreWholeVisualLines() {
    // Each piece but the last fills one line as the word wrap would: the view looks as one paragraph would.
    m_log->AppendAtEnd(Echo(258));
    m_log->AppendAtEnd(Echo(258, 7));
    QApplication::processEvents();
    const QTextBlock last = m_log->document()->lastBlock();
    QVERIFY(SoftBreakCount(*m_log) >= 4);
    for (QTextBlock block = m_log->document()->firstBlock(); block.isValid(); block = block.next()) {
        QCOMPARE(block.layout()->lineCount(), 1);
        if (LogView::ContinuesSoftly(block.next())) {
            // Nothing more of the next piece would have fitted: its first group ends past the width.
            const QString joined = block.text() + block.next().text().section(u' ', 0, 0);
            const QFontMetricsF metrics(m_log->font());
            QVERIFY(metrics.horizontalAdvance(joined) >
                    m_log->viewport()->width() - 2 * m_log->document()->documentMargin() - 1);
        }
    }
    QVERIFY(LogView::ContinuesSoftly(last));
}

void TestLogView::copyingJoinsPieces_data() {
    QTest::addColumn<int>("fromPiece"); // selection starts this many characters into the 1st soft piece
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("toPiece"); // and ends this many characters into that piece
    QTest::addColumn<int>("to");

    QTest::newRow("across one soft break") << 0 << -10 << 0 << 10;
    QTest::newRow("across several soft breaks") << 0 << -10 << 2 << 10;
    QTest::newRow("from a piece's start") << 0 << 0 << 1 << 5;
    QTest::newRow("up to a piece's end") << 0 << -30 << 1 << -1;
    QTest::newRow("from the user's line into the pieces") << -1 << 0 << 1 << 3;
}

void TestLogView::copyingJoinsPieces() {
    QFETCH(int, fromPiece);
    QFETCH(int, from);
    QFETCH(int, toPiece);
    QFETCH(int, to);

    Type(QStringLiteral("typed"));
    m_log->AppendAtEnd(Echo(258));
    m_log->AppendAtEnd(Echo(258, 3));
    const QString text = m_log->toPlainText();

    const int anchor = fromPiece < 0 ? 0 : SoftPieceStart(*m_log, fromPiece) + from;
    const int position = SoftPieceStart(*m_log, toPiece) + to;
    const auto [first, past] = Select(anchor, position);
    m_log->copy();

    QCOMPARE(QApplication::clipboard()->text(), text.mid(first, past - first));
}

void TestLogView::editingAtASoftBreak_data() {
    QTest::addColumn<int>("caret");  // 0: at the piece's start, -1: at the end of the piece before
    QTest::addColumn<int>("key");    // 0: type "x"
    QTest::addColumn<int>("editAt"); // where the change is, from the caret's text offset
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");

    QTest::newRow("backspace at a piece's start") << 0 << int(Qt::Key_Backspace) << -1 << 1 << "";
    QTest::newRow("backspace at a piece's end") << -1 << int(Qt::Key_Backspace) << -1 << 1 << "";
    QTest::newRow("delete at a piece's end") << -1 << int(Qt::Key_Delete) << 0 << 1 << "";
    QTest::newRow("delete at a piece's start") << 0 << int(Qt::Key_Delete) << 0 << 1 << "";
    QTest::newRow("typing at a piece's start") << 0 << 0 << 0 << 0 << "x";
    QTest::newRow("typing at a piece's end") << -1 << 0 << 0 << 0 << "x";
    QTest::newRow("enter at a piece's start") << 0 << int(Qt::Key_Return) << 0 << 0 << "\n";
    QTest::newRow("enter at a piece's end") << -1 << int(Qt::Key_Return) << 0 << 0 << "\n";
}

void TestLogView::editingAtASoftBreak() {
    QFETCH(int, caret);
    QFETCH(int, key);
    QFETCH(int, editAt);
    QFETCH(int, removed);
    QFETCH(QString, inserted);

    m_log->AppendAtEnd(Echo(258));
    QString text = m_log->toPlainText();
    const int offset = PlaceCaret(SoftPieceStart(*m_log, 1) + caret);
    if (key == 0) {
        QTest::keyClicks(m_log, QStringLiteral("x"));
    } else {
        QTest::keyClick(m_log, Qt::Key(key));
    }
    text.remove(offset + editAt, removed);
    text.insert(offset + editAt, inserted);
    QCOMPARE(m_log->toPlainText(), text);

    // The next echo still runs on, and one undo step takes the edit back.
    m_log->AppendAtEnd(Echo(40));
    QCOMPARE(m_log->toPlainText(), text + Echo(40));
    m_log->undo();
    m_log->undo();
    QCOMPARE(m_log->toPlainText(), "Memo1\n" + Echo(258));
}

void TestLogView::deletingASelectionAcrossPieces() {
    m_log->AppendAtEnd(Echo(258));
    QString text = m_log->toPlainText();
    const int anchor = SoftPieceStart(*m_log, 0) - 7;
    const int position = SoftPieceStart(*m_log, 2) + 4;
    const auto [first, past] = Select(anchor, position);
    QTest::keyClick(m_log, Qt::Key_Backspace);

    QCOMPARE(m_log->toPlainText(), text.remove(first, past - first));
}

void TestLogView::pastingLineBreaksIntoAPiece() {
    m_log->AppendAtEnd(Echo(258));
    QString text = m_log->toPlainText();
    const int offset = PlaceCaret(SoftPieceStart(*m_log, 1) + 5);
    QApplication::clipboard()->setText(QStringLiteral("one\ntwo\r\nthree"));
    m_log->paste();
    m_log->AppendAtEnd(Echo(10));

    QCOMPARE(m_log->toPlainText(), text.insert(offset, QStringLiteral("one\ntwo\nthree")) + Echo(10));
}

void TestLogView::backspaceOverAnEmptiedPiece() {
    m_log->AppendAtEnd(Echo(258));
    QString text = m_log->toPlainText();
    const int start = SoftPieceStart(*m_log, 1);
    const int end = SoftPieceStart(*m_log, 2) - 1;
    const int first = int(m_log->TextBetween(0, start).size());
    const int past = int(m_log->TextBetween(0, end).size());
    // Empties the second piece, then deletes backwards from the third one's start.
    QTextCursor cursor = m_log->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    text.remove(first, past - first);
    PlaceCaret(SoftPieceStart(*m_log, 2));
    QTest::keyClick(m_log, Qt::Key_Backspace);

    QCOMPARE(m_log->toPlainText(), text.remove(first - 1, 1));
}

void TestLogView::caretStaysWhileEchoesSplit_data() {
    QTest::addColumn<int>("anchor"); // text offsets in "Memo1\nhello" + the echo of 258 bytes
    QTest::addColumn<int>("position");

    QTest::newRow("caret at the end") << 11 << 11;
    QTest::newRow("caret in the typed text") << 8 << 8;
    QTest::newRow("selection up to the end") << 7 << 11;
    QTest::newRow("caret in an earlier piece") << 400 << 400;
}

void TestLogView::caretStaysWhileEchoesSplit() {
    // The echo's breaks shift document positions; the caret keeps its place in the text.
    QFETCH(int, anchor);
    QFETCH(int, position);

    Type(QStringLiteral("hello"));
    if (anchor > 11) {
        m_log->AppendAtEnd(Echo(258));
    }
    const auto documentPosition = [this](int offset) {
        int at = 0;
        while (m_log->TextBetween(0, at).size() < offset) {
            ++at;
        }
        return at;
    };
    QTextCursor cursor = m_log->textCursor();
    cursor.setPosition(documentPosition(anchor));
    cursor.setPosition(documentPosition(position), QTextCursor::KeepAnchor);
    m_log->setTextCursor(cursor);

    m_log->AppendAtEnd(Echo(258, 1));
    QVERIFY(SoftBreakCount(*m_log) > 0);
    const QTextCursor after = m_log->textCursor();
    QCOMPARE(m_log->TextBetween(0, after.anchor()).size(), anchor);
    QCOMPARE(m_log->TextBetween(0, after.position()).size(), position);
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
