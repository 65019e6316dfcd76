#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>

// The binary component stream in which the settings object is stored: a value is one
// value-type byte followed by its data, every integer little-endian. Only the types that the
// settings use are named here.
enum class TComponentValueType : quint8
{
    Null = 0, // end of a list
    List = 1,
    Int8 = 2,
    Int16 = 3,
    Int32 = 4,
    String = 6, // length byte, then bytes
    Ident = 7,  // length byte, then the identifier
    BoolFalse = 8,
    BoolTrue = 9,
    LString = 12, // 4-byte length, then bytes
    Nil = 13,
    WString = 18,    // 4-byte count of UTF-16 units, then the units
    UTF8String = 20, // 4-byte byte count, then UTF-8 bytes
};

// Any malformed or truncated content met while reading a component stream.
class ComponentStreamError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Builds a component stream in memory.
class ComponentStreamWriter
{
public:
    void WriteSignature();
    // A short name (class, object, property): a length byte and the bytes.
    void WriteStr(QByteArrayView name);
    void WriteValue(TComponentValueType type);
    void WriteBoolean(bool value);
    // The smallest of Int8, Int16 and Int32 that holds the value.
    void WriteInteger(qint32 value);
    // ASCII-only text as String (up to 255 bytes) or LString; other text as UTF8String when
    // that is shorter than its UTF-16 form, otherwise WString. Empty text is a WString of 0.
    void WriteString(const QString& value);
    void WriteIdent(QByteArrayView ident);
    void WriteListBegin() { WriteValue(TComponentValueType::List); }
    void WriteListEnd() { WriteValue(TComponentValueType::Null); }

    const QByteArray& Data() const { return FData; }

private:
    void WriteLength(qint32 value);

    QByteArray FData;
};

// Reads a component stream held in memory. Every length in the data is checked against the
// bytes that remain before anything is read or allocated; any problem throws
// ComponentStreamError and leaves the position unspecified.
class ComponentStreamReader
{
public:
    explicit ComponentStreamReader(QByteArrayView data) : FData(data) {}

    // Throws unless the data begins with "TPF0".
    void ReadSignature();
    QByteArray ReadStr();
    // The type of the next value without consuming it.
    TComponentValueType NextValue() const;
    TComponentValueType ReadValue();
    bool EndOfList() const { return NextValue() == TComponentValueType::Null; }
    void ReadListBegin();
    void ReadListEnd();
    // Int8, Int16 or Int32.
    qint32 ReadInteger();
    // String, LString, WString or UTF8String.
    QString ReadString();
    // An identifier; the values BoolFalse, BoolTrue, Nil and Null read as "False", "True", "nil"
    // and "Null", as the stream has no separate identifiers for them.
    QByteArray ReadIdent();

private:
    QByteArrayView Take(qint64 count);
    quint8 ReadByte();
    qint32 ReadLength();

    QByteArrayView FData;
    qsizetype FPosition = 0;
};

// ASCII comparison ignoring letter case, for property and identifier names.
bool SameComponentName(QByteArrayView a, QByteArrayView b);
