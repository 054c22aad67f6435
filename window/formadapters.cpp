#include "formadapters.h"

#include "logview.h"
#include "tcomm.h"

void MemoLog::AppendToLog(const QString& text) {
    m_memo.AppendAtEnd(text);
}

bool CommPort::WritePortData(const char* data, quint16 size) {
    return m_comm.WritePortData(data, size);
}
