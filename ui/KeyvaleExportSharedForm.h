#pragma once

#include "KeyvaleExportFormat.h"
#include "KeyvaleUiServices.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Asks what the share command needs for a shared vault file: which accounts, whether
// subcategories count, the password, the destination and whether to send it by e-mail. It
// writes nothing itself. The file is always encrypted: "Share File" stays disabled until a
// password is given.
class TfrmKeyvaleExportShared : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleExportShared(QWidget* parent = nullptr);

    QLabel* lblInstruction = nullptr;
    QGroupBox* gbAccounts = nullptr;
    QRadioButton* rbAll = nullptr;
    QRadioButton* rbGroup = nullptr;
    QCheckBox* chkSubgroups = nullptr;
    QRadioButton* rbSelected = nullptr;
    QGroupBox* gbFormat = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* txtPassword = nullptr;
    QPushButton* btnGeneratePW = nullptr;
    QCheckBox* chkEmail = nullptr;
    QLabel* lblDestination = nullptr;
    QLineEdit* txtFile = nullptr;
    QPushButton* btnBrowse = nullptr;
    QLabel* imgFolderNotFound = nullptr;
    QLabel* lblFolderNotFound = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    TKeyvaleFileDialog dlgSave;

    void ScopeChange();
    void btnBrowseClick();
    void btnGeneratePWClick();
    void txtFileChangeTracking();

    TjxmExportMode SelectedMode() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateOkState();
};

// Prepares the dialog and shows it. True when "Share File" was pressed: mode, fileName,
// password, sendByEmail and includeSubcategories hold the choices. False on Cancel, arguments
// unchanged. categoryName is accepted and not shown.
bool ShowExportSharedDialog(TjxmExportMode& mode, QString& fileName, bool hasCategory,
                            bool hasSelection, QString& password, bool& sendByEmail,
                            bool& includeSubcategories, const QString& categoryName);
