#include "KeyvaleSharedFileReader.h"

#include "KeyvaleAccount.h"
#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultWrite.h"
#include "PasswordStrengthUtils.h"
#include "fzrtFileUtils.h"

#include <sqlite3.h>

namespace {

// The tables a shared file must hold, each with the columns read from it.
struct TExpectedTable
{
    const char* Name;
    std::vector<QString> Columns;
};

std::vector<TExpectedTable> ExpectedTables()
{
    std::vector<QString> accounts;
    for (const QString& name : KeyvaleAccountColumnNames())
        accounts.push_back(name);
    return {
        {"accounts", accounts},
        {"groups",
         {QStringLiteral("GroupID"), QStringLiteral("GroupName"), QStringLiteral("GroupParent")}},
        {"files",
         {QStringLiteral("FileID"), QStringLiteral("AccountID"), QStringLiteral("Filename"),
          QStringLiteral("AttachedDate"), QStringLiteral("File")}},
    };
}

TKeyvaleSharedFileRefusal RefusalOf(TKeyvaleVaultOpenResult result)
{
    switch (result) {
    case TKeyvaleVaultOpenResult::Ok:
        return TKeyvaleSharedFileRefusal::None;
    case TKeyvaleVaultOpenResult::InvalidPassword:
        return TKeyvaleSharedFileRefusal::InvalidPassword;
    case TKeyvaleVaultOpenResult::InUse:
        return TKeyvaleSharedFileRefusal::InUse;
    default:
        return TKeyvaleSharedFileRefusal::NotAVault;
    }
}

// True when the attachments of the file can be copied piece by piece through their row ids:
// the files table has row ids and no column of its own that hides the name "rowid".
bool FilesReachableByRow(TKeyvaleSqlConnection& shared)
{
    TKeyvaleSqlStatement columns(shared,
                                 QStringLiteral("SELECT name FROM pragma_table_info('files')"));
    while (columns.Step()) {
        if (columns.Text(0).compare(u"rowid", Qt::CaseInsensitive) == 0)
            return false;
    }
    try {
        TKeyvaleSqlStatement probe(shared, QStringLiteral("SELECT rowid FROM files LIMIT 0"));
        probe.Execute();
    } catch (const TKeyvaleSqlError&) {
        return false; // a table without row ids
    }
    return true;
}

const QString kFiles = QStringLiteral("files");
const QString kFile = QStringLiteral("File");

} // namespace

TKeyvaleSharedFileImport::TKeyvaleSharedFileImport(TKeyvaleVaultSession& session,
                                                   const QString& fileName, const QString& password)
    : FSession(session), FFileName(fileName), FPassword(password)
{
    TKeyvaleVaultWrite::CheckWritable(session);
}

TKeyvaleSharedFileImport::~TKeyvaleSharedFileImport()
{
    Abort();
}

bool TKeyvaleSharedFileImport::OpensWithoutPassword(const QString& fileName)
{
    try {
        TKeyvaleSqlConnection probe;
        DatabaseSetupLiteConnection(probe, fileName, QString(), QString(), false);
        probe.ReadOnly = true;
        return DatabaseConnectVault(probe, false) == TKeyvaleVaultOpenResult::Ok;
    } catch (...) {
        return false;
    }
}

