/*
 * Hands the speech output's log text to the log view.
 */
#include "formadapters.h"

#include "logview.h"

void MemoLog::AppendToLog(const QString& text) {
    m_memo.AppendAtEnd(text);
}
