#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleDatabaseInternal.h"
#include "KeyvaleRegularFile.h"
#include "fzrtFileUtils.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

QByteArray KeyvaleDatabaseInternal::ReadWholeFileOrThrow(const QString& fileName)
{
    // Only regular files: a FIFO or a device named as an icon or attachment would block the
    // read or never end.
    return KeyvaleReadRegularFile(fileName);
}

const std::array<QString, KeyvaleAccountColumnCount>& KeyvaleAccountColumnNames()
{
    static const auto names = [] {
        std::array<QString, KeyvaleAccountColumnCount> result;
        for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i)
            result[i] = KeyvaleAccountColumns[i].Name;
        return result;
    }();
    return names;
}

const TKeyvaleAccountColumn* KeyvaleFindAccountColumn(const QString& name)
{
    for (const TKeyvaleAccountColumn& column : KeyvaleAccountColumns) {
        if (name.compare(column.Name, Qt::CaseInsensitive) == 0)
            return &column;
    }
    return nullptr;
}

namespace {

// The icon: a freshly fetched icon file is loaded into the row; without one the column is
// cleared only when the account has no icon of the user's choice either.
void WriteIcon(TKeyvaleSqlRecord& record, const QString& column, TKeyvaleAccount& account)
{
    const auto clearOrKeep = [&] {
        if (account.FavIconPath.isEmpty())
            record.SetValue(column, nullptr);
        else
            record.Remove(column); // an update leaves the stored icon as it is
    };
    if (account.FavIcon.isEmpty()) {
        clearOrKeep();
        return;
    }
    const QFileInfo icon(account.FavIcon);
    if (icon.exists() && !icon.isDir()) {
        record.SetValue(column, KeyvaleDatabaseInternal::ReadWholeFileOrThrow(account.FavIcon));
        // A downloaded icon is a temporary file; the user's own icon file stays.
        if (account.FavIcon != account.FavIconPath)
            TzrtFiles::DeleteFileWithoutError(account.FavIcon);
    } else {
        clearOrKeep();
    }
    account.FavIcon.clear();
}

} // namespace

void DatabaseAssignAccountToRecord(TKeyvaleSqlRecord& record, TKeyvaleAccount& account)
{
    const TKeyvaleTimeFormat format = KeyvaleSystemTimeFormat();
    const auto& names = KeyvaleAccountColumnNames();
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        const TKeyvaleAccountColumn& column = KeyvaleAccountColumns[i];
        const QString& name = names[i];
        switch (column.Kind) {
        case TKeyvaleColumnKind::Key:
            break; // the engine assigns it
        case TKeyvaleColumnKind::Integer:
            record.SetValue(name, qint64{account.*column.IntegerMember});
            break;
        case TKeyvaleColumnKind::Text:
            record.SetValue(name, column.Text(std::as_const(account)));
            break;
        case TKeyvaleColumnKind::Date:
            record.SetValue(name,
                            DatabaseDateTimeToSQLDateTime(account.*column.DateMember, format));
            break;
        case TKeyvaleColumnKind::Favorite:
            record.SetValue(name, qint64{account.*column.FlagMember ? 1 : 0});
            break;
        case TKeyvaleColumnKind::Icon:
            WriteIcon(record, name, account);
            break;
        }
    }
}

void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& row, TKeyvaleAccount& account)
{
    DatabaseAssignRecordToAccount(row, account, KeyvaleNow());
}

void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& row, TKeyvaleAccount& account,
                                   TDateTime now)
{
    TKeyvaleAccountRowReader(row).Read(row, account, now);
}

TKeyvaleAccountRowReader::TKeyvaleAccountRowReader(const TKeyvaleSqlStatement& row)
    : TKeyvaleAccountRowReader(row, KeyvaleSystemTimeFormat())
{}

TKeyvaleAccountRowReader::TKeyvaleAccountRowReader(const TKeyvaleSqlStatement& row,
                                                   const TKeyvaleTimeFormat& format)
    : FFormat(format)
{
    const auto& names = KeyvaleAccountColumnNames();
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        // The icon's bytes are read only where they are shown.
        FColumns[i] = KeyvaleAccountColumns[i].Kind == TKeyvaleColumnKind::Icon
                          ? -1
                          : row.FieldIndex(names[i]);
    }
}

void TKeyvaleAccountRowReader::Read(const TKeyvaleSqlStatement& row, TKeyvaleAccount& account,
                                    TDateTime now) const
{
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        const TKeyvaleAccountColumn& column = KeyvaleAccountColumns[i];
        const int index = FColumns[i];
        switch (column.Kind) {
        case TKeyvaleColumnKind::Key:
        case TKeyvaleColumnKind::Integer:
            account.*column.IntegerMember = static_cast<qint32>(row.Int(index));
            break;
        case TKeyvaleColumnKind::Text:
            column.Text(account) = row.Text(index);
            break;
        case TKeyvaleColumnKind::Date:
            account.*column.DateMember = DatabaseSQLDateTimeToDateTime(
                row.Text(index),
                column.DateFallback != nullptr ? account.*column.DateFallback : now, FFormat);
            break;
        case TKeyvaleColumnKind::Favorite:
            account.*column.FlagMember = row.Int(index) == 1;
            break;
        case TKeyvaleColumnKind::Icon:
            break; // FavIcon is a transient path, never read from a row
        }
    }
}

