// How a command goes on after the dialog it opened was closed.

#include "commands/KeyvaleCommandDialogs.h"

#include "KeyvaleDatabase.h"
#include "KeyvaleVaultSession.h"
#include "commands/KeyvaleCommandContext.h"
#include "support/KeyvaleUiServices.h"

#include <exception>

void KeyvaleRunCommandStep(const std::function<void()>& step)
{
    try {
        step();
    } catch (const TKeyvaleSqlError& error) {
        // The engine's own words say little to a user: ours come first (a read-only vault's
        // refusal is ours already).
        const QString what = QString::fromUtf8(error.what());
        MessageDlg(error.ReadOnly() ? what : QStringLiteral("The vault was not changed: ") + what,
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    } catch (const std::exception& error) {
        MessageDlg(QString::fromUtf8(error.what()), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    }
}

TKeyvaleDialogStart KeyvaleDialogStart(TKeyvaleCommandContext& context, bool needsVault)
{
    const TKeyvaleVaultSession& session = context.Session();
    return {session.Work().CurrentUserAction(), session.Vault().VaultGeneration(), needsVault};
}

void KeyvaleContinueCommand(TKeyvaleCommandContext& context, const TKeyvaleDialogStart& start,
                            std::function<void()> step)
{
    TKeyvaleVaultSession& session = context.Session();
    // The session is the window's: while it lives, so does the window, and its end drops the
    // step (it is the context of the wait).
    session.Work().WhenConnectionFree(
        &session, [&context, &session, start, step = std::move(step)] {
            if (start.NeedsVault && (!session.Vault().Connected() ||
                                     session.Vault().VaultGeneration() != start.VaultGeneration))
                return;
            {
                const TKeyvaleUserAction action(session.Work(), start.UserAction);
                KeyvaleRunCommandStep(step);
            }
            context.SetMenuStatesAll();
        });
}
