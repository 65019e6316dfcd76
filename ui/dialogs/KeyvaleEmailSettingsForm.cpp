/*
 * Decides where mail settings are loaded and saved, either a local file or the open vault, and
 * provides the dialog that edits them. The dialog keeps its own TzrtEmail. On the first show it
 * loads the stored settings into it and copies them into the controls; OK copies the controls back
 * and saves, and the dialog stays open if saving throws. The authorization controls are enabled
 * according to the require-authorization box and the chosen radio button. Testing builds a
 * throwaway component from the controls as they stand, so it never changes what is stored.
 */
#include "dialogs/KeyvaleEmailSettingsForm.h"

#include "KeyValeSettings.h"
#include "KeyvaleGlobal.h"
#include "dialogs/KeyvaleOptionGroups.h"
#include "dialogs/zrtBKEmailStatusDialogForm.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"
#include "zrtBKemail.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <exception>

QString KeyvaleEmailLocalFile()
{
    // The file name is joined to the folder path by concatenation, with no separator added here.
    return GetKeyvaleDataFolder() + QStringLiteral("KVEmail.db");
}

void KeyvaleLoadEmailSettings(TzrtEmail& email, TKeyvaleVaultSession* vault)
{
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    // Local storage takes precedence over the vault. With it off and no vault, email is left
    // untouched.
    if (settings.EmailLocalStorage) {
        email.SettingsLoadFromFile(KeyvaleEmailLocalFile(), settings.EmailLocalKeyText());
        return;
    }
    if (vault != nullptr)
        email.DatabaseLoadSettings(*vault);
}

void KeyvaleSaveEmailSettings(const TzrtEmail& email, TKeyvaleVaultSession* vault)
{
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    if (settings.EmailLocalStorage) {
        email.SettingsSaveToFile(KeyvaleEmailLocalFile(), settings.EmailLocalKeyText());
        return;
    }
    if (vault != nullptr)
        email.DatabaseReplaceSettings(*vault);
}

namespace {

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& prompt = QString())
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // An empty prompt leaves the box without placeholder text.
    edit->setPlaceholderText(prompt);
    return edit;
}

