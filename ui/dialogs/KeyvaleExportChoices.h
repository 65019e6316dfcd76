#pragma once

#include "KeyvaleExportFormat.h"
#include "support/KeyvaleUiServices.h"

#include <QString>

class QDialog;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// What the export and the share dialogs ask alike: which accounts, a password with its
// generator button, the destination file with its folder check, and the two buttons. A dialog
// derives from it beside QDialog, so the widgets stay its own public members; it creates the
// account radios itself (their neighbours differ) and connects the widgets to its own handlers.
class TKeyvaleExportChoices
{
public:
    // The checked account radio.
    TjxmExportMode SelectedMode() const;
    // Checks the account radio for mode (all accounts when a selection is asked for but there
    // is none) and offers only the scopes there is something for.
    void PresetMode(TjxmExportMode mode, bool hasCategory, bool hasSelection);

protected:
    QGroupBox* gbAccounts = nullptr;
    QRadioButton* rbAll = nullptr;
    QRadioButton* rbGroup = nullptr;
    QRadioButton* rbSelected = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLabel* lblPasswordNeeded = nullptr;
    QPushButton* btnGeneratePW = nullptr;
    QLabel* lblDestination = nullptr;
    QLineEdit* txtFile = nullptr;
    QPushButton* btnBrowse = nullptr;
    QLabel* imgFolderNotFound = nullptr;
    QLabel* lblFolderNotFound = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    TKeyvaleFileDialog dlgSave;

    // The caption, the password box (as long as a shared file's password may be) and the
    // generator button, made in box and laid out in the returned row; caption is the one shown
    // while no password is required. The line that says a password is needed is made in box
    // too, for the dialog to place.
    QHBoxLayout* AddPasswordRow(QWidget* owner, QWidget* box, const QString& caption);
    // A shared file of passwords is never written in the clear, and the dialog says so where a
    // password is required: the caption claims no option and, while the box is empty, the line
    // beside it tells why the button stays disabled. True when a required password is missing.
    bool ShowPasswordNeed(bool required);
    // The bold "Destination File" caption, the file box and the browse button.
    QHBoxLayout* AddDestinationRow(QWidget* owner);
    // The folder warning, then the button box with okCaption (the default) and "Cancel" in the
    // platform's order, accepting and rejecting owner.
    QHBoxLayout* AddBottomRow(QDialog* owner, const QString& okCaption);

    // The folder warning shows while the named folder is missing; an empty box warns of nothing.
    void ShowFolderState();
    // A file name is given and its folder exists.
    bool DestinationReady() const;
    // Runs the save chooser and puts what the user chose into the file box.
    void BrowseDestination(QWidget* owner, const QString& extension);

private:
    QString FOptionalCaption;
};
