// The password prompt of the main window: a vault chosen for opening is unlocked here.

#include "KeyValeSettings.h"
#include "KeyvaleAccountRowSource.h"
#include "KeyvaleBackup.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultFileCheck.h"
#include "support/KeyvaleUiServices.h"
#include "support/KeyvaleVaultRefusal.h"
#include "views/KeyvaleAccountsModel.h"
#include "window/KeyvaleMain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

void TfrmKeyvaleMain::btnPasswordPromptGoClick()
{
    // Once a password was accepted, further clicks and Returns wait for the prompt to be
    // shown again.
    if (btnPasswordPromptGo->property("Tag").toInt() == 1)
        return;

    const QString file = txtPasswordPrompt->property("TagString").toString();
    QString password = txtPasswordPrompt->text();
    // Wiped on the way out once the field no longer shares it (a refused password leaves it).
    const TKeyvaleWipeOnExit wipePassword(password);
    // A file that is no vault, a vault another program holds, a damaged one and a wrong
    // password are each told as they are; a file that is no vault never reaches the engine,
    // which could write to it.
    const TKeyvaleVaultOpenResult checked = DatabaseCheckVault(file, password, false);
    if (checked == TKeyvaleVaultOpenResult::Ok) {
        btnPasswordPromptGo->setProperty("Tag", 1);
        SetPasswordPromptStyle(QStringLiteral("editpasswordcorrectstyle"));
        // The accepted password shows for a moment before the vault opens. The wait is a
        // timer, not a nested event loop: nothing can run half-way through the opening, and
        // the prompt takes no input meanwhile. A page change or the window's close cancels it.
        txtPasswordPrompt->setEnabled(false);
        btnPasswordPromptGo->setEnabled(false);
        FPendingUnlockFile = file;
        FPendingUnlockPassword.Assign(password);
        timerPasswordPause->start();
        return;
    }
    if (checked == TKeyvaleVaultOpenResult::InUse ||
        checked == TKeyvaleVaultOpenResult::Unreadable) {
        // The password may well be right: it stays, so that Unlock can be pressed again once
        // the other program lets go (or the memory or the disk is back). The text is longer
        // than the field can show.
        ShowMessage(KeyvaleVaultRefusalMessage(checked, file, password));
        txtPasswordPrompt->setFocus();
        return;
    }
    if (checked == TKeyvaleVaultOpenResult::Damaged) {
        // No password helps here: say where the earlier copies are and close the prompt, as a
        // vault that fails to open does.
        ShowMessage(KeyvaleVaultRefusalMessage(checked, file, password));
        SetDisplayMode(TKeyvaleDisplayMode::None);
        return;
    }

    ClearPasswordPrompt();
    txtPasswordPrompt->setPlaceholderText(checked == TKeyvaleVaultOpenResult::NotAVault
                                              ? KeyvaleNotAVaultMessage()
                                              : QStringLiteral("Invalid password. Try again."));
    SetPasswordPromptStyle(QStringLiteral("editpasswordinvalidstyle"));
    txtPasswordPrompt->setFocus();
    layPasswordPromptPW->update();
    KeyvaleUi().Beep();
}

