/*
 * Maps accounts to and from rows of the accounts table, driven entirely by the column table
 * KeyvaleAccountColumns: each column's Kind decides how its member is written or read.
 * DatabaseAssignAccountToRecord fills a record buffer, while TKeyvaleAccountRowWriter binds the
 * same values into INSERT and UPDATE statements it prepares once per kind and keeps.
 * TKeyvaleAccountRowReader looks up the column indices once, then either reads rows straight into
 * accounts or packs them into compact byte strings that KeyvaleUnpackValues and ReadPacked decode
 * later. Both writing paths settle the icon column through ResolveAccountIcon, which consumes
 * account.FavIcon; no reading path ever fills the icon.
 */
#include "CRSecureMemory.h"
#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleDatabaseInternal.h"
#include "KeyvaleRegularFile.h"
#include "fzrtFileUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <stdexcept>

QByteArray KeyvaleDatabaseInternal::ReadWholeFileOrThrow(const QString& fileName)
{
    // Only regular files: a FIFO or a device named as an icon or attachment would block the
    // read or never end.
    return KeyvaleReadRegularFile(fileName);
}

// The names are converted to QString once, on the first call, so lookups for every row or record
// do not convert them again; the order matches KeyvaleAccountColumns index for index.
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

// Case-insensitive linear search; the pointer refers into the static column table, and null means
// no column has that name.
const TKeyvaleAccountColumn* KeyvaleFindAccountColumn(const QString& name)
{
    for (const TKeyvaleAccountColumn& column : KeyvaleAccountColumns) {
        if (name.compare(column.Name, Qt::CaseInsensitive) == 0)
            return &column;
    }
    return nullptr;
}

// Outcomes: an empty FavIcon gives Null without a FavIconPath, else Keep; an existing
// non-directory file gives Bytes; a missing path or a directory falls back to Null or Keep. When
// the read throws, FavIcon stays set and nothing is deleted.
TKeyvaleIconWrite KeyvaleDatabaseInternal::ResolveAccountIcon(TKeyvaleAccount& account,
                                                              QByteArray& bytes)
{
    // An update leaves the stored icon as it is unless the account has no icon of the user's
    // choice either.
    const auto clearOrKeep = [&] {
        return account.FavIconPath.isEmpty() ? TKeyvaleIconWrite::Null : TKeyvaleIconWrite::Keep;
    };
    // Returns before FavIcon is cleared, which is harmless since it is already empty.
    if (account.FavIcon.isEmpty())
        return clearOrKeep();
    TKeyvaleIconWrite write = TKeyvaleIconWrite::Bytes;
    const QFileInfo icon(account.FavIcon);
    if (icon.exists() && !icon.isDir()) {
        bytes = ReadWholeFileOrThrow(account.FavIcon);
        // A downloaded icon is a temporary file; the user's own icon file stays.
        if (account.FavIcon != account.FavIconPath)
            TzrtFiles::DeleteFileWithoutError(account.FavIcon);
    } else {
        write = clearOrKeep();
    }
    account.FavIcon.clear();
    return write;
}

// The time format is read once for the whole record; each column is written according to its Kind,
// and the Key column gets no value.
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
            // std::as_const picks the read-only form of the column's text accessor, since the
            // record only needs to read the member.
            record.SetValue(name, column.Text(std::as_const(account)));
            break;
        case TKeyvaleColumnKind::Date:
            record.SetValue(name,
                            DatabaseDateTimeToSQLDateTime(account.*column.DateMember, format));
            break;
        case TKeyvaleColumnKind::Favorite:
            record.SetValue(name, qint64{account.*column.FlagMember ? 1 : 0});
            break;
        case TKeyvaleColumnKind::Icon: {
            QByteArray bytes;
            // This mutates the account: it may delete a downloaded icon file and always empties a
            // non-empty FavIcon, so a second call for the same account yields only Null or Keep.
            // Keep takes the column out of the record instead of storing a value.
            switch (KeyvaleDatabaseInternal::ResolveAccountIcon(account, bytes)) {
            case TKeyvaleIconWrite::Keep:
                record.Remove(name);
                break;
            case TKeyvaleIconWrite::Null:
                record.SetValue(name, nullptr);
                break;
            case TKeyvaleIconWrite::Bytes:
                record.SetValue(name, std::move(bytes));
                break;
            }
            break;
        }
        }
    }
}

