#include "KeyvaleVaultSession.h"

// The parts are the session's children as well as its members, so that a search of the window's
// objects (findChild) finds what they own, such as the backup's timer. A member goes before the
// session's QObject part and leaves its parent's children on the way: nothing is deleted twice.
TKeyvaleVaultSession::TKeyvaleVaultSession(QObject* parent)
    : QObject(parent), FWork(this), FVault(FWork, this), FReads(FVault),
      FCategories(FVault, FWork, FReads, this), FAccounts(FVault, FWork, FCategories, FReads, this),
      FBackup(FVault, FWork, this)
{
    FVault.OnClose(
        [this] {
            FBackup.BackupStop();
            FReads.ForgetFirstView();
        },
        [this] {
            FCategories.Forget();
            FReads.ForgetShownView();
        });
}

TKeyvaleVaultSession::~TKeyvaleVaultSession()
{
    // No part tells anything any more, and the work off the UI thread, which may hold the
    // connection, ends before any part goes.
    for (QObject* part :
         std::initializer_list<QObject*>{&FWork, &FVault, &FCategories, &FAccounts, &FBackup})
        part->blockSignals(true);
    FWork.StopBackground();
    FBackup.BackupStop();
    FVault.OnClose({}, {});
}
