#pragma once

#include <QByteArray>
#include <QString>

class TKeyvaleSecretText;

// Length of the database engine's file header, which a vault keeps plain even when its pages
// are encrypted.
inline constexpr int KeyvaleVaultHeaderSize = 100;

// Why a vault file opened or did not. NotAVault covers every file whose plain header is not
// the engine's (empty, too short, no engine header or page size); Damaged a vault that lost
// bytes (a size that is not a whole number of pages, fewer pages than its header counts), whose
// pages fail the engine's check, or whose schema the key reads but which lacks a vault's
// tables; InUse a vault another program still holds locked; OpenElsewhere a vault that another
// window of this program has open (TKeyvaleVaultLock); InvalidPassword a key that does
// not read it; Unreadable a check
// that failed for a reason other than the key (the system ran out of memory, a read of the
// file failed), which says nothing about the password.
enum class TKeyvaleVaultOpenResult
{
    Ok,
    NotAVault,
    Damaged,
    InUse,
    OpenElsewhere,
    InvalidPassword,
    Unreadable
};

// The page size in a plain header (bytes 16-17, big-endian, 1 standing for 65536): a power of
// two from 512 to 65536, or 0 when the bytes hold none of those or there are too few of them.
int KeyvaleVaultPageSize(const QByteArray& header);

// True when the bytes are a vault's plain header: at least KeyvaleVaultHeaderSize of them,
// starting with the engine's magic text "SQLite format 3" and its terminating zero byte, and
// naming a valid page size.
bool IsKeyvaleVaultHeader(const QByteArray& header);

// True when the file starts with a vault's plain header, whole or damaged. Only reads the
// file: a missing or unreadable file is no vault. Lets the caller tell "this is not a vault"
// apart from "wrong password" before a password is tried on the file.
bool IsKeyvaleVaultFile(const QString& fileName);

// What a vault's plain header and its file's size tell: NotAVault when the header is not the
// engine's; Damaged when the size is not a whole number of the header's pages, or the header
// counts more pages than the file holds (a vault that lost its last pages); Ok otherwise.
TKeyvaleVaultOpenResult JudgeKeyvaleVaultFile(const QByteArray& header, qint64 fileSize);

// The same for a file, before any key: NotAVault also for a missing or unreadable file. Only
// reads the file. While a hot journal waits beside the vault (KeyvaleVaultJournalWaits) the
// size says nothing yet: a commit cut short leaves a file that its journal puts right.
TKeyvaleVaultOpenResult CheckKeyvaleVaultFile(const QString& fileName);

// Only the plain header: NotAVault or Ok.
TKeyvaleVaultOpenResult CheckKeyvaleVaultHeader(const QString& fileName);

// True when a rollback journal with the engine's journal header lies beside the vault file
// (its name followed by "-journal"): a writer died in the middle of a commit, and the engine
// rolls the vault back to its last committed state when it next opens it for writing. The
// rollback needs no key: the journal holds the pages as they lay in the file. Only reads.
bool KeyvaleVaultJournalWaits(const QString& fileName);

// True when the key reads the vault's pages after the first: at least two of them, among the
// first ones of the file, decode under the key (with the vaults' cipher; an empty key reads
// them plain) to well-formed pages of the engine's b-trees. The engine reads only page 1 before
// its schema read fails, and fails alike for a wrong key and a damaged page 1; the pages after
// it tell the two apart. Under any other key they decode to noise, which passes for a b-tree
// page with odds far below one in a million each. Only reads the file; decoded pages are wiped.
bool KeyvaleKeyReadsLaterPages(const QString& fileName, const TKeyvaleSecretText& key);

// What the user is told about a file that is not a vault (or is too damaged to be told one).
QString KeyvaleNotAVaultMessage();
// ... about a vault that fails the engine's check; backupFolder holds its earlier copies, and
// an empty one says that no backup of it exists yet.
QString KeyvaleDamagedVaultMessage(const QString& backupFolder);
// ... about a vault another program keeps locked.
QString KeyvaleVaultInUseMessage();
// ... about a change to a vault that can only be read (its file or its folder cannot be
// written).
QString KeyvaleVaultReadOnlyMessage();
