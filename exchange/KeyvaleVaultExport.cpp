/*
 * Runs a vault export on the vault's background worker and hands the result to done. The account
 * IDs for the requested scope are read first; text formats go to ExportAccountsToTextFile, while
 * the shared-file format needs at least one account and a non-empty password before
 * ExportToSharedFile writes it.
 */
#include "KeyvaleVaultExport.h"

#include "KeyvaleSharedFileWriter.h"
#include "fzrtFileUtils.h"

void KeyvaleExportInBackground(TKeyvaleVaultSession& session, TKeyvaleVaultExport request,
                               std::function<void(TKeyvaleOutcome<TKeyvaleVaultExportResult>)> done)
{
    session.Vault().RunInBackground<TKeyvaleVaultExportResult>(
        [request = std::move(request)](TKeyvaleSqlConnection& vault, const std::atomic<bool>&) {
            TKeyvaleVaultExportResult result;
            const std::vector<int> accountIDs = KeyvaleExportAccountIDs(vault, request.Scope);
            if (request.Format != TjxmExportFormat::efDB) {
                result.Outcome = ExportAccountsToTextFile(vault, accountIDs, request.Format,
                                                          request.FileName, request.CustomFields);
                if (result.Outcome == TKeyvaleExportOutcome::WriteFailed)
                    result.Reason = TzrtFiles::LastWriteError();
            } else if (accountIDs.empty()) {
                result.NoAccounts = true;
            } else if (!request.Password || request.Password->IsEmpty()) {
                result.Outcome = TKeyvaleExportOutcome::NoPassword; // never a file in the clear
            } else {
                // The plain copy of the password exists only in this branch, and wipeKey holds it
                // until the branch ends.
                QString key = request.Password->ToString();
                const TKeyvaleWipeOnExit wipeKey(key);
                ExportToSharedFile(request.FileName, key, vault, accountIDs, &result.Outcome);
            }
            return result;
        },
        std::move(done));
}