bool TKeyvaleSharedFileImport::HasExpectedTables()
{
    for (const TExpectedTable& table : ExpectedTables()) {
        // A view or a virtual table of that name would run the file's own code when read.
        if (!DatabaseIsStoredTable(FShared, QLatin1String(table.Name)))
            return false;
        TKeyvaleSqlStatement columns(FShared,
                                     QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        columns.BindText(1, QLatin1String(table.Name));
        QStringList present;
        while (columns.Step())
            present.push_back(columns.Text(0).toLower());
        for (const QString& column : table.Columns) {
            if (!present.contains(column.toLower()))
                return false;
        }
    }
    return true;
}

TKeyvaleSharedFileRefusal TKeyvaleSharedFileImport::Start()
{
    const TKeyvaleSharedFileRefusal refusal = OpenFile();
    if (refusal == TKeyvaleSharedFileRefusal::None)
        BeginImport();
    return refusal;
}

TKeyvaleSharedFileRefusal TKeyvaleSharedFileImport::OpenFile()
{
    // Each step may come from another thread than the one before (the opening runs off the UI
    // thread, the copies on it): the file's connection goes with the step.
    FShared.Adopt();
    Abort();
    try {
        QString password = FPassword.ToString();
        const TKeyvaleWipeOnExit wipePassword(password);
        DatabaseSetupLiteConnection(FShared, FFileName, QString(), password, false);
        FShared.ReadOnly = true;
    } catch (...) {
        return TKeyvaleSharedFileRefusal::NotAVault;
    }
    // The page check runs below, with a small cache: the check at open would read a file of a
    // large attachment into memory at once and keep its pages in a cache as large again.
    const TKeyvaleSharedFileRefusal opened = RefusalOf(DatabaseConnectVault(FShared, false));
    if (opened != TKeyvaleSharedFileRefusal::None)
        return opened;
    try {
        FShared.Execute(QStringLiteral("PRAGMA query_only=1"));
        // The file is read once, front to back: its pages need not stay in memory, least of all
        // a large attachment's beside the vault's copy of them.
        FShared.Execute(QStringLiteral("PRAGMA cache_size=-8192"));
        TKeyvaleSqlStatement check(FShared, QStringLiteral("PRAGMA quick_check(1)"));
        if (!check.Step() || check.Text(0) != QLatin1String("ok")) {
            FShared.Close();
            return TKeyvaleSharedFileRefusal::NotAVault; // damaged
        }
        if (!HasExpectedTables()) {
            FShared.Close();
            return TKeyvaleSharedFileRefusal::WrongContent;
        }
        FFilesByRow = FilesReachableByRow(FShared);
        FSharedGroups.clear();
        TKeyvaleSqlStatement groups(
            FShared, QStringLiteral("SELECT GroupID, GroupName, GroupParent FROM groups"));
        while (groups.Step()) {
            const int id = static_cast<int>(groups.Int(0));
            if (!FSharedGroups.contains(id))
                FSharedGroups.insert(id, {groups.Text(1), static_cast<int>(groups.Int(2))});
        }
        FAccountIDs.clear();
        TKeyvaleSqlStatement ids(
            FShared, QStringLiteral("SELECT AccountID FROM accounts ORDER BY AccountID"));
        while (ids.Step())
            FAccountIDs.push_back(static_cast<int>(ids.Int(0)));
    } catch (const TKeyvaleSqlError& error) {
        FShared.Close();
        return error.PrimaryCode() == SQLITE_BUSY ? TKeyvaleSharedFileRefusal::InUse
                                                  : TKeyvaleSharedFileRefusal::NotAVault;
    }
    FPosition = 0;
    FImported = 0;
    FCopiedBytes = 0;
    return TKeyvaleSharedFileRefusal::None;
}

void TKeyvaleSharedFileImport::BeginImport()
{
    if (!FShared.Connected())
        throw std::logic_error("The shared file is not open.");
    try {
        FWrite = std::make_unique<TKeyvaleVaultWrite>(FSession);
        FLocalGroups = FWrite->Groups();
        FUnspecifiedID = FWrite->UnspecifiedGroupID();
    } catch (...) {
        Abort();
        throw;
    }
}

// The id of the vault's category of that name (any letter case, anywhere in the tree); one is
// made under the parent when there is none.
int TKeyvaleSharedFileImport::LocalGroup(const QString& name, int parent)
{
    for (const TKeyvaleGroup& group : FLocalGroups) {
        if (group.GroupName.compare(name, Qt::CaseInsensitive) == 0)
            return group.GroupID;
    }
    TKeyvaleGroup group;
    group.GroupID = FWrite->AddGroup(name, parent);
    group.GroupName = name;
    group.GroupParentID = parent;
    FLocalGroups.push_back(group);
    return group.GroupID;
}

int TKeyvaleSharedFileImport::EnsureGroupExists(int sharedGroupID)
{
    FShared.Adopt(); // see OpenFile
    const auto found = FSharedGroups.constFind(sharedGroupID);
    if (found == FSharedGroups.cend() || found->Name.trimmed().isEmpty())
        return FUnspecifiedID;
    int localParent = KeyvaleNoParent;
    if (found->Parent != KeyvaleNoParent && found->Parent != sharedGroupID) {
        const auto parent = FSharedGroups.constFind(found->Parent);
        if (parent != FSharedGroups.cend() && !parent->Name.trimmed().isEmpty())
            localParent = LocalGroup(parent->Name, KeyvaleNoParent);
    }
    return LocalGroup(found->Name, localParent);
}

void TKeyvaleSharedFileImport::CopyFileAttachments2(int newAccountID, int sharedAccountID)
{
    FShared.Adopt(); // see OpenFile
    // Blobs are reached by row id and copied in pieces; any other value (text or NULL, or any
    // value of a file whose table cannot be reached so) is read whole. The queue keeps the
    // file's order.
    TKeyvaleSqlStatement files(
        FShared,
        FFilesByRow
            ? QStringLiteral("SELECT Filename, AttachedDate, typeof(File) = 'blob', rowid, "
                             "CASE WHEN typeof(File) = 'blob' THEN NULL ELSE File END FROM files "
                             "WHERE AccountID=? ORDER BY FileID")
            : QStringLiteral("SELECT Filename, AttachedDate, 0, 0, File FROM files WHERE "
                             "AccountID=? ORDER BY FileID"));
    files.BindInt(1, sharedAccountID);
    std::vector<TPendingFile> pending;
    while (files.Step()) {
        TPendingFile file{-1, newAccountID, files.Text(0), files.Text(1), nullptr};
        if (files.Int(2) != 0)
            file.SharedRow = files.Int(3);
        else
            file.Value = files.Blob(4); // as stored in the vault: a blob (NULL one of none)
        pending.push_back(std::move(file));
    }
    FPendingFiles.insert(FPendingFiles.begin(), std::make_move_iterator(pending.rbegin()),
                         std::make_move_iterator(pending.rend()));
}

// Takes the next queued attachment. A blob is copied into the vault's row piece by piece; any
// other value is written at once.
void TKeyvaleSharedFileImport::StartNextFile()
{
    TPendingFile file = std::move(FPendingFiles.back());
    FPendingFiles.pop_back();
    if (file.SharedRow < 0) {
        FWrite->AddAttachment(file.AccountID, file.Filename, file.AttachedDate, file.Value);
        return;
    }
    FCopy = FWrite->AddAttachmentCopy(file.AccountID, file.Filename, file.AttachedDate, FShared,
                                      kFiles, file.SharedRow, kFile);
    FCopiedBytes += FCopy->Size();
}

// Copies every queued attachment at once.
void TKeyvaleSharedFileImport::FinishPendingFiles()
{
    while (FCopy || !FPendingFiles.empty()) {
        if (!FCopy)
            StartNextFile();
        if (FCopy)
            FCopy->Run();
        FCopy.reset();
    }
}

void TKeyvaleSharedFileImport::ImportNext()
{
    FShared.Adopt(); // see OpenFile
    if (AtEnd() || !FWrite)
        return;
    if (FCopy || !FPendingFiles.empty()) {
        try {
            if (!FCopy)
                StartNextFile();
            if (FCopy && FCopy->Step(CopyBudget))
                FCopy.reset();
        } catch (...) {
            Abort();
            throw;
        }
        return;
    }
    const int sharedID = FAccountIDs[static_cast<std::size_t>(FPosition)];
    ++FPosition;
    try {
        TKeyvaleSqlStatement source(FShared,
                                    QStringLiteral("SELECT * FROM accounts WHERE AccountID=?"));
        source.BindInt(1, sharedID);
        if (!source.Step())
            return;
        TKeyvaleAccount account;
        DatabaseAssignRecordToAccount(source, account);
        if (account.GroupID != -1)
            account.GroupID = EnsureGroupExists(account.GroupID);
        account.PreExportID = sharedID;
        account.FavIcon.clear();
        account.PasswordStrength = PassphraseScore(account.Password);
        // The icon as the shared file holds it.
        const QString iconColumn = KeyvaleAccountIconColumn().Name;
        const QByteArray icon = source.Blob(iconColumn);
        const int newID = FWrite->AddAccount(account, source.IsNull(iconColumn) ? nullptr : &icon);
        CopyFileAttachments2(newID, sharedID);
        ++FImported;
    } catch (...) {
        Abort();
        throw;
    }
}

void TKeyvaleSharedFileImport::Finish()
{
    FShared.Adopt(); // see OpenFile
    if (!FWrite)
        return;
    try {
        FinishPendingFiles();
        FWrite->Commit();
    } catch (...) {
        Abort();
        throw;
    }
    FShared.Close();
    ReleaseCopiedPages();
    FWrite.reset();
}

// A large attachment's pages fill the vault's cache as they are written and would stay there
// after the commit: the window reads the accounts again, never the attachment.
void TKeyvaleSharedFileImport::ReleaseCopiedPages() noexcept
{
    if (FCopiedBytes > KeptCopyBytes && FWrite)
        FWrite->ReleaseCachedPages();
    FCopiedBytes = 0;
}

void TKeyvaleSharedFileImport::Abort() noexcept
{
    FShared.Adopt(); // see OpenFile
    // The blob handles go before the rollback, which they would otherwise hold up.
    FCopy.reset();
    FPendingFiles.clear();
    if (FWrite)
        FWrite->Rollback();
    FShared.Close();
    FImported = 0;
    ReleaseCopiedPages();
    FWrite.reset();
}

QString KeyvaleSharedFileRefusalMessage(TKeyvaleSharedFileRefusal refusal)
{
    switch (refusal) {
    case TKeyvaleSharedFileRefusal::InUse:
        return QStringLiteral("The shared KeyVale file is in use by another program. Nothing was "
                              "imported.");
    case TKeyvaleSharedFileRefusal::InvalidPassword:
        return QStringLiteral("The password does not open this shared KeyVale file. Nothing was "
                              "imported.");
    default:
        return QStringLiteral("This file is not a shared KeyVale file, or it is damaged. Nothing "
                              "was imported.");
    }
}
