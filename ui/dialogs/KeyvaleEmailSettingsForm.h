#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TKeyvaleVaultSession;
class TzrtEmail;

// Where the mail settings live: KVEmail.db in the data folder when the settings say so,
// otherwise the table email of the open vault (vault), through its session. Loading from or
// saving to a vault that is null or not open, or while work off the UI thread has it, changes
// nothing; a vault's errors (a read-only vault's refusal included) go to the caller.
QString KeyvaleEmailLocalFile();
void KeyvaleLoadEmailSettings(TzrtEmail& email, TKeyvaleVaultSession* vault);
void KeyvaleSaveEmailSettings(const TzrtEmail& email, TKeyvaleVaultSession* vault);

// The mail account: sender, log-on, SMTP and POP servers; tests the settings as they stand and
// stores them on OK.
class TfrmKeyvaleEmailSettings : public QDialog
{
    Q_OBJECT

public:
    // vault: the open vault, whose table holds the settings unless they are kept locally.
    explicit TfrmKeyvaleEmailSettings(TKeyvaleVaultSession* vault = nullptr,
                                      QWidget* parent = nullptr);
    ~TfrmKeyvaleEmailSettings() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* txtRealName = nullptr;
    QLineEdit* txtEmail = nullptr;
    QLineEdit* txtUsername = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLineEdit* txtHostSend = nullptr;
    QSpinBox* spinPortSend = nullptr;
    QCheckBox* chkUseSSL = nullptr;
    QCheckBox* chkShowPasswords = nullptr;
    QCheckBox* chkSendRequireAuth = nullptr;
    QRadioButton* rbAuthUseSame = nullptr;
    QRadioButton* rbAuthUseSpecified = nullptr;
    QRadioButton* rbAuthLoginPopFirst = nullptr;
    QLineEdit* txtAuthUsername = nullptr;
    QLineEdit* txtAuthPassword = nullptr;
    QLineEdit* txtHostRecv = nullptr;
    QSpinBox* spinPortRecv = nullptr;
    QPushButton* btnTestSettings = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    TzrtEmail* FEmail = nullptr; // owned

    void LoadUIFromSettings(const TzrtEmail& email);
    void LoadSettingsFromUI(TzrtEmail& email) const;
    void chkSendRequireAuthChange();
    void rbAuthChange();
    void chkShowPasswordsChange();
    void btnTestSettingsClick();
    void btnOkClick();

    TKeyvaleVaultSession* FVault = nullptr;
    bool FActivated = false;
};

// Opens the e-mail settings over parent, for the open vault (null: none is open), and returns at
// once; done follows once they were closed, while context lives.
void ShowEmailSettingsDialog(QWidget* parent, TKeyvaleVaultSession* vault, const QObject* context,
                             std::function<void()> done = {});
