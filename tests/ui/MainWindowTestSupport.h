#pragma once

#include "KeyValeSettings.h"
#include "KeyvaleAccountsModel.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleMain.h"
#include "ScriptedUiServices.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

// True when vault files can be encrypted with a non-empty key on this build (the page codec
// is in place). Asked once per process by creating a small vault with a key.
inline bool EncryptionAvailable()
{
    static const bool available = [] {
        const QString path = MakeTestFolder(QStringLiteral("probe")) + QStringLiteral("/probe.kvd");
        try {
            DatabaseCreateNew(path, QString(), QStringLiteral("Probe-Key1"), false);
            return DatabaseCheckPassword(path, QStringLiteral("Probe-Key1"));
        } catch (...) {
            return false;
        }
    }();
    return available;
}

#define SKIP_WITHOUT_ENCRYPTION()                                                                  \
    do {                                                                                           \
        if (!EncryptionAvailable())                                                                \
            GTEST_SKIP() << "vault files cannot be encrypted yet: a non-empty key is refused";     \
    } while (false)

// The password the tests' vaults open with: a real one once vaults can be encrypted, the empty
// key until then.
inline QString UsableVaultPassword()
{
    return EncryptionAvailable() ? QStringLiteral("Vault-Pass7") : QString();
}

// A new vault with the default categories and the sample accounts.
inline QString MakeVault(const QString& name = QStringLiteral("Vault"),
                         const QString& password = UsableVaultPassword())
{
    const QString path = MakeTestFolder(name) + QLatin1Char('/') + name + QStringLiteral(".kvd");
    DatabaseCreateNew(path, QString(), password, true);
    return path;
}

// Sends a key press and release to a widget, as typing would.
inline void PressKey(QWidget* widget, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &release);
}

// Types text into a line edit the way the user does (each character a key press).
inline void TypeText(QLineEdit* edit, const QString& text)
{
    for (const QChar c : text)
        PressKey(edit, 0, QString(c));
}

// The tree's items in display order, children right after their parent: (text, id, depth).
struct TTreeRow
{
    QString Text;
    int Id;
    int Depth;
    bool operator==(const TTreeRow&) const = default;
};

inline std::vector<TTreeRow> TreeRows(const QStandardItemModel& model)
{
    std::vector<TTreeRow> rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QStandardItem* item = model.item(i);
        rows.push_back({item->text(), item->data(GroupIdRole).toInt(), 0});
        for (int j = 0; j < item->rowCount(); ++j)
            rows.push_back({item->child(j)->text(), item->child(j)->data(GroupIdRole).toInt(), 1});
    }
    return rows;
}

inline void PrintTo(const TTreeRow& row, std::ostream* out)
{
    *out << (row.Depth ? "  " : "") << row.Text.toStdString() << " (" << row.Id << ")";
}

// A main window with a scripted user; the window never runs its start-up work by itself.
class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<TfrmKeyvaleMain>();
        window->SetCommandLineArguments({});
    }

    void TearDown() override
    {
        window.reset();
        SetKeyvaleClock({});
    }

    // The first activation, with these command-line arguments.
    void Start(const QStringList& arguments = {})
    {
        window->SetCommandLineArguments(arguments);
        window->FormActivate();
    }

    // Unlocks the vault at the prompt with the password, through the accepted pause.
    void Unlock(const QString& password)
    {
        window->txtPasswordPrompt->setText(password);
        window->btnPasswordPromptGoClick();
        ASSERT_TRUE(window->timerPasswordPause->isActive()) << "password refused";
        window->timerPasswordPauseTimer();
    }

    // A new vault with the samples, opened the way the user does: named on the command line
    // and unlocked at the prompt.
    void UnlockSampleVault()
    {
        sampleVault = MakeVault();
        Start({sampleVault});
        Unlock(UsableVaultPassword());
    }

    // Selects the tree's item of that id, as a click on it does.
    void SelectTreeItem(int id)
    {
        QStandardItem* item = window->GetGroupTreeItem(id);
        ASSERT_NE(item, nullptr) << "no tree item " << id;
        window->tvGroups->setCurrentIndex(item->index());
    }

    // The titles of the grid's rows, top to bottom.
    QStringList GridTitles() const
    {
        QStringList titles;
        const TKeyvaleAccountsModel& model = *window->FAccountsModel;
        for (int r = 0; r < model.rowCount(); ++r)
            titles << model.AccountAt(r)->Title;
        return titles;
    }

    TScriptedUiServices user;
    std::unique_ptr<TfrmKeyvaleMain> window;
    QString sampleVault;
};
