/*
 * Encodes and decodes the tagged binary stream that holds the settings object. The writer appends
 * to one in-memory byte array, and the reader walks a borrowed view with a single position that
 * every read advances. Each value is a type byte followed by data whose size the type fixes or a
 * length prefix gives, so reads dispatch on the type byte first. All of the reader's consumption
 * passes through Take, which catches truncation and bogus lengths before anything is copied or
 * allocated.
 */
#include "ComponentStream.h"

#include <QtEndian>

#include <limits>

namespace {

constexpr QByteArrayView Signature("TPF0");

bool IsAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Guards the 4-byte signed length field. A length above 2^31-1 would wrap if cast, so it throws
// std::length_error instead; this is a writer-side limit, not a ComponentStreamError.
qint32 CheckedLength(qsizetype length)
{
    if (length > std::numeric_limits<qint32>::max())
        throw std::length_error("value too long for a component stream");
    return static_cast<qint32>(length);
}

} // namespace

void ComponentStreamWriter::WriteSignature()
{
    FData.append(Signature);
}

void ComponentStreamWriter::WriteStr(QByteArrayView name)
{
    // A single length byte caps names at 255 bytes, so longer names throw rather than being cut to
    // their size modulo 256.
    if (name.size() > 255)
        throw std::length_error("name too long for a component stream");
    FData.append(static_cast<char>(name.size()));
    FData.append(name);
}

void ComponentStreamWriter::WriteValue(TComponentValueType type)
{
    FData.append(static_cast<char>(type));
}

void ComponentStreamWriter::WriteBoolean(bool value)
{
    WriteValue(value ? TComponentValueType::BoolTrue : TComponentValueType::BoolFalse);
}

void ComponentStreamWriter::WriteLength(qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    FData.append(bytes, sizeof bytes);
}

void ComponentStreamWriter::WriteInteger(qint32 value)
{
    // Picks the narrowest signed width: 100 goes as Int8 plus one byte, -200 as Int16 plus two,
    // 70000 as Int32 plus four.
    if (value >= std::numeric_limits<qint8>::min() && value <= std::numeric_limits<qint8>::max()) {
        WriteValue(TComponentValueType::Int8);
        FData.append(static_cast<char>(value));
    } else if (value >= std::numeric_limits<qint16>::min() &&
               value <= std::numeric_limits<qint16>::max()) {
        WriteValue(TComponentValueType::Int16);
        char bytes[2];
        qToLittleEndian(static_cast<qint16>(value), bytes);
        FData.append(bytes, sizeof bytes);
    } else {
        WriteValue(TComponentValueType::Int32);
        WriteLength(value);
    }
}

void ComponentStreamWriter::WriteString(const QString& value)
{
    // Empty text takes five bytes, a WString type and a zero count, which ReadString turns back
    // into an empty QString.
    if (value.isEmpty()) {
        WriteValue(TComponentValueType::WString);
        WriteLength(0);
        return;
    }
    // ASCII text is byte-for-byte the same in Latin-1 and UTF-8, so ReadString's UTF-8 decoding
    // returns it unchanged. Text of 255 bytes still fits String's length byte, while 256 bytes
    // switches to LString.
    if (IsAscii(value)) {
        const QByteArray bytes = value.toLatin1();
        if (bytes.size() <= 255) {
            WriteValue(TComponentValueType::String);
            FData.append(static_cast<char>(bytes.size()));
        } else {
            WriteValue(TComponentValueType::LString);
            WriteLength(CheckedLength(bytes.size()));
        }
        FData.append(bytes);
        return;
    }
    // UTF-8 cannot carry an unpaired surrogate; such text goes as UTF-16 so that it reads
    // back exactly as it was.
    const QByteArray utf8 = value.toUtf8();
    // UTF-8 is used only when it is strictly smaller than WString's two bytes per unit. "aé" is 3
    // bytes against 4, so it goes as UTF8String. "é" (2 against 2) and "日" (3 against 2) go as
    // WString.
    if (QStringView(value).isValidUtf16() && utf8.size() < value.size() * 2) {
        WriteValue(TComponentValueType::UTF8String);
        WriteLength(CheckedLength(utf8.size()));
        FData.append(utf8);
        return;
    }
    WriteValue(TComponentValueType::WString);
    // The count is in UTF-16 units, not bytes. The buffer grows once, and each unit is stored
    // little-endian in place.
    WriteLength(CheckedLength(value.size()));
    const qsizetype start = FData.size();
    FData.resize(start + value.size() * 2);
    char* out = FData.data() + start;
    for (const QChar c : value) {
        qToLittleEndian(c.unicode(), out);
        out += 2;
    }
}

