#pragma once

#include "KeyvaleGroup.h"
#include "MainWindowTestSupport.h"
#include "PasswordStrengthUtils.h"
#include "WatchdogSupport.h"
#include "editor/KeyvaleAccountEditor.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <unistd.h>

// Sample vault: categories 1 "Unspecified" .. 14 "Websites" (3 "Banking", 13 "Software
// Licenses"); accounts 1-3 in Websites, account 4 in Software Licenses.
inline constexpr int kUnspecified = 1;
inline constexpr int kBanking = 3;
inline constexpr int kSoftwareLicenses = 13;
inline constexpr int kWebsites = 14;

// The window on the sample vault, with the editor's widgets at hand.
class EditorFixture : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        UnlockSampleVault();
        settings = &EnsureKeyValeAppSettings();
        savedSettings = *settings;
        files = MakeTestFolder(QStringLiteral("editor-files"));
    }

    void TearDown() override
    {
        *settings = savedSettings;
        MainWindowFixture::TearDown();
    }

public:
    // The editor's widgets by object name (public for the tables of cases).
    template <typename T> T* E(const char* name) const { return Find<T>(name); }
    TKeyvaleAccountEditor& Editor() const { return *Find<TKeyvaleAccountEditor>("layAcctEdit"); }
    QLineEdit* Field(const char* name) const { return Find<QLineEdit>(name); }
    QPushButton* SaveButton() const { return Find<QPushButton>("btnAcctEditSave"); }

protected:
    // Add with the tree's item of that id selected.
    void OpenAdd(int view = kcAllItems)
    {
        SelectTreeItem(view);
        window->SetDisplayMode(TKeyvaleDisplayMode::AccountAdd);
    }

    // Edit of the account, selected in the view.
    void OpenEdit(int accountID, int view = kcAllItems)
    {
        SelectTreeItem(view);
        ASSERT_TRUE(window->Grid().SelectAccountByID(accountID));
        window->SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountEdit);
    }

    void Save() { SaveButton()->click(); }

    // The account as the vault file holds it, read by the storage layer beside the window.
    std::unique_ptr<TKeyvaleAccount> Stored(int accountID)
    {
        TKeyvaleSqlStatement row(VaultFile(),
                                 QStringLiteral("SELECT * FROM accounts WHERE AccountID=?"));
        row.BindInt(1, accountID);
        if (!row.Step())
            return nullptr;
        auto account = std::make_unique<TKeyvaleAccount>();
        DatabaseAssignRecordToAccount(row, *account);
        return account;
    }

    // (Filename, bytes) of the account's attachments in their stored order.
    std::vector<std::pair<QString, QByteArray>> StoredFiles(int accountID)
    {
        std::vector<std::pair<QString, QByteArray>> result;
        for (const TKeyvaleFileAttachment& file :
             DatabaseGetFileAttachments(VaultFile(), accountID))
            result.emplace_back(file.FileName,
                                DatabaseReadFileAttachment(VaultFile(), file.FileID).value());
        return result;
    }

    qint64 AccountCount()
    {
        return QueryInt(VaultFile(), QStringLiteral("SELECT COUNT(*) FROM accounts"));
    }

    // The tree's badges as shown, and the counts of the vault file for the same items.
    std::pair<QStringList, QStringList> BadgesAndCounts()
    {
        std::vector<int> ids;
        QStringList shown;
        for (const TTreeRow& row : TreeRows(TreeItems())) {
            ids.push_back(row.Id);
            shown << window->Tree().GetGroupTreeItem(row.Id)->data(GroupCountTextRole).toString();
        }
        QStringList counted;
        for (const int count : DatabaseGroupGetCounts(VaultFile(), ids))
            counted << QString::number(count);
        return {shown, counted};
    }

    QString NewFile(const QString& name, const QByteArray& content)
    {
        const QString path = files + QLatin1Char('/') + name;
        WriteWholeFile(path, content);
        return path;
    }

    // The names the attachment list shows, visible rows only, top to bottom.
    QStringList ListedFiles() const
    {
        QStringList names;
        for (const QWidget* row : Find<QWidget>("layAttachedFiles")
                                      ->findChildren<QWidget*>(QStringLiteral("layAttachedFile"),
                                                               Qt::FindDirectChildrenOnly)) {
            if (!row->isHidden())
                names << row->findChild<QLabel*>()->text();
        }
        return names;
    }

    TKeyValeAppSettings* settings = nullptr;
    TKeyValeAppSettings savedSettings;
    QString files;
};

// The editor's fixture with the tree's count badges shown, the tree loaded at All Items: for
// tests that check the badges after a write.
class BadgedEditorFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        settings->ShowGroupCounts = true;
        window->Tree().DatabaseLoadGroups(kcAllItems);
    }
};
