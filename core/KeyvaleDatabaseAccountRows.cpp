#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleDatabaseInternal.h"
#include "fzrtFileUtils.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

QByteArray KeyvaleDatabaseInternal::ReadWholeFileOrThrow(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open file \"" + fileName.toStdString() +
                                 "\": " + file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read file \"" + fileName.toStdString() +
                                 "\": " + file.errorString().toStdString());
    return bytes;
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

const TKeyvaleAccountColumn* KeyvaleFindAccountColumn(const QString& Name)
{
    for (const TKeyvaleAccountColumn& column : KeyvaleAccountColumns) {
        if (Name.compare(column.Name, Qt::CaseInsensitive) == 0)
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

void DatabaseAssignAccountToRecord(TKeyvaleSqlRecord& Record, TKeyvaleAccount& Account)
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
            Record.SetValue(name, qint64{Account.*column.IntegerMember});
            break;
        case TKeyvaleColumnKind::Text:
            Record.SetValue(name, column.Text(std::as_const(Account)));
            break;
        case TKeyvaleColumnKind::Date:
            Record.SetValue(name,
                            DatabaseDateTimeToSQLDateTime(Account.*column.DateMember, format));
            break;
        case TKeyvaleColumnKind::Favorite:
            Record.SetValue(name, qint64{Account.*column.FlagMember ? 1 : 0});
            break;
        case TKeyvaleColumnKind::Icon:
            WriteIcon(Record, name, Account);
            break;
        }
    }
}

void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& Row, TKeyvaleAccount& Account)
{
    DatabaseAssignRecordToAccount(Row, Account, KeyvaleNow());
}

void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& Row, TKeyvaleAccount& Account,
                                   TDateTime now)
{
    TKeyvaleAccountRowReader(Row).Read(Row, Account, now);
}

TKeyvaleAccountRowReader::TKeyvaleAccountRowReader(const TKeyvaleSqlStatement& Row)
    : TKeyvaleAccountRowReader(Row, KeyvaleSystemTimeFormat())
{}

TKeyvaleAccountRowReader::TKeyvaleAccountRowReader(const TKeyvaleSqlStatement& Row,
                                                   const TKeyvaleTimeFormat& Format)
    : FFormat(Format)
{
    const auto& names = KeyvaleAccountColumnNames();
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        // The icon's bytes are read only where they are shown.
        FColumns[i] = KeyvaleAccountColumns[i].Kind == TKeyvaleColumnKind::Icon
                          ? -1
                          : Row.FieldIndex(names[i]);
    }
}

void TKeyvaleAccountRowReader::Read(const TKeyvaleSqlStatement& Row, TKeyvaleAccount& Account,
                                    TDateTime now) const
{
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        const TKeyvaleAccountColumn& column = KeyvaleAccountColumns[i];
        const int index = FColumns[i];
        switch (column.Kind) {
        case TKeyvaleColumnKind::Key:
        case TKeyvaleColumnKind::Integer:
            Account.*column.IntegerMember = static_cast<qint32>(Row.Int(index));
            break;
        case TKeyvaleColumnKind::Text:
            column.Text(Account) = Row.Text(index);
            break;
        case TKeyvaleColumnKind::Date:
            Account.*column.DateMember = DatabaseSQLDateTimeToDateTime(
                Row.Text(index),
                column.DateFallback != nullptr ? Account.*column.DateFallback : now, FFormat);
            break;
        case TKeyvaleColumnKind::Favorite:
            Account.*column.FlagMember = Row.Int(index) == 1;
            break;
        case TKeyvaleColumnKind::Icon:
            break; // FavIcon is a transient path, never read from a row
        }
    }
}
