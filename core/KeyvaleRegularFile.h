#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// Files the user names as attachments or icons are read once, and only when they are regular
// files (a symbolic link to one is fine). A FIFO, a device, a folder or a missing file is never
// opened for reading, so naming /dev/zero or a pipe cannot block the program or fill its memory.

// What a look at the file found.
enum class TKeyvaleFileKind
{
    Regular, // a regular file (or a link to one)
    Other,   // a FIFO, a device, a socket or a folder
    Missing  // nothing there, or nothing that can be looked at
};

struct TKeyvaleFileFacts
{
    TKeyvaleFileKind Kind = TKeyvaleFileKind::Missing;
    qint64 Size = 0; // bytes; 0 unless Regular
};

// The kind and size of the file, from its status alone (nothing is opened).
TKeyvaleFileFacts KeyvaleFileFacts(const QString& fileName);

// Raised when a file cannot be read as a regular file or is larger than allowed.
class TKeyvaleFileRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The whole content of a regular file of at most maxBytes bytes (negative: no limit). The file
// is opened without waiting and checked again on the open descriptor, so a file swapped for a
// FIFO in between is refused too; the read stops at maxBytes + 1. Throws TKeyvaleFileRefused
// for a file that is not regular or too large, std::runtime_error when reading fails.
QByteArray KeyvaleReadRegularFile(const QString& fileName, qint64 maxBytes = -1);
