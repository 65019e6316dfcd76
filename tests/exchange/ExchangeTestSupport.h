#pragma once

#include "KeyvaleDatabase.h"
#include "KeyvaleVaultSession.h"
#include "TestSupport.h"
#include "VaultFileSupport.h"
#include "VaultTestPeer.h"

#include <QString>

#include <gtest/gtest.h>
#include <memory>

inline QString ExchangeTestPassword()
{
    return QStringLiteral("Exchange pässwörd 3");
}

// A new vault without samples at a fresh path, open in a session of its own, as the window
// holds it: imports write through the session, and the tests look into the vault through its
// connection.
struct TTestVault
{
    QString Path;
    std::unique_ptr<TKeyvaleVaultSession> Vault = std::make_unique<TKeyvaleVaultSession>();

    explicit TTestVault(const QString& password = ExchangeTestPassword())
    {
        Path = MakeTestFolder(QStringLiteral("vault")) + QStringLiteral("/vault.kvd");
        DatabaseCreateNew(Path, QString(), password, false);
        EXPECT_EQ(Vault->Vault().Open(Path, QString(), password), TKeyvaleVaultOpenResult::Ok);
    }
    TKeyvaleVaultSession& Session() { return *Vault; }
    TKeyvaleSqlConnection& operator*() { return TKeyvaleVaultTestPeer::Connection(*Vault); }
    TKeyvaleSqlConnection* operator->() { return &TKeyvaleVaultTestPeer::Connection(*Vault); }

    int AddGroup(const QString& name, int parent = -1)
    {
        return DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd,
                                   TKeyvaleVaultTestPeer::Connection(*Vault), name, -1, parent);
    }
};
