#pragma once

// A vault on disk with accounts written through the program's own row mapping, for the
// accounts grid and details view tests.

#include "KeyvaleAccount.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

class GridTestVault
{
public:
    GridTestVault() : FPath(MakeTestFolder(QStringLiteral("grid")) + QStringLiteral("/grid.kvd"))
    {
        DatabaseCreateNew(FPath, QString(), QString(), false);
        DatabaseSetupLiteConnection(Connection, FPath, QString(), QString(), false);
        Connection.Connect();
    }

    // Stores the account as a new row and returns its id.
    int Add(TKeyvaleAccount AAccount)
    {
        TKeyvaleSqlRecord record;
        DatabaseAssignAccountToRecord(record, AAccount);
        return static_cast<int>(SqlInsertRecord(Connection, QStringLiteral("accounts"), record));
    }

    // A titled account in a category, with a password of the given strength.
    int AddSimple(const QString& ATitle, int AGroupID = kUnspecifiedGroup,
                  const QString& APassword = QStringLiteral("pw"), int AStrength = 50)
    {
        TKeyvaleAccount account;
        account.Title = ATitle;
        account.GroupID = AGroupID;
        account.Password = APassword;
        account.PasswordStrength = AStrength;
        return Add(account);
    }

    void Execute(const QString& ASql, const std::vector<TKeyvaleSqlValue>& AParameters = {})
    {
        Connection.Execute(ASql, AParameters);
    }

    const QString& Path() const { return FPath; }

    static constexpr int kUnspecifiedGroup = 1;

private:
    QString FPath;

public:
    TKeyvaleSqlConnection Connection;
};

// A left click (press and release) at a point of the widget, its centre by default.
inline void ClickWidget(QWidget* AWidget, QPoint APosition = QPoint(-1, -1))
{
    if (APosition == QPoint(-1, -1))
        APosition = AWidget->rect().center();
    const QPointF global = AWidget->mapToGlobal(QPointF(APosition));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(APosition), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(AWidget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(APosition), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(AWidget, &release);
}

// Checks an item model against Qt's contract for as long as it lives: every breach the model
// tester finds (once at the start, then on every reset, insertion, removal, layout and data
// change) fails the running test with the tester's message. Several may live at once.
class ItemModelContract
{
public:
    explicit ItemModelContract(QAbstractItemModel& AModel)
        : FInstalled(Install()),
          FTester(&AModel, QAbstractItemModelTester::FailureReportingMode::Warning)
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
    static void Handle(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText)
    {
        if (AType != QtDebugMsg && AType != QtInfoMsg && AContext.category != nullptr &&
            std::strcmp(AContext.category, "qt.modeltest") == 0) {
            ADD_FAILURE() << "item model contract: " << AText.toStdString();
            return;
        }
        // Everything else goes where it went before.
        Previous()(AType, AContext, AText);
    }

    bool FInstalled;
    QAbstractItemModelTester FTester;
};
