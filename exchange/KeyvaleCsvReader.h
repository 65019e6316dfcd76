#pragma once

// Reading comma-separated files: what other programs export and what our own export writes.
// Qt Core only, so that the fuzz tree can build it without the rest of the exchange library.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// One record of the file and the line it starts on (counted from 1). A quoted value may hold
// line breaks, so a record can span several lines.
struct TKeyvaleCsvRecord
{
    int Line = 0;
    QStringList Fields;
};

// The records of a file in file order, and the lines of the records that could not be read.
struct TKeyvaleCsvContent
{
    std::vector<TKeyvaleCsvRecord> Records;
    std::vector<int> MalformedLines;
};

// The line-break marker that the export writes in place of a value's line breaks.
inline constexpr auto KeyvaleCsvLineBreakMarker = "<br>";

// Splits text into records. A field is quoted when its first non-blank character is a double
// quote: it then runs to the next unpaired quote, "" stands for one quote, and commas and line
// breaks inside belong to the value, blanks included. An unquoted field runs to the next comma
// or line end and loses the blanks around it. In both, the marker "<br>" becomes a line feed.
// A record whose quoted field is followed by anything but a comma or the line end, or whose
// quote never closes, is left out and its first line listed; reading goes on with the next
// line. Empty lines are no records. Line ends are LF, CR LF or CR.
TKeyvaleCsvContent KeyvaleReadCsvText(QStringView text);

// The text of a file's bytes: a byte-order mark chooses UTF-8 or UTF-16; without one the bytes
// are read as UTF-8, or as Latin-1 when they are no valid UTF-8. The mark is not part of the
// text.
QString KeyvaleDecodeCsvBytes(const QByteArray& bytes);

// Reads the file (links followed) into content. False, with content unchanged, when the file
// does not exist or cannot be read.
bool KeyvaleLoadCsvFile(const QString& fileName, TKeyvaleCsvContent& content);
