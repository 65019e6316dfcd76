#pragma once

// Reading and writing a vault file beside the program, with the core routines any reader of
// the file would use. For test binaries that link the core library.

#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"

#include <QString>

#include <memory>
#include <vector>

// A connected connection of its own to an existing vault file.
inline std::unique_ptr<TKeyvaleSqlConnection> OpenVaultFile(const QString& path,
                                                            const QString& password)
{
    auto connection = std::make_unique<TKeyvaleSqlConnection>();
    DatabaseSetupLiteConnection(*connection, path, QString(), password, false);
    connection->Connect();
    return connection;
}

// The first column of the first row of a query; NULL when there is no row.
inline TKeyvaleSqlValue QueryValue(TKeyvaleSqlConnection& connection, const QString& sql,
                                   const std::vector<TKeyvaleSqlValue>& parameters = {})
{
    TKeyvaleSqlStatement statement(connection, sql);
    statement.BindAll(parameters);
    return statement.Step() ? statement.Value(0) : TKeyvaleSqlValue(nullptr);
}

// The same as a number; -1 when there is no row.
inline qint64 QueryInt(TKeyvaleSqlConnection& connection, const QString& sql,
                       const std::vector<TKeyvaleSqlValue>& parameters = {})
{
    TKeyvaleSqlStatement statement(connection, sql);
    statement.BindAll(parameters);
    return statement.Step() ? statement.Int(0) : -1;
}

// The same as a text; empty when there is no row.
inline QString QueryText(TKeyvaleSqlConnection& connection, const QString& sql,
                         const std::vector<TKeyvaleSqlValue>& parameters = {})
{
    TKeyvaleSqlStatement statement(connection, sql);
    statement.BindAll(parameters);
    return statement.Step() ? statement.Text(0) : QString();
}
