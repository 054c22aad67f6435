#pragma once

#include "commserror.h"

#include <QString>

// A refusal's kind as the tests name it in their rows and in the probe's report.
inline QString KindName(TCommsErrorKind kind) {
    switch (kind) {
    case TCommsErrorKind::AlreadyStarted:
        return QStringLiteral("AlreadyStarted");
    case TCommsErrorKind::NoSuchDevice:
        return QStringLiteral("NoSuchDevice");
    case TCommsErrorKind::NoPermission:
        return QStringLiteral("NoPermission");
    case TCommsErrorKind::InUse:
        return QStringLiteral("InUse");
    case TCommsErrorKind::NotSerialPort:
        return QStringLiteral("NotSerialPort");
    case TCommsErrorKind::SystemConsole:
        return QStringLiteral("SystemConsole");
    case TCommsErrorKind::SetUpFailed:
        return QStringLiteral("SetUpFailed");
    case TCommsErrorKind::Other:
        break;
    }
    return QStringLiteral("Other");
}
