#pragma once

// Reading a shared vault file into the open vault. The file comes from someone else and is
// treated as untrusted input: it is opened read-only (the connection's schema is untrusted and
// defensive), its tables and columns are checked before anything is read, values are read by
// column name and every value is bound. The whole import is one transaction on the vault.

#include "KeyvaleGroup.h"
#include "KeyvaleSecretText.h"
#include "KeyvaleSqlBlob.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleVaultFileCheck.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// Why a shared file was refused.
enum class TKeyvaleSharedFileRefusal
{
    None,
    NotAVault,       // no database of ours, or damaged
    InvalidPassword, // the password does not open it
    InUse,           // another program holds it locked
    WrongContent     // a table or a column the reader needs is missing or of another kind
};

// What the user is told about a shared file refused for that reason (None: nothing to tell
// is not asked for): a file in use, a password that does not open it, or a file that is no
// shared file of ours or is damaged.
QString KeyvaleSharedFileRefusalMessage(TKeyvaleSharedFileRefusal refusal);

class TKeyvaleVaultSession;
class TKeyvaleVaultWrite;

class TKeyvaleSharedFileImport
{
public:
    // Into the session's open vault: refused at once (std::runtime_error, or the engine's
    // read-only error) when it has none that can be written. The password is kept in wiped
    // storage until the import is gone.
    TKeyvaleSharedFileImport(TKeyvaleVaultSession& session, const QString& fileName,
                             const QString& password);
    ~TKeyvaleSharedFileImport();
    TKeyvaleSharedFileImport(const TKeyvaleSharedFileImport&) = delete;
    TKeyvaleSharedFileImport& operator=(const TKeyvaleSharedFileImport&) = delete;

    // True when a file opens without a password (a shared file written without one).
    static bool OpensWithoutPassword(const QString& fileName);

    // Opens and checks the file and reads its categories and the ids of its accounts; the vault
    // is not touched, so this may run off the UI thread while the window keeps painting. On a
    // refusal nothing is open.
    TKeyvaleSharedFileRefusal OpenFile();
    // Opens the vault's write (TKeyvaleVaultWrite: the session is busy until the import ends),
    // on the session's thread, once the file was opened. Refused as that write is.
    void BeginImport();
    // Both in one call.
    TKeyvaleSharedFileRefusal Start();
    int Count() const { return static_cast<int>(FAccountIDs.size()); }
    int Position() const { return FPosition; }
    bool AtEnd() const { return FPosition >= Count() && !FCopy && FPendingFiles.empty(); }
    // Copies the next account with its icon, or the next slice of its attachments: a large
    // attachment is copied a few pieces per call, so that no call holds the window for long
    // and memory holds one piece of it, not the whole. An error rolls everything back and
    // propagates.
    void ImportNext();
    // Commits (the views are told once, on the session's thread); on failure rolls back and
    // throws.
    void Finish();
    void Abort() noexcept;
    int Imported() const { return FImported; }

    // The vault's category for a category of the file, matched by name (and one parent level),
    // made when missing. A category the file does not have gives "Unspecified" (-1 when the
    // vault has none).
    int EnsureGroupExists(int sharedGroupID);
    // Gives the vault's account newAccountID a copy of each attachment of the file's account.
    // Attachments stored as blobs are queued and copied in pieces by the next calls of
    // ImportNext (at once, when run outside ImportNext).
    void CopyFileAttachments2(int newAccountID, int sharedAccountID);

    // The bytes of attachments ImportNext copies in one call (at least one piece).
    qint64 CopyBudget = 8 * KeyvaleBlobPieceSize;
    // When the attachments copied come to more bytes than this, the vault's page cache gives
    // its memory back once they are committed (or rolled back): their pages would otherwise stay
    // there, unused, until the vault closes. The reads that follow take the vault's other pages
    // from the file again, so a small import leaves the cache as it is.
    qint64 KeptCopyBytes = qint64{16} << 20;

private:
    struct TSharedGroup
    {
        QString Name;
        int Parent = KeyvaleNoParent;
    };
    // An attachment of the file whose blob is still to be copied into the vault's row.
    struct TPendingFile
    {
        qint64 SharedRow = -1; // the blob's row in the file, -1 for a value copied whole
        int AccountID = 0;
        QString Filename;
        QString AttachedDate;
        TKeyvaleSqlValue Value; // the value itself when SharedRow is -1
    };
    bool HasExpectedTables();
    int LocalGroup(const QString& name, int parent);
    void StartNextFile();
    void FinishPendingFiles();
    void ReleaseCopiedPages() noexcept;

    TKeyvaleVaultSession& FSession;
    std::unique_ptr<TKeyvaleVaultWrite> FWrite; // from BeginImport until the import ends
    TKeyvaleSqlConnection FShared;              // the shared file's own
    QString FFileName;
    TKeyvaleSecretText FPassword;
    QHash<int, TSharedGroup> FSharedGroups;
    std::vector<TKeyvaleGroup> FLocalGroups;
    std::vector<int> FAccountIDs;
    std::vector<TPendingFile> FPendingFiles; // in copy order, next at the back
    std::unique_ptr<TKeyvaleBlobCopy> FCopy;
    bool FFilesByRow = false; // the file's attachments can be reached by their row id
    int FUnspecifiedID = -1;
    int FPosition = 0;
    int FImported = 0;
    qint64 FCopiedBytes = 0; // of attachments copied in pieces by this import
};
