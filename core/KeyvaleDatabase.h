#pragma once

#include "KeyvaleAccount.h"
#include "KeyvaleDateTime.h"
#include "KeyvaleSqlite.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <functional>
#include <vector>

// Vault files: creating one, connecting to one, checking a password, moving accounts between
// objects and rows, the stored date text, and the small category, count and attachment
// operations. Each routine works on a connection its caller owns (or makes its own), and
// raises the engine's errors as TKeyvaleSqlError unless it says otherwise.

// The value of userinfo.DBVersion in vaults this program writes.
inline constexpr auto KeyvaleDatabaseVersion = "6";

// --- schema and new vault ----------------------------------------------------------------

// Creates a vault file, replacing any file of that name: every table, the userinfo and
// settings rows and, with AddSamples, the fourteen default categories and four sample
// accounts; then gives the vault its backup folder. The key text is UserName + Password.
// Returns true; errors propagate. Everything is written in one transaction, so a failure
// leaves no half-built vault.
bool DatabaseCreateNew(const QString& DatabaseFile, const QString& UserName,
                       const QString& Password, bool AddSamples);

// The statements of the tables. TableName must be a plain identifier (IsPlainSqlIdentifier);
// vaults use "accounts", the export code a scratch table of the same shape.
void DatabaseCreateAccountsTable(TKeyvaleSqlConnection& Connection, const QString& TableName);
void DatabaseCreateGroupsTable(TKeyvaleSqlConnection& Connection);
void DatabaseCreateFilesTable(TKeyvaleSqlConnection& Connection);
// "IF NOT EXISTS": run on every open so that older vaults gain the table.
void DatabaseCreateEmailTable(TKeyvaleSqlConnection& Connection);

// The vault's own backup folder below BaseFolder (or the data folder's "Backups" when
// BaseFolder is empty), ending with "/", created when missing. The folder's name is kept in
// settings.Setting3; a vault without one gets a new GUID text there.
QString DatabaseGetBackupFolder(TKeyvaleSqlConnection& Connection, const QString& BaseFolder);

// --- connection and password check --------------------------------------------------------

// Sets a connection up for a vault, shared vault file or e-mail settings file; it does not
// connect. The key text is KeyPart1 followed by KeyPart2 (an empty key: no encryption).
void DatabaseSetupLiteConnection(TKeyvaleSqlConnection& Connection, const QString& DatabaseFile,
                                 const QString& KeyPart1, const QString& KeyPart2,
                                 bool ForceCreate);

// True when the vault file opens with Password as its key text and holds a vault's tables.
// Never creates a file; every failure is false.
bool DatabaseCheckPassword(const QString& DatabaseFile, const QString& Password);

// --- account rows -------------------------------------------------------------------------

// Writes the account into a row buffer for the accounts table (or one of its shape); the
// caller inserts or updates it. A freshly fetched icon file named by FavIcon is loaded into
// the FavIcon column and deleted unless it is the user's own icon file (FavIconPath); FavIcon
// is emptied afterwards. An icon file that exists but cannot be read throws.
void DatabaseAssignAccountToRecord(TKeyvaleSqlRecord& Record, TKeyvaleAccount& Account);
// Fills the account from the statement's current row, columns found by name without regard
// to case; a missing column throws. FavIcon, FileName and ReAttachFile keep their values.
// Unreadable dates fall back to the current time; a caller mapping many rows passes one
// reading of the clock as now (reading the local time costs microseconds).
void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& Row, TKeyvaleAccount& Account);
void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& Row, TKeyvaleAccount& Account,
                                   TDateTime now);

// --- stored date text ---------------------------------------------------------------------

// What the stored date text takes from the user's locale.
struct TKeyvaleTimeFormat
{
    QChar TimeSeparator = QLatin1Char(':');
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
};

// The time separator of a QLocale time format: the first character after the hours that is
// neither a blank nor a quote, before the minutes (":" when there is none).
QChar KeyvaleTimeSeparatorOfFormat(const QString& TimeFormat);
TKeyvaleTimeFormat KeyvaleTimeFormatOfLocale(const QLocale& Locale);
// The format of the system locale at this moment.
TKeyvaleTimeFormat KeyvaleSystemTimeFormat();

// "yyyy-mm-dd hh<sep>nn<sep>ss.zzz" of DT's calendar date and time of day.
QString DatabaseDateTimeToSQLDateTime(TDateTime DT);
QString DatabaseDateTimeToSQLDateTime(TDateTime DT, const TKeyvaleTimeFormat& Format);
// The date-time of a stored date text; Default where the date does not parse, Default's time
// of day where only the time does not. Never throws.
TDateTime DatabaseSQLDateTimeToDateTime(const QString& Text, TDateTime Default);
TDateTime DatabaseSQLDateTimeToDateTime(const QString& Text, TDateTime Default,
                                        const TKeyvaleTimeFormat& Format);