QSpinBox* MakePort(QWidget* parent, const char* name)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(0, 65000);
    spin->setFixedWidth(100);
    return spin;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, QWidget* buddy)
{
    // Captions sit right-aligned against their fields, and the buddy ties each caption to its
    // control.
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TfrmKeyvaleEmailSettings::TfrmKeyvaleEmailSettings(TKeyvaleVaultSession* vault, QWidget* parent)
    : QDialog(parent), FVault(vault)
{
    setObjectName(QStringLiteral("frmKeyvaleEmailSettings"));
    setWindowTitle(QStringLiteral("E-mail Settings"));
    // A fixed size, so the window cannot be resized.
    setFixedSize(620, 566);

    txtRealName = MakeEdit(this, "txtRealName", QStringLiteral("John Smith"));
    txtEmail = MakeEdit(this, "txtEmail", QStringLiteral("john.smith@example.com"));
    txtUsername = MakeEdit(this, "txtUsername", QStringLiteral("john.smith@example.com"));
    txtPassword = MakeEdit(this, "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    txtHostSend = MakeEdit(this, "txtHostSend", QStringLiteral("smtp.example.com"));
    spinPortSend = MakePort(this, "spinPortSend");
    chkUseSSL = new QCheckBox(QStringLiteral("Use SSL"), this);
    chkUseSSL->setObjectName(QStringLiteral("chkUseSSL"));
    chkShowPasswords = new QCheckBox(QStringLiteral("Show Passwords"), this);
    chkShowPasswords->setObjectName(QStringLiteral("chkShowPasswords"));
    chkSendRequireAuth =
        new QCheckBox(QStringLiteral("My outgoing server (SMTP) requires authorization"), this);
    chkSendRequireAuth->setObjectName(QStringLiteral("chkSendRequireAuth"));
    rbAuthUseSame = new QRadioButton(QStringLiteral("Use same settings as above"), this);
    rbAuthUseSame->setObjectName(QStringLiteral("rbAuthUseSame"));
    rbAuthUseSpecified = new QRadioButton(QStringLiteral("Log on using:"), this);
    rbAuthUseSpecified->setObjectName(QStringLiteral("rbAuthUseSpecified"));
    rbAuthLoginPopFirst = new QRadioButton(
        QStringLiteral("Log on to incoming mail server before sending mail"), this);
    rbAuthLoginPopFirst->setObjectName(QStringLiteral("rbAuthLoginPopFirst"));
    // QButtonGroup is exclusive by default, so checking one authorization choice unchecks the
    // other two.
    auto* group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("SMTPAuth"));
    for (QRadioButton* button : {rbAuthUseSame, rbAuthUseSpecified, rbAuthLoginPopFirst})
        group->addButton(button);
    txtAuthUsername = MakeEdit(this, "txtAuthUsername");
    txtAuthPassword = MakeEdit(this, "txtAuthPassword");
    txtAuthPassword->setEchoMode(QLineEdit::Password);
    txtHostRecv = MakeEdit(this, "txtHostRecv", QStringLiteral("pop.example.com"));
    spinPortRecv = MakePort(this, "spinPortRecv");

    auto* fields = new QGridLayout;
    fields->setVerticalSpacing(10);
    fields->setColumnMinimumWidth(0, 145);
    int row = 0;
    // row advances after each placement, so every call takes the next grid row.
    const auto addRow = [&](const QString& caption, QWidget* control) {
        fields->addWidget(MakeLabel(this, caption, control), row, 0);
        fields->addWidget(control, row++, 1);
    };
    addRow(QStringLiteral("Name"), txtRealName);
    addRow(QStringLiteral("Email Address"), txtEmail);
    addRow(QStringLiteral("Username"), txtUsername);
    addRow(QStringLiteral("Password"), txtPassword);
    addRow(QStringLiteral("SMTP Server"), txtHostSend);
    // The port, SSL and show-passwords controls share one line, so this row is built outside
    // addRow.
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(spinPortSend);
    portRow->addWidget(chkUseSSL);
    portRow->addWidget(chkShowPasswords);
    portRow->addStretch(1);
    fields->addWidget(MakeLabel(this, QStringLiteral("SMTP Port"), spinPortSend), row, 0);
    fields->addLayout(portRow, row++, 1);
    fields->addWidget(chkSendRequireAuth, row++, 1);

    // A nested grid, indented 20 pixels, placed in column 1 under the authorization box.
    auto* auth = new QGridLayout;
    auth->setContentsMargins(20, 0, 0, 0);
    int authRow = 0;
    const auto addAuthRow = [&](const QString& caption, QWidget* control) {
        auto* label = MakeLabel(this, caption, control);
        label->setFixedWidth(81);
        auth->addWidget(label, authRow, 0);
        auth->addWidget(control, authRow++, 1, Qt::AlignLeft);
    };
    // Each radio button spans both columns and is followed by the fields it enables.
    auth->addWidget(rbAuthUseSame, authRow++, 0, 1, 2);
    auth->addWidget(rbAuthUseSpecified, authRow++, 0, 1, 2);
    txtAuthUsername->setFixedWidth(307);
    txtAuthPassword->setFixedWidth(307);
    addAuthRow(QStringLiteral("Username"), txtAuthUsername);
    addAuthRow(QStringLiteral("Password"), txtAuthPassword);
    auth->addWidget(rbAuthLoginPopFirst, authRow++, 0, 1, 2);
    txtHostRecv->setFixedWidth(307);
    addAuthRow(QStringLiteral("POP Server"), txtHostRecv);
    addAuthRow(QStringLiteral("POP Port"), spinPortRecv);
    fields->addLayout(auth, row++, 1);

    auto* buttons = new QDialogButtonBox(this);
    btnTestSettings = new QPushButton(QStringLiteral("Test E-mail Settings..."), this);
    btnTestSettings->setObjectName(QStringLiteral("btnTestSettings"));
    btnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    KeyvaleButtonBoxWithoutFocusProxy(*buttons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter presses OK.
    btnOk->setDefault(true);
    SwapButtonsIfOSX(btnOk, btnCancel);
    // Cuts the box's accepted signal so OK closes the dialog only through btnOkClick, after a save
    // succeeds. Cancel and Escape close through reject.
    disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
    connect(btnOk, &QPushButton::clicked, this, &TfrmKeyvaleEmailSettings::btnOkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnTestSettings, &QPushButton::clicked, this,
            &TfrmKeyvaleEmailSettings::btnTestSettingsClick);
    connect(chkSendRequireAuth, &QCheckBox::toggled, this,
            &TfrmKeyvaleEmailSettings::chkSendRequireAuthChange);
    for (QRadioButton* button : {rbAuthUseSame, rbAuthUseSpecified, rbAuthLoginPopFirst})
        connect(button, &QRadioButton::toggled, this, &TfrmKeyvaleEmailSettings::rbAuthChange);
    connect(chkShowPasswords, &QCheckBox::toggled, this,
            &TfrmKeyvaleEmailSettings::chkShowPasswordsChange);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch(1);
    // The test button keeps the left end of the strip; OK and Cancel sit at the right.
    auto* strip = new QHBoxLayout;
    strip->addWidget(btnTestSettings);
    strip->addStretch(1);
    strip->addWidget(buttons);
    layout->addLayout(strip);

    // Parented to the dialog, so Qt deletes it with the dialog.
    FEmail = new TzrtEmail(this);
    KeyvaleTabToChosenOptions(*this);
}

TfrmKeyvaleEmailSettings::~TfrmKeyvaleEmailSettings() = default;

void TfrmKeyvaleEmailSettings::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
    // Loading only on the first show keeps the user's edits if the dialog is hidden and shown
    // again.
    if (FActivated)
        return;
    FActivated = true;
    KeyvaleLoadEmailSettings(*FEmail, FVault);
    LoadUIFromSettings(*FEmail);
    // Called explicitly because setChecked emits toggled only on a change. Loaded values equal to
    // the defaults would otherwise leave the enabled states unset.
    chkSendRequireAuthChange();
    rbAuthChange();
    txtRealName->setFocus();
}

void TfrmKeyvaleEmailSettings::LoadUIFromSettings(const TzrtEmail& email)
{
    txtRealName->setText(email.SenderName);
    txtEmail->setText(email.SenderEmail);
    // The main log-on pair shows the receive credentials; the SMTP pair goes into the
    // authorization fields below.
    txtUsername->setText(email.UserNameRecv);
    txtPassword->setText(email.PasswordRecv);
    txtHostSend->setText(email.HostSend);
    spinPortSend->setValue(email.PortSend);
    chkSendRequireAuth->setChecked(email.SendRequiresAuth);
    // POP-first wins over same-settings, and neither means specified.
    if (email.CheckPopFirst)
        rbAuthLoginPopFirst->setChecked(true);
    else if (email.SendUseSameAuth)
        rbAuthUseSame->setChecked(true);
    else
        rbAuthUseSpecified->setChecked(true);
    txtAuthUsername->setText(email.UserNameSend);
    txtAuthPassword->setText(email.PasswordSend);
    txtHostRecv->setText(email.HostRecv);
    spinPortRecv->setValue(email.PortRecv);
    chkUseSSL->setChecked(email.UseSSL);
}

void TfrmKeyvaleEmailSettings::LoadSettingsFromUI(TzrtEmail& email) const
{
    email.SenderName = txtRealName->text();
    email.SenderEmail = txtEmail->text();
    email.UserNameRecv = txtUsername->text();
    email.PasswordRecv = txtPassword->text();
    email.HostSend = txtHostSend->text();
    email.PortSend = spinPortSend->value();
    email.SendRequiresAuth = chkSendRequireAuth->isChecked();
    // True only when authorization is required and same-settings is chosen.
    email.SendUseSameAuth = chkSendRequireAuth->isChecked() && rbAuthUseSame->isChecked();
    // Unless specified is chosen, the send pair copies the main username and password. For
    // example, with POP-first chosen, UserNameSend equals UserNameRecv.
    if (rbAuthUseSpecified->isChecked()) {
        email.UserNameSend = txtAuthUsername->text();
        email.PasswordSend = txtAuthPassword->text();
    } else {
        email.UserNameSend = txtUsername->text();
        email.PasswordSend = txtPassword->text();
    }
    // A disabled radio button keeps its checked state, so this follows the choice even when
    // authorization is off.
    email.CheckPopFirst = rbAuthLoginPopFirst->isChecked();
    email.HostRecv = txtHostRecv->text();
    email.PortRecv = spinPortRecv->value();
    email.UseSSL = chkUseSSL->isChecked();
}

void TfrmKeyvaleEmailSettings::chkSendRequireAuthChange()
{
    const bool on = chkSendRequireAuth->isChecked();
    for (QRadioButton* button : {rbAuthUseSame, rbAuthUseSpecified, rbAuthLoginPopFirst})
        button->setEnabled(on);
    // Chained because turning the radio buttons on or off changes which fields apply.
    rbAuthChange();
}

void TfrmKeyvaleEmailSettings::rbAuthChange()
{
    const bool on = chkSendRequireAuth->isChecked();
    // For example, with authorization on and specified chosen, the username and password are
    // enabled and the POP server and port are disabled.
    txtAuthUsername->setEnabled(on && rbAuthUseSpecified->isChecked());
    txtAuthPassword->setEnabled(on && rbAuthUseSpecified->isChecked());
    txtHostRecv->setEnabled(on && rbAuthLoginPopFirst->isChecked());
    spinPortRecv->setEnabled(on && rbAuthLoginPopFirst->isChecked());
}

void TfrmKeyvaleEmailSettings::chkShowPasswordsChange()
{
    const QLineEdit::EchoMode mode =
        chkShowPasswords->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
    // Both password boxes share one echo mode.
    txtPassword->setEchoMode(mode);
    txtAuthPassword->setEchoMode(mode);
}

void TfrmKeyvaleEmailSettings::btnTestSettingsClick()
{
    // A local component filled from the controls, so FEmail and the stored settings stay untouched
    // by a test.
    TzrtEmail email;
    LoadSettingsFromUI(email);
    ShowZrtBKEmailStatusDialog(email, this);
}

void TfrmKeyvaleEmailSettings::btnOkClick()
{
    // FEmail takes the edited values before the save; if the save throws, the dialog stays open so
    // the user can retry.
    LoadSettingsFromUI(*FEmail);
    try {
        KeyvaleSaveEmailSettings(*FEmail, FVault);
    } catch (const std::exception& error) {
        MessageDlg(this, QString::fromUtf8(error.what()), TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
        return;
    }
    done(QDialog::Accepted);
}

void ShowEmailSettingsDialog(QWidget* parent, TKeyvaleVaultSession* vault, const QObject* context,
                             std::function<void()> done)
{
    // The dialog is created with new and handed to OpenDialog. The result code is ignored, so done
    // runs after OK and Cancel alike, and an empty done is skipped.
    KeyvaleUi().OpenDialog(new TfrmKeyvaleEmailSettings(vault, parent), context,
                           [done = std::move(done)](int) {
                               if (done)
                                   done();
                           });
}
