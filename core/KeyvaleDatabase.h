#pragma once

#include "KeyvaleAccount.h"
#include "KeyvaleAccountColumns.h"
#include "KeyvaleDateTime.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleStoredDate.h"
#include "KeyvaleVaultFileCheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Vault files: creating one, connecting to one, checking a password, moving accounts between
// objects and rows, the operations on accounts, and the small category, count and attachment
// operations. Each routine works on a connection its caller owns (or makes its own), and
// raises the engine's errors as TKeyvaleSqlError unless it says otherwise. The stored date
// text is KeyvaleStoredDate.h's; the accounts table's columns are KeyvaleAccountColumns.h's.
//
// The routines live in one file per concern: KeyvaleDatabaseSchema.cpp (schema and new
// vault), KeyvaleDatabaseConnection.cpp (connection and password check),
// KeyvaleDatabaseAccountRows.cpp (row mapping), KeyvaleDatabaseAccounts.cpp (operations on
// accounts), KeyvaleDatabaseGroups.cpp (categories and counts) and KeyvaleDatabaseFiles.cpp
// (attachments).

// The value of userinfo.DBVersion in vaults this program writes.
inline constexpr auto KeyvaleDatabaseVersion = "6";

// --- schema and new vault ----------------------------------------------------------------

// Creates a vault file, replacing any file of that name: every table, the userinfo and
// settings rows and, with addSamples, the fourteen default categories and four sample
// accounts; then gives the vault its backup folder. The key text is userName + password.
// Returns true; errors propagate. Everything is written in one transaction, so a failure
// leaves no half-built vault. The file has mode 0600 whatever the umask.
bool DatabaseCreateNew(const QString& databaseFile, const QString& userName,
                       const QString& password, bool addSamples);
// The same; without withBackupFolder the file gets no backup folder (a shared vault file is
// not a vault anyone works in, and its settings row keeps an empty folder name).
bool DatabaseCreateNew(const QString& databaseFile, const QString& userName,
                       const QString& password, bool addSamples, bool withBackupFolder);

// Drops what an older program left in a vault for its own use and nothing reads any more: a
// scratch table "export" of the last export, which would keep copies of accounts (deleted
// ones too) in the vault and its backups. The freed pages are overwritten. Changes nothing
// in a vault without it.
void DatabaseDropLeftoverTables(TKeyvaleSqlConnection& connection);

// The statements of the tables. tableName must be a plain identifier (IsPlainSqlIdentifier);
// vaults use "accounts", the export code a scratch table of the same shape.
void DatabaseCreateAccountsTable(TKeyvaleSqlConnection& connection, const QString& tableName);
void DatabaseCreateGroupsTable(TKeyvaleSqlConnection& connection);
void DatabaseCreateFilesTable(TKeyvaleSqlConnection& connection);
// "IF NOT EXISTS": run on every open so that older vaults gain the table.
void DatabaseCreateEmailTable(TKeyvaleSqlConnection& connection);

// The vault's own backup folder below baseFolder (or the data folder's "Backups" when
// baseFolder is empty), ending with "/", created when missing (each folder made here of mode
// 0700). The folder's name is kept in
// settings.Setting3; a vault without one gets a new GUID text there.
QString DatabaseGetBackupFolder(TKeyvaleSqlConnection& connection, const QString& baseFolder);

// --- connection and password check --------------------------------------------------------

// Sets a connection up for a vault, shared vault file or e-mail settings file; it does not
// connect. The key text is keyPart1 followed by keyPart2 (an empty key: no encryption).
void DatabaseSetupLiteConnection(TKeyvaleSqlConnection& connection, const QString& databaseFile,
                                 const QString& keyPart1, const QString& keyPart2,
                                 bool forceCreate);