// Reads the clock once for this single row.
void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& row, TKeyvaleAccount& account)
{
    DatabaseAssignRecordToAccount(row, account, KeyvaleNow());
}

void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& row, TKeyvaleAccount& account,
                                   TDateTime now)
{
    // A new reader per call, so column indices and the time format are looked up again for every
    // row; callers mapping many rows keep one TKeyvaleAccountRowReader instead.
    TKeyvaleAccountRowReader(row).Read(row, account, now);
}

TKeyvaleAccountRowReader::TKeyvaleAccountRowReader(const TKeyvaleSqlStatement& row)
    : TKeyvaleAccountRowReader(row, KeyvaleSystemTimeFormat())
{}

// Every column except the icon must be found by FieldIndex, which throws when one is missing; the
// icon keeps -1 and is never used as an index.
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

// A Date column with a DateFallback falls back to another member of the same account. That member
// holds this row's value only when its column comes earlier in KeyvaleAccountColumns; otherwise it
// still holds the account's previous value.
void TKeyvaleAccountRowReader::Read(const TKeyvaleSqlStatement& row, TKeyvaleAccount& account,
                                    TDateTime now) const
{
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        const TKeyvaleAccountColumn& column = KeyvaleAccountColumns[i];
        const int index = FColumns[i];
        switch (column.Kind) {
        case TKeyvaleColumnKind::Key:
        case TKeyvaleColumnKind::Integer:
            // Truncated to 32 bits, so a stored value beyond qint32's range does not survive the
            // round trip.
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
            // Only a stored 1 counts as a favorite; any other value reads as false.
            account.*column.FlagMember = row.Int(index) == 1;
            break;
        case TKeyvaleColumnKind::Icon:
            break; // FavIcon is a transient path, never read from a row
        }
    }
}

// --- writing rows ---------------------------------------------------------------------------

