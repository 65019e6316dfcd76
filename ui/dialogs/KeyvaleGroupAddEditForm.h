#pragma once

#include "KeyvaleGroup.h"

#include <QDialog>
#include <QStringList>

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

// Asks for a category's name and parent. It only reads the open vault of the session (its
// categories in tree order, and the vault for the duplicate check); the caller writes the
// result.
class TfrmKeyvaleGroupAddEdit : public QDialog
{
    Q_OBJECT

public:
    TfrmKeyvaleGroupAddEdit(TKeyvaleVaultSession& session, QWidget* parent = nullptr);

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

protected:
    void showEvent(QShowEvent* event) override;

private:
    TKeyvaleVaultSession& FSession;
};

// Shows the dialog for the session's open vault. On OK the name (without the blanks around it)
// and the parent id are handed back and the result is true; otherwise they are left as they
// were. groupID is only read.
bool ShowGroupAddEditDialog(QWidget* parent, TKeyvaleGroupAddEditMode mode, QString& name,
                            int& groupID, int& parentID, TKeyvaleVaultSession& session);
