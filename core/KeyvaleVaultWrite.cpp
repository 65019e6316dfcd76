#include "KeyvaleVaultWrite.h"

#include "KeyvaleDatabase.h"
#include "KeyvaleSqlBlob.h"
#include "KeyvaleVaultSession.h"

#include <QThread>

#include <stdexcept>
#include <utility>

TKeyvaleSqlConnection& TKeyvaleVaultWrite::WritableVault(TKeyvaleVaultSession& session)
{
    // The busy state and the signals belong to the session's thread.
    if (QThread::currentThread() != session.thread())
        throw std::logic_error("A write of the vault begins on the session's thread.");
    CheckWritable(session);
    if (session.Work().InBackground())
        throw std::runtime_error("The vault is busy with other work. Try again in a moment.");
    return session.Vault().Connection();
}

TKeyvaleVaultWrite::TKeyvaleVaultWrite(TKeyvaleVaultSession& session)
    : FSession(session), FConnection(WritableVault(session)),
      FGeneration(session.Vault().VaultGeneration())
{
    session.Work().EnterBusy();
    FBusy = true;
    try {
        FTransaction = std::make_unique<TKeyvaleSqlTransaction>(FConnection);
    } catch (...) {
        EndBusy();
        throw;
    }
}

void TKeyvaleVaultWrite::CheckWritable(TKeyvaleVaultSession& session)
{
    if (!session.Vault().Connected())
        throw std::runtime_error("No vault is open.");
    session.Vault().CheckWritable();
}

TKeyvaleVaultWrite::~TKeyvaleVaultWrite()
{
    Rollback();
}

void TKeyvaleVaultWrite::Rollback() noexcept
{
    // The prepared statements go before the rollback, which they would otherwise hold up.
    FRows.reset();
    FTransaction.reset();
    EndBusy();
}

void TKeyvaleVaultWrite::OnSessionThread(std::function<void()> step)
{
    if (QThread::currentThread() == FSession.thread()) {
        step();
        return;
    }
    // Work off the UI thread holds the connection: the step waits until its outcome was
    // handled. The worker hands that outcome over by a queued call made after this one, so the
    // session is still at work when this arrives and WhenConnectionFree waits for the end.
    TKeyvaleVaultSession* const session = &FSession;
    QMetaObject::invokeMethod(
        session,
        [session, step = std::move(step)] { session->Work().WhenConnectionFree(session, step); },
        Qt::QueuedConnection);
}

void TKeyvaleVaultWrite::EndBusy() noexcept
{
    if (!std::exchange(FBusy, false))
        return;
    TKeyvaleVaultSession* const session = &FSession;
    if (QThread::currentThread() == session->thread())
        session->Work().LeaveBusy();
    else
        QMetaObject::invokeMethod(
            session, [session] { session->Work().LeaveBusy(); }, Qt::QueuedConnection);
}

std::vector<TKeyvaleGroup> TKeyvaleVaultWrite::Groups()
{
    return DatabaseGetGroups(FConnection);
}

int TKeyvaleVaultWrite::UnspecifiedGroupID()
{
    return DatabaseUnspecifiedGroupID(FConnection);
}

int TKeyvaleVaultWrite::AddGroup(const QString& name, int parentID)
{
    const int id = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, FConnection, name, -1, parentID);
    FAddedGroups = true;
    return id;
}

int TKeyvaleVaultWrite::AddAccount(TKeyvaleAccount& account)
{
    if (!FRows)
        FRows = std::make_unique<TKeyvaleAccountRowWriter>(FConnection);
    const int id = static_cast<int>(FRows->Insert(account));
    FAddedAccounts.push_back(id);
    return id;
}

int TKeyvaleVaultWrite::AddAccount(TKeyvaleAccount& account, const QByteArray* icon)
{
    if (!FRows)
        FRows = std::make_unique<TKeyvaleAccountRowWriter>(FConnection);
    const int id = static_cast<int>(FRows->Insert(account, icon));
    FAddedAccounts.push_back(id);
    return id;
}

void TKeyvaleVaultWrite::AddAttachment(int accountID, const QString& fileName,
                                       const QString& attachedDate, const TKeyvaleSqlValue& value)
{
    DatabaseAddAttachmentValue(FConnection, accountID, fileName, attachedDate, value);
}

std::unique_ptr<TKeyvaleBlobCopy>
TKeyvaleVaultWrite::AddAttachmentCopy(int accountID, const QString& fileName,
                                      const QString& attachedDate, TKeyvaleSqlConnection& source,
                                      const QString& table, qint64 row, const QString& column)
{
    // The row gets zeros of the right size, which the copy then overwrites piece by piece.
    const qint64 target = DatabaseAddEmptyAttachment(FConnection, accountID, fileName, attachedDate,
                                                     SqlBlobSize(source, table, column, row));
    return std::make_unique<TKeyvaleBlobCopy>(
        source, table, row, FConnection, QStringLiteral("files"), target, QStringLiteral("File"));
}

bool TKeyvaleVaultWrite::StoreAccountIcon(int accountID, const QByteArray& icon)
{
    const bool stored = DatabaseWriteAccountIcon(FConnection, accountID, icon);
    if (stored)
        FIcons.push_back(accountID);
    return stored;
}

void TKeyvaleVaultWrite::StoreEmailSettings(const TKeyvaleEmailSettings& settings)
{
    DatabaseReplaceEmailSettings(FConnection, settings);
}

void TKeyvaleVaultWrite::ReleaseCachedPages() noexcept
{
    FConnection.ReleaseUnusedPages();
}

void TKeyvaleVaultWrite::Commit()
{
    if (!FTransaction)
        throw std::logic_error("The write of the vault has ended already.");
    FRows.reset();
    try {
        FTransaction->Commit();
    } catch (...) {
        FTransaction.reset(); // rolls back
        EndBusy();
        throw;
    }
    FTransaction.reset();
    EndBusy();
    // The step runs on the session's thread, and only while the session lives.
    OnSessionThread([&session = FSession, generation = FGeneration,
                     accounts = std::exchange(FAddedAccounts, {}),
                     groups = std::exchange(FAddedGroups, false),
                     icons = std::exchange(FIcons, {})] {
        // A vault closed (or another opened) meanwhile has nobody to tell.
        if (!session.Vault().Connected() || session.Vault().VaultGeneration() != generation)
            return;
        if (!accounts.isEmpty() || groups)
            session.Accounts().NotifyAccountsChanged(accounts);
        else if (!icons.empty())
            session.Accounts().NotifyIconsStored(icons);
    });
}
