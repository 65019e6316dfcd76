#pragma once

// The category and account commands, each on the window it is given. The writes go through
// the session; the tree, the grid and the counts follow the session's signals.

#include "KeyvaleAccount.h"

#include <vector>

class TKeyvaleCommandContext;
enum class TKeyValeImportDialogType;
enum class TKeyvaleGroupAddEditMode;

// --- categories ---------------------------------------------------------------------------

// Adds a category, or edits the tree's selected one, through its dialog; the tree is built
// again with the category selected and focused.
void DoGroupAddEdit(TKeyvaleCommandContext& context, TKeyvaleGroupAddEditMode mode);
// Deletes the tree's selected category once confirmed; its accounts move to "Unspecified".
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
// committed only when every row was written.
void AssignSelectedAccountsToGroup(TKeyvaleCommandContext& context, int groupID);
void DatabaseAssignAccountsToGroup(TKeyvaleCommandContext& context,
                                   const std::vector<TKeyvaleAccount*>& accounts, int groupID);
void DatabaseDeleteSelectedAccounts(TKeyvaleCommandContext& context, bool deleteToRecycleBin);
void DatabaseDeleteAccounts(TKeyvaleCommandContext& context,
                            const std::vector<TKeyvaleAccount*>& accounts, bool deleteToRecycleBin);
int DatabaseEmptyRecycleBin(TKeyvaleCommandContext& context);
// Copies the grid's focused account and selects the copy.
void DuplicateSelectedAccount(TKeyvaleCommandContext& context);
// Writes a copy of the account (with its icon and attachments) as a new row and returns
// the new row's id. The source object is left as it is.
int DatabaseDuplicateAccount(TKeyvaleCommandContext& context, const TKeyvaleAccount& source);
// The import wizard of that type; counts and the backup follow.
void RunImport(TKeyvaleCommandContext& context, TKeyValeImportDialogType type);
// The grid in ascending or descending order of its sort column.
void SortAccounts(TKeyvaleCommandContext& context, bool ascending);
