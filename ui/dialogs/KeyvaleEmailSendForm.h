#pragma once

#include "support/KeyvaleUiServices.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TKeyvaleVaultSession;
class TzrtEmail;

// Sends one message with at most one attached file through the stored mail settings. While a
// send runs the dialog's fields and buttons wait, except Cancel, which stops it and closes the
// dialog.
class TfrmKeyvaleEmailSend : public QDialog
{
    Q_OBJECT

public:
    // vault: the open vault, whose table holds the mail settings unless they are kept locally.
    explicit TfrmKeyvaleEmailSend(TKeyvaleVaultSession* vault = nullptr, QWidget* parent = nullptr);
    ~TfrmKeyvaleEmailSend() override;

    // Fills the recipient and the attachment (either may be empty), and the subject and the
    // message that go with a shared file or with none.
    void Setup(const QString& toAddress, const QString& attachmentFile);
    // True while a send runs.
    bool Sending() const { return FSending; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QLineEdit* txtTo = nullptr;
    QLineEdit* txtSubject = nullptr;
    QLineEdit* txtAttachment = nullptr;
    QPushButton* btnAttachmentBrowse = nullptr;
    QPlainTextEdit* memoMessage = nullptr;
    QLabel* lblStatus = nullptr;
    // The log of a failed send, shown as the failure's details.
    QPlainTextEdit* memoLog = nullptr;
    QPushButton* btnTestSettings = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    TKeyvaleFileDialog dlgOpen;

    TzrtEmail* Femail = nullptr; // owned

    void LoadEmailSettings();
    // Starts sending the message on a worker (false when a send runs already); SendFinished
    // follows with the outcome.
    bool SendEmail();
    void SendFinished(bool sent);
    void LogStatusLine(const QString& text);
    void EmailStatus(const QString& text);
    void btnOkClick();
    void btnCancelClick();
    void btnAttachmentBrowseClick();
    void btnTestSettingsClick();

    void SetInputEnabled(bool enabled);
    // Shows the log of a failed send below the message.
    void ShowLog(const QString& text);

    TKeyvaleVaultSession* FVault = nullptr;
    bool FActivated = false;
    bool FSending = false;
    qsizetype FFirstLogLine = 0; // the first line of the log the running send wrote
};

// The invitation that goes with a shared file when the data folder holds no email.txt.
QString KeyvaleShareInvitationText();

// The send dialog over parent, for the open vault (null: none is open); an empty recipient or
// attachment leaves that box empty.
bool ShowKeyValeEmailDialog(QWidget* parent, TKeyvaleVaultSession* vault, const QString& toAddress,
                            const QString& attachmentFile);