// --- many account rows ---------------------------------------------------------------------

// DatabaseAssignRecordToAccount for many rows of one statement: the columns are found by name
// once, and the locale's time format is read once, instead of for every row.
class TKeyvaleAccountRowReader
{
public:
    // Finds the columns in the statement's result; a missing column throws as the mapping does.
    explicit TKeyvaleAccountRowReader(const TKeyvaleSqlStatement& Row);
    TKeyvaleAccountRowReader(const TKeyvaleSqlStatement& Row, const TKeyvaleTimeFormat& Format);

    // Fills the account from the statement's current row; unreadable dates fall back to now.
    void Read(const TKeyvaleSqlStatement& Row, TKeyvaleAccount& Account, TDateTime now) const;

private:
    enum EColumn : std::size_t
    {
        cAccountID,
        cPreExportID,
        cTitle,
        cGroupID,
        cGroupImage,
        cCompany,
        cUsername,
        cPassword,
        cPWStrength,
        cUrl,
        cEmail1,
        cEmail2,
        cRegKey,
        cNote,
        cFiles,
        cApplication,
        cFavIconPath,
        cCreationDate,
        cModifiedDate,
        cPWModifiedDate,
        cExpireDate,
        cFavorite,
        cCustom0,
        cCuName0 = cCustom0 + KeyvaleCustomFieldCount,
        cColumnCount = cCuName0 + KeyvaleCustomFieldCount
    };
    std::array<int, cColumnCount> FColumns{};
    TKeyvaleTimeFormat FFormat;
};

// --- categories, counts, attachments ------------------------------------------------------

// kmmAdd: new category, returns its id. kmmEdit: renames and re-parents GroupID, returns it,
// or -1 when there is no such row. kmmDelete: returns 1 when the row was deleted, 0 when
// there was none. Any other mode: -1. Errors propagate.
int DatabaseGroupModify(TKeyvaleModifyMode Mode, TKeyvaleSqlConnection& Connection,
                        const QString& GroupName, int GroupID, int GroupParent);

// The condition that selects the accounts of a category id (a real category, a view or a
// security check), to follow "WHERE " in a query of the accounts table, with the values
// of its parameters in order. The date limits are days before Now's UTC date. The category
// tree's counts and the grid's views both use it, so they always agree.
struct TKeyvaleAccountFilter
{
    QString Condition;
    std::vector<TKeyvaleSqlValue> Parameters;
};
TKeyvaleAccountFilter DatabaseGroupFilter(int GroupID, const QDateTime& Now);
TKeyvaleAccountFilter DatabaseGroupFilter(int GroupID); // Now: KeyvaleNowDateTime()

// The number of accounts the id's filter selects; -1 when the query fails.
int DatabaseGroupGetCount(TKeyvaleSqlConnection& Connection, int GroupID);
// The same for many ids from one pass over the table, with one reading of the clock: what the
// category tree shows. Every count is -1 when the query fails.
std::vector<int> DatabaseGroupGetCounts(TKeyvaleSqlConnection& Connection,
                                        const std::vector<int>& GroupIDs);

// The ids of the accounts the id's filter selects, in the order "ORDER BY OrderColumn COLLATE
// NOCASE" gives (NULL, then numbers by value, then texts with A-Z folded to a-z, then blobs;
// reversed when not Ascending; equal keys in table order), and the number of accounts in the
// Trash, from one pass over the table. The sort runs here rather than in the engine, whose
// sorter takes several times as long on large vaults. OrderColumn must be a plain identifier.
// Cancelled is asked after every row; false when it stopped the reading.
struct TKeyvaleGroupAccounts
{
    std::vector<int> AccountIDs;
    int TrashCount = 0;
};
bool DatabaseGroupAccountIDs(TKeyvaleSqlConnection& Connection, int GroupID, const QDateTime& Now,
                             const QString& OrderColumn, bool Ascending,
                             TKeyvaleGroupAccounts& Result,
                             const std::function<bool()>& Cancelled = {});

// Stores the file's bytes as a new attachment of the account and returns its FileID.
// Filename keeps FileName as given. A file that cannot be read throws and stores nothing.
int DatabaseAddFileAttachment(TKeyvaleSqlConnection& Connection, const QString& FileName,
                              int AccountID);
void DatabaseDeleteFilesForAccount(TKeyvaleSqlConnection& Connection, int AccountID);
void DatabaseDeleteFile(TKeyvaleSqlConnection& Connection, int FileID);
// Drops the table if it exists. TableName must be a plain identifier (else
// std::invalid_argument).
void DatabaseDeleteTable(TKeyvaleSqlConnection& Connection, const QString& TableName);
