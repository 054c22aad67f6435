#include "textinput.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdio>

TextInput TextsFromUtf8(const QByteArray& bytes, const QString& source) {
    TextInput input;
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF")) {
        rest = rest.sliced(3);
    }
    int lineNumber = 0;
    while (!rest.isEmpty()) {
        ++lineNumber;
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            continue;
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(line);
        if (decoder.hasError()) {
            input.texts.clear();
            input.error = QStringLiteral("%1, line %2: not UTF-8").arg(source).arg(lineNumber);
            return input;
        }
        input.texts.append(text);
    }
    return input;
}

TextInput ReadTextFile(const QString& path) {
    if (path == QLatin1String("-")) {
        return ReadStandardInput();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TextInput input;
        input.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return input;
    }
    return TextsFromUtf8(file.readAll(), path);
}

TextInput ReadStandardInput() {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        TextInput input;
        input.error = QStringLiteral("cannot read standard input: %1").arg(in.errorString());
        return input;
    }
    return TextsFromUtf8(in.readAll(), QStringLiteral("standard input"));
}
