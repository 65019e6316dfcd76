#pragma once

#include <QByteArray>
#include <QString>

// Length of the database engine's file header, which a vault keeps plain even when its pages
// are encrypted.
inline constexpr int KeyvaleVaultHeaderSize = 100;

// Why a vault file opened or did not. NotAVault covers every file whose plain header or size
// already rules it out (empty, too short, no engine header, a size that is not a whole
// number of pages); Damaged a vault whose key is right but whose pages fail the engine's
// check; InUse a vault another program still holds locked; InvalidPassword a key that does
// not decrypt it; Unreadable a check that failed for a reason other than the key (the system
// ran out of memory, a read of the file failed), which says nothing about the password.
enum class TKeyvaleVaultOpenResult
{
    Ok,
    NotAVault,
    Damaged,
    InUse,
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

// True when the file starts with a vault's plain header and holds a whole number of its
// pages. Only reads the file: a missing or unreadable file is no vault. Lets the caller tell
// "this is not a vault" apart from "wrong password" before a password is tried on the file.
bool IsKeyvaleVaultFile(const QString& fileName);

// What the plain header and the size of the file already tell, before any key: NotAVault
// whenever IsKeyvaleVaultFile is false; Damaged when the header counts more pages than the
// file holds (a vault that lost its last pages); Ok otherwise. Only reads the file.
TKeyvaleVaultOpenResult CheckKeyvaleVaultFile(const QString& fileName);

// What the user is told about a file that is not a vault (or is too damaged to be told one).
QString KeyvaleNotAVaultMessage();
// ... about a vault that fails the engine's check; backupFolder holds its earlier copies.
QString KeyvaleDamagedVaultMessage(const QString& backupFolder);
// ... about a vault another program keeps locked.
QString KeyvaleVaultInUseMessage();
