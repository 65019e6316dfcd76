#include "KeyvaleCsvReader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kComma = u',';
constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool IsLineEnd(char16_t c)
{
    return c == kCR || c == kLF;
}

QString RestoreLineBreaks(QString value)
{
    if (value.contains(QLatin1String(KeyvaleCsvLineBreakMarker)))
        value.replace(QLatin1String(KeyvaleCsvLineBreakMarker), QStringLiteral("\n"));
    return value;
}

// Walks the text once. Pos is the next character to read, Line the line it stands on.
class TCsvScanner
{
public:
    explicit TCsvScanner(QStringView text) : FText(text), FData(text.utf16()) {}

    TKeyvaleCsvContent Run()
    {
        TKeyvaleCsvContent content;
        while (FPos < FText.size()) {
            if (IsLineEnd(FData[FPos])) {
                SkipLineEnd();
                continue;
            }
            TKeyvaleCsvRecord record;
            record.Line = FLine;
            const qsizetype start = FPos;
            const int startLine = FLine;
            if (ReadRecord(record.Fields)) {
                // A line of blanks alone is an empty line, not a record of one empty value.
                if (!(record.Fields.size() == 1 && record.Fields.front().isEmpty() && !FLastQuoted))
                    content.Records.push_back(std::move(record));
            } else {
                content.MalformedLines.push_back(startLine);
                Recover(start, startLine);
            }
        }
        return content;
    }

private:
    // Reads one record up to and including its line end. False when it is malformed; Pos then
    // stands where the fault was found (at the end of the text for a quote that never closes).
    bool ReadRecord(QStringList& fields)
    {
        fields.reserve(FLastFieldCount);
        for (;;) {
            QString value;
            if (!ReadField(value))
                return false;
            fields.push_back(std::move(value));
            if (FPos >= FText.size()) {
                FLastFieldCount = fields.size();
                return true;
            }
            const char16_t c = FData[FPos];
            if (c == kComma) {
                ++FPos;
                continue;
            }
            SkipLineEnd(); // ReadField stops only at a comma, a line end or the end
            FLastFieldCount = fields.size();
            return true;
        }
    }

    bool ReadField(QString& value)
    {
        qsizetype probe = FPos;
        while (probe < FText.size() && IsBlank(FData[probe]))
            ++probe;
        if (probe < FText.size() && FData[probe] == kQuote) {
            FPos = probe + 1;
            FLastQuoted = true;
            return ReadQuoted(value);
        }
        FLastQuoted = false;
        const qsizetype start = FPos;
        while (FPos < FText.size()) {
            const char16_t c = FData[FPos];
            if (c == kComma || IsLineEnd(c))
                break;
            ++FPos;
        }
        value = RestoreLineBreaks(FText.sliced(start, FPos - start).trimmed().toString());
        return true;
    }

    bool ReadQuoted(QString& value)
    {
        // One pass per piece between quotes notes whether it holds a line break (the line count
        // moves on) or a "<" (a marker may need restoring); most values hold neither, and no
        // quote of their own, and become one slice with one allocation (none when empty).
        bool marker = false;
        for (;;) {
            const qsizetype start = FPos;
            const qsizetype size = FText.size();
            bool lineBreak = false;
            qsizetype i = start;
            for (; i < size; ++i) {
                const char16_t c = FData[i];
                if (c == kQuote)
                    break;
                if (c == kLF || c == kCR)
                    lineBreak = true;
                else if (c == u'<')
                    marker = true;
            }
            if (i >= size) {
                FPos = size;
                return false; // the quote never closes
            }
            const QStringView part = FText.sliced(start, i - start);
            if (lineBreak)
                CountLines(part);
            FPos = i + 1;
            const bool doubled = FPos < size && FData[FPos] == kQuote;
            if (value.isEmpty() && !doubled) {
                if (!part.isEmpty())
                    value = part.toString();
            } else {
                value.append(part);
            }
            if (!doubled)
                break;
            value.append(kQuote);
            ++FPos;
        }
        while (FPos < FText.size() && IsBlank(FData[FPos]))
            ++FPos;
        if (FPos < FText.size() && FData[FPos] != kComma && !IsLineEnd(FData[FPos]))
            return false; // text after the closing quote
        if (marker)
            value = RestoreLineBreaks(std::move(value));
        return true;
    }

    void CountLines(QStringView part)
    {
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (part[i].unicode() == kLF)
                ++FLine;
            else if (part[i].unicode() == kCR &&
                     (i + 1 >= part.size() || part[i + 1].unicode() != kLF))
                ++FLine;
        }
    }

    // Pos at a line end (or the end): steps over it.
    void SkipLineEnd()
    {
        if (FPos >= FText.size())
            return;
        if (FData[FPos] == kCR && FPos + 1 < FText.size() && FData[FPos + 1] == kLF)
            ++FPos;
        ++FPos;
        ++FLine;
    }

    // After a malformed record: reading goes on at the line after the fault, or, for a quote
    // that never closed, at the line after the record's first line, so that one stray quote
    // does not swallow the rest of the file.
    void Recover(qsizetype recordStart, int recordLine)
    {
        if (FPos >= FText.size()) {
            FPos = recordStart;
            FLine = recordLine;
        }
        while (FPos < FText.size() && !IsLineEnd(FData[FPos]))
            ++FPos;
        SkipLineEnd();
    }

    QStringView FText;
    const char16_t* FData;
    qsizetype FPos = 0;
    int FLine = 1;
    bool FLastQuoted = false;
    qsizetype FLastFieldCount = 0; // records mostly have as many fields as the one before
};

} // namespace

TKeyvaleCsvContent KeyvaleReadCsvText(QStringView text)
{
    if (!text.isEmpty() && text.front() == u'\xFEFF')
        text = text.sliced(1);
    return TCsvScanner(text).Run();
}

QString KeyvaleDecodeCsvBytes(const QByteArray& bytes)
{
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding, QStringDecoder::Flag::Default);
        QString text = decoder(bytes);
        if (!text.isEmpty() && text.front() == u'\xFEFF')
            text.remove(0, 1);
        return text;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

bool KeyvaleLoadCsvFile(const QString& fileName, TKeyvaleCsvContent& content)
{
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isFile())
        return false;
    QFile file(info.canonicalFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Mapped rather than read: a large file is not copied once more before it is decoded.
    const qint64 size = file.size();
    if (size > 0) {
        if (uchar* mapped = file.map(0, size)) {
            const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped),
                                                             static_cast<qsizetype>(size));
            content = KeyvaleReadCsvText(KeyvaleDecodeCsvBytes(bytes));
            file.unmap(mapped);
            return true;
        }
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    content = KeyvaleReadCsvText(KeyvaleDecodeCsvBytes(bytes));
    return true;
}