// Connects a set-up connection to its vault file and tells why that failed: NotAVault when
// the file's plain header rules it out (the engine never sees such a file), InUse when
// another program still holds it locked after the connection's busy wait, InvalidPassword
// when the key does not read the schema, Damaged when the file lost bytes or pages, when the
// key reads the pages after the first but not the schema on page 1 (a damaged first page),
// when the schema the key reads lacks a vault's tables (or has a view or a virtual table in
// the place of one), and, with quickCheck, when the engine's check of every page fails,
// Unreadable when the engine ran out of memory or could not read the file. A vault whose
// writer died in the middle of a commit, its journal still beside it, is rolled back to its
// last committed state before it is judged; a connection that may not write leaves it so and
// calls it Damaged. Only Ok leaves the connection connected. Reads only, apart from that
// rollback, which puts back the pages as they lay in the file whatever key is tried: a
// refused file keeps every committed byte. Errors of the engine are results, not exceptions.
TKeyvaleVaultOpenResult DatabaseConnectVault(TKeyvaleSqlConnection& connection, bool quickCheck);
// Removes a cold rollback journal left beside the connected vault: one whose header the engine
// would not roll back (it starts with a zero byte, or is empty), as a writer killed before its
// journal's header was synced leaves it. The check and the removal run under the engine's
// reserved lock, so that no writer, of this program or another, is half-way through a commit
// whose journal is not yet synced. A hot journal is the engine's: it was rolled back when the
// vault was first read. True when a journal was removed; a lock held elsewhere or any failure
// leaves the journal (it is harmless).
bool DatabaseRemoveColdJournal(TKeyvaleSqlConnection& connection);
// DatabaseConnectVault in two steps, for an opening that reads the vault before its pages are
// checked: DatabaseConnectVaultReadOnly does everything but the check and leaves an Ok
// connection connected but unable to write (query_only); DatabaseAcceptVault then runs the
// check when asked and, when the vault passes, lets the connection write; on any other result
// the connection stays as it was, for its owner to close. pagesCached tells the check that reads
// before it left most pages in the connection's cache, so it need not read the whole file at
// once. A file of large attachments is checked through a small cache, its memory given back
// afterwards.
TKeyvaleVaultOpenResult DatabaseConnectVaultReadOnly(TKeyvaleSqlConnection& connection);
TKeyvaleVaultOpenResult DatabaseAcceptVault(TKeyvaleSqlConnection& connection, bool quickCheck,
                                            bool pagesCached = false);

// True when the connected database's main schema holds a table of that name (any letter case)
// that is stored in the file's own pages: not a view, not a virtual table. Errors propagate.
bool DatabaseIsStoredTable(TKeyvaleSqlConnection& connection, const QString& name);

// DatabaseConnectVault on a connection of its own, closed again, with Password as the key
// text. Never creates a file. Any other failure on the way (out of memory) is Unreadable.
TKeyvaleVaultOpenResult DatabaseCheckVault(const QString& databaseFile, const QString& password,
                                           bool quickCheck);

// True when the vault file opens with Password as its key text and holds a vault's tables
// (DatabaseCheckVault without the page check). Never creates a file; every failure is false.
bool DatabaseCheckPassword(const QString& databaseFile, const QString& password);

// Where backups go unless the settings name another folder: the data folder's "Backups/".
// Each vault keeps its own folder below it (DatabaseGetBackupFolder).
QString DatabaseDefaultBackupFolder();

// --- account rows -------------------------------------------------------------------------

// Writes the account into a row buffer for the accounts table (or one of its shape); the
// caller inserts or updates it. A freshly fetched icon file named by FavIcon is loaded into
// the FavIcon column and deleted unless it is the user's own icon file (FavIconPath); FavIcon
// is emptied afterwards. An icon file that exists but cannot be read throws.
void DatabaseAssignAccountToRecord(TKeyvaleSqlRecord& record, TKeyvaleAccount& account);
// Fills the account from the statement's current row, columns found by name without regard
// to case; a missing column throws. FavIcon, FileName and ReAttachFile keep their values.
// Unreadable dates fall back to the current time; a caller mapping many rows passes one
// reading of the clock as now (reading the local time costs microseconds).
void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& row, TKeyvaleAccount& account);
void DatabaseAssignRecordToAccount(const TKeyvaleSqlStatement& row, TKeyvaleAccount& account,
                                   TDateTime now);