void TfrmKeyvaleMain::timerPasswordPauseTimer()
{
    timerPasswordPause->stop();
    const QString file = FPendingUnlockFile;
    QString password = FPendingUnlockPassword.ToString();
    const TKeyvaleWipeOnExit wipePassword(password);
    FPendingUnlockFile.clear();
    FPendingUnlockPassword.Clear();
    if (FClosed || FDisplayMode != TKeyvaleDisplayMode::Password || file.isEmpty())
        return;

    SetPasswordPromptStyle(QStringLiteral("editpasswordnormalstyle"));
    // The accepted password has been shown; the field lets go of it before the vault opens.
    ClearPasswordPrompt();
    txtPasswordPrompt->setEnabled(true);
    btnPasswordPromptGo->setEnabled(true);
    // The vault opens off the UI thread, the window painting meanwhile with the session busy;
    // the tree and the grid fill on VaultOpened, before its pages are checked (the window
    // takes no input until the check has passed, and a vault that fails it is closed again).
    DatabaseClose();
    SetDisplayMode(TKeyvaleDisplayMode::Main);
    UpdateCaption();
    const auto secret = std::make_shared<const TKeyvaleSecretText>(password);
    // With the opening, the work reads what the tree and the grid show first: the categories'
    // and views' counts and the ids of All Items, which the tree selects, in the grid's order.
    // That pass over every account would otherwise hold the UI thread on VaultOpened.
    const QDateTime now = KeyvaleNowDateTime();
    const QString orderColumn = FGridPane->AccountsModel()->LoadOrderColumn();
    const bool ascending = EnsureKeyValeAppSettings().ColumnDirection;
    const auto view = std::make_shared<std::optional<TKeyvaleViewIDs>>();
    FUnlockView = view;
    const auto firstReads = [view, now, orderColumn, ascending](TKeyvaleSqlConnection& connection,
                                                                const std::atomic<bool>& cancel) {
        TKeyvaleViewIDs ids;
        ids.GroupID = kcAllItems;
        ids.Now = now;
        ids.OrderColumn = orderColumn;
        ids.Ascending = ascending;
        ids.CountedGroupIDs = KeyvaleTreeCountedIDs(KeyvaleGroupsInTreeOrder(
            DatabaseGetGroups(connection), DatabaseUnspecifiedGroupID(connection)));
        if (ids.Read(connection, [&cancel] { return cancel.load(); }))
            *view = std::move(ids);
    };
    FSession.OpenInBackground(
        file, QString(), password,
        [this, file, secret](TKeyvaleOutcome<TKeyvaleVaultOpenResult> outcome) {
            FUnlockView.reset(); // taken by VaultOpened when the vault opened
            UpdateCaption();
            try {
                if (outcome.Get() == TKeyvaleVaultOpenResult::Ok && DatabaseConnected()) {
                    MenuAddRecentItem(FSession.FileName());
                    // The prompt the keys were typed into is gone: they go on to the search
                    // field, to find the account the vault was unlocked for.
                    FGridPane->SearchField()->setFocus(Qt::OtherFocusReason);
                    if (FSession.ReadOnly())
                        ShowMessage(KeyvaleReadOnlyVaultNotice());
                    return;
                }
            } catch (const std::exception& error) {
                // A vault that failed half-way through opening is not left half open.
                DatabaseClose();
                UpdateCaption();
                MessageDlg(QString::fromUtf8(error.what()), TMsgDlgType::mtError,
                           TMsgDlgButtons::mbOK);
                return;
            }
            // The page check runs here, on the window's own connection, and a lock taken since
            // the password check shows here too; anything else is the old failure.
            QString tried = secret->ToString();
            const TKeyvaleWipeOnExit wipeTried(tried);
            const QString reason = KeyvaleVaultRefusalMessage(LastOpenResult(), file, tried);
            const bool told = LastOpenResult() == TKeyvaleVaultOpenResult::Damaged ||
                              LastOpenResult() == TKeyvaleVaultOpenResult::InUse ||
                              LastOpenResult() == TKeyvaleVaultOpenResult::OpenElsewhere ||
                              LastOpenResult() == TKeyvaleVaultOpenResult::Unreadable;
            ShowMessage(told ? reason : QStringLiteral("Error opening Database!"));
            SetDisplayMode(TKeyvaleDisplayMode::None);
        },
        firstReads, [this] { return FGridPane->AccountsModel()->FillElsewhere(); });
}

void TfrmKeyvaleMain::ClearPasswordPrompt()
{
    // The copy shares the field's text: once the field has let go of it, the copy is its only
    // owner and can be wiped. Setting the text, unlike clearing it, also drops the field's undo
    // history of the typed characters.
    QString typed = txtPasswordPrompt->text();
    txtPasswordPrompt->setText(QString());
    KeyvaleWipeString(typed);
}

void TfrmKeyvaleMain::txtPasswordPromptChangeTracking()
{
    SetPasswordPromptStyle(QStringLiteral("editpasswordnormalstyle"));
    txtPasswordPrompt->setPlaceholderText(QStringLiteral("Enter your password"));
    layPasswordPromptPW->update();
}

void TfrmKeyvaleMain::PauseForMilliSeconds(quint32 milliseconds, QObject* context,
                                           const std::function<void()>& then)
{
    if (milliseconds == 0) {
        then();
        return;
    }
    const auto interval = std::chrono::milliseconds(
        std::min<quint32>(milliseconds, static_cast<quint32>(std::numeric_limits<int>::max())));
    QTimer::singleShot(interval, context, then);
}
