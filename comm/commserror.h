#pragma once

#include <QString>
#include <stdexcept>

// What TComm throws when it cannot start a port.
class ECommsError : public std::runtime_error {
public:
    explicit ECommsError(const QString& message) : std::runtime_error(message.toStdString()) {}
    [[nodiscard]] QString Message() const { return QString::fromStdString(what()); }
};
