#include "portnames.h"

namespace {

// N of "comN", or 0 when the text is no such name.
uint ComNumber(const QString& text) {
    if (text.size() < 4 || !text.startsWith(QLatin1String("com"), Qt::CaseInsensitive)) {
        return 0;
    }
    const QStringView digits = QStringView(text).sliced(3);
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return 0;
        }
    }
    if (digits.front() == QLatin1Char('0')) {
        return 0;
    }
    bool ok = false;
    const uint number = digits.toUInt(&ok);
    return ok ? number : 0;
}

} // namespace

QString PortDeviceName(const QString& boxText, PortSystem system) {
    const uint number = ComNumber(boxText);
    if (number == 0) {
        return boxText;
    }
    // Qt only prefixes an upper-case "COM", and only the \\.\ form reaches COM10 and above.
    if (system == PortSystem::Windows) {
        return QStringLiteral("\\\\.\\COM%1").arg(number);
    }
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}

QString PortDeviceName(const QString& boxText) {
#ifdef Q_OS_WIN
    return PortDeviceName(boxText, PortSystem::Windows);
#else
    return PortDeviceName(boxText, PortSystem::Linux);
#endif
}
