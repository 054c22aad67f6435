#pragma once

#include <QFile>
#include <QIODevice>

// The texts' input, read so that a signal asking the program to end stops the reading: a slow pipe
// or an endless file (--file /dev/zero) never keeps the run from its summary. The reading happens
// before the event loop runs, so the watcher's Caught cannot come yet: each read looks at whether a
// signal came, and waits for the input in short turns so as to look again.
class StoppableInput : public QIODevice {
public:
    // file is open for reading; it stays the caller's.
    explicit StoppableInput(QFile& file);

    [[nodiscard]] bool isSequential() const override { return true; }
    // A signal ended the reading: the read failed, and the line it was in is not a text.
    [[nodiscard]] bool Stopped() const { return m_stopped; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    QFile& m_file;
    bool m_stopped = false;
};
