#include "messageboxes.h"

#include "messages.h"

#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextLayout>

namespace {

constexpr int ReasonWidth = 420;    // px: most reasons on two or three lines
constexpr int ReasonMaxWidth = 720; // px: the widest the reason line may make a box
constexpr int ReasonWidthStep = 6;  // px
constexpr QChar WordJoiner = QChar(0x2060);

// Counts a box as open for as long as its modal loop runs, boxes within boxes included.
class ShowingScope {
public:
    explicit ShowingScope(int& showing) : m_showing(showing) { ++m_showing; }
    ~ShowingScope() { --m_showing; }
    ShowingScope(const ShowingScope&) = delete;
    ShowingScope& operator=(const ShowingScope&) = delete;

private:
    int& m_showing;
};

// Device paths and other names that start with a slash: "/dev/ttyUSB0", "/run/lock/LCK..ttyUSB0". A name
// ends at a blank, at Chinese punctuation, or at the ASCII marks that close a parenthesis or a list.
const QRegularExpression& PathPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("(?<![\\w./])/[^\\s，。：；、（）“”！？,;()\"']+"));
    return pattern;
}

// A word joiner between every two characters of each path, so that the line breaker finds no break
// inside one: "/dev/" | "ttyUSB0" cannot happen. The joiner is invisible and takes no room.
QString KeepPathsWhole(const QString& text) {
    QString kept;
    qsizetype from = 0;
    QRegularExpressionMatchIterator matches = PathPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        kept += text.mid(from, match.capturedStart() - from);
        const QString path = match.captured();
        for (qsizetype i = 0; i < path.size(); ++i) {
            kept += path.at(i);
            // Not between the two halves of a surrogate pair.
            if (i + 1 < path.size() && !path.at(i).isHighSurrogate()) {
                kept += WordJoiner;
            }
        }
        from = match.capturedEnd();
    }
    return kept + text.mid(from);
}

// Whether text, wrapped at width as the label wraps it, leaves every line within the width and no
// paragraph ending on a line of one or two characters.
bool WrapsWell(const QString& text, const QFont& font, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        QTextLine last;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (line.naturalTextWidth() > width) {
                layout.endLayout();
                return false;
            }
            ++lines;
            last = line;
        }
        layout.endLayout();
        if (lines > 1) {
            const QString tail =
                paragraph.mid(last.textStart(), last.textLength()).remove(WordJoiner).trimmed();
            if (tail.size() <= 2) {
                return false;
            }
        }
    }
    return true;
}

// Qt sizes a box to its fixed text, which is short, and wraps the line below it into a narrow column
// that breaks device names apart: give that line room, the least from ReasonWidth on at which it wraps
// well, keep each path on one line, and fix the width so that the label wraps where it was measured.
// The box's fixed parts stay as they are.
void GiveTheReasonRoom(QMessageBox& box) {
    auto* const reason = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (reason == nullptr) {
        return;
    }
    const QString text = KeepPathsWhole(reason->text());
    reason->setText(text);
    reason->ensurePolished();
    int width = ReasonWidth;
    while (width < ReasonMaxWidth && !WrapsWell(text, reason->font(), width)) {
        width += ReasonWidthStep;
    }
    reason->setFixedWidth(width < ReasonMaxWidth ? width : ReasonWidth);
}

} // namespace

MessageBoxes::MessageBoxes(QWidget* parent, const QString& title) : m_parent(parent), m_title(title) {}

void MessageBoxes::ShowSendFailed(const SendFailure& failure) {
    const ShowingScope scope(m_showing);
    QMessageBox box(QMessageBox::Critical, Messages::SendFailedCaption(), Messages::SendFailedText(),
                    QMessageBox::Yes, m_parent);
    // The fixed text stays; the reason goes on the line below it.
    box.setInformativeText(Messages::SendFailureReason(failure));
    GiveTheReasonRoom(box);
    box.exec();
}

void MessageBoxes::ShowOpenFailed(const QString& reason) {
    const ShowingScope scope(m_showing);
    QMessageBox box(QMessageBox::NoIcon, m_title, Messages::OpenFailedText(), QMessageBox::Ok, m_parent);
    box.setInformativeText(reason);
    GiveTheReasonRoom(box);
    box.exec();
}

void MessageBoxes::ShowTextRefused(const TextRefusal& refusal) {
    const ShowingScope scope(m_showing);
    QMessageBox box(QMessageBox::Warning, m_title, Messages::TextRefused(refusal), QMessageBox::Ok, m_parent);
    box.exec();
}