void ComponentStreamWriter::WriteIdent(QByteArrayView ident)
{
    WriteValue(TComponentValueType::Ident);
    WriteStr(ident);
}

QByteArrayView ComponentStreamReader::Take(qint64 count)
{
    // Compares against the bytes that remain instead of computing FPosition + count, so a huge
    // count from the data cannot overflow. The returned view points into the caller's buffer.
    if (count < 0 || count > FData.size() - FPosition)
        throw ComponentStreamError("unexpected end of component stream");
    const QByteArrayView result = FData.sliced(FPosition, static_cast<qsizetype>(count));
    FPosition += static_cast<qsizetype>(count);
    return result;
}

quint8 ComponentStreamReader::ReadByte()
{
    return static_cast<quint8>(Take(1).front());
}

qint32 ComponentStreamReader::ReadLength()
{
    // Lengths are signed on the wire; refusing a negative one here lets callers pass it straight
    // to Take.
    const qint32 length = qFromLittleEndian<qint32>(Take(4).data());
    if (length < 0)
        throw ComponentStreamError("negative length in component stream");
    return length;
}

void ComponentStreamReader::ReadSignature()
{
    if (Take(Signature.size()) != Signature)
        throw ComponentStreamError("invalid stream format");
}

QByteArray ComponentStreamReader::ReadStr()
{
    const quint8 length = ReadByte();
    return Take(length).toByteArray();
}

TComponentValueType ComponentStreamReader::NextValue() const
{
    // Peeks without advancing, so EndOfList can test for the Null terminator while ReadListEnd
    // still consumes it.
    if (FPosition >= FData.size())
        throw ComponentStreamError("unexpected end of component stream");
    return static_cast<TComponentValueType>(FData.at(FPosition));
}

TComponentValueType ComponentStreamReader::ReadValue()
{
    return static_cast<TComponentValueType>(ReadByte());
}

void ComponentStreamReader::ReadListBegin()
{
    if (ReadValue() != TComponentValueType::List)
        throw ComponentStreamError("list expected");
}

void ComponentStreamReader::ReadListEnd()
{
    if (ReadValue() != TComponentValueType::Null)
        throw ComponentStreamError("end of list expected");
}

qint32 ComponentStreamReader::ReadInteger()
{
    switch (ReadValue()) {
    case TComponentValueType::Int8:
        return static_cast<qint8>(ReadByte());
    case TComponentValueType::Int16:
        return qFromLittleEndian<qint16>(Take(2).data());
    case TComponentValueType::Int32:
        return qFromLittleEndian<qint32>(Take(4).data());
    default:
        throw ComponentStreamError("integer expected");
    }
}

QString ComponentStreamReader::ReadString()
{
    switch (ReadValue()) {
    case TComponentValueType::String: {
        const quint8 length = ReadByte();
        return QString::fromUtf8(Take(length));
    }
    case TComponentValueType::LString: {
        const qint32 length = ReadLength();
        return QString::fromUtf8(Take(length));
    }
    case TComponentValueType::UTF8String: {
        const qint32 length = ReadLength();
        return QString::fromUtf8(Take(length));
    }
    case TComponentValueType::WString: {
        const qint32 count = ReadLength();
        // The count is widened to 64 bits before doubling, so a value near 2^31 cannot overflow.
        // Take confirms the bytes exist before a QString of that many units is allocated.
        const QByteArrayView units = Take(qint64{count} * 2);
        QString result(count, Qt::Uninitialized);
        for (qint32 i = 0; i < count; ++i)
            result[i] = QChar(qFromLittleEndian<quint16>(units.data() + 2 * i));
        return result;
    }
    default:
        throw ComponentStreamError("string expected");
    }
}

QByteArray ComponentStreamReader::ReadIdent()
{
    // Bool, Nil and Null carry no name bytes, so their spellings are produced here; any other type
    // byte throws.
    switch (ReadValue()) {
    case TComponentValueType::Ident:
        return ReadStr();
    case TComponentValueType::BoolFalse:
        return QByteArrayLiteral("False");
    case TComponentValueType::BoolTrue:
        return QByteArrayLiteral("True");
    case TComponentValueType::Nil:
        return QByteArrayLiteral("nil");
    case TComponentValueType::Null:
        return QByteArrayLiteral("Null");
    default:
        throw ComponentStreamError("identifier expected");
    }
}

bool SameComponentName(QByteArrayView a, QByteArrayView b)
{
    // Only A-Z are folded, by adding 32, so every other byte, including those above 0x7F, must
    // match exactly. Names of different lengths fail before any byte is compared.
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}
