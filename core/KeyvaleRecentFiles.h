#pragma once

#include <QString>
#include <QStringList>

// The recent-files list KVRecent.dat: one full vault path a line, most recent last.

// What LoadRecentList found.
enum class TRecentListState
{
    Read,      // the file was read (or there is none)
    Damaged,   // not text in its encoding (broken characters or NUL bytes)
    Unreadable // the file exists but could not be read
};

// Reads the list. A byte-order mark selects the encoding, otherwise UTF-8; lines may end in
// LF, CR LF or CR. A missing file gives an empty list; so does a damaged or unreadable one,
// as no line of it can be trusted to name a vault. The state, when asked for, tells which.
QStringList LoadRecentList(const QString& fileName, TRecentListState* state = nullptr);
// Drops every entry whose extension is not exactly ".kvd" (case-sensitive).
void FilterRecentList(QStringList& list);
// Writes the list as UTF-8 with a byte-order mark, each line ended by LF. Throws
// std::runtime_error when the file cannot be written.
void SaveRecentList(const QStringList& list, const QString& fileName);
