#pragma once

// Reading comma-separated files: what other programs export and what our own export writes.
// Qt Core only, so that the fuzz tree can build it without the rest of the exchange library.

#include <QByteArray>
#include <QByteArrayView>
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
    // Lines of a UTF-8 file whose bytes are no UTF-8; the records on them are left out.
    std::vector<int> UnreadableLines;
    // The file held no UTF-8 beyond ASCII and bytes that are not UTF-8: it was read as Latin-1.
    bool ReadAsLatin1 = false;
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
// text. For whole texts only: a file is read with KeyvaleReadCsvBytes.
QString KeyvaleDecodeCsvBytes(const QByteArray& bytes);

// Splits a file's bytes into records, line by line as to their encoding: a UTF-16 or UTF-32
// mark decodes the whole; otherwise lines of valid UTF-8 are UTF-8, and a line that is not is
// listed in UnreadableLines and its record left out, so that no value is read as other
// characters than were written. Only a file without a UTF-8 mark whose every line beyond ASCII
// fails as UTF-8 is read as Latin-1 (ReadAsLatin1). The bytes are split as they stand and only
// the values decoded, so a large file is not held as a text besides its bytes.
TKeyvaleCsvContent KeyvaleReadCsvBytes(QByteArrayView bytes);

// Reads the file (links followed) into content with KeyvaleReadCsvBytes. False, with content
// unchanged, when the file does not exist or cannot be read.
bool KeyvaleLoadCsvFile(const QString& fileName, TKeyvaleCsvContent& content);