// --- many account rows ---------------------------------------------------------------------

// DatabaseAssignRecordToAccount for many rows of one statement: the columns are found by name
// once, and the locale's time format is read once, instead of for every row.
class TKeyvaleAccountRowReader
{
public:
    // Finds the columns in the statement's result; a missing column throws as the mapping does.
    explicit TKeyvaleAccountRowReader(const TKeyvaleSqlStatement& row);
    TKeyvaleAccountRowReader(const TKeyvaleSqlStatement& row, const TKeyvaleTimeFormat& format);

    // Fills the account from the statement's current row; unreadable dates fall back to now.
    void Read(const TKeyvaleSqlStatement& row, TKeyvaleAccount& account, TDateTime now) const;

    // The values Read takes from the statement's current row, as they are stored (texts in
    // UTF-8), packed one after the other: a few hundred bytes a row where an account takes
    // several KB, and no text converted or date parsed until the account is wanted.
    void Pack(const TKeyvaleSqlStatement& row, std::string& packed) const;
    // Fills the account from a packed row exactly as Read would have from the row itself; with
    // columns, only the members of the columns it holds (indices into KeyvaleAccountColumns).
    void ReadPacked(std::string_view packed, TKeyvaleAccount& account, TDateTime now,
                    const std::bitset<KeyvaleAccountColumnCount>* columns = nullptr) const;

private:
    std::array<int, KeyvaleAccountColumnCount> FColumns{}; // -1 for a column not read
    TKeyvaleTimeFormat FFormat;
};

// Writes accounts into rows of the accounts table: the one way account rows are inserted, and
// the way they are updated. Every column of KeyvaleAccountColumns but the row id is bound in
// the table's order straight from the account's member, through an INSERT or UPDATE prepared
// once and kept by the connection; the row holds what DatabaseAssignAccountToRecord with
// SqlInsertRecord or SqlUpdateRecord would store, byte for byte. The locale's time format is
// read once per writer. The connection must outlive the writer.
class TKeyvaleAccountRowWriter
{
public:
    explicit TKeyvaleAccountRowWriter(TKeyvaleSqlConnection& connection);
    ~TKeyvaleAccountRowWriter();
    TKeyvaleAccountRowWriter(const TKeyvaleAccountRowWriter&) = delete;
    TKeyvaleAccountRowWriter& operator=(const TKeyvaleAccountRowWriter&) = delete;

    // A new row for the account; returns the row id the engine gave it (the account's own
    // AccountID is not written). The icon follows the row rule of DatabaseAssignAccountToRecord:
    // a fresh icon file named by FavIcon is loaded (and deleted unless it is FavIconPath), and
    // FavIcon emptied; an icon file that exists but cannot be read throws before anything is
    // written.
    qint64 Insert(TKeyvaleAccount& account);
    // The same with the icon given instead: its bytes (an empty array stores an empty blob), or
    // NULL for a null pointer. FavIcon is not looked at.
    qint64 Insert(TKeyvaleAccount& account, const QByteArray* icon);
    // Writes the account into the row of its AccountID; returns the number of rows changed (0
    // without a row). The icon follows the row rule; with keepStoredIcon the stored icon is
    // left as it is whatever the rule gives.
    int Update(TKeyvaleAccount& account, bool keepStoredIcon = false);

private:
    // Statement kinds: an insert or update, with or without the icon column.
    enum TKind
    {
        InsertWithIcon,
        InsertWithoutIcon,
        UpdateWithIcon,
        UpdateWithoutIcon,
        KindCount
    };
    TKeyvaleSqlStatement& Statement(TKind kind);
    // Binds every written column but the icon to parameters 1, 2, ...; returns the next index.
    int BindColumns(TKeyvaleSqlStatement& statement, const TKeyvaleAccount& account);
    // The icon: its bytes, or NULL for a null pointer; without withIcon the column is left to
    // the table.
    qint64 InsertRow(const TKeyvaleAccount& account, const QByteArray* icon, bool withIcon);

