#pragma once

#include "KeyvaleExportFormat.h"
#include "dialogs/KeyvaleExportChoices.h"
#include "support/KeyvaleUiServices.h"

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
class TfrmKeyvaleExportShared : public QDialog, public TKeyvaleExportChoices
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleExportShared(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The show routine sets the dialog up from its arguments and reads the choices back.
    friend bool ShowExportSharedDialog(QWidget* parent, TjxmExportMode& mode, QString& fileName,
                                       bool hasCategory, bool hasSelection, QString& password,
                                       bool& sendByEmail, bool& includeSubcategories,
                                       const QString& categoryName);

    QLabel* lblInstruction = nullptr;
    QCheckBox* chkSubgroups = nullptr;
    QGroupBox* gbFormat = nullptr;
    QCheckBox* chkEmail = nullptr;

    void ScopeChange();
    void btnBrowseClick();
    void btnGeneratePWClick();
    void txtFileChangeTracking();

    void UpdateOkState();
};

// Prepares the dialog and shows it. True when "Share File" was pressed: mode, fileName,
// password, sendByEmail and includeSubcategories hold the choices. False on Cancel, arguments
// unchanged. categoryName is accepted and not shown.
bool ShowExportSharedDialog(QWidget* parent, TjxmExportMode& mode, QString& fileName,
                            bool hasCategory, bool hasSelection, QString& password,
                            bool& sendByEmail, bool& includeSubcategories,
                            const QString& categoryName);
