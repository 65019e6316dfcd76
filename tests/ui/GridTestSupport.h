#pragma once

// A vault on disk with accounts written through the program's own row mapping, for the
// accounts grid and details view tests.

#include "KeyvaleAccount.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleVaultSession.h"
#include "TestSupport.h"
#include "VaultTestPeer.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The vault is open in a session of its own (without the vault's lock, so that a window or
// another session may open the file beside it), which models load through; Connection is that
// session's, for the test's own reads and writes.
class GridTestVault
{
public:
    GridTestVault() : FPath(MakeTestFolder(QStringLiteral("grid")) + QStringLiteral("/grid.kvd"))
    {
        DatabaseCreateNew(FPath, QString(), QString(), false);
        TKeyvaleOpenedVault opened;
        opened.Connection = std::make_unique<TKeyvaleSqlConnection>();
        DatabaseSetupLiteConnection(*opened.Connection, FPath, QString(), QString(), false);
        opened.Connection->Connect();
        Session.Vault().AdoptVault(opened, QString(), QString());
    }

    // Stores the account as a new row and returns its id.
    int Add(TKeyvaleAccount account)
    {
        TKeyvaleSqlRecord record;
        DatabaseAssignAccountToRecord(record, account);
        return static_cast<int>(SqlInsertRecord(Connection, QStringLiteral("accounts"), record));
    }

    // A titled account in a category, with a password of the given strength.
    int AddSimple(const QString& title, int groupID = kUnspecifiedGroup,
                  const QString& password = QStringLiteral("pw"), int strength = 50)
    {
        TKeyvaleAccount account;
        account.Title = title;
        account.GroupID = groupID;
        account.Password = password;
        account.PasswordStrength = strength;
        return Add(account);
    }

    void Execute(const QString& sql, const std::vector<TKeyvaleSqlValue>& parameters = {})
    {
        Connection.Execute(sql, parameters);
    }

    const QString& Path() const { return FPath; }

    static constexpr int kUnspecifiedGroup = 1;

private:
    QString FPath;

public:
    TKeyvaleVaultSession Session;
    TKeyvaleSqlConnection& Connection = TKeyvaleVaultTestPeer::Connection(Session);
};

// A left click (press and release) at a point of the widget, its centre by default.
inline void ClickWidget(QWidget* widget, QPoint position = QPoint(-1, -1))
{
    if (position == QPoint(-1, -1))
        position = widget->rect().center();
    const QPointF global = widget->mapToGlobal(QPointF(position));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(position), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(position), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Checks an item model against Qt's contract for as long as it lives: every breach the model
// tester finds (once at the start, then on every reset, insertion, removal, layout and data
// change) fails the running test with the tester's message. Several may live at once.
class ItemModelContract
{
public:
    explicit ItemModelContract(QAbstractItemModel& model)
        : FInstalled(Install()),
          FTester(&model, QAbstractItemModelTester::FailureReportingMode::Warning)
    {}
    ~ItemModelContract()
    {
        if (FInstalled) {
            qInstallMessageHandler(Previous());
            Previous() = nullptr;
        }
    }
    ItemModelContract(const ItemModelContract&) = delete;
    ItemModelContract& operator=(const ItemModelContract&) = delete;

private:
    static QtMessageHandler& Previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    // False when an outer contract has installed the handler already.
    static bool Install()
    {
        if (Previous() != nullptr)
            return false;
        Previous() = qInstallMessageHandler(&ItemModelContract::Handle);
        return true;
    }
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && context.category != nullptr &&
            std::strcmp(context.category, "qt.modeltest") == 0) {
            ADD_FAILURE() << "item model contract: " << text.toStdString();
            return;
        }
        // Everything else goes where it went before.
        Previous()(type, context, text);
    }

    bool FInstalled;
    QAbstractItemModelTester FTester;
};