    TKeyvaleSqlConnection& FConnection;
    TKeyvaleTimeFormat FFormat;
    // The row's texts in UTF-8, one after the other; the statement binds them in place.
    std::string FTexts;
    std::array<std::unique_ptr<TKeyvaleSqlStatement>, KindCount> FStatements;
};

// One column's value in a packed row (TKeyvaleAccountRowReader::Pack).
struct TKeyvalePackedValue
{
    qint64 Integer = 0;    // Key, Integer and Favorite columns
    std::string_view Text; // Text and Date columns: the stored UTF-8 bytes
    bool IsNull = true;    // Text and Date columns: NULL in the row
};
using TKeyvalePackedValues = std::array<TKeyvalePackedValue, KeyvaleAccountColumnCount>;
// Every column's value of a packed row, indexed as KeyvaleAccountColumns; false when the bytes
// are no packed row (an empty one: an account that was not found).
bool KeyvaleUnpackValues(std::string_view packed, TKeyvalePackedValues& values);

// --- categories, counts, attachments ------------------------------------------------------

// kmmAdd: new category, returns its id. kmmEdit: renames and re-parents groupID, returns it,
// or -1 when there is no such row. kmmDelete: returns 1 when the row was deleted, 0 when
// there was none. Any other mode: -1. Errors propagate.
int DatabaseGroupModify(TKeyvaleModifyMode mode, TKeyvaleSqlConnection& connection,
                        const QString& groupName, int groupID, int groupParent);

// The condition that selects the accounts of a category id (a real category, a view or a
// security check), to follow "WHERE " in a query of the accounts table, with the values
// of its parameters in order. The date limits are days before Now's UTC date. The category
// tree's counts and the grid's views both use it, so they always agree.
struct TKeyvaleAccountFilter
{
    QString Condition;
    std::vector<TKeyvaleSqlValue> Parameters;
};
TKeyvaleAccountFilter DatabaseGroupFilter(int groupID, const QDateTime& now);
TKeyvaleAccountFilter DatabaseGroupFilter(int groupID); // Now: KeyvaleNowDateTime()

// The number of accounts the id's filter selects; -1 when the query fails.
int DatabaseGroupGetCount(TKeyvaleSqlConnection& connection, int groupID);
// The same for many ids from one pass over the table, with one reading of the clock: what the
// category tree shows. Every count is -1 when the query fails.
std::vector<int> DatabaseGroupGetCounts(TKeyvaleSqlConnection& connection,
                                        const std::vector<int>& groupIDs);

// The ids of the accounts the id's filter selects, in the order "ORDER BY OrderColumn COLLATE
// NOCASE" gives (NULL, then numbers by value, then texts with A-Z folded to a-z, then blobs;
// reversed when not Ascending; equal keys in table order), and the number of accounts in the
// Trash, from one pass over the table; in the same pass the counts of countedGroupIDs as
// DatabaseGroupGetCounts gives them (with now as their clock). The sort runs here rather than in
// the engine, whose sorter takes several times as long on large vaults. OrderColumn must be a
// plain identifier. Cancelled is asked after every row; false when it stopped the reading.
struct TKeyvaleGroupAccounts
{
    std::vector<int> AccountIDs;
    int TrashCount = 0;
    std::vector<int> GroupCounts; // one for each of countedGroupIDs, in that order
};
bool DatabaseGroupAccountIDs(TKeyvaleSqlConnection& connection, int groupID, const QDateTime& now,
                             const QString& orderColumn, bool ascending,
                             TKeyvaleGroupAccounts& result,
                             const std::function<bool()>& cancelled = {},
                             const std::vector<int>& countedGroupIDs = {});

// Stores the file's bytes as a new attachment of the account and returns its FileID.
// Filename keeps fileName as given. A file that cannot be read throws and stores nothing.
int DatabaseAddFileAttachment(TKeyvaleSqlConnection& connection, const QString& fileName,
                              int accountID);
