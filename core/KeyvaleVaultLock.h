#pragma once

// One writer per vault: the program that has a vault open holds an exclusive lock (flock) on a
// small file beside it, the vault's name followed by ".lock", for as long as the vault stays
// open. The lock belongs to the open file description of the lock file, so it is independent of
// the engine's own locks on the vault and of any descriptor of the vault being closed; the
// system drops it when the holder's process ends however it ends, so a crash never leaves a
// vault locked, and a lock file left behind without a live holder is simply taken over.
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
    // Removes the lock file and lets go of the lock; harmless when nothing is held.
    void Release() noexcept;
    bool Held() const noexcept { return FFd >= 0; }

    // The lock file of a vault.
    static QString LockFileName(const QString& vaultFile);
    // True when a live holder has the vault's lock: another process, or another lock object of
    // this one. Only looks: takes nothing and leaves no file behind.
    static bool LockedElsewhere(const QString& vaultFile);

private:
    int FFd = -1;
    QString FPath; // the lock file held
};

// What the user is told about a vault that another window of the program has open.
QString KeyvaleVaultOpenElsewhereMessage();

// True when a file can be made in the folder that holds the file (the effective user's right
// to write there, and a file system mounted for writing).
bool KeyvaleFolderWritable(const QString& fileName);
