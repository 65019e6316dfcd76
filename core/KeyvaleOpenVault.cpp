#include "KeyvaleOpenVault.h"

#include "CRCodecVfs.h"
#include "KeyvaleDatabase.h"
#include "fzrtFileUtils.h"

#include <QDebug>

#include <sqlite3.h>

namespace {

// A writer that died in the middle of a commit under another name of the vault file (a hard
// link) left its journal beside that name, where the engine opening the file by this name does
// not look: it would find the vault half-written, and a change saved here would later be undone
// by that journal. The vault is first rolled back through that name, which needs no key. False
// when the journal still waits there: nothing may then be written under any name.
bool SettleInterruptedCommit(TKeyvaleVaultLock& lock, const QString& userName,
                             const QString& password)
{
    const QString other = lock.InterruptedName();
    if (other.isEmpty())
        return true;
    if (KeyvaleVaultJournalWaits(other)) {
        TKeyvaleSqlConnection settling;
        DatabaseSetupLiteConnection(settling, other, userName, password, false);
        // Its first read rolls the journal back, whether the key reads the vault or not.
        DatabaseConnectVaultReadOnly(settling);
        settling.Close();
        if (KeyvaleVaultJournalWaits(other)) {
            qWarning().noquote() << "An interrupted commit could not be rolled back through"
                                 << other;
            return false;
        }
    }
    lock.InterruptionSettled();
    return true;
}

} // namespace

TKeyvaleOpenVault::TKeyvaleOpenVault(TKeyvaleVaultWork& work, QObject* parent)
    : QObject(parent), FWork(work)
{
    FWork.LendWhileRunning(&FConnection);
}

TKeyvaleOpenVault::~TKeyvaleOpenVault()
{
    blockSignals(true);
    FWork.StopBackground();
    FWork.LendWhileRunning(nullptr);
    FConnection.Close();
    FLock.Release();
    ForgetLogin();
}

void TKeyvaleOpenVault::OnClose(std::function<void()> leaving, std::function<void()> closed)
{
    FLeaving = std::move(leaving);
    FClosed = std::move(closed);
}

TKeyvaleOpenedVault TKeyvaleOpenVault::OpenVaultConnection(const QString& fileName,
                                                           const QString& userName,
                                                           const QString& password, bool checkPages)
{
    TKeyvaleOpenedVault opened;
    opened.Connection = std::make_unique<TKeyvaleSqlConnection>();
    TKeyvaleSqlConnection& connection = *opened.Connection;
    DatabaseSetupLiteConnection(connection, fileName, userName, password, false);
    // One writer per vault: a second window would overwrite the first one's saves unseen.
    const TKeyvaleVaultLockState lock = opened.Lock.Acquire(fileName);
    if (lock == TKeyvaleVaultLockState::Elsewhere) {
        opened.Result = TKeyvaleVaultOpenResult::OpenElsewhere;
        return opened;
    }
    if (!SettleInterruptedCommit(opened.Lock, userName, password)) {
        opened.Result = TKeyvaleVaultOpenResult::Damaged;
        return opened;
    }
    // Without a writable folder no journal can be made beside the vault: the engine would open
    // it for writing and fail at the first change. It is read as it is instead.
    opened.ReadOnly =
        lock == TKeyvaleVaultLockState::Unwritable || !KeyvaleFolderWritable(fileName);
    connection.ReadOnly = opened.ReadOnly;
    // A failure half-way leaves nothing open: the connection goes with the exception.
    if (!checkPages) {
        opened.Result = DatabaseConnectVaultReadOnly(connection);
        // A file that cannot be written is opened by the engine for reading only.
        if (connection.Connected())
            opened.ReadOnly = opened.ReadOnly || connection.FileReadOnly();
        return opened;
    }
    opened.Result = DatabaseConnectVault(connection, true);
    if (connection.Connected()) {
        opened.ReadOnly = opened.ReadOnly || connection.FileReadOnly();
        if (!opened.ReadOnly)
            TidyAcceptedVault(connection);
    }
    return opened;
}

void TKeyvaleOpenVault::TidyAcceptedVault(TKeyvaleSqlConnection& connection)
{
    DatabaseCreateEmailTable(connection);
    DatabaseDropLeftoverTables(connection);
    DatabaseRemoveColdJournal(connection);
}

