/*
 * Runs a cancellable icon update over the session's vault, one account at a time. DoUpdate waits
 * for the connection to be free, BeginUpdate takes the session's busy scope and reads the
 * accounts, and then ProcessAccount, IconArrived and Step hand control around in a loop driven by
 * fetch signals and timers. FNext, FAccountIDs and, for modes 0 and 1, FURLs and FHasIcon hold the
 * work list between those calls. While FBusy is set, Cancel, Escape and the close box only set
 * FWantCancel; FinishUpdate releases the session and closes the dialog with the outcome.
 */
#include "dialogs/KeyvaleWebsiteIconsUpdateForm.h"

#include "KeyvaleFavIcons.h"
#include "KeyvaleVaultSession.h"
#include "dialogs/KeyvaleOptionGroups.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtUIUtils.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <optional>

TfrmKeyvaleWebsiteIconsUpdate::TfrmKeyvaleWebsiteIconsUpdate(TKeyvaleVaultSession& session,
                                                             std::vector<int> selectedAccountIDs,
                                                             QWidget* parent)
    : QDialog(parent), FSession(session), FSelectedAccountIDs(std::move(selectedAccountIDs))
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
    // A range of 0 to 0 shows a busy bar until BeginUpdate knows the number of accounts.
    pbProgress->setRange(0, 0);
    pbProgress->setValue(0);
    pbProgress->setVisible(false);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    KeyvaleButtonBoxWithoutFocusProxy(*buttons);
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

    // With nothing selected in the grid the third choice cannot be picked, so mode 2 never starts
    // from an empty list.
    if (FSelectedAccountIDs.empty())
        rbSelected->setEnabled(false);

    FFetch = new TKeyvaleFavIconFetch(this);
    FFetch->IsIcon = &KeyvaleFileHoldsImage;
    // Finished hands each fetch's result to IconArrived, which continues the loop.
    connect(FFetch, &TKeyvaleFavIconFetch::Finished, this,
            &TfrmKeyvaleWebsiteIconsUpdate::IconArrived);
    KeyvaleTabToChosenOptions(*this);
}

void TfrmKeyvaleWebsiteIconsUpdate::btnOKClick()
{
    // OK is disabled before the update starts, so a second click cannot start it twice.
    btnOK->setEnabled(false);
    DoUpdate();
}

void TfrmKeyvaleWebsiteIconsUpdate::btnCancelClick()
{
    // While the update runs, Cancel only records the wish; ProcessAccount sees it before the next
    // account, so a fetch already under way still finishes and is stored.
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
    // The mode is taken from the checked button (all 0, missing 1, selected 2) once, here; the
    // buttons are hidden from now on and no longer matter.
    FMode = rbAll->isChecked() ? 0 : rbMissing->isChecked() ? 1 : 2;
    // A backup copy the timer began while the dialog waited for the user has the connection: the
    // update begins at its end.
    FSession.Work().WhenConnectionFree(this, [this] { BeginUpdate(); });
}

void TfrmKeyvaleWebsiteIconsUpdate::BeginUpdate()
{
    // The busy scope lasts until FinishUpdate resets it, even when the reading just below fails.
    FSessionBusy.emplace(FSession.Work());
    try {
        // Modes 0 and 1 take a snapshot of every account's address and icon flag now; mode 2
        // copies only the IDs and reads each row when its turn comes.
        if (FMode == 0 || FMode == 1) {
            for (const TKeyvaleIconRow& row : FSession.Reads().IconRows()) {
                FAccountIDs.push_back(row.AccountID);
                FURLs.push_back(row.URL);
                FHasIcon.push_back(row.HasIcon ? 1 : 0);
            }
        } else {
            FAccountIDs = FSelectedAccountIDs;
        }
    } catch (const std::exception& error) {
        FError = QString::fromUtf8(error.what());
        FinishUpdate();
        return;
    }
    // For example, 40 accounts give a range of 0 to 40, and Step adds one per account, skipped
    // ones included; with no accounts the first ProcessAccount ends the update as Accepted.
    pbProgress->setRange(0, static_cast<int>(FAccountIDs.size()));
    // The screen shows the progress bar before the first account.
    QTimer::singleShot(0, this, &TfrmKeyvaleWebsiteIconsUpdate::ProcessAccount);
}

