#pragma once

// A child started with some of its standard streams closed, as a caller's `0<&- >&- 2>&-` leaves them:
// the rows a test runs, the setup that closes them, and what the child holds in their place.

#include "spawnedprogram.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

namespace ClosedStreams {

// The column "closed" (the descriptors, QList<int>) and its rows; outputToo adds the rows that close
// standard output, for a program whose report goes there.
inline void AddRows(const bool outputToo) {
    QTest::addColumn<QList<int>>("closed");

    QTest::newRow("all three (0<&- >&- 2>&-)") << QList<int>{0, 1, 2};
    QTest::newRow("standard input") << QList<int>{0};
    if (outputToo) {
        QTest::newRow("standard output") << QList<int>{1};
    }
    QTest::newRow("standard error") << QList<int>{2};
    if (outputToo) {
        QTest::newRow("output and error") << QList<int>{1, 2};
    }
}

// Closes the descriptors closed in the child the setup starts.
inline void Close(SpawnedProgram::Setup& setup, const QList<int>& closed) {
    for (const int fd : closed) {
        setup.streams[size_t(fd)] = SpawnedProgram::Closed;
    }
}

// What the running child holds at each closed descriptor, in order.
[[nodiscard]] inline QStringList HeldInstead(const SpawnedProgram& child, const QList<int>& closed) {
    QStringList held;
    for (const int fd : closed) {
        held << child.Descriptor(fd);
    }
    return held;
}

// What it must hold there: each filled with /dev/null, so no file the program opens takes their numbers.
[[nodiscard]] inline QStringList Filled(const QList<int>& closed) {
    return QStringList(closed.size(), QStringLiteral("/dev/null"));
}

} // namespace ClosedStreams
