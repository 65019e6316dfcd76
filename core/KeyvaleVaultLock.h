#pragma once

// One writer per vault file. The program that has a vault open holds two exclusive locks
// (flock) for as long as the vault stays open:
// - one on a file of its own data folder named after the vault file itself, its device and
//   inode ("Locks/<device>-<inode>.lock"): every name of the file meets there, hard links in
//   other folders included, and the file holds the name the holder opened;
// - one on a small file beside the vault, the vault's name followed by ".lock": the name that
//   another computer sharing the folder (or another user) sees as well.
// The locks belong to the open file descriptions of the lock files, never to the vault file:
// the engine's own locks on the vault stay untouched, and no descriptor of the vault is opened
// or closed here (closing one would drop every lock the engine's file layer holds on it). The
// system drops the locks when the holder's process ends however it ends, so a crash never
// leaves a vault locked, and a lock file left behind without a live holder is simply taken over.
//
// Reading is never locked against: backups, copies and shared files are read as before.

#include <QString>

enum class TKeyvaleVaultLockState
{
    Held,      // this object holds the vault's lock
    Elsewhere, // another process holds it: the vault is open in another window
    Unwritable // no lock file can be made or opened beside the vault: its folder cannot be
               // written, so neither can the vault (its rollback journal lives there too)
};

class TKeyvaleVaultLock
{
public:
    TKeyvaleVaultLock() = default;
    // Releases the lock it holds.
    ~TKeyvaleVaultLock();
    TKeyvaleVaultLock(const TKeyvaleVaultLock&) = delete;
    TKeyvaleVaultLock& operator=(const TKeyvaleVaultLock&) = delete;
    TKeyvaleVaultLock(TKeyvaleVaultLock&& other) noexcept;
    TKeyvaleVaultLock& operator=(TKeyvaleVaultLock&& other) noexcept;

    // Releases what this object holds, then tries once, without waiting, to lock the vault
    // (through a symbolic link, the file it names).
    TKeyvaleVaultLockState Acquire(const QString& vaultFile);
    // Removes the lock files and lets go of the locks; harmless when nothing is held.
    void Release() noexcept;
    bool Held() const noexcept { return FFd >= 0; }

    // Another name of the vault file under which a holder had it open and ended without letting
    // go of it (a crash): a commit it had under way left its journal beside that name, where
    // the engine opening the file by another name does not look. Empty when the last holder let
    // go normally, opened the same name, or the name no longer names this file. That name stays
    // recorded, also after Release, until InterruptionSettled says that no journal waits there
    // any longer; from then on the name this object locked is recorded instead.
    const QString& InterruptedName() const noexcept { return FInterruptedName; }
    void InterruptionSettled();

    // The lock file beside a vault.
    static QString LockFileName(const QString& vaultFile);
    // True when a live holder has the vault's lock, under any name of its file: another
    // process, or another lock object of this one. Only looks: takes nothing and leaves no file
    // behind.
    static bool LockedElsewhere(const QString& vaultFile);

private:
    int FFd = -1;
    QString FPath; // the lock file held beside the vault
    int FFileFd = -1;
    QString FFilePath; // the lock file of the vault file held in the data folder
    QString FInterruptedName;
    QString FName; // the vault file locked, through symbolic links
};

// What the user is told about a vault that another window of the program has open.
QString KeyvaleVaultOpenElsewhereMessage();

// True when a file can be made in the folder that holds the file (the effective user's right
// to write there, and a file system mounted for writing).
bool KeyvaleFolderWritable(const QString& fileName);