void DatabaseDeleteFilesForAccount(TKeyvaleSqlConnection& connection, int accountID);
void DatabaseDeleteFile(TKeyvaleSqlConnection& connection, int fileID);
// Drops the table if it exists. tableName must be a plain identifier (else
// std::invalid_argument).
void DatabaseDeleteTable(TKeyvaleSqlConnection& connection, const QString& tableName);

// The attachments of one account in the order they were added, and the bytes of one (none
// when there is no such attachment).
struct TKeyvaleFileAttachment
{
    int FileID = 0;
    QString FileName; // as stored: the path the file was attached from
};
std::vector<TKeyvaleFileAttachment> DatabaseGetFileAttachments(TKeyvaleSqlConnection& connection,
                                                               int accountID);
std::optional<QByteArray> DatabaseReadFileAttachment(TKeyvaleSqlConnection& connection, int fileID);
// Gives the account newAccountID a copy of every attachment of sourceAccountID.
void DatabaseCopyFileAttachments(TKeyvaleSqlConnection& connection, int newAccountID,
                                 int sourceAccountID);

// --- the account editor's save -------------------------------------------------------------

// Attachments must be smaller than this (3 x 1,024,000 bytes); icon files the user chooses may
// have at most KeyvaleMaxIconSize bytes.
inline constexpr qint64 KeyvaleAttachmentSizeLimit = 3072000;
inline constexpr qint64 KeyvaleMaxIconSize = 1024000;

// What one save of the editor changes besides the account's row.
struct TKeyvaleAccountSave
{
    TKeyvaleModifyMode Mode = TKeyvaleModifyMode::kmmAdd; // kmmAdd or kmmEdit
    std::vector<QString> AddFiles;                        // files to attach, in this order
    std::vector<int> RemoveFileIDs;                       // attachments to delete
};

struct TKeyvaleAccountSaveResult
{
    std::vector<int> AddedFileIDs; // the new attachments' ids, in the order of AddFiles
    int Files = 0;                 // the account's attachments afterwards
};

// Writes the account's row (kmmAdd: a new row, as DatabaseAccountModify does; kmmEdit: its row,
// ModifiedDate now and PWModifiedDate now when the password changed), stores the new
// attachments in order, deletes the removed ones and writes the Files count into the row, all
// in one transaction: on any error nothing is stored. Every file is looked at before the
// transaction: an attachment that is not a regular file or has KeyvaleAttachmentSizeLimit
// bytes or more, or an icon file (FavIcon) that is not regular or larger than
// KeyvaleMaxIconSize, throws TKeyvaleFileRefused. On an edit the stored icon is kept unless a
// new icon file arrives. The account takes its id, dates and Files count only when the
// transaction committed; after an error it is as it was. kmmEdit of a missing row throws.
TKeyvaleAccountSaveResult DatabaseSaveAccount(TKeyvaleSqlConnection& connection,
                                              TKeyvaleAccount& account,
                                              const TKeyvaleAccountSave& changes);

// For each id, 1 when the account's row is among the accounts that id's filter selects
// (DatabaseGroupFilter), else 0; read from the one row, so a change of one account can move the
// counts without a pass over the table. Empty when there is no such row.
std::vector<int> DatabaseGroupMemberships(TKeyvaleSqlConnection& connection, int accountID,
                                          const std::vector<int>& groupIDs);

// --- category look-ups --------------------------------------------------------------------

// Every category, in the order of their names without regard to case (names alike by id).
std::vector<TKeyvaleGroup> DatabaseGetGroups(TKeyvaleSqlConnection& connection);
// "Trash" for -3; otherwise the category's name, empty when there is none or no vault is open.
QString DatabaseGetGroupName(TKeyvaleSqlConnection& connection, int groupID);
// The id of the first category (in DatabaseGetGroups' order) named groupName without regard
// to case; -1 when there is none or no vault is open.
int DatabaseGetGroupID(TKeyvaleSqlConnection& connection, const QString& groupName);
// The id of the category named KeyvaleUnspecifiedGroupName, as DatabaseGetGroupID finds it;
// -1 when there is none or no vault is open.
int DatabaseUnspecifiedGroupID(TKeyvaleSqlConnection& connection);
// True when a category other than exceptGroupID under parentID is named groupName once the
// blanks around both names are dropped, without regard to ASCII letter case. The name is
// compared as plain text: quotes, "%" and "_" match only themselves.
bool DatabaseGroupNameExists(TKeyvaleSqlConnection& connection, const QString& groupName,
                             int parentID, int exceptGroupID);