namespace {

bool IsWrittenColumn(const TKeyvaleAccountColumn& column)
{
    // The row id is the engine's; the icon is bound apart, last, or left out.
    return column.Kind != TKeyvaleColumnKind::Key && column.Kind != TKeyvaleColumnKind::Icon;
}

// Returns the first column of that kind, or an empty name when there is none. WriterSql depends on
// exactly one Key column and one Icon column existing.
QLatin1String ColumnOfKind(TKeyvaleColumnKind kind)
{
    for (const TKeyvaleAccountColumn& column : KeyvaleAccountColumns) {
        if (column.Kind == kind)
            return column.Name;
    }
    return {};
}

// "INSERT INTO accounts(<columns>[, FavIcon]) VALUES (?, ...)" or
// "UPDATE accounts SET <column>=?, ...[, FavIcon=?] WHERE AccountID=?".
QString WriterSql(bool update, bool withIcon)
{
    // The same columns, in the same order, that BindColumns binds, because both use
    // IsWrittenColumn over KeyvaleAccountColumns.
    QStringList columns;
    for (const TKeyvaleAccountColumn& column : KeyvaleAccountColumns) {
        if (IsWrittenColumn(column))
            columns << column.Name;
    }
    if (withIcon)
        columns << ColumnOfKind(TKeyvaleColumnKind::Icon);
    if (update) {
        // Joining with "=?, " and appending "=?" turns columns A, B, FavIcon into "A=?, B=?,
        // FavIcon=?". The key parameter comes last, which is where Update binds AccountID.
        return QStringLiteral("UPDATE accounts SET ") + columns.join(QStringLiteral("=?, ")) +
               QStringLiteral("=? WHERE ") + ColumnOfKind(TKeyvaleColumnKind::Key) +
               QStringLiteral("=?");
    }
    // One "?" for each listed column, the icon included when withIcon is set.
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO accounts(") + columns.join(QStringLiteral(", ")) +
           QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Appends the text's UTF-8 bytes: ASCII directly, anything else exactly as QString::toUtf8
// gives it.
void AppendUtf8(std::string& out, const QString& text)
{
    // Copies UTF-16 units straight into the buffer for as long as they are ASCII. At the first
    // unit of 0x80 or above, the partial copy is dropped and the whole text is appended via
    // toUtf8. For example, "café" copies three bytes, meets 'é', shrinks back to start and appends
    // five bytes.
    const std::size_t start = out.size();
    const auto size = static_cast<std::size_t>(text.size());
    out.resize(start + size);
    char* to = out.data() + start;
    const QChar* from = text.constData();
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t c = from[i].unicode();
        if (c >= 0x80) {
            out.resize(start);
            const QByteArray utf8 = text.toUtf8();
            out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            return;
        }
        to[i] = static_cast<char>(c);
    }
}

} // namespace

TKeyvaleAccountRowWriter::TKeyvaleAccountRowWriter(TKeyvaleSqlConnection& connection)
    : FConnection(connection), FFormat(KeyvaleSystemTimeFormat())
{}

// Resizing to the capacity puts every byte the buffer ever held into the wiped range, including
// bytes left past the end by shorter rows or by AppendUtf8's fallback.
TKeyvaleAccountRowWriter::~TKeyvaleAccountRowWriter()
{
    // The texts held the accounts' passwords: wipe them before the memory goes back.
    FTexts.resize(FTexts.capacity());
    SecureWipe(FTexts.data(), FTexts.size());
}

// Each kind's statement is created on first use and kept for the writer's lifetime. The SQL texts
// are built once per process and shared by all writers, and their order must match the TKind
// enumerators.
TKeyvaleSqlStatement& TKeyvaleAccountRowWriter::Statement(TKind kind)
{
    std::unique_ptr<TKeyvaleSqlStatement>& statement = FStatements[kind];
    if (!statement) {
        static const std::array<QString, KindCount> texts = {
            WriterSql(false, true), WriterSql(false, false), WriterSql(true, true),
            WriterSql(true, false)};
        statement = std::make_unique<TKeyvaleSqlStatement>(FConnection, texts[kind],
                                                           TKeyvaleSqlStatement::KeepPrepared{});
    }
    return *statement;
}

// Views into FTexts stay valid only until the next call clears the buffer, so the statement must
// be executed before binding another account. With N written columns the return value is N+1, the
// index for the icon or the key.
int TKeyvaleAccountRowWriter::BindColumns(TKeyvaleSqlStatement& statement,
                                          const TKeyvaleAccount& account)
{
    // First every text in one buffer (it may move while it grows), then the bindings into it.
    std::array<std::pair<std::size_t, std::size_t>, KeyvaleAccountColumnCount> spans{};
    FTexts.clear();
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        const TKeyvaleAccountColumn& column = KeyvaleAccountColumns[i];
        const std::size_t start = FTexts.size();
        if (column.Kind == TKeyvaleColumnKind::Text)
            AppendUtf8(FTexts, column.Text(account));
        else if (column.Kind == TKeyvaleColumnKind::Date)
            AppendUtf8(FTexts, DatabaseDateTimeToSQLDateTime(account.*column.DateMember, FFormat));
        spans[i] = {start, FTexts.size() - start};
    }
    int index = 1;
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        const TKeyvaleAccountColumn& column = KeyvaleAccountColumns[i];
        switch (column.Kind) {
        case TKeyvaleColumnKind::Key:
        case TKeyvaleColumnKind::Icon:
            break;
        case TKeyvaleColumnKind::Integer:
            statement.BindInt(index++, qint64{account.*column.IntegerMember});
            break;
        case TKeyvaleColumnKind::Text:
        case TKeyvaleColumnKind::Date:
            statement.BindUtf8(index++,
                               std::string_view(FTexts).substr(spans[i].first, spans[i].second));
            break;
        case TKeyvaleColumnKind::Favorite:
            statement.BindInt(index++, qint64{account.*column.FlagMember ? 1 : 0});
            break;
        }
    }
    return index;
}

// Without withIcon the icon column is left out of the INSERT, so the table decides its value.
qint64 TKeyvaleAccountRowWriter::InsertRow(const TKeyvaleAccount& account, const QByteArray* icon,
                                           bool withIcon)
{
    TKeyvaleSqlStatement& statement = Statement(withIcon ? InsertWithIcon : InsertWithoutIcon);
    const int next = BindColumns(statement, account);
    if (withIcon) {
        if (icon != nullptr)
            statement.BindBlob(next, *icon);
        else
            statement.BindNull(next);
    }
    statement.Execute();
    return FConnection.LastInsertRowId();
}

