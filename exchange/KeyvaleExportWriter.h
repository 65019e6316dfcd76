#pragma once

// Accounts as text: the comma-separated file of 55 columns and the plain-text file of one
// labelled block per account, the list of accounts an export scope takes, and the writing of
// those files.

#include "KeyvaleAccount.h"
#include "KeyvaleExportFormat.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleStoredDate.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// What the writers need beside the account itself: the names of the categories and the
// program-wide custom-field labels (the text format's labels).
struct TKeyvaleExportLabels
{
    QHash<int, QString> GroupNames; // category id -> name
    QStringList CustomFields;       // labels 0..19; a missing entry is empty

    // "Trash" for -3; otherwise the category's name, empty when there is none.
    QString GroupName(int groupID) const;
    // The vault's categories with the given labels.
    static TKeyvaleExportLabels FromVault(TKeyvaleSqlConnection& vault,
                                          const QStringList& customFields);
};

// The value as one CSV field: in double quotes, a quote doubled, each line break (LF, CR or
// CR LF) as the four characters "<br>", and a comma after it when addComma. A carriage return
// would end the line in the file, so it is a line break like any other.
QString Clean(const QString& value, bool addComma);

// The header line of the format (CSV only; every other format gives an empty text).
void GetExportHeaderForRecord(TjxmExportFormat format, QString& text);
// The account's CSV line or text block (with its line end or closing empty line); every other
// format gives an empty text.
void GetExportDataForRecord(TjxmExportFormat format, const TKeyvaleAccount& account,
                            const TKeyvaleExportLabels& labels, QString& text);
// The same in UTF-8, appended to text; the date texts use the format given (read once per
// export).
void AppendExportDataForRecord(TjxmExportFormat format, const TKeyvaleAccount& account,
                               const TKeyvaleExportLabels& labels,
                               const TKeyvaleTimeFormat& timeFormat, QByteArray& text);

// What an export takes. Accounts in the Trash are never taken, whatever the scope: a view or
// security check takes what the category tree counts for it (its filter), a category its own
// accounts and, with IncludeSubcategories, those of the categories right below it; the Trash
// as the category gives nothing.
struct TKeyvaleExportScope
{
    TjxmExportMode Mode = TjxmExportMode::jxmemAll;
    int GroupID = -1;                    // jxmemGroup: the tree item's id
    bool IncludeSubcategories = false;   // jxmemGroup
    std::vector<int> SelectedAccountIDs; // jxmemSelected: the grid's rows, top to bottom
    QDateTime Now;                       // the checks' reference time; invalid: now
};

// The ids of the accounts the scope takes: in the order of the accounts table for the whole
// vault and a category, in the grid's order for a selection. Nothing is written to the vault.
std::vector<int> KeyvaleExportAccountIDs(TKeyvaleSqlConnection& vault,
                                         const TKeyvaleExportScope& scope);

// Runs the action on the row of every account of the list, in list order (an id without a row
// is skipped). The statement's row holds every column of the accounts table.
void KeyvaleForEachAccountRow(TKeyvaleSqlConnection& vault, const std::vector<int>& accountIDs,
                              const std::function<void(const TKeyvaleSqlStatement&)>& action);

// Why a file export did not happen.
enum class TKeyvaleExportOutcome
{
    Ok,
    SameFileAsVault, // the destination is the open vault under some spelling
    NoPassword,      // a shared file without a password
    CannotCreate,    // the file could not be made
    CannotConnect,   // the new shared file could not be opened
    WriteFailed      // writing or putting the file in place failed
};

// The whole CSV or text export of the accounts, as one text (in UTF-8, as the file holds it
// after its byte-order mark).
QByteArray KeyvaleExportUtf8(TKeyvaleSqlConnection& vault, const std::vector<int>& accountIDs,
                             TjxmExportFormat format, const QStringList& customFields);
QString KeyvaleExportText(TKeyvaleSqlConnection& vault, const std::vector<int>& accountIDs,
                          TjxmExportFormat format, const QStringList& customFields);
// Writes KeyvaleExportText to the file: mode 0600, under a temporary name renamed into place
// when whole. Engine errors propagate; a file that cannot be written is WriteFailed.
TKeyvaleExportOutcome ExportAccountsToTextFile(TKeyvaleSqlConnection& vault,
                                               const std::vector<int>& accountIDs,
                                               TjxmExportFormat format, const QString& fileName,
                                               const QStringList& customFields);