// Moves the accounts of a deleted category to "Unspecified" (-1 when the vault has none),
// stamping their ModifiedDate; returns how many moved.
int DatabaseMoveAccountsToUnspecified(TKeyvaleSqlConnection& connection, int oldGroupID);
// Deletes a category and the given sub-categories of it after moving their accounts to
// "Unspecified", all in one transaction: on any error nothing changes. Returns how many
// accounts moved.
int DatabaseDeleteGroupWithChildren(TKeyvaleSqlConnection& connection, int groupID,
                                    const std::vector<int>& childIDs);

// --- operations on accounts ---------------------------------------------------------------

// The query that reads every account in order of orderColumn ("SELECT * FROM accounts ORDER BY
// <column> COLLATE NOCASE ASC|DESC") and its " ORDER BY ..." end. orderColumn must be a column
// of the accounts table (else std::invalid_argument).
QString DatabaseAccountsSelectSQL(const QString& orderColumn, bool ascending);
QString DatabaseAccountsOrderBySQL(const QString& orderColumn, bool ascending);

// kmmAdd: a new row; the account's three dates become now, ReAttachFile is set and AccountID
// becomes the new row's id. kmmEdit: writes the account into its row, ModifiedDate now, and
// PWModifiedDate now too when the stored password differs (letter case included); false
// without a row. kmmDelete: removes the row and its attachments; false without a row.
bool DatabaseAccountModify(TKeyvaleModifyMode mode, TKeyvaleSqlConnection& connection,
                           TKeyvaleAccount& account);

// Moves the accounts to the category in one transaction, stamping ModifiedDate; accounts
// already there are skipped. Progress gets the number done after each moved account. On any
// error every row and object stays as it was; otherwise the objects of the rows found take
// the new groupID and ModifiedDate.
void DatabaseAssignAccountsToGroup(TKeyvaleSqlConnection& connection,
                                   const std::vector<TKeyvaleAccount*>& accounts, int groupID,
                                   const std::function<void(int)>& progress = {});
// Moves the accounts to the Trash (stamping ModifiedDate) or deletes them with their
// attachments, in one transaction; Progress as above. On any error nothing changes;
// otherwise every object's GroupID becomes -3.
void DatabaseDeleteAccounts(TKeyvaleSqlConnection& connection,
                            const std::vector<TKeyvaleAccount*>& accounts, bool deleteToRecycleBin,
                            const std::function<void(int)>& progress = {});
// Deletes every account in the Trash with its attachments; returns how many.
int DatabaseEmptyRecycleBin(TKeyvaleSqlConnection& connection);

// A new row copying the source account (its dates included), titled with " (Duplicate)"
// unless the title already ends with "(Duplicate)" in any letter case, with PreExportID the
// source's id, the source row's icon and a copy of its attachments. Returns the new id; the
// source object is not changed.
int DatabaseDuplicateAccount(TKeyvaleSqlConnection& connection, const TKeyvaleAccount& source);

// Writes the account's Favorite into its row and nothing else of the row; false when the
// vault has no row with its id.
bool DatabaseWriteAccountFavorite(TKeyvaleSqlConnection& connection,
                                  const TKeyvaleAccount& account);

// The account of that id as stored (DatabaseAssignRecordToAccount); none without such a row.
std::optional<TKeyvaleAccount> DatabaseReadAccount(TKeyvaleSqlConnection& connection,
                                                   int accountID);

// The icon bytes stored in the account's row (empty when it has none); none without a row.
std::optional<QByteArray> DatabaseReadAccountIcon(TKeyvaleSqlConnection& connection, int accountID);
