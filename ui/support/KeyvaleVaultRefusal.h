#pragma once

#include "KeyvaleVaultFileCheck.h"

#include <QString>

// What the user is told about the vault file refused for that reason: the not-a-vault, damaged
// and in-use texts (the damaged one names the folder that really holds the vault's backups,
// below the backup folder of the settings or the default one, or says that there is no backup
// of it yet; key is the key text tried on it); empty for Ok and InvalidPassword, whose texts
// belong to the place that asks.
QString KeyvaleVaultRefusalMessage(TKeyvaleVaultOpenResult result, const QString& vaultFile,
                                   const QString& key);

// What the user is told as a vault opens for reading only.
QString KeyvaleReadOnlyVaultNotice();
