#pragma once

#include <QString>

#include <stdexcept>

enum class AudioErrorKind {
    NoServer,     // no sound server answers (none running, or none this user may reach)
    NoSuchSource, // the server has no source of that name
    NoPermission, // the server refused this client
    Failed,       // anything else the server or the stream reported
};

// Why listening could not start or went on no longer. The message is the sound server's own words.
class AudioError : public std::runtime_error {
public:
    AudioError(AudioErrorKind kind, const QString& source, const QString& message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_source(source), m_message(message) {}

    [[nodiscard]] AudioErrorKind Kind() const { return m_kind; }
    // The source's name as asked for; empty for the default source.
    [[nodiscard]] const QString& Source() const { return m_source; }
    [[nodiscard]] const QString& Message() const { return m_message; }

private:
    AudioErrorKind m_kind;
    QString m_source;
    QString m_message;
};
