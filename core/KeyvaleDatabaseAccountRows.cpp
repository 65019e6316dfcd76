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
