// Feeds arbitrary bytes to the CSV reader. Whatever it reads must be sound (records and
// malformed lines in file order, within the file's lines) and must survive being written the
// export's way and read again: the same records, line breaks as line feeds, nothing malformed.

#include "KeyvaleCsvReader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

QString Quote(QString value)
{
    value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    value.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    value.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QString Normal(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n\n"));
    value.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = KeyvaleDecodeCsvBytes(input);
    const TKeyvaleCsvContent content = KeyvaleReadCsvText(text);

    const int lines =
        static_cast<int>(text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r'))) + 1;
    int previous = 0;
    for (const TKeyvaleCsvRecord& record : content.Records) {
        Check(record.Line > previous && record.Line <= lines);
        Check(!record.Fields.isEmpty());
        previous = record.Line;
    }
    previous = 0;
    for (const int line : content.MalformedLines) {
        Check(line > previous && line <= lines);
        previous = line;
    }

    QString written;
    for (const TKeyvaleCsvRecord& record : content.Records) {
        QStringList quoted;
        for (const QString& field : record.Fields) {
            Check(!field.contains(QLatin1String(KeyvaleCsvLineBreakMarker)));
            quoted.push_back(Quote(field));
        }
        written += quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    const TKeyvaleCsvContent again = KeyvaleReadCsvText(written);
    Check(again.MalformedLines.empty());
    Check(again.Records.size() == content.Records.size());
    for (std::size_t i = 0; i < again.Records.size(); ++i) {
        const QStringList& before = content.Records[i].Fields;
        const QStringList& after = again.Records[i].Fields;
        Check(before.size() == after.size());
        for (qsizetype f = 0; f < before.size(); ++f)
            Check(after[f] == Normal(before[f]));
    }

    // Read line by line as to the encoding: when the bytes are one text (UTF-8 throughout, or
    // Latin-1 throughout) the records are those of that text; a line left out is never also a
    // record's line.
    const TKeyvaleCsvContent byLine = KeyvaleReadCsvBytes(input);
    previous = 0;
    for (const int line : byLine.UnreadableLines) {
        Check(line > previous);
        previous = line;
        for (const TKeyvaleCsvRecord& record : byLine.Records)
            Check(record.Line != line);
    }
    // Marks of zero width (EF BB BF) are left out: the whole text takes off every one it
    // starts with, the line reader only the file's own.
    if (byLine.UnreadableLines.empty() && !input.contains(QByteArrayView("\xEF\xBB\xBF", 3))) {
        Check(byLine.Records.size() == content.Records.size());
        for (std::size_t i = 0; i < byLine.Records.size(); ++i)
            Check(byLine.Records[i].Fields == content.Records[i].Fields);
    }
    return 0;
}
