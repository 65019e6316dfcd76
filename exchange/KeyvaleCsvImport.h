#pragma once

// The CSV import into the open vault: one account per record, every column stored according to
// its target, all in one transaction that is committed only when every record was written.

#include "KeyvaleCsvReader.h"
#include "KeyvaleDateTime.h"
#include "KeyvaleGroup.h"
#include "KeyvaleStoredDate.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class TKeyvaleVaultSession;
class TKeyvaleVaultWrite;
class TKeyvaleAccount;
struct TKeyvaleAccountColumn;

// An import stopped by an error; the vault is as it was before the import. The text names the
// line of the record, never a value.
class TKeyvaleImportError : public std::runtime_error
{
public:
    TKeyvaleImportError(int line, const QString& text);
    int Line() const noexcept { return FLine; }
    QString Text() const { return FText; }

private:
    int FLine;
    QString FText;
};

struct TKeyvaleCsvImportSettings
{
    // The target of every column, by column index (KeyvaleImportTargets' names, or "GroupName").
    // Columns beyond the list, and columns whose target is "None" or unknown, are not stored.
    // When no column is stored, no record is imported.
    QStringList MatchFields;
    // The first record holds the column names and is not imported.
    bool IgnoreFirstRecord = false;
    // The dates of the new accounts, and what an unreadable date in a record becomes.
    TDateTime ImportDateTime = 0;
    // Called for an account with a web address when set: the path of a downloaded icon file,
    // or empty.
    std::function<QString(const QString& url)> RetrieveIcon;
};

// Runs one import a record at a time, so that the caller can show progress and let the window
// breathe between records. Start opens the vault's write (TKeyvaleVaultWrite: the session is
// busy until the import ends); ImportNext writes the next record; Finish commits, and the views
// are told once; Abort (or destroying the object unfinished) rolls everything back and tells
// nothing.
class TKeyvaleCsvImport
{
public:
    // Into the session's open vault.
    TKeyvaleCsvImport(TKeyvaleVaultSession& session, std::vector<TKeyvaleCsvRecord> records,
                      TKeyvaleCsvImportSettings settings);
    ~TKeyvaleCsvImport();
    TKeyvaleCsvImport(const TKeyvaleCsvImport&) = delete;
    TKeyvaleCsvImport& operator=(const TKeyvaleCsvImport&) = delete;

    // Refused (std::runtime_error, or the engine's read-only error) when the session's vault
    // cannot take the import: none is open, it can only be read, or work holds it.
    void Start();
    // The index of the next record and the number of records; AtEnd when none is left.
    int Position() const { return FPosition; }
    int Count() const { return static_cast<int>(FRecords.size()); }
    bool AtEnd() const { return FPosition >= Count(); }
    // The web address the next record will store (empty without one, or at the end): a caller
    // can fetch its icon before ImportNext asks RetrieveIcon for it.
    QString NextWebAddress() const;
    // Writes the next record. On an error rolls the whole import back and throws
    // TKeyvaleImportError naming the record's line.
    void ImportNext();
    // Commits. Throws TKeyvaleImportError (after rolling back) when that fails.
    void Finish();
    void Abort() noexcept;
    // Accounts written so far.
    int Imported() const { return FImported; }

    // The web address as stored: an address that already names a scheme ("ftp://...") is kept,
    // any other gets "http://" in front.
    static QString ImportedWebAddress(const QString& value);
    // Whether any column with these targets is stored: without one an import writes nothing.
    static bool StoresAnyField(const QStringList& matchFields);

private:
    enum class TAction
    {
        None,
        Text,
        Url,
        Date,
        Category
    };
    struct TColumnAction
    {
        TAction Action = TAction::None;
        const TKeyvaleAccountColumn* Column = nullptr; // the column the target names
    };

    // What a column with this target does to an account.
    static TColumnAction ActionFor(const QString& target);
    void StoreField(TKeyvaleAccount& account, const TColumnAction& action, const QString& value);
    int CategoryFor(const QString& name);

    TKeyvaleVaultSession& FSession;
    std::vector<TKeyvaleCsvRecord> FRecords;
    TKeyvaleCsvImportSettings FSettings;
    std::vector<TColumnAction> FActions;
    std::unique_ptr<TKeyvaleVaultWrite> FWrite; // from Start until the import ends
    std::vector<TKeyvaleGroup> FGroups;         // the vault's categories, with those made here
    TKeyvaleTimeFormat FTimeFormat;
    int FUnspecifiedID = -1;
    int FPosition = 0;
    int FImported = 0;
};