// --- packed rows ---------------------------------------------------------------------------
// Per column of KeyvaleAccountColumns that is read, in that order: for Key, Integer and
// Favorite columns the value as a zigzag LEB128 number; for Text and Date columns LEB128 of
// the byte length plus one (0 for NULL), then the bytes.

namespace {

void AppendVarint(std::string& out, quint64 value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

bool ReadVarint(const char*& p, const char* end, quint64& value)
{
    value = 0;
    for (int shift = 0; p != end && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        value |= static_cast<quint64>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

bool IsReadColumn(const TKeyvaleAccountColumn& column)
{
    return column.Kind != TKeyvaleColumnKind::Icon;
}

bool HoldsNumber(const TKeyvaleAccountColumn& column)
{
    return column.Kind == TKeyvaleColumnKind::Key || column.Kind == TKeyvaleColumnKind::Integer ||
           column.Kind == TKeyvaleColumnKind::Favorite;
}

} // namespace

void TKeyvaleAccountRowReader::Pack(const TKeyvaleSqlStatement& row, std::string& packed) const
{
    packed.clear();
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        const TKeyvaleAccountColumn& column = KeyvaleAccountColumns[i];
        if (!IsReadColumn(column))
            continue;
        const int index = FColumns[i];
        if (HoldsNumber(column)) {
            const qint64 value = row.Int(index);
            AppendVarint(packed,
                         (static_cast<quint64>(value) << 1) ^ static_cast<quint64>(value >> 63));
        } else if (row.IsNull(index)) {
            AppendVarint(packed, 0);
        } else {
            const std::string_view bytes = row.Bytes(index);
            AppendVarint(packed, bytes.size() + 1);
            packed.append(bytes);
        }
    }
}

bool KeyvaleUnpackValues(std::string_view packed, TKeyvalePackedValues& values)
{
    const char* p = packed.data();
    const char* const end = p + packed.size();
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        const TKeyvaleAccountColumn& column = KeyvaleAccountColumns[i];
        TKeyvalePackedValue& value = values[i];
        value = TKeyvalePackedValue();
        if (!IsReadColumn(column))
            continue;
        quint64 number = 0;
        if (!ReadVarint(p, end, number))
            return false;
        if (HoldsNumber(column)) {
            value.Integer = static_cast<qint64>(number >> 1) ^ -static_cast<qint64>(number & 1);
        } else if (number > 0) {
            if (number - 1 > static_cast<quint64>(end - p))
                return false;
            value.Text = std::string_view(p, static_cast<std::size_t>(number - 1));
            value.IsNull = false;
            p += number - 1;
        }
    }
    return true;
}

void TKeyvaleAccountRowReader::ReadPacked(
    std::string_view packed, TKeyvaleAccount& account, TDateTime now,
    const std::bitset<KeyvaleAccountColumnCount>* columns) const
{
    TKeyvalePackedValues values;
    if (!KeyvaleUnpackValues(packed, values))
        return;
    const auto text = [](const TKeyvalePackedValue& value) {
        // As the statement gives it: a null text for NULL, else the UTF-8 bytes converted (an
        // empty text from a non-null pointer, as the engine hands out).
        if (value.IsNull)
            return QString();
        return QString::fromUtf8(value.Text.empty() ? "" : value.Text.data(),
                                 static_cast<qsizetype>(value.Text.size()));
    };
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        if (columns != nullptr && !columns->test(i))
            continue;
        const TKeyvaleAccountColumn& column = KeyvaleAccountColumns[i];
        const TKeyvalePackedValue& value = values[i];
        switch (column.Kind) {
        case TKeyvaleColumnKind::Key:
        case TKeyvaleColumnKind::Integer:
            account.*column.IntegerMember = static_cast<qint32>(value.Integer);
            break;
        case TKeyvaleColumnKind::Text:
            column.Text(account) = text(value);
            break;
        case TKeyvaleColumnKind::Date: {
            const TDateTime fallback =
                column.DateFallback != nullptr ? account.*column.DateFallback : now;
            account.*column.DateMember =
                value.IsNull ? DatabaseSQLDateTimeToDateTime(QString(), fallback, FFormat)
                             : DatabaseSQLDateTimeToDateTime(value.Text, fallback, FFormat);
            break;
        }
        case TKeyvaleColumnKind::Favorite:
            account.*column.FlagMember = value.Integer == 1;
            break;
        case TKeyvaleColumnKind::Icon:
            break;
        }
    }
}