// The icon is resolved before anything is bound, so an unreadable icon file throws before any row
// is written. Keep leaves the column out, Null binds NULL and Bytes binds the loaded bytes.
qint64 TKeyvaleAccountRowWriter::Insert(TKeyvaleAccount& account)
{
    QByteArray bytes;
    const TKeyvaleIconWrite icon = KeyvaleDatabaseInternal::ResolveAccountIcon(account, bytes);
    return InsertRow(account, icon == TKeyvaleIconWrite::Bytes ? &bytes : nullptr,
                     icon != TKeyvaleIconWrite::Keep);
}

// Always includes the icon column, so a null pointer stores NULL rather than leaving the column to
// the table.
qint64 TKeyvaleAccountRowWriter::Insert(TKeyvaleAccount& account, const QByteArray* icon)
{
    return InsertRow(account, icon, true);
}

// ResolveAccountIcon runs even when keepStoredIcon is set, so FavIcon is still consumed and a
// downloaded icon file still deleted, although the stored icon stays unchanged.
int TKeyvaleAccountRowWriter::Update(TKeyvaleAccount& account, bool keepStoredIcon)
{
    QByteArray bytes;
    TKeyvaleIconWrite icon = KeyvaleDatabaseInternal::ResolveAccountIcon(account, bytes);
    if (keepStoredIcon)
        icon = TKeyvaleIconWrite::Keep;
    const bool withIcon = icon != TKeyvaleIconWrite::Keep;
    TKeyvaleSqlStatement& statement = Statement(withIcon ? UpdateWithIcon : UpdateWithoutIcon);
    int next = BindColumns(statement, account);
    if (icon == TKeyvaleIconWrite::Bytes)
        statement.BindBlob(next++, bytes);
    else if (icon == TKeyvaleIconWrite::Null)
        statement.BindNull(next++);
    // The key is bound after the optional icon, matching its place in the WHERE clause at the end
    // of the statement.
    statement.BindInt(next, account.AccountID);
    statement.Execute();
    // Rows changed by this UPDATE: 0 when no row has the AccountID.
    return FConnection.Changes();
}

// --- packed rows ---------------------------------------------------------------------------
// Per column of KeyvaleAccountColumns that is read, in that order: for Key, Integer and
// Favorite columns the value as a zigzag LEB128 number; for Text and Date columns LEB128 of
// the byte length plus one (0 for NULL), then the bytes.

namespace {

// Seven bits per byte, low bits first, with the high bit set on every byte but the last; 300
// becomes 0xAC 0x02.
void AppendVarint(std::string& out, quint64 value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Advances p past the number. It fails when the bytes run out before a byte without the high bit,
// or after ten bytes, which is all a 64-bit value can need.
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

// Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so a small negative such as -3 packs into one byte (5).
// A text "abc" packs as 0x04 followed by its three bytes, and an empty text as 0x01, distinct from
// NULL.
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
        } else if (const std::optional<std::string_view> bytes = row.BytesOrNull(index)) {
            AppendVarint(packed, bytes->size() + 1);
            packed.append(*bytes);
        } else {
            AppendVarint(packed, 0);
        }
    }
}

// Every value is reset first, so the icon column and NULL texts keep the defaults. The Text views
// point into packed, so packed must outlive values, and an empty packed fails on the first read.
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
            // Reverses the zigzag encoding: 5 gives 2 ^ -1, which is -3.
            value.Integer = static_cast<qint64>(number >> 1) ^ -static_cast<qint64>(number & 1);
        } else if (number > 0) {
            // Compares the length with the bytes remaining rather than adding it to p, so a
            // corrupt length cannot overflow the pointer.
            if (number - 1 > static_cast<quint64>(end - p))
                return false;
            value.Text = std::string_view(p, static_cast<std::size_t>(number - 1));
            value.IsNull = false;
            p += number - 1;
        }
    }
    return true;
}

// Undecodable bytes leave the account untouched. With a column set, a Date column whose fallback
// member is not selected falls back to that member's existing value.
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
            // NULL passes a null text, so the fallback applies exactly as when Read meets a NULL
            // date.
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