void TfrmKeyvaleWebsiteIconsUpdate::ProcessAccount()
{
    if (FWantCancel || FNext >= FAccountIDs.size()) {
        FinishUpdate();
        return;
    }
    // FNext moves on before any work is done, so an account that is skipped or fails is never
    // tried again.
    const std::size_t index = FNext++;
    TKeyvaleIconRow row;
    try {
        if (FMode == 2) {
            // A selected account is read when its turn comes; one gone meanwhile is skipped.
            const std::optional<TKeyvaleIconRow> stored =
                FSession.Reads().IconRow(FAccountIDs[index]);
            if (!stored) {
                Step();
                return;
            }
            row = *stored;
        } else {
            row = {FAccountIDs[index], FURLs[index], FHasIcon[index] != 0};
        }
    } catch (const std::exception& error) {
        FError = QString::fromUtf8(error.what());
        FinishUpdate();
        return;
    }
    // Accounts without an address, and in mode 1 those that had an icon at the start, count as
    // done without a fetch.
    if (row.URL.isEmpty() || (FMode == 1 && row.HasIcon)) {
        Step();
        return;
    }
    FCurrentID = row.AccountID;
    FFetch->Start(row.URL); // IconArrived follows
}

void TfrmKeyvaleWebsiteIconsUpdate::IconArrived(const QString& iconFile)
{
    // A fetch that yields nothing keeps the icon the account has.
    if (!iconFile.isEmpty()) {
        try {
            // The vault may have closed during the download; the file is then deleted and the
            // update ends with an error instead of storing it.
            if (!FSession.Vault().Connected()) {
                TzrtFiles::DeleteFileWithoutError(iconFile);
                throw std::runtime_error("No vault is open.");
            }
            DatabaseStoreIconFile(FSession, FCurrentID, iconFile);
        } catch (const std::exception& error) {
            // A failed store ends the whole update without a Step, so the progress stops at the
            // failing account.
            FError = QString::fromUtf8(error.what());
            FinishUpdate();
            return;
        }
    }
    Step();
}

void TfrmKeyvaleWebsiteIconsUpdate::Step()
{
    // With FPauseMs at 0 the next account starts inside this call; otherwise a timer starts it,
    // and clicks such as Cancel are handled in between.
    pbProgress->setValue(pbProgress->value() + 1);
    if (FPauseMs <= 0)
        ProcessAccount();
    else
        QTimer::singleShot(FPauseMs, this, &TfrmKeyvaleWebsiteIconsUpdate::ProcessAccount);
}

void TfrmKeyvaleWebsiteIconsUpdate::FinishUpdate()
{
    // FBusy is cleared first, so Cancel and the close box act at once from here on; the dialog
    // ends Rejected when cancelled or on an error, and Accepted otherwise.
    FBusy = false;
    FSessionBusy.reset();
    done(FWantCancel || !FError.isEmpty() ? QDialog::Rejected : QDialog::Accepted);
}

void ShowWebsiteUpdateIconsDialog(QWidget* parent, TKeyvaleVaultSession& session,
                                  std::vector<int> selectedAccountIDs, const QObject* context,
                                  std::function<void(bool completed)> done)
{
    // The dialog lives on the heap and OpenDialog returns at once; the callback shows a message
    // only when an error ended the update, so a cancel by the user just reports done(false).
    auto* dialog =
        new TfrmKeyvaleWebsiteIconsUpdate(session, std::move(selectedAccountIDs), parent);
    KeyvaleUi().OpenDialog(dialog, context, [dialog, done = std::move(done)](int result) {
        if (!dialog->Error().isEmpty())
            MessageDlg(QStringLiteral("The website icons could not be updated:\n\n") +
                           dialog->Error(),
                       TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        if (done)
            done(result == QDialog::Accepted);
    });
}
