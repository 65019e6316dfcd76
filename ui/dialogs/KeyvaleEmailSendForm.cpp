/*
 * Builds and runs a dialog that composes one e-mail and hands it to a TzrtEmail component, which
 * sends it on a worker and reports back. Setup prefills the fields. OK reloads the stored mail
 * settings, checks the input, copies it into the component and starts the send with input
 * disabled. Status text comes back through OnStatus into the status label, and the Finished signal
 * lands in SendFinished, which restores input and either reports success or shows the part of the
 * component's log that this send wrote. Cancel during a send asks the component to stop and closes
 * the dialog.
 */
#include "dialogs/KeyvaleEmailSendForm.h"

#include "KeyvaleGlobal.h"
#include "dialogs/KeyvaleEmailSettingsForm.h"
#include "support/KeyvaleAccessibleFocus.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"
#include "zrtBKemail.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStyle>

#include <algorithm>
#include <exception>

namespace {

// Heights measured in text lines: the log box gets exactly kLogLines, and the message box never
// drops below kMessageLines.
constexpr int kLogLines = 6;
constexpr int kMessageLines = 8;

// The message template of the data folder, or the invitation; a byte-order mark chooses the
// encoding, UTF-8 otherwise.
QString ShareMessageText()
{
    // The file name is joined to the folder path by plain concatenation, with no separator added
    // here.
    QFile file(GetKeyvaleDataFolder() + QStringLiteral("email.txt"));
    // A missing or unreadable file falls back to the built-in invitation, but an empty readable
    // file yields an empty message rather than the invitation.
    if (!file.open(QIODevice::ReadOnly))
        return KeyvaleShareInvitationText();
    const QByteArray bytes = file.readAll();
    // encodingForData returns an empty optional when the bytes carry no recognised mark, and
    // value_or then picks UTF-8.
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder(bytes);
    // If a leading U+FEFF survives decoding, it is dropped so the message never starts with that
    // invisible character.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace

QString KeyvaleShareInvitationText()
{
    return QStringLiteral(
        "Hey there!\n\nSomeone has just securely shared a file with you. How cool is that!\n\n"
        "To open this file or create your own, all you need is Brightfen KeyVale available for "
        "download at https://www.brightfen.com/keyvale\n\n"
        "KeyVale can be used to securely store and share login information, passwords and all "
        "other data you can dream up! :-)");
}

TfrmKeyvaleEmailSend::TfrmKeyvaleEmailSend(TKeyvaleVaultSession* vault, QWidget* parent)
    : QDialog(parent), FVault(vault)
{
    setObjectName(QStringLiteral("frmKeyvaleEmailSend"));
    setWindowTitle(QStringLiteral("Send E-mail"));
    resize(640, 391);

    // Each caption is right-aligned at a fixed 88 pixels so all captions line up in column 0, and
    // the buddy ties the caption to its field.
    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* caption = new QLabel(text, this);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        caption->setFixedWidth(88);
        caption->setBuddy(buddy);
        return caption;
    };
    txtTo = new QLineEdit(this);
    txtTo->setObjectName(QStringLiteral("txtTo"));
    txtSubject = new QLineEdit(this);
    txtSubject->setObjectName(QStringLiteral("txtSubject"));
    txtAttachment = new QLineEdit(this);
    txtAttachment->setObjectName(QStringLiteral("txtAttachment"));
    btnAttachmentBrowse = new QPushButton(this);
    btnAttachmentBrowse->setObjectName(QStringLiteral("btnAttachmentBrowse"));
    btnAttachmentBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnAttachmentBrowse->setAccessibleName(QStringLiteral("Browse"));
    btnAttachmentBrowse->setFixedSize(30, 30);
    memoMessage = new QPlainTextEdit(this);
    memoMessage->setObjectName(QStringLiteral("memoMessage"));
    // Tab moves on to the next control, as in every box of the program.
    memoMessage->setTabChangesFocus(true);
    KeyvaleOneFocusedObject(*memoMessage);
    memoMessage->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    lblStatus = new QLabel(QStringLiteral("Status: Ready"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    memoLog = new QPlainTextEdit(this);
    memoLog->setObjectName(QStringLiteral("memoLog"));
    memoLog->setReadOnly(true);
    memoLog->setTabChangesFocus(true);
    KeyvaleOneFocusedObject(*memoLog);
    memoLog->setAccessibleName(QStringLiteral("Log"));
    // The log stays hidden until a send fails; ShowLog then reveals it and grows the dialog.
    memoLog->setVisible(false);
    // The log of a failed send takes a bounded room of its own (it scrolls), and the message
    // keeps enough lines to be read beside it.
    const int line = memoMessage->fontMetrics().lineSpacing();
    // Both heights use the message box's line spacing. For example, with 16-pixel lines and a
    // 1-pixel frame, the log is 6*16+2+8 = 106 pixels and the message is at least 8*16+2+8 = 138.
    memoLog->setFixedHeight(kLogLines * line + 2 * memoLog->frameWidth() + 8);
    memoMessage->setMinimumHeight(kMessageLines * line + 2 * memoMessage->frameWidth() + 8);

    // Column 0 holds captions and columns 1–2 the fields. Only the attachment row splits, with the
    // field in column 1 and Browse in column 2. Row 3, the message, takes any extra height.
    auto* fields = new QGridLayout;
    fields->addWidget(label(QStringLiteral("To:"), txtTo), 0, 0);
    fields->addWidget(txtTo, 0, 1, 1, 2);
    fields->addWidget(label(QStringLiteral("Subject:"), txtSubject), 1, 0);
    fields->addWidget(txtSubject, 1, 1, 1, 2);
    fields->addWidget(label(QStringLiteral("Attachment:"), txtAttachment), 2, 0);
    fields->addWidget(txtAttachment, 2, 1);
    fields->addWidget(btnAttachmentBrowse, 2, 2);
    fields->addWidget(label(QStringLiteral("Message:"), memoMessage), 3, 0, Qt::AlignTop);
    fields->addWidget(memoMessage, 3, 1, 1, 2);
    fields->addWidget(lblStatus, 4, 1, 1, 2);
    fields->addWidget(memoLog, 5, 1, 1, 2);
    fields->setRowStretch(3, 1);

    auto* buttons = new QDialogButtonBox(this);
    btnTestSettings = new QPushButton(QStringLiteral("Configure E-mail Settings..."), this);
    btnTestSettings->setObjectName(QStringLiteral("btnTestSettings"));
    btnTestSettings->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnOk = buttons->addButton(QStringLiteral("Send Now"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    KeyvaleButtonBoxWithoutFocusProxy(*buttons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    SwapButtonsIfOSX(btnOk, btnCancel);
    // Drops every connection from the box to this dialog, so only the clicked handlers below
    // decide whether it closes. OK must not accept the dialog, because the send runs on after the
    // click.
    disconnect(buttons, nullptr, this, nullptr);
    connect(btnOk, &QPushButton::clicked, this, &TfrmKeyvaleEmailSend::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmKeyvaleEmailSend::btnCancelClick);
    connect(btnAttachmentBrowse, &QPushButton::clicked, this,
            &TfrmKeyvaleEmailSend::btnAttachmentBrowseClick);
    connect(btnTestSettings, &QPushButton::clicked, this,
            &TfrmKeyvaleEmailSend::btnTestSettingsClick);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields, 1);
    auto* strip = new QHBoxLayout;
    strip->addWidget(btnTestSettings);
    strip->addStretch(1);
    strip->addWidget(buttons);
    layout->addLayout(strip);

    dlgOpen.Filter = QStringLiteral("All Files (*.*)|*.*");
    // Parented to the dialog, yet deleted explicitly in the destructor.
    Femail = new TzrtEmail(this);
    // Status lines from the component are routed to the status label through EmailStatus.
    Femail->OnStatus = [this](const QString& text) { EmailStatus(text); };
    connect(Femail, &TzrtEmail::Finished, this, &TfrmKeyvaleEmailSend::SendFinished);
}

TfrmKeyvaleEmailSend::~TfrmKeyvaleEmailSend()
{
    // A send still running (the dialog was cancelled during it) is stopped here, while the
    // dialog is whole: the component's destructor cancels the transfer and waits for its
    // thread, and its outcome is dropped, so nothing reaches this dialog afterwards.
    Femail->OnStatus = nullptr;
    disconnect(Femail, nullptr, this, nullptr);
    // Deleting here, rather than leaving it to QObject child cleanup, runs the component's
    // teardown while this dialog's members still exist.
    delete Femail;
    Femail = nullptr;
}

void TfrmKeyvaleEmailSend::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
    // Only on the first show: when Setup prefilled a recipient, focus skips ahead to the subject.
    // Later shows leave focus where it was.
    if (!FActivated) {
        FActivated = true;
        if (!txtTo->text().isEmpty())
            txtSubject->setFocus();
    }
}

void TfrmKeyvaleEmailSend::LoadEmailSettings()
{
    // A settings error is shown and swallowed. The click goes on with whatever the component then
    // holds, and btnOkClick's emptiness checks refuse a send that lacks a sender or host.
    try {
        KeyvaleLoadEmailSettings(*Femail, FVault);
    } catch (const std::exception& error) {
        MessageDlg(this, QString::fromUtf8(error.what()), TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
    }
}

bool TfrmKeyvaleEmailSend::SendEmail()
{
    return Femail->Start(TzrtEmail::TTask::Send);
}

void TfrmKeyvaleEmailSend::LogStatusLine(const QString& text)
{
    lblStatus->setText(text);
}

void TfrmKeyvaleEmailSend::EmailStatus(const QString& text)
{
    LogStatusLine(text);
}

void TfrmKeyvaleEmailSend::SetInputEnabled(bool enabled)
{
    // Cancel is left out of the list so it stays usable to stop a send.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{txtTo, txtSubject, txtAttachment, btnAttachmentBrowse,
                                         memoMessage, btnTestSettings, btnOk})
        widget->setEnabled(enabled);
}

void TfrmKeyvaleEmailSend::btnOkClick()
{
    // A second click while a send runs does nothing.
    if (FSending)
        return;
    // refuse returns void, so return refuse(...) shows the message and ends the handler. A null
    // focus leaves focus where it was.
    const auto refuse = [this](const QString& text, QWidget* focus) {
        MessageDlg(this, text, TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
        if (focus != nullptr)
            focus->setFocus();
    };
    // Settings are reloaded on every click, so changes saved from the settings dialog take effect
    // without reopening this one.
    LoadEmailSettings();
    // The host is checked after trimming; the sender is checked as it stands.
    if (Femail->SenderEmail.isEmpty() || Femail->HostSend.trimmed().isEmpty())
        return refuse(QStringLiteral("You need to configure your e-mail settings first."), nullptr);
    if (txtTo->text().trimmed().isEmpty())
        return refuse(QStringLiteral("Please enter an e-mail address in the \"To\" field."), txtTo);
    // The literal placeholder [Subject] counts as no subject.
    if (txtSubject->text().trimmed().isEmpty() || txtSubject->text() == QLatin1String("[Subject]"))
        return refuse(QStringLiteral("Please enter a subject in the \"Subject\" field."),
                      txtSubject);
    // A body that still holds the [e-mail] marker, in any letter case, is refused until the user
    // replaces it.
    if (memoMessage->toPlainText().contains(QLatin1String("[e-mail]"), Qt::CaseInsensitive))
        return refuse(
            QStringLiteral("Please enter your email address in the \"[e-mail]\" location."),
            memoMessage);
    const QString attachment = txtAttachment->text().trimmed();
    // A relative path is resolved against the working directory. A directory or a missing path is
    // refused.
    if (!attachment.isEmpty() && !QFileInfo(attachment).isFile())
        return refuse(
            QStringLiteral("The file attachment could not be found, please check the file name."),
            txtAttachment);

    lblStatus->setText(QStringLiteral("Sending Mail..."));
    memoLog->clear();
    memoLog->setVisible(false);
    Femail->ToAddress = txtTo->text().trimmed();
    Femail->Subject = txtSubject->text().trimmed();
    Femail->Body = memoMessage->toPlainText().trimmed();
    // Cleared first, so an attachment from an earlier attempt never carries over.
    Femail->Files.clear();
    if (!attachment.isEmpty())
        Femail->Files.append(attachment);
    // The component's log grows across sends. Recording its size now lets SendFinished show only
    // this send's lines: with 12 lines before and 5 added, mid(12) yields those 5.
    FFirstLogLine = Femail->Log.size();

    // Input waits while the send runs; Cancel stays to stop it.
    SetInputEnabled(false);
    FSending = SendEmail();
    // After a started send, SendFinished restores input; when Start refuses, input is restored
    // here instead.
    if (!FSending)
        SetInputEnabled(true);
}

void TfrmKeyvaleEmailSend::SendFinished(bool sent)
{
    FSending = false;
    SetInputEnabled(true);
    if (sent) {
        LogStatusLine(QStringLiteral("E-mail Successfully Sent!"));
        // OK is hidden so the same message cannot go twice. Close still runs btnCancelClick, which
        // with FSending false only ends the dialog.
        btnOk->setVisible(false);
        btnCancel->setText(QStringLiteral("Close"));
        return;
    }
    // Stopped by the user: nothing went wrong that needs telling.
    if (Femail->Cancelled()) {
        lblStatus->setText(QStringLiteral("Cancelled"));
        return;
    }
    lblStatus->setText(QStringLiteral("Sending Error!"));
    // Only the lines this send wrote, one per line.
    ShowLog(Femail->Log.mid(FFirstLogLine).join(QLatin1Char('\n')));
    // A cause the user can put right in the settings is told in words before the log.
    const QString advice = Femail->FailureAdvice();
    MessageDlg(this,
               QStringLiteral("An error occured during sending.\n\n") +
                   (advice.isEmpty() ? QString() : advice + QStringLiteral("\n\n")) +
                   QStringLiteral("Please check the log and ensure your mail settings are "
                                  "correct."),
               TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

void TfrmKeyvaleEmailSend::ShowLog(const QString& text)
{
    memoLog->setPlainText(text);
    // On a repeated failure the log is already visible, so only its text changes and the dialog
    // does not grow again.
    if (!memoLog->isHidden())
        return;
    // The dialog grows by the log's room, as far as the screen allows, instead of taking it
    // from the message.
    const int grown = height() + memoLog->height() + layout()->spacing();
    const QScreen* shown = screen();
    // With no screen known, the limit equals the wanted height, so the dialog grows in full.
    const int limit = shown != nullptr ? shown->availableGeometry().height() : grown;
    memoLog->setVisible(true);
    resize(width(), std::max(height(), std::min(grown, limit)));
}

void TfrmKeyvaleEmailSend::btnCancelClick()
{
    // Cancel during a send stops it and closes the dialog: the destructor waits for the
    // transfer to notice and drops its outcome.
    if (FSending)
        Femail->Cancel();
    done(QDialog::Rejected);
}

void TfrmKeyvaleEmailSend::reject()
{
    // Escape and the window's close button reach here too, so they also stop a running send.
    btnCancelClick();
}

void TfrmKeyvaleEmailSend::btnAttachmentBrowseClick()
{
    // Documents is used only while no starting folder is set.
    if (dlgOpen.InitialDir.isEmpty())
        dlgOpen.InitialDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = KeyvaleUi().OpenFileDialog(this, dlgOpen);
    if (!path.isEmpty())
        txtAttachment->setText(QFileInfo(path).absoluteFilePath());
}

void TfrmKeyvaleEmailSend::btnTestSettingsClick()
{
    // Over this dialog, which waits for it as the window does.
    ShowEmailSettingsDialog(this, FVault, this, [this] { LoadEmailSettings(); });
}

void TfrmKeyvaleEmailSend::Setup(const QString& toAddress, const QString& attachmentFile)
{
    txtTo->setText(toAddress);
    txtAttachment->setText(attachmentFile);
    // With no file, the subject is generic and the message is left as it was. With a file, both
    // the share subject and the template body are filled in.
    if (attachmentFile.isEmpty()) {
        txtSubject->setText(QStringLiteral("KeyVale E-mail"));
    } else {
        txtSubject->setText(QStringLiteral("Someone has just securely shared a file with you!"));
        memoMessage->setPlainText(ShareMessageText());
    }
}

bool ShowKeyValeEmailDialog(QWidget* parent, TKeyvaleVaultSession* vault, const QString& toAddress,
                            const QString& attachmentFile)
{
    TfrmKeyvaleEmailSend dialog(vault, parent);
    dialog.Setup(toAddress, attachmentFile);
    // Every close path shown ends through done(QDialog::Rejected), even Close after a successful
    // send.
    return KeyvaleUi().RunDialog(dialog) == QDialog::Accepted;
}
