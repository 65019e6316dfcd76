/*
 * Turns the result of trying to open a vault file into the text shown to the user, and builds the
 * notice for a vault opened read-only. Only the damaged case does more than pick a text: it first
 * looks up the vault's backups below the configured backup folder.
 */
#include "support/KeyvaleVaultRefusal.h"

#include "KeyValeSettings.h"
#include "KeyvaleBackup.h"
#include "KeyvaleVaultLock.h"

QString KeyvaleVaultRefusalMessage(TKeyvaleVaultOpenResult result, const QString& vaultFile,
                                   const QString& key)
{
    switch (result) {
    case TKeyvaleVaultOpenResult::NotAVault:
        return KeyvaleNotAVaultMessage();
    case TKeyvaleVaultOpenResult::Damaged: {
        // Each vault keeps its backups in a folder of its own below the chosen one.
        const TKeyValeAppSettings* settings = KeyValeAppSettings();
        // When no settings are loaded, an empty base folder is passed on to the backup lookup.
        const QString base = settings != nullptr ? settings->BackupFolder : QString();
        return KeyvaleDamagedVaultMessage(KeyvaleFindVaultBackups(vaultFile, key, base));
    }
    case TKeyvaleVaultOpenResult::InUse:
        return KeyvaleVaultInUseMessage();
    case TKeyvaleVaultOpenResult::OpenElsewhere:
        return KeyvaleVaultOpenElsewhereMessage();
    case TKeyvaleVaultOpenResult::Unreadable:
        return QStringLiteral("The vault could not be read: the system ran out of memory or "
                              "could not read the file. Nothing was changed; please try again.");
    case TKeyvaleVaultOpenResult::Ok:
    case TKeyvaleVaultOpenResult::InvalidPassword:
        break;
    }
    return QString();
}

QString KeyvaleReadOnlyVaultNotice()
{
    // The shared read-only message comes first. The sentence added here starts with a space so
    // that it follows that message.
    return KeyvaleVaultReadOnlyMessage() +
           QStringLiteral(" Its file or its folder cannot be written, so it was opened for "
                          "reading only: its accounts can be looked at and copied, but no change "
                          "can be saved.");
}
