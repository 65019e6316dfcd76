#pragma once

#include <QByteArray>
#include <QString>

// Length of the database engine's file header, which a vault keeps plain even when its pages
// are encrypted.
inline constexpr int KeyvaleVaultHeaderSize = 100;

// True when the bytes are a vault's plain header: at least KeyvaleVaultHeaderSize of them,
// starting with the engine's magic text "SQLite format 3" and its terminating zero byte.
bool IsKeyvaleVaultHeader(const QByteArray& AHeader);

// True when the file starts with a vault's plain header. Only reads the file: a missing or
// unreadable file, and one shorter than the header, is no vault. Lets the caller tell "this
// is not a vault" apart from "wrong password" before a password is tried on the file.
bool IsKeyvaleVaultFile(const QString& AFileName);

// What the user is told about a file that is not a vault.
QString KeyvaleNotAVaultMessage();
