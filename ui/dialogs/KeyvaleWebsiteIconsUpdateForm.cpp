#include "dialogs/KeyvaleWebsiteIconsUpdateForm.h"

#include "KeyvaleFavIcons.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtUIUtils.h"
#include "window/KeyvaleMain.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <exception>

TfrmKeyvaleWebsiteIconsUpdate::TfrmKeyvaleWebsiteIconsUpdate(TfrmKeyvaleMain& window,
                                                             QWidget* parent)
    : QDialog(parent), FWindow(window)
{
    setObjectName(QStringLiteral("frmKeyvaleWebsiteIconsUpdate"));
    setWindowTitle(QStringLiteral("Update Website Icons"));
    setFixedSize(519, 189);

    lblHeaderInstruction = new QLabel(
        QStringLiteral("This process will update all website icons in your database. If you "
                       "have a lot of accounts, the process could take a few minutes to "
                       "complete."),
        this);
    lblHeaderInstruction->setObjectName(QStringLiteral("lblHeaderInstruction"));
    lblHeaderInstruction->setWordWrap(true);
    rbAll = new QRadioButton(QStringLiteral("Update all website icons"), this);
    rbAll->setObjectName(QStringLiteral("rbAll"));
    rbAll->setChecked(true);
    rbMissing = new QRadioButton(QStringLiteral("Update only missing website icons"), this);
    rbMissing->setObjectName(QStringLiteral("rbMissing"));
    rbSelected = new QRadioButton(QStringLiteral("Update only selected website icons"), this);
    rbSelected->setObjectName(QStringLiteral("rbSelected"));
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setRange(0, 0);
    pbProgress->setValue(0);
    pbProgress->setVisible(false);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOK->setDefault(true);
    SwapButtonsIfOSX(btnOK, btnCancel);
    connect(btnOK, &QPushButton::clicked, this, &TfrmKeyvaleWebsiteIconsUpdate::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmKeyvaleWebsiteIconsUpdate::btnCancelClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeaderInstruction);
    layout->addWidget(rbAll);
    layout->addWidget(rbMissing);
    layout->addWidget(rbSelected);
    layout->addWidget(pbProgress);
    layout->addStretch(1);
    layout->addWidget(buttons);

    if (FWindow.GetSelectedRowCount() < 1)
        rbSelected->setEnabled(false);
}

void TfrmKeyvaleWebsiteIconsUpdate::btnOKClick()
{
    btnOK->setEnabled(false);
    QCoreApplication::processEvents();
    DoUpdate();
    FBusy = false;
    done(FWantCancel || !FError.isEmpty() ? QDialog::Rejected : QDialog::Accepted);
}

void TfrmKeyvaleWebsiteIconsUpdate::btnCancelClick()
{
    if (FBusy)
        FWantCancel = true;
    else
        done(QDialog::Rejected);
}

void TfrmKeyvaleWebsiteIconsUpdate::reject()
{
    if (FBusy)
        FWantCancel = true;
    else
        QDialog::reject();
}

void TfrmKeyvaleWebsiteIconsUpdate::closeEvent(QCloseEvent* event)
{
    if (FBusy) {
        FWantCancel = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmKeyvaleWebsiteIconsUpdate::DoUpdate()
{
    FBusy = true;
    rbAll->setVisible(false);
    rbMissing->setVisible(false);
    rbSelected->setVisible(false);
    pbProgress->setValue(0);
    pbProgress->setVisible(true);
    const int mode = rbAll->isChecked() ? 0 : rbMissing->isChecked() ? 1 : 2;
    QCoreApplication::processEvents();
    try {
        TKeyvaleSqlConnection* connection = FWindow.DatabaseConnection();
        if (connection == nullptr)
            throw std::runtime_error("No vault is open.");
        if (mode == 0 || mode == 1) {
            const std::vector<TKeyvaleIconRow> rows = DatabaseIconRows(*connection);
            pbProgress->setRange(0, static_cast<int>(rows.size()));
            for (const TKeyvaleIconRow& row : rows) {
                if (FWantCancel)
                    break;
                ProcessAccount(mode, row.AccountID, row.URL, row.HasIcon);
            }
        } else {
            const std::vector<TKeyvaleAccount*> accounts = FWindow.GetSelectedAccounts();
            std::vector<int> ids;
            for (const TKeyvaleAccount* account : accounts) {
                if (account != nullptr)
                    ids.push_back(account->AccountID);
            }
            pbProgress->setRange(0, static_cast<int>(ids.size()));
            for (const int id : ids) {
                if (FWantCancel)
                    break;
                TKeyvaleIconRow row;
                if (DatabaseIconRow(*connection, id, row))
                    ProcessAccount(mode, row.AccountID, row.URL, row.HasIcon);
                else
                    Step();
            }
        }
    } catch (const std::exception& error) {
        FError = QString::fromUtf8(error.what());
    }
    FBusy = false;
}

void TfrmKeyvaleWebsiteIconsUpdate::ProcessAccount(int mode, int accountID, const QString& url,
                                                   bool hasIcon)
{
    if (!url.isEmpty() && !(mode == 1 && hasIcon)) {
        // A fetch that yields nothing keeps the icon the account has.
        const QString icon = FWindow.RetrieveFavIconIfNeeded(url, true);
        if (!icon.isEmpty())
            DatabaseStoreIconFile(*FWindow.DatabaseConnection(), accountID, icon);
    }
    Step();
}

void TfrmKeyvaleWebsiteIconsUpdate::Step()
{
    pbProgress->setValue(pbProgress->value() + 1);
    QCoreApplication::processEvents();
    FWindow.PauseForMilliSeconds(static_cast<quint32>(PauseMs));
}

bool ShowWebsiteUpdateIconsDialog(TfrmKeyvaleMain& window)
{
    TfrmKeyvaleWebsiteIconsUpdate dialog(window, &window);
    const bool completed = KeyvaleUi().RunDialog(dialog) == QDialog::Accepted;
    if (!dialog.FError.isEmpty())
        MessageDlg(QStringLiteral("The website icons could not be updated:\n\n") + dialog.FError,
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    return completed;
}
