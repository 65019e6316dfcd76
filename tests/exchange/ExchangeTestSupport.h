#pragma once

#include "KeyvaleDatabase.h"
#include "TestSupport.h"
#include "VaultFileSupport.h"

#include <QString>

#include <memory>

inline QString ExchangeTestPassword()
{
    return QStringLiteral("Exchange pässwörd 3");
}

// A new vault without samples at a fresh path, and a connection to it.
struct TTestVault
{
    QString Path;
    std::unique_ptr<TKeyvaleSqlConnection> Connection;

    explicit TTestVault(const QString& password = ExchangeTestPassword())
    {
        Path = MakeTestFolder(QStringLiteral("vault")) + QStringLiteral("/vault.kvd");
        DatabaseCreateNew(Path, QString(), password, false);
        Connection = OpenVaultFile(Path, password);
    }
    TKeyvaleSqlConnection& operator*() { return *Connection; }
    TKeyvaleSqlConnection* operator->() { return Connection.get(); }

    int AddGroup(const QString& name, int parent = -1)
    {
        return DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *Connection, name, -1, parent);
    }
};
