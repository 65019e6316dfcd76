#pragma once

#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"
#include "TestSupport.h"
#include "VaultFileSupport.h"

#include <QString>

#include <memory>
#include <vector>

// Key text of the vaults the tests make: every storage test runs on an encrypted vault. The
// tests go through DatabaseCreateNew and DatabaseSetupLiteConnection only.
inline QString TestVaultPassword()
{
    return QStringLiteral("Test vault pässwörd 7");
}

// A path for a new vault in a fresh folder; no file there yet.
inline QString NewVaultPath(const QString& name = QStringLiteral("vault"))
{
    return MakeTestFolder(name) + QLatin1Char('/') + name + QStringLiteral(".kvd");
}

// A new vault (with or without the sample content) at a fresh path.
inline QString NewVault(bool addSamples)
{
    const QString path = NewVaultPath();
    DatabaseCreateNew(path, QString(), TestVaultPassword(), addSamples);
    return path;
}

// A connected connection to an existing vault.
inline std::unique_ptr<TKeyvaleSqlConnection>
OpenVault(const QString& path, const QString& password = TestVaultPassword())
{
    return OpenVaultFile(path, password);
}

// Texts that break SQL built by concatenation: quotes, percent and underscore (LIKE
// wildcards), a statement separator and a comment.
inline std::vector<QString> HostileTexts()
{
    return {QStringLiteral("O'Brien's \"quoted\" name"),
            QStringLiteral("100% _wild_ %"),
            QStringLiteral("x'); DROP TABLE accounts; --"),
            QStringLiteral("line1\nline2\ttab"),
            QStringLiteral("Ünïcödé ✓ 密码"),
            QStringLiteral("''"),
            QStringLiteral("?1 :name @p $v")};
}
