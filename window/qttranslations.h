#pragma once

class QCoreApplication;

// Puts Qt's own Simplified-Chinese texts in place (the boxes' buttons read 确定 and 是), whatever the
// user's locale, like the rest of the window. False when Qt's translations are not installed: Qt's
// English texts then stay. The system's messages (a failed open's "No such file or directory") stay
// English, as the trace and standard error say them.
[[nodiscard]] bool InstallQtChineseTranslations(QCoreApplication& application);