TKeyvaleVaultOpenResult TKeyvaleOpenVault::AdoptOpenedVault(TKeyvaleOpenedVault& opened,
                                                            const QString& userName,
                                                            const QString& password)
{
    FLastOpenResult = opened.Result;
    if (!opened.Connection->Connected()) {
        // The file stays named for the caller's message; the secrets go with the connection.
        FConnection.Database = opened.Connection->Database;
        return FLastOpenResult;
    }
    FConnection.TakeOver(*opened.Connection);
    FLock = std::move(opened.Lock);
    FReadOnly = opened.ReadOnly;
    FUserName = userName;
    FPassword.Assign(password);
    Q_EMIT VaultOpened();
    return FLastOpenResult;
}

TKeyvaleVaultOpenResult TKeyvaleOpenVault::Open(const QString& fileName, const QString& userName,
                                                const QString& password)
{
    Close();
    TKeyvaleOpenedVault opened;
    try {
        opened = OpenVaultConnection(fileName, userName, password);
    } catch (...) {
        ForgetLogin();
        throw;
    }
    return AdoptOpenedVault(opened, userName, password);
}

void TKeyvaleOpenVault::OpenInBackground(
    const QString& fileName, const QString& userName, const QString& password,
    std::function<void(TKeyvaleOutcome<TKeyvaleVaultOpenResult>)> done, TFirstReads firstReads,
    std::function<TBesideCheck()> besideCheck)
{
    Close();
    // The work and the hand-over read the password from here, each into a copy it wipes.
    const auto secret = std::make_shared<const TKeyvaleSecretText>(password);
    // Until the check is done: the engine's cache and the view's values take up the memory the
    // read-ahead gives back.
    const auto spare = std::make_shared<const TKeyvaleSpareHugePages>();
    RunInBackground<TKeyvaleOpenedVault>(
        [fileName, userName, secret, spare, firstReads = std::move(firstReads)](
            TKeyvaleSqlConnection&, const std::atomic<bool>& cancel) {
            TKeyvaleOpenedVault opened;
            {
                QString text = secret->ToString();
                const TKeyvaleWipeOnExit wipeText(text);
                opened = OpenVaultConnection(fileName, userName, text, false);
            }
            if (firstReads && opened.Result == TKeyvaleVaultOpenResult::Ok &&
                opened.Connection->Connected()) {
                try {
                    // The first reads visit nearly every page: the file layer reads them all at
                    // once and decrypts them on several threads, for the cache to keep.
                    const TKeyvaleSqlReadTransaction reading(*opened.Connection);
                    sqlite3_file_control(opened.Connection->Handle(), "main", KeyvaleFcntlReadAhead,
                                         nullptr);
                    firstReads(*opened.Connection, cancel);
                } catch (...) {
                    KeyvaleLogIgnoredException(QStringLiteral("OpenInBackground"));
                }
            }
            return opened;
        },
        [this, userName, secret, spare, besideCheck = std::move(besideCheck),
         done = std::move(done)](TKeyvaleOutcome<TKeyvaleOpenedVault> outcome) mutable {
            TKeyvaleOutcome<TKeyvaleVaultOpenResult> result;
            try {
                TKeyvaleOpenedVault& opened = outcome.Get();
                QString text = secret->ToString();
                const TKeyvaleWipeOnExit wipeText(text);
                FCheckPending = true;
                const TKeyvaleVaultOpenResult adopted = AdoptOpenedVault(opened, userName, text);
                if (adopted == TKeyvaleVaultOpenResult::Ok && Connected()) {
                    // No event comes between the two runs: the session stays busy throughout.
                    CheckOpenedVault(besideCheck ? besideCheck() : TBesideCheck{}, std::move(done),
                                     spare);
                    return;
                }
                FCheckPending = false;
                result = TKeyvaleOutcome<TKeyvaleVaultOpenResult>(adopted);
            } catch (...) {
                Close();
                ForgetLogin();
                result = TKeyvaleOutcome<TKeyvaleVaultOpenResult>(std::current_exception());
            }
            if (done)
                done(std::move(result));
        },
        TKeyvaleVaultWork::BusyUntil::WorkEnds);
}

