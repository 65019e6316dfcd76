#pragma once

// The shared vault file: chosen accounts of a vault, with their icons and attachments and the
// vault's categories, in a new vault file of their own that the sharing password opens.

#include "KeyvaleExportWriter.h"
#include "KeyvaleSqlite.h"

#include <QString>

#include <vector>

// Writes a shared file of the accounts (ids of the source vault, in export order; see
// KeyvaleExportAccountIDs) to fileName. The file is a vault made by DatabaseCreateNew with an
// empty user name and the password as its key, without samples and without a backup folder:
// accounts get the ids 1, 2, 3 ... in export order with PreExportID their id in the source,
// every other column copied as stored (icon included); each attachment of theirs is copied
// under the new id; every category of the source is copied with its id, name and parent.
// Accounts in the Trash are never copied. The file has mode 0600 and appears under its name
// only when whole; a file that was there stays as it was on failure. The destination may not
// be the source vault, under any spelling. An empty password writes a plain file (the program
// never asks for one; readers of such files made elsewhere are tested with it). Returns true
// when the file is in place; outcome (when given) tells why not.
bool ExportToSharedFile(const QString& fileName, const QString& password,
                        TKeyvaleSqlConnection& source, const std::vector<int>& accountIDs,
                        TKeyvaleExportOutcome* outcome = nullptr);
