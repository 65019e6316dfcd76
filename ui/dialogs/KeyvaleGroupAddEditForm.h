#pragma once

#include "KeyvaleGroup.h"

#include <QDialog>
#include <QStringList>

#include <functional>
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
    // Closes the dialog with OK when the name typed may be taken under the chosen parent.
    void CheckNameAndAccept();

    TKeyvaleVaultSession& FSession;
};

// Opens the dialog over parent for the session's open vault, starting from start, and returns
// at once. Once it was closed, done gets the choice made on OK (its GroupID that of start), or
// nothing when it was cancelled; done runs only while context lives.
using TKeyvaleGroupChosen = std::function<void(std::optional<TKeyvaleGroupChoice>)>;
void ShowGroupAddEditDialog(QWidget* parent, TKeyvaleGroupAddEditMode mode,
                            const TKeyvaleGroupChoice& start, TKeyvaleVaultSession& session,
                            const QObject* context, TKeyvaleGroupChosen done);