void TKeyvaleOpenVault::CheckOpenedVault(
    TBesideCheck besideCheck, std::function<void(TKeyvaleOutcome<TKeyvaleVaultOpenResult>)> done,
    std::shared_ptr<const TKeyvaleSpareHugePages> spare)
{
    struct TChecked
    {
        TKeyvaleVaultOpenResult Result = TKeyvaleVaultOpenResult::Ok;
        std::function<void()> Step;
    };
    RunInBackground<TChecked>(
        [besideCheck = std::move(besideCheck), readOnly = FReadOnly,
         spare](TKeyvaleSqlConnection& connection, const std::atomic<bool>& cancel) {
            TChecked checked;
            if (besideCheck) {
                try {
                    checked.Step = besideCheck(connection, cancel);
                } catch (...) {
                    KeyvaleLogIgnoredException(QStringLiteral("OpenInBackground"));
                }
            }
            // The first reads left the pages of the accounts in the cache.
            checked.Result = DatabaseAcceptVault(connection, true, true);
            if (checked.Result == TKeyvaleVaultOpenResult::Ok && !readOnly)
                TidyAcceptedVault(connection);
            return checked;
        },
        [this, spare, done = std::move(done)](TKeyvaleOutcome<TChecked> outcome) {
            TKeyvaleOutcome<TKeyvaleVaultOpenResult> result;
            FCheckPending = false;
            try {
                TChecked& checked = outcome.Get();
                if (checked.Result != TKeyvaleVaultOpenResult::Ok) {
                    // As for a vault refused at once: the file stays named for the caller's
                    // message, the secrets go with the connection.
                    const QString file = FConnection.Database;
                    Close();
                    FConnection.Database = file;
                    FLastOpenResult = checked.Result;
                } else if (checked.Step) {
                    try {
                        checked.Step();
                    } catch (...) {
                        KeyvaleLogIgnoredException(QStringLiteral("OpenInBackground"));
                    }
                }
                result = TKeyvaleOutcome<TKeyvaleVaultOpenResult>(checked.Result);
            } catch (...) {
                // A vault whose check failed half-way is not left half open.
                Close();
                result = TKeyvaleOutcome<TKeyvaleVaultOpenResult>(std::current_exception());
            }
            if (done)
                done(std::move(result));
        });
}

void TKeyvaleOpenVault::Close()
{
    // Work on the file ends first; its outcome has nobody left to tell.
    FWork.StopBackground();
    FCheckPending = false;
    // Without its vault a pending backup has nothing to copy, whoever armed it, and what an
    // unlock read ahead belongs to its vault and goes with it.
    if (FLeaving)
        FLeaving();
    ++FVaultGeneration;
    if (!FConnection.Connected())
        return;
    FConnection.Close();
    FLock.Release();
    FReadOnly = false;
    ForgetLogin();
    // The categories, their counts and the shown view were this vault's.
    if (FClosed)
        FClosed();
    Q_EMIT VaultClosed();
}

void TKeyvaleOpenVault::ForgetLogin()
{
    FConnection.Database.clear();
    FConnection.SetEncryptionKey(QString()); // its wiped copy of the master password
    FUserName.clear();
    FPassword.Clear();
}

void TKeyvaleOpenVault::CheckWritable() const
{
    if (ReadOnly())
        throw TKeyvaleSqlError(SQLITE_READONLY, KeyvaleVaultReadOnlyMessage().toStdString());
}

void TKeyvaleOpenVault::ChangeLogin(const QString& userName, const QString& password)
{
    CheckWritable();
    QString key = userName + password;
    const TKeyvaleWipeOnExit wipeKey(key);
    FConnection.EncryptDatabase(key);
    FUserName = userName;
    FPassword.Assign(password);
}

void TKeyvaleOpenVault::ChangeLoginInBackground(const QString& userName, const QString& password,
                                                std::function<void(TKeyvaleOutcome<bool>)> done)
{
    CheckWritable();
    QString keyText = userName + password;
    const TKeyvaleWipeOnExit wipeKeyText(keyText);
    const auto key = std::make_shared<const TKeyvaleSecretText>(keyText);
    const auto secret = std::make_shared<const TKeyvaleSecretText>(password);
    RunInBackground<bool>(
        [key](TKeyvaleSqlConnection& connection, const std::atomic<bool>&) {
            QString text = key->ToString();
            const TKeyvaleWipeOnExit wipeKey(text);
            connection.EncryptDatabase(text);
            return true;
        },
        [this, userName, secret, done = std::move(done)](TKeyvaleOutcome<bool> outcome) {
            if (!outcome.Failed()) {
                FUserName = userName;
                FPassword = *secret;
            }
            if (done)
                done(std::move(outcome));
        });
}

bool TKeyvaleOpenVault::InTransaction() const
{
    return Connected() && !FWork.InBackground() && FConnection.InTransaction();
}

TKeyvaleVaultOpenResult TKeyvaleOpenVault::AdoptVault(TKeyvaleOpenedVault& opened,
                                                      const QString& userName,
                                                      const QString& password)
{
    Close();
    return AdoptOpenedVault(opened, userName, password);
}
