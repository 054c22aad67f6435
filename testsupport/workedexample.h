#pragma once

// The window's default text and the frame it makes, written out once for every test that checks them.

#include <QByteArray>
#include <QString>

namespace WorkedExample {

// The edit box's text when the window opens.
inline const QString Text = QStringLiteral("欢迎使用语音合成卡的测试。");
// Its 26 bytes in code page 936.
inline const QByteArray TextBytes =
    QByteArray::fromHex("BBB6D3ADCAB9D3C3D3EFD2F4BACFB3C9BFA8B5C4B2E2CAD4A1A3");
// The 32-byte frame: FD, the length 28 (00 1C), 01 01, the text, 00.
inline const QByteArray Frame =
    QByteArray::fromHex("FD001C0101BBB6D3ADCAB9D3C3D3EFD2F4BACFB3C9BFA8B5C4B2E2CAD4A1A300");
// What the log gains for it: every byte but the closing 00, each as two digits and a blank.
inline const QString Echo = QStringLiteral("FD 00 1C 01 01 BB B6 D3 AD CA B9 D3 C3 D3 EF D2 F4 BA CF B3 C9 "
                                           "BF A8 B5 C4 B2 E2 CA D4 A1 A3 ");

} // namespace WorkedExample
