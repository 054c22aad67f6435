#pragma once

#include <QString>

// A stable name for the card's line: a symbolic link to its device, made at start and removed at the end,
// so a bench script or the window's port box can name the card the same way every time.
class PortLink {
public:
    PortLink() = default;
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    enum class Refusal { None, NotALink, InUse, System };

    // Makes link point at device. An existing link is replaced only when what it names is gone (a card
    // that ended without removing it); anything else at that path is left alone and refused.
    [[nodiscard]] bool Make(const QString& link, const QString& device);
    [[nodiscard]] Refusal Why() const { return m_refusal; }
    [[nodiscard]] int SystemError() const { return m_systemError; }
    // For InUse: what the existing link names.
    [[nodiscard]] const QString& Existing() const { return m_existing; }

private:
    QString m_link; // set once made: removed by the destructor if it still names m_device
    QString m_device;
    Refusal m_refusal = Refusal::None;
    int m_systemError = 0;
    QString m_existing;
};
