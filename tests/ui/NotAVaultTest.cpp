// A file that is not a vault, opened as one: the prompt and the login dialog say so for every
// password and leave the file as it was; a vault with a wrong password keeps its own texts.

#include "MainWindowTestSupport.h"
#include "dialogs/KeyvaleLoginForm.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

namespace {

const QString kNotAVault = QStringLiteral("This file is not a KeyVale vault.");
const QString kInvalidPassword = QStringLiteral("Invalid password. Try again.");

struct TNotAVault
{
    const char* Name;
    QByteArray Bytes;
};

// Files a user could take for a vault: each is named .kvd and none is one.
std::vector<TNotAVault> NotVaults()
{
    return {
        {"a text file", QByteArray("This is a shopping list, not a vault.\nmilk\neggs\nbread and "
                                   "butter and jam for the week ahead of us all\n")},
        {"an empty file", QByteArray()},
        {"a few bytes", QByteArray("kvd\n")},
        {"a page of zero bytes", QByteArray(4096, '\0')},
    };
}

// The file names in a folder, to see that nothing was added next to a file (a journal).
QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class NotAVaultTest : public MainWindowFixture
{
protected:
    QLineEdit* Prompt() const
    {
        return window->findChild<QLineEdit*>(QStringLiteral("txtPasswordPrompt"));
    }

    // Types the password at the prompt and presses Return, as the user does.
    void TryAtPrompt(const QString& password)
    {
        QLineEdit* prompt = Prompt();
        prompt->clear();
        TypeText(prompt, password);
        PressKey(prompt, Qt::Key_Return);
    }
};

TEST_F(NotAVaultTest, ThePromptSaysTheFileIsNoVaultForEveryPasswordAndLeavesItAlone)
{
    const QString folder = MakeTestFolder(QStringLiteral("notvault"));
    const QString path = folder + QStringLiteral("/Family.kvd");
    for (const TNotAVault& file : NotVaults()) {
        SCOPED_TRACE(file.Name);
        WriteWholeFile(path, file.Bytes);
        window->OpenFile(path);
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
        for (const QString& password :
             {QString(), QStringLiteral("a password"), UsableVaultPassword()}) {
            SCOPED_TRACE(password.toStdString());
            const int beeps = user.Beeps;
            TryAtPrompt(password);
            EXPECT_EQ(Prompt()->text(), QString());
            EXPECT_EQ(Prompt()->placeholderText(), kNotAVault);
            EXPECT_EQ(user.Beeps, beeps + 1);
            EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
            EXPECT_EQ(window->windowTitle(), QStringLiteral("Family.kvd")); // no vault opened
        }
        EXPECT_EQ(ReadWholeFile(path), file.Bytes);
        EXPECT_EQ(FolderEntries(folder), QStringList{QStringLiteral("Family.kvd")});

        // Typing again brings the usual prompt back.
        TypeText(Prompt(), QStringLiteral("a"));
        EXPECT_EQ(Prompt()->placeholderText(), QStringLiteral("Enter your password"));
    }
    EXPECT_TRUE(user.Messages.empty());
}

TEST_F(NotAVaultTest, AVaultWithAWrongPasswordStillGetsThePasswordTexts)
{
    const QString vault = MakeVault();
    const QByteArray before = ReadWholeFile(vault);
    window->OpenFile(vault);
    TryAtPrompt(UsableVaultPassword() + QStringLiteral("x"));
    EXPECT_EQ(Prompt()->placeholderText(), kInvalidPassword);
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
    EXPECT_EQ(ReadWholeFile(vault), before);

    Unlock(UsableVaultPassword());
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
}

TEST_F(NotAVaultTest, TheLoginDialogChecksTheFileBeforeThePassword)
{
    const QString folder = MakeTestFolder(QStringLiteral("login"));
    const QString vault = MakeVault(QStringLiteral("Shared"));
    struct Case
    {
        const char* name;
        QString path;
        QString password;
        QString error; // empty: accepted
    };
    const QString textFile = folder + QStringLiteral("/Shared.kvd");
    const QByteArray text = NotVaults().front().Bytes;
    WriteWholeFile(textFile, text);
    const Case cases[] = {
        {"text file, any password", textFile, QStringLiteral("a password"), kNotAVault},
        {"text file, empty password", textFile, QString(), kNotAVault},
        {"vault, wrong password", vault, UsableVaultPassword() + QStringLiteral("x"),
         QStringLiteral("The Password is incorrect.\n\nPlease check the Password.")},
        {"vault, right password", vault, UsableVaultPassword(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmKeyvaleLogin dialog;
        TKeyvaleLoginRequest request;
        request.Mode = TLoginDialogMode::ldmCheck;
        request.DatabaseFile = c.path;
        request.RequireUserName = false;
        dialog.Setup(request);
        dialog.show();
        dialog.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(c.password);
        dialog.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        const auto* error = dialog.findChild<QLabel*>(QStringLiteral("lblLoginError"));
        EXPECT_EQ(error->isHidden() ? QString() : error->text(), c.error);
        EXPECT_EQ(dialog.result(), c.error.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
    }
    EXPECT_EQ(ReadWholeFile(textFile), text);
    EXPECT_EQ(FolderEntries(folder), QStringList{QStringLiteral("Shared.kvd")});
}
