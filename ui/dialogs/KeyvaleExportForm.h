#pragma once

#include "KeyvaleExportFormat.h"
#include "dialogs/KeyvaleExportChoices.h"
#include "support/KeyvaleUiServices.h"

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The longest password a shared file may get: what the login dialog takes, so that the file
// can always be opened again.
inline constexpr int KeyvaleSharedPasswordMaxLength = 50;

// What the destination boxes of the export and share dialogs share.
namespace KeyvaleExportDestination {
// True when the folder part of the name (up to its last "/") is not empty and is a folder
// (following links).
bool FolderExists(const QString& fileName);
// The name with its extension replaced by extension (with its dot), or extension appended.
QString WithExtension(const QString& fileName, const QString& extension);
// Runs the save chooser: it starts in the documents folder the first time, is preset with the
// box's name and folder, and a name chosen without extension gets extension (with its dot).
// Empty when cancelled.
QString Browse(QWidget* parent, TKeyvaleFileDialog& dialog, const QString& current,
               const QString& extension);
// Replaces the password box's text by a generated password; one the box cannot hold is
// refused with a message.
void GeneratePassword(QWidget* owner, QLineEdit* password);
} // namespace KeyvaleExportDestination

// Asks which accounts to export, in which format, to which file (and, for a shared file, the
// password). It writes nothing itself.
class TfrmKeyvaleExport : public QDialog, public TKeyvaleExportChoices
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleExport(QWidget* parent = nullptr);

    // The checked format.
    TjxmExportFormat SelectedFormat() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The show routine sets the dialog up from its arguments and reads the choices back.
    friend bool ShowExportDialog(QWidget* parent, TjxmExportMode& mode, TjxmExportFormat& format,
                                 QString& fileName, bool hasCategory, bool hasSelection,
                                 QString& password);

    QGroupBox* gbFormat = nullptr;
    QRadioButton* rbCSV = nullptr;
    QRadioButton* rbText = nullptr;
    QRadioButton* rbPDF = nullptr;
    QRadioButton* rbDB = nullptr;

    // The format radios' handler, keyed by the radio's tag (1 CSV, 2 text, 3 PDF, 5 shared).
    void FormatChange(int tag);
    void btnBrowseClick();
    void btnGeneratePWClick();
    void txtFileChangeTracking();

    void UpdateOkState();
    QString FormatExtension() const;
};

// Prepares the dialog from the arguments and shows it. True when Export was pressed: mode,
// format and fileName hold the choices, and password the password box's text when the shared
// file was chosen (otherwise it is left as it was). False on Cancel, arguments unchanged.
bool ShowExportDialog(QWidget* parent, TjxmExportMode& mode, TjxmExportFormat& format,
                      QString& fileName, bool hasCategory, bool hasSelection, QString& password);
