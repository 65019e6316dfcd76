#pragma once

#include "KeyvaleGroup.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TKeyvaleVaultSession;

enum class TKeyvaleGroupAddEditMode
{
    gmAdd,
    gmEdit
};

// A category's name, its id (-1 for a new one) and its parent's id (-1: at the top).
struct TKeyvaleGroupChoice
{
    QString Name;
    int GroupID = -1;
    int ParentID = -1;
};

// Asks for a category's name and parent. It only reads the open vault of the session (its
// categories in tree order, and the vault for the duplicate check); the caller writes the
// result.
class TfrmKeyvaleGroupAddEdit : public QDialog
{
    Q_OBJECT

public:
    TfrmKeyvaleGroupAddEdit(TKeyvaleVaultSession& session, QWidget* parent = nullptr);

    // Readies the dialog for an add or an edit of start: its title, its name, the parent
    // choice from the session's categories with start's parent selected.
    void Setup(TKeyvaleGroupAddEditMode mode, const TKeyvaleGroupChoice& start);
    // The name (without the blanks around it) and the parent chosen; the id as given.
    TKeyvaleGroupChoice Choice() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* lblInstruction = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtGroupName = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* cboGroupParent = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    TKeyvaleGroupAddEditMode FDialogMode = TKeyvaleGroupAddEditMode::gmAdd;
    QStringList FGroupIDs; // id of each entry of cboGroupParent, same index
    int FGroupID = -1;     // the category being edited
    int FParentID = -1;
    QString FOriginalGroupName;
    int FOriginalParentID = -1;

    // Fills cboGroupParent from the session's categories (in tree order) and selects FParentID.
    void FillParentList();
    // The id of the chosen parent entry.
    int SelectedParentID() const;

    void txtGroupNameChangeTracking();
    void btnOkClick();

    TKeyvaleVaultSession& FSession;
};

// Shows the dialog for the session's open vault, starting from start. On OK the choice made
// (its GroupID that of start); nothing when it was cancelled.
std::optional<TKeyvaleGroupChoice> ShowGroupAddEditDialog(QWidget* parent,
                                                          TKeyvaleGroupAddEditMode mode,
                                                          const TKeyvaleGroupChoice& start,
                                                          TKeyvaleVaultSession& session);
