#pragma once

// The open vault as the rest of the program sees it, without any widget. The session builds
// and owns its parts, each with one job, and hands them out; the window owns the session, and
// the tree, the grid, the details view and the dialogs hold it (or the one part they need) by
// reference and follow the parts' signals:
//
//   Work()        TKeyvaleVaultWork: work off the UI thread and the busy state, user actions
//                 BusyChanged(busy), BackgroundChanged(on)
//   Vault()       TKeyvaleOpenVault: the open vault (the one holder of its connection), its
//                 lock and login, opening and closing
//                 VaultOpened(), VaultClosed()
//   Reads()       TKeyvaleVaultReads: what the grid and the editor read, the view the grid
//                 shows, the first view read at an unlock
//   Categories()  TKeyvaleCategories: the categories in tree order and the tree's counts
//                 GroupsChanged()
//   Accounts()    TKeyvaleAccountWrites: writes of accounts, told to the views
//                 AccountsUpdated(update)
//   Backup()      TKeyvaleAutoBackup: the automatic backup and the dialogs' copies
//                 StatusMessage(text)
//
// Each part gets the parts it needs by reference when built, so they are built in that order
// (work, vault, reads, categories, accounts, backup) and go in the reverse one; the work off
// the UI thread is stopped first of all, so no outcome arrives at a part half gone.
//
// The rules: the vault's connection is used by one thread at a time. Changes go through the
// parts on the UI thread (nothing here is thread-safe); long work on the file runs on a thread
// of its own (TKeyvaleOpenVault::RunInBackground), the session busy meanwhile, and nothing on
// the UI thread touches the connection then. The session outlives every view that refers to it.

#include "KeyvaleAccountWrites.h"
#include "KeyvaleAutoBackup.h"
#include "KeyvaleCategories.h"
#include "KeyvaleIgnoredException.h"
#include "KeyvaleOpenVault.h"
#include "KeyvaleVaultReads.h"
#include "KeyvaleVaultWork.h"

#include <QObject>

class TKeyvaleVaultSession : public QObject
{
    Q_OBJECT

public:
    explicit TKeyvaleVaultSession(QObject* parent = nullptr);
    // Closes the vault when one is open; no signal goes out.
    ~TKeyvaleVaultSession() override;
    TKeyvaleVaultSession(const TKeyvaleVaultSession&) = delete;
    TKeyvaleVaultSession& operator=(const TKeyvaleVaultSession&) = delete;

    TKeyvaleVaultWork& Work() { return FWork; }
    const TKeyvaleVaultWork& Work() const { return FWork; }
    TKeyvaleOpenVault& Vault() { return FVault; }
    const TKeyvaleOpenVault& Vault() const { return FVault; }
    TKeyvaleVaultReads& Reads() { return FReads; }
    const TKeyvaleVaultReads& Reads() const { return FReads; }
    TKeyvaleCategories& Categories() { return FCategories; }
    const TKeyvaleCategories& Categories() const { return FCategories; }
    TKeyvaleAccountWrites& Accounts() { return FAccounts; }
    const TKeyvaleAccountWrites& Accounts() const { return FAccounts; }
    TKeyvaleAutoBackup& Backup() { return FBackup; }
    const TKeyvaleAutoBackup& Backup() const { return FBackup; }

private:
    // In the order they need each other.
    TKeyvaleVaultWork FWork;
    TKeyvaleOpenVault FVault;
    TKeyvaleVaultReads FReads;
    TKeyvaleCategories FCategories;
    TKeyvaleAccountWrites FAccounts;
    TKeyvaleAutoBackup FBackup;
};
