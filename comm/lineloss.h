#pragma once

#include <QString>

// Why an open line was lost.
enum class LineLossKind {
    HungUp,      // the far end closed the line: a pseudo-terminal's other side went, an adapter was pulled
    SystemError, // a read or write failed; the system's own error says why
};

struct LineLoss {
    LineLossKind kind = LineLossKind::HungUp;
    // The errno of the failed read or write, for SystemError; 0 otherwise.
    int systemError = 0;
    // In English: "the far end closed the line", or the system's message for the errno.
    QString message;
};
