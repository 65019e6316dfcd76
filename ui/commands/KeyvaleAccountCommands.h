#pragma once

// The category and account commands, each on the window it is given. The writes go through
// the session; the tree, the grid and the counts follow the session's signals.

#include "KeyvaleAccount.h"

#include <vector>

class TKeyvaleCommandContext;
enum class TKeyValeImportDialogType;
enum class TKeyvaleGroupAddEditMode;

// --- categories ---------------------------------------------------------------------------

// Adds a category, or edits the tree's selected one, through its dialog; the tree follows the
// session's change of categories, and the category written is selected and focused in it.
void DoGroupAddEdit(TKeyvaleCommandContext& context, TKeyvaleGroupAddEditMode mode);
// Deletes the tree's selected category once confirmed; its accounts move to "Unspecified".
// The tree, which follows the session, shows the deleted category's parent (or All Items).
void DoGroupDelete(TKeyvaleCommandContext& context);

// --- accounts -----------------------------------------------------------------------------

// Deletes the grid's selected accounts: to the Trash when the settings say so and the Trash is
// not shown, otherwise for good once confirmed.
void MenuDoAccountDelete(TKeyvaleCommandContext& context);
// Empties the Trash once confirmed.
void MenuDoEmptyRecycleBin(TKeyvaleCommandContext& context);
// Moves the selected accounts to the category of an assign-to-category item.
void AssignToGroupMenuItemClick(TKeyvaleCommandContext& context, int groupID);
// The selection operations work on the grid's selected accounts; the routines below them
// take the accounts in grid order. All rows are written in one transaction that is
// committed only when every row was written, the progress bar counting them when there are
// many. The grid, its selection and the counts follow the session's AccountsUpdated.
void AssignSelectedAccountsToGroup(TKeyvaleCommandContext& context, int groupID);
void AssignAccountsWithProgress(TKeyvaleCommandContext& context,
                                const std::vector<TKeyvaleAccount*>& accounts, int groupID);
void DeleteSelectedAccounts(TKeyvaleCommandContext& context, bool deleteToRecycleBin);
void DeleteAccountsWithProgress(TKeyvaleCommandContext& context,
                                const std::vector<TKeyvaleAccount*>& accounts,
                                bool deleteToRecycleBin);
// Deletes every account in the Trash without asking; how many went.
int EmptyTrashWithoutAsking(TKeyvaleCommandContext& context);
// Writes a copy of the grid's focused account (with its icon and attachments), the source
// left as it is; the grid selects the copy when the session tells of it.
void DuplicateSelectedAccount(TKeyvaleCommandContext& context);
// The import wizard of that type; counts and the backup follow.
void RunImport(TKeyvaleCommandContext& context, TKeyValeImportDialogType type);
// The grid in ascending or descending order of its sort column (a setting the grid reads).
void SortAccounts(TKeyvaleCommandContext& context, bool ascending);
