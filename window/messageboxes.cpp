#include "messageboxes.h"

#include "messages.h"

#include <QMessageBox>

namespace {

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

} // namespace

MessageBoxes::MessageBoxes(QWidget* parent, const QString& title) : m_parent(parent), m_title(title) {}

void MessageBoxes::ShowSendFailed(const SendFailure& failure) {
    const ShowingScope scope(m_showing);
    QMessageBox box(QMessageBox::Critical, Messages::SendFailedCaption(), Messages::SendFailedText(),
                    QMessageBox::Yes, m_parent);
    // The fixed text stays; the reason goes on the line below it.
    box.setInformativeText(Messages::SendFailureReason(failure));
    box.exec();
}

void MessageBoxes::ShowOpenFailed(const QString& reason) {
    const ShowingScope scope(m_showing);
    QMessageBox box(QMessageBox::NoIcon, m_title, Messages::OpenFailedText(), QMessageBox::Ok, m_parent);
    box.setInformativeText(reason);
    box.exec();
}

void MessageBoxes::ShowTextRefused(const TextRefusal& refusal) {
    const ShowingScope scope(m_showing);
    QMessageBox box(QMessageBox::Warning, m_title, Messages::TextRefused(refusal), QMessageBox::Ok, m_parent);
    box.exec();
}
