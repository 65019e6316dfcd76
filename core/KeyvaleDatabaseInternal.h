#pragma once

// Helpers the vault routines share; not for use outside the database files of core/.

#include "KeyvaleDatabase.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

// What a write of an account row does with the icon column.
enum class TKeyvaleIconWrite : unsigned char
{
    Keep,  // the column is not written: an insert leaves it to the table, an update as stored
    Null,  // NULL
    Bytes, // the icon file's bytes
};

namespace KeyvaleDatabaseInternal {

// The row rule for the icon: a freshly fetched icon file named by FavIcon is read into bytes
// (and deleted unless it is the user's own file, FavIconPath) and FavIcon emptied; without one
// the column is cleared only when the account has no icon of the user's choice either. An icon
// file that exists but cannot be read throws.
TKeyvaleIconWrite ResolveAccountIcon(TKeyvaleAccount& account, QByteArray& bytes);

// The whole file, or std::runtime_error naming the file and the reason.
QByteArray ReadWholeFileOrThrow(const QString& fileName);

// The columns of one SELECT over the accounts table, one for each category id: before, the
// id's filter condition (DatabaseGroupFilter) and after, joined by ", "; the parameters follow
// in the columns' order.
TKeyvaleAccountFilter GroupFilterColumns(const std::vector<int>& groupIDs, const QDateTime& now,
                                         const QString& before, const QString& after);

// Dates an edit of the account's stored row: ModifiedDate is now, and so is PWModifiedDate when
// the password differs from the stored one (letter case included). False, with the account
// untouched, when the row is not there.
bool StampAccountEdit(TKeyvaleSqlConnection& connection, TKeyvaleAccount& account);

} // namespace KeyvaleDatabaseInternal
