#pragma once

// An export of the open vault as the window starts it: the accounts are read and the file written
// off the UI thread, through the session, while the window keeps painting.

#include "KeyvaleExportFormat.h"
#include "KeyvaleExportWriter.h"
#include "KeyvaleSecretText.h"
#include "KeyvaleVaultSession.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What is exported where: taken on the UI thread, read on the export's.
struct TKeyvaleVaultExport
{
    TKeyvaleExportScope Scope;
    TjxmExportFormat Format = TjxmExportFormat::efCSV;
    QString FileName;
    QStringList CustomFields; // the labels of the custom fields
    // The shared file's password (efDB); a shared file is never written in the clear.
    std::shared_ptr<const TKeyvaleSecretText> Password;
};

struct TKeyvaleVaultExportResult
{
    bool NoAccounts = false; // a shared file had no account to carry: none was made
    TKeyvaleExportOutcome Outcome = TKeyvaleExportOutcome::WriteFailed;
    QString Reason; // why the file was not written
};

// Runs the export through the open vault's RunInBackground (busy until done has returned); done
// gets the result, or the failure of the vault's reading.
void KeyvaleExportInBackground(
    TKeyvaleVaultSession& session, TKeyvaleVaultExport request,
    std::function<void(TKeyvaleOutcome<TKeyvaleVaultExportResult>)> done);
