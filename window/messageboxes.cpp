#include "messageboxes.h"

#include "messages.h"

#include <QLabel>
#include <QMessageBox>

namespace {

constexpr int ReasonWidth = 420; // px: most reasons on two or three lines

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

// Qt sizes a box to its fixed text, which is short, and wraps the line below it into a narrow column
// that breaks device names apart: give that line room. The box's fixed parts stay as they are.
void GiveTheReasonRoom(QMessageBox& box) {
    if (auto* const reason = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        reason->setMinimumWidth(ReasonWidth);
    }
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
