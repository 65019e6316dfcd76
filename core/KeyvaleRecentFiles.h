#pragma once

#include <QString>
#include <QStringList>

// The recent-files list KVRecent.dat: one full vault path a line, most recent last.

// Reads the list. A byte-order mark selects the encoding, otherwise UTF-8; lines may end in
// LF, CR LF or CR. A missing file gives an empty list.
QStringList LoadRecentList(const QString& fileName);
// Drops every entry whose extension is not exactly ".kvd" (case-sensitive).
void FilterRecentList(QStringList& list);
// Writes the list as UTF-8 with a byte-order mark, each line ended by LF. Throws
// std::runtime_error when the file cannot be written.
void SaveRecentList(const QStringList& list, const QString& fileName);
