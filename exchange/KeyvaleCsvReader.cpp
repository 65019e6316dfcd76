#include "KeyvaleCsvReader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <type_traits>

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kComma = u',';
constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

template <typename Char> bool IsLineEndChar(Char c)
{
    return c == Char('\r') || c == Char('\n');
}

QString RestoreLineBreaks(QString value)
{
    if (value.contains(QLatin1String(KeyvaleCsvLineBreakMarker)))
        value.replace(QLatin1String(KeyvaleCsvLineBreakMarker), QStringLiteral("\n"));
    return value;
}

// How the scanner turns a piece of its input into text: UTF-16 as it stands, or bytes read as
// UTF-8 or as Latin-1.
enum class TCsvInput
{
    Utf16,
    Utf8,
    Latin1
};

// Walks the input once. Pos is the next character (or byte) to read, Line the line it stands
// on. The delimiters are all ASCII, so bytes of UTF-8 are split exactly as their text would be,
// and only the values are decoded: the file is never held as one text besides its bytes.
template <typename Char> class TCsvScanner
{
public:
    TCsvScanner(const Char* data, qsizetype size, TCsvInput input,
                const std::vector<bool>* unreadable = nullptr)
        : FData(data), FSize(size), FInput(input), FUnreadable(unreadable)
    {}

    TKeyvaleCsvContent Run()
    {
        TKeyvaleCsvContent content;
        while (FPos < FSize) {
            if (IsLineEnd(FData[FPos])) {
                SkipLineEnd();
                continue;
            }
            TKeyvaleCsvRecord record;
            record.Line = FLine;
            const qsizetype start = FPos;
            const int startLine = FLine;
            if (ReadRecord(record.Fields)) {
                // A record on a line that is not text of the file's encoding is left out whole:
                // its values would be other characters than were written.
                const int endLine = IsLineEnd(FData[FPos - 1]) ? FLine - 1 : FLine;
                if (Unreadable(startLine, endLine))
                    continue;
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
    static bool IsLineEnd(Char c) { return IsLineEndChar(c); }
    static bool IsBlank(Char c) { return c == Char(' ') || c == Char('\t'); }

    bool Unreadable(int first, int last) const
    {
        if (FUnreadable == nullptr)
            return false;
        for (int line = first; line <= last; ++line) {
            if (static_cast<std::size_t>(line) < FUnreadable->size() &&
                (*FUnreadable)[static_cast<std::size_t>(line)])
                return true;
        }
        return false;
    }

    QString Decode(qsizetype start, qsizetype length) const
    {
        if (length <= 0)
            return QString();
        if constexpr (std::is_same_v<Char, char16_t>) {
            return QString(reinterpret_cast<const QChar*>(FData + start), length);
        } else {
            if (FInput == TCsvInput::Latin1)
                return QString::fromLatin1(FData + start, length);
            // A value may start with U+FEFF (a no-break space of zero width) after the file's
            // own mark was taken off: it is part of the value, as it is when the file is
            // decoded whole.
            return FUtf8(QByteArrayView(FData + start, length));
        }
    }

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
            if (FPos >= FSize) {
                FLastFieldCount = fields.size();
                return true;
            }
            const Char c = FData[FPos];
            if (c == Char(kComma)) {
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
        while (probe < FSize && IsBlank(FData[probe]))
            ++probe;
        if (probe < FSize && FData[probe] == Char(kQuote)) {
            FPos = probe + 1;
            FLastQuoted = true;
            return ReadQuoted(value);
        }
        FLastQuoted = false;
        const qsizetype start = FPos;
        while (FPos < FSize) {
            const Char c = FData[FPos];
            if (c == Char(kComma) || IsLineEnd(c))
                break;
            ++FPos;
        }
        value = RestoreLineBreaks(Decode(start, FPos - start).trimmed());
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
            const qsizetype size = FSize;
            bool lineBreak = false;
            qsizetype i = start;
            for (; i < size; ++i) {
                const Char c = FData[i];
                if (c == Char(kQuote))
                    break;
                if (IsLineEnd(c))
                    lineBreak = true;
                else if (c == Char('<'))
                    marker = true;
            }
            if (i >= size) {
                FPos = size;
                return false; // the quote never closes
            }
            if (lineBreak)
                CountLines(start, i);
            FPos = i + 1;
            const bool doubled = FPos < size && FData[FPos] == Char(kQuote);
            if (value.isEmpty() && !doubled)
                value = Decode(start, i - start);
            else
                value.append(Decode(start, i - start));
            if (!doubled)
                break;
            value.append(QChar(kQuote));
            ++FPos;
        }
        while (FPos < FSize && IsBlank(FData[FPos]))
            ++FPos;
        if (FPos < FSize && FData[FPos] != Char(kComma) && !IsLineEnd(FData[FPos]))
            return false; // text after the closing quote
        if (marker)
            value = RestoreLineBreaks(std::move(value));
        return true;
    }

    void CountLines(qsizetype start, qsizetype end)
    {
        for (qsizetype i = start; i < end; ++i) {
            if (FData[i] == Char(kLF))
                ++FLine;
            else if (FData[i] == Char(kCR) && (i + 1 >= end || FData[i + 1] != Char(kLF)))
                ++FLine;
        }
    }

    // Pos at a line end (or the end): steps over it.
    void SkipLineEnd()
    {
        if (FPos >= FSize)
            return;
        if (FData[FPos] == Char(kCR) && FPos + 1 < FSize && FData[FPos + 1] == Char(kLF))
            ++FPos;
        ++FPos;
        ++FLine;
    }

    // After a malformed record: reading goes on at the line after the fault, or, for a quote
    // that never closed, at the line after the record's first line, so that one stray quote
    // does not swallow the rest of the file.
    void Recover(qsizetype recordStart, int recordLine)
    {
        if (FPos >= FSize) {
            FPos = recordStart;
            FLine = recordLine;
        }
        while (FPos < FSize && !IsLineEnd(FData[FPos]))
            ++FPos;
        SkipLineEnd();
    }

    const Char* FData;
    qsizetype FSize;
    TCsvInput FInput;
    const std::vector<bool>* FUnreadable; // by line number: not text of the file's encoding
    mutable QStringDecoder FUtf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                           QStringDecoder::Flag::ConvertInitialBom};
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
    return TCsvScanner<char16_t>(text.utf16(), text.size(), TCsvInput::Utf16).Run();
}

TKeyvaleCsvContent KeyvaleReadCsvBytes(QByteArrayView bytes)
{
    const QByteArrayView utf8Mark("\xEF\xBB\xBF", 3);
    const bool marked = bytes.startsWith(utf8Mark);
    if (!marked && QStringConverter::encodingForData(bytes)) {
        // UTF-16 or UTF-32 by their mark: decoded whole, as no line of it is ASCII-delimited.
        return KeyvaleReadCsvText(KeyvaleDecodeCsvBytes(bytes.toByteArray()));
    }
    if (marked)
        bytes = bytes.sliced(utf8Mark.size());

    // Which lines are UTF-8, line ends as the scanner counts them (LF, CR LF, CR); UTF-8 never
    // has those bytes inside a character.
    std::vector<bool> unreadable(1, false); // by line number, from 1
    bool wideText = false;                  // a line of valid UTF-8 beyond ASCII
    bool anyUnreadable = false;
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    while (start <= size) {
        qsizetype end = start;
        bool ascii = true;
        while (end < size && data[end] != '\n' && data[end] != '\r') {
            ascii = ascii && static_cast<unsigned char>(data[end]) < 0x80;
            ++end;
        }
        bool bad = false;
        if (!ascii) {
            bad = !QByteArrayView(data + start, end - start).isValidUtf8();
            wideText = wideText || !bad;
            anyUnreadable = anyUnreadable || bad;
        }
        unreadable.push_back(bad);
        if (end >= size)
            break;
        start = end + (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n' ? 2 : 1);
    }

    // A file with no UTF-8 beyond ASCII and bytes that are not UTF-8 was written in Latin-1
    // (or another 8-bit code page that Latin-1 comes closest to); otherwise it is UTF-8, and a
    // line that is not is left out and named rather than read as other characters.
    if (anyUnreadable && !wideText && !marked) {
        TKeyvaleCsvContent content = TCsvScanner<char>(data, size, TCsvInput::Latin1).Run();
        content.ReadAsLatin1 = true;
        return content;
    }
    TKeyvaleCsvContent content =
        TCsvScanner<char>(data, size, TCsvInput::Utf8, anyUnreadable ? &unreadable : nullptr).Run();
    for (std::size_t line = 1; line < unreadable.size(); ++line) {
        if (unreadable[line])
            content.UnreadableLines.push_back(static_cast<int>(line));
    }
    return content;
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
    // Mapped rather than read: a large file is not copied once more before it is read.
    const qint64 size = file.size();
    if (size > 0) {
        if (uchar* mapped = file.map(0, size)) {
            content = KeyvaleReadCsvBytes(QByteArrayView(reinterpret_cast<const char*>(mapped),
                                                         static_cast<qsizetype>(size)));
            file.unmap(mapped);
            return true;
        }
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    content = KeyvaleReadCsvBytes(bytes);
    return true;
}
