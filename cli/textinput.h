#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TextInput {
    QStringList texts;
    QString error; // why the input cannot be used; empty when it can
};

// UTF-8 bytes as texts, one a line (LF or CR LF), empty lines skipped, a leading byte order mark dropped.
// Bytes that are no UTF-8 make an error naming source and the line.
[[nodiscard]] TextInput TextsFromUtf8(const QByteArray& bytes, const QString& source);
// The texts of a file; "-" reads standard input to its end.
[[nodiscard]] TextInput ReadTextFile(const QString& path);
[[nodiscard]] TextInput ReadStandardInput();
