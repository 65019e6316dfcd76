#pragma once

#include "KeyvaleSecretText.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

// What the login dialog is asked for.
enum class TLoginDialogMode
{
    ldmCreate, // the master password of a new vault
    ldmCheck,  // the password of an existing vault file, tried on the file
    ldmChange  // a new master password for the open vault
};

// What the dialog is opened for: its mode, the vault file whose password is tried (ldmCheck),
// the login in use (ldmChange: the old password typed must be it), and whether a user name is
// asked.
struct TKeyvaleLoginRequest
{
    TLoginDialogMode Mode = TLoginDialogMode::ldmCreate;
    QString DatabaseFile;
    QString OldUserName;
    QString OldPassword;
    bool RequireUserName = true;
};

// One dialog for choosing, entering and changing a vault's password. It returns the password
// typed; it never opens or changes a vault itself.
class TfrmKeyvaleLogin : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleLogin(QWidget* parent = nullptr);
    // The login in use it was given goes with it, wiped.
    ~TfrmKeyvaleLogin() override;

    // Height of each of the four rows.
    static constexpr int RowHeight = 40;
    static constexpr int FullClientHeight = 289;
    // Each password field takes at most this many characters.
    static constexpr int PasswordMaxLength = 50;

    // Readies the dialog's rows, texts and size for the request.
    void Setup(const TKeyvaleLoginRequest& request);
    const TKeyvaleLoginRequest& Request() const { return FRequest; }
    // The user name and the password typed.
    QString UserName() const;
    QString Password() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* btnCancel = nullptr;
    QPushButton* btnOk = nullptr;
    QWidget* pnlHost = nullptr;
    QWidget* pnlUserName = nullptr;
    QLabel* lblUserName = nullptr;
    QLineEdit* txtUserName = nullptr;
    QWidget* pnlPWConfirm = nullptr;
    QLabel* lblPassword3 = nullptr;
    QLineEdit* txtPassword3 = nullptr;
    QWidget* pnlPWOld = nullptr;
    QLabel* lblPassword2 = nullptr;
    QLineEdit* txtPassword2 = nullptr;
    QWidget* pnlPWNew = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* txtPassword = nullptr;
    QCheckBox* chkMaskPW = nullptr;
    QPushButton* btnGeneratePW = nullptr;
    QLabel* imgLoginError = nullptr;
    QLabel* lblLoginError = nullptr;
    QLabel* lblInstruction = nullptr;
    QTimer* timerEnterKeyBug = nullptr;

    bool FActivated = false;
    TKeyvaleLoginRequest FRequest;

    void ShowLoginError(const QString& message, QWidget* control);
    void chkMaskPWChange();
    void AllTextboxTyping();
    void btnGeneratePWClick();
    void btnOkClick();

    void SetupDialog();
    void ReturnKeyUp(QObject* edit);
};

// Opens the dialog for the request without an event loop of its own (KeyvaleUi().OpenDialog) and
// returns at once. After OK, accepted(userName, password) runs while context lives; after Cancel,
// cancelled does. The password is handed as a secret text: each copy of it is wiped as it goes.
void OpenLoginDialog(
    QWidget* parent, const TKeyvaleLoginRequest& request, const QObject* context,
    std::function<void(const QString& userName, const TKeyvaleSecretText& password)> accepted,
    std::function<void()> cancelled = {});
