/*
 * A wizard dialog that imports accounts into the session's open vault, either from a CSV file
 * whose columns the user matches to fields or from a shared vault file. FStep picks the page (1
 * choose type and file, 3 match columns, 4 progress, 5 results; there is no step 2), and GotoStep
 * shows that page and sets the buttons, while UIButtonClick acts on each button's current tag. The
 * import runs as a chain of zero-delay single-shot timer ticks in ImportTick, one record per tick;
 * a CSV tick may wait for an icon fetch, and the shared import opens and commits its file off the
 * UI thread. FImporting and FCancelImport are shared by every path: Cancel, Escape and closing the
 * window only set the flag, and the next tick ends the import through ImportFinished or
 * ImportFailed.
 */
#include "dialogs/KeyvaleImportForm.h"

#include "KeyValeSettings.h"
#include "KeyvaleCsvImport.h"
#include "KeyvaleFavIcons.h"
#include "KeyvaleImportMatching.h"
#include "KeyvaleSecretText.h"
#include "KeyvaleSharedFileReader.h"
#include "KeyvaleVaultFileCheck.h"
#include "KeyvaleVaultSession.h"
#include "dialogs/KeyvaleConvertMACForm.h"
#include "dialogs/KeyvaleLoginForm.h"
#include "dialogs/KeyvaleOptionGroups.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleAccessibleFocus.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <atomic>
#include <exception>
#include <functional>
#include <utility>

namespace {

// The action each button stands for, kept in its "Tag" property and read by UIButtonClick at click
// time. btnNext's tag switches between btNext and btImport, and btnCancel's becomes btClose on the
// results page, so a click does what the button's current tag says and not what the button was
// built as.
enum TImportButton
{
    btBack = 1,
    btNext = 2,
    btCancel = 3,
    btBrowseFile = 4,
    btImport = 5,
    btRecordBack = 6,
    btRecordNext = 7,
    btClose = 8,
    btSaveLog = 9,
    btInfo = 13,
    btAutoMatch = 14,
    btBrowseShared = 15,
};

// The name of the property under which every button keeps its TImportButton value.
const char* const kTag = "Tag";

// Makes a child label of parent whose font is its own default font in bold, with name as its
// object name; used for each page's heading.
QLabel* BoldLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Marks the chosen import type by making its radio button bold and the other plain.
void SetBold(QWidget* widget, bool bold)
{
    QFont font = widget->font();
    font.setBold(bold);
    widget->setFont(font);
}

// The drop-down of the grid's target column: it shows the row's target and hands the choice to
// setTarget.
class TMatchFieldDelegate : public QStyledItemDelegate
{
public:
    // setTarget receives the edited row and the text chosen in the drop-down; the dialog passes
    // SetRowMatchField.
    TMatchFieldDelegate(QObject* parent, std::function<void(int, const QString&)> setTarget)
        : QStyledItemDelegate(parent), FSetTarget(std::move(setTarget))
    {}

    // Only the target column gets an editor; nullptr for any other column means its cells cannot
    // be edited through this delegate.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        if (index.column() != 1)
            return nullptr;
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("cboMatchField"));
        combo->setAccessibleName(QStringLiteral("Field"));
        combo->addItems(KeyvaleImportTargets());
        // Showing as many rows as there are targets lets the whole list open without a scroll bar.
        combo->setMaxVisibleItems(static_cast<int>(KeyvaleImportTargets().size()));
        // A choice ends the edit at once.
        connect(combo, &QComboBox::activated, this, [this, combo] {
            // createEditor is const while the delegate's signals are not, so the signals are
            // emitted through a non-const pointer.
            auto* self = const_cast<TMatchFieldDelegate*>(this);
            Q_EMIT self->commitData(combo);
            Q_EMIT self->closeEditor(combo);
        });
        return combo;
    }

    // The cell shows a target's caption; a caption missing from the list selects the first entry.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        const QString caption = index.data().toString(); // the target's caption
        const qsizetype found = KeyvaleImportTargets().indexOf(caption);
        combo->setCurrentIndex(found < 0 ? 0 : static_cast<int>(found));
    }

    // Nothing is written to the model here: the row and the drop-down's text go to FSetTarget,
    // which stores them in the dialog's own match data and redraws the row.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        FSetTarget(index.row(), static_cast<QComboBox*>(editor)->currentText());
    }

protected:
    // Tab and Shift+Tab in an open drop-down keep its choice and leave the table, as they do
    // from any of its cells (the arrows move among the cells); Qt's editors would go on to the
    // next cell and keep the keyboard in the table.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Anything but a key press on a widget, and any key but Tab and Shift+Tab, gets Qt's
        // normal handling.
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor == nullptr || event->type() != QEvent::KeyPress)
            return QStyledItemDelegate::eventFilter(object, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return QStyledItemDelegate::eventFilter(object, event);
        // The editor's parent is the view's viewport, whose parent is the table itself; it is read
        // before closeEditor, after which the editor is going away.
        QWidget* viewport = editor->parentWidget();
        QWidget* view = viewport != nullptr ? viewport->parentWidget() : nullptr;
        Q_EMIT commitData(editor);
        // NoHint keeps Qt from opening an editor in a neighbouring cell as it closes this one.
        Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (view != nullptr) {
            // The view holds the focus again: the key moves it on from there.
            QKeyEvent again(key->type(), key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(view, &again);
        }
        // The original key is consumed so it does not also reach the closing editor.
        return true;
    }

private:
    std::function<void(int, const QString&)> FSetTarget;
};

// What the user is told of the exception being handled, which ended an import: an error of the
// CSV import names its line; anything else undid the shared file's import.
QString ImportFailureText()
{
    // Rethrows the exception currently being handled, so this may only be called from inside a
    // catch handler; with no active exception the bare throw would call std::terminate.
    try {
        throw;
    } catch (const TKeyvaleImportError& error) {
        return error.Text();
    } catch (...) {
        return QStringLiteral("The shared file could not be imported: nothing was imported.");
    }
}

} // namespace

// One instance shared by every import dialog, built on the first call; its Long, Short and Done
// values are the timer delays used while importing and after the end.
TKeyvaleImportPauses& TfrmKeyvaleImport::Pauses()
{
    static TKeyvaleImportPauses pauses;
    return pauses;
}

// Gives the long pause to every step-th record and the short one to the rest, step being one
// hundredth of the line count but at least 1. For 250 lines step is 2 and every even index pauses
// long; for 50 lines step is 1 and every record does; index 0 always does.
int TfrmKeyvaleImport::PauseAfterRecord(int lineIndex, int lineCount)
{
    const int step = std::max(1, lineCount / 100);
    return lineIndex % step == 0 ? Pauses().Long : Pauses().Short;
}

// The pages are added to layPages in the order select type, match fields, importing, results;
// GotoStep switches among them by widget, not by index.
TfrmKeyvaleImport::TfrmKeyvaleImport(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleImport"));
    setWindowTitle(QStringLiteral("Import"));
    setFixedWidth(650);
    setMinimumHeight(415);

    auto* layout = new QVBoxLayout(this);
    layPages = new QStackedWidget(this);
    layPages->setObjectName(QStringLiteral("layPages"));
    layout->addWidget(layPages, 1);

    // Page 1: the type of import and its file.
    laySelectType = new QWidget(layPages);
    laySelectType->setObjectName(QStringLiteral("laySelectType"));
    auto* select = new QGridLayout(laySelectType);
    lblSelectType = BoldLabel(QStringLiteral("Select Import Type"), "lblSelectType", laySelectType);
    rbFile = new QRadioButton(QStringLiteral("Import from a CSV file"), laySelectType);
    rbFile->setObjectName(QStringLiteral("rbFile"));
    lblImportTypeFileDesc = new QLabel(
        QStringLiteral("Use this option to import accounts found locally on this computer"),
        laySelectType);
    lblImportTypeFileDesc->setObjectName(QStringLiteral("lblImportTypeFileDesc"));
    txtFile = new QLineEdit(laySelectType);
    txtFile->setObjectName(QStringLiteral("txtFile"));
    txtFile->setAccessibleName(QStringLiteral("CSV file"));
    btnBrowseFile = new QPushButton(QStringLiteral("..."), laySelectType);
    btnBrowseFile->setObjectName(QStringLiteral("btnBrowseFile"));
    btnBrowseFile->setAccessibleName(QStringLiteral("Browse for a CSV file"));
    btnBrowseFile->setProperty(kTag, btBrowseFile);
    rbShared = new QRadioButton(QStringLiteral("Import from Shared KeyVale File"), laySelectType);
    rbShared->setObjectName(QStringLiteral("rbShared"));
    lbl1 =
        new QLabel(QStringLiteral("Use this option to import accounts from a Shared KeyVale file"),
                   laySelectType);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    txtShared = new QLineEdit(laySelectType);
    txtShared->setObjectName(QStringLiteral("txtShared"));
    txtShared->setAccessibleName(QStringLiteral("Shared KeyVale file"));
    btnBrowseShared = new QPushButton(QStringLiteral("..."), laySelectType);
    btnBrowseShared->setObjectName(QStringLiteral("btnBrowseShared"));
    btnBrowseShared->setAccessibleName(QStringLiteral("Browse for a shared KeyVale file"));
    btnBrowseShared->setProperty(kTag, btBrowseShared);
    chkImportFavIcons =
        new QCheckBox(QStringLiteral("Retrieve website icons during import"), laySelectType);
    chkImportFavIcons->setObjectName(QStringLiteral("chkImportFavIcons"));
    select->addWidget(lblSelectType, 0, 0, 1, 2);
    select->addWidget(rbFile, 1, 0, 1, 2);
    select->addWidget(lblImportTypeFileDesc, 2, 0, 1, 2);
    select->addWidget(txtFile, 3, 0);
    select->addWidget(btnBrowseFile, 3, 1);
    select->addWidget(rbShared, 4, 0, 1, 2);
    select->addWidget(lbl1, 5, 0, 1, 2);
    select->addWidget(txtShared, 6, 0);
    select->addWidget(btnBrowseShared, 6, 1);
    select->addWidget(chkImportFavIcons, 7, 0, 1, 2);
    select->setRowStretch(8, 1);
    layPages->addWidget(laySelectType);

    // Page 3: matching the file's columns to fields.
    layMatchFields = new QWidget(layPages);
    layMatchFields->setObjectName(QStringLiteral("layMatchFields"));
    auto* match = new QGridLayout(layMatchFields);
    lblMatchFields = BoldLabel(QStringLiteral("Match Fields"), "lblMatchFields", layMatchFields);
    lblREcordCount = new QLabel(QStringLiteral("Record x of x"), layMatchFields);
    lblREcordCount->setObjectName(QStringLiteral("lblREcordCount"));
    gridMatch = new QTableWidget(0, 2, layMatchFields);
    KeyvaleTieCellFocusToView(*gridMatch);
    gridMatch->setAccessibleName(QStringLiteral("Match fields"));
    gridMatch->setObjectName(QStringLiteral("gridMatch"));
    gridMatch->setHorizontalHeaderLabels(
        {QStringLiteral("Information"), QStringLiteral("Match Field")});
    gridMatch->setColumnWidth(0, 290);
    gridMatch->setColumnWidth(1, 290);
    gridMatch->verticalHeader()->setDefaultSectionSize(30);
    gridMatch->verticalHeader()->hide();
    // Any trigger opens an editor, but only the target column's items are editable, so only that
    // column opens its drop-down.
    gridMatch->setSelectionMode(QAbstractItemView::ExtendedSelection);
    gridMatch->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Tab leaves the table for the next control; the arrows move among its cells.
    gridMatch->setTabKeyNavigation(false);
    gridMatch->setItemDelegateForColumn(
        1, new TMatchFieldDelegate(
               this, [this](int row, const QString& target) { SetRowMatchField(row, target); }));
    btnRecordBack = new QPushButton(QStringLiteral("Previous"), layMatchFields);
    btnRecordBack->setObjectName(QStringLiteral("btnRecordBack"));
    btnRecordBack->setProperty(kTag, btRecordBack);
    btnRecordNext = new QPushButton(QStringLiteral("Next"), layMatchFields);
    btnRecordNext->setObjectName(QStringLiteral("btnRecordNext"));
    btnRecordNext->setProperty(kTag, btRecordNext);
    chkIgnoreHeader = new QCheckBox(
        QStringLiteral("Ignore first record during import (header description record)"),
        layMatchFields);
    chkIgnoreHeader->setObjectName(QStringLiteral("chkIgnoreHeader"));
    match->addWidget(lblMatchFields, 0, 0);
    match->addWidget(lblREcordCount, 0, 1, Qt::AlignRight);
    match->addWidget(gridMatch, 1, 0, 1, 4);
    match->addWidget(chkIgnoreHeader, 2, 0, 1, 2);
    match->addWidget(btnRecordBack, 2, 2);
    match->addWidget(btnRecordNext, 2, 3);
    layPages->addWidget(layMatchFields);

    // Page 4: progress.
    layImport = new QWidget(layPages);
    layImport->setObjectName(QStringLiteral("layImport"));
    auto* importing = new QVBoxLayout(layImport);
    lblImporting = BoldLabel(QStringLiteral("Importing"), "lblImporting", layImport);
    pbImport = new QProgressBar(layImport);
    pbImport->setObjectName(QStringLiteral("pbImport"));
    pbImport->setValue(0);
    lblProgress = new QLabel(layImport);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    importing->addWidget(lblImporting);
    importing->addWidget(pbImport);
    importing->addWidget(lblProgress);
    importing->addStretch(1);
    layPages->addWidget(layImport);

    // Page 5: results.
    layResults = new QWidget(layPages);
    layResults->setObjectName(QStringLiteral("layResults"));
    auto* results = new QVBoxLayout(layResults);
    lblResults = BoldLabel(QStringLiteral("Results"), "lblResults", layResults);
    memoLog = new QPlainTextEdit(layResults);
    memoLog->setAccessibleName(QStringLiteral("Import log"));
    memoLog->setObjectName(QStringLiteral("memoLog"));
    memoLog->setReadOnly(true);
    memoLog->setTabChangesFocus(true);
    KeyvaleOneFocusedObject(*memoLog);
    results->addWidget(lblResults);
    results->addWidget(memoLog, 1);
    layPages->addWidget(layResults);

    // The button strip.
    auto* strip = new QHBoxLayout;
    // Each button is a child of the dialog with its tag set and is added to the strip in call
    // order, which is its left-to-right place.
    const auto button = [this, strip](const QString& text, const char* name, int tag) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setProperty(kTag, tag);
        strip->addWidget(b);
        return b;
    };
    btnInfo = button(QStringLiteral("?"), "btnInfo", btInfo);
    btnInfo->setAccessibleName(QStringLiteral("Information"));
    // There is no help article to open yet.
    btnInfo->hide();
    btnAutoMatch =
        button(QStringLiteral("Automatically match all fields"), "btnAutoMatch", btAutoMatch);
    strip->addStretch(1);
    btnSave = button(QStringLiteral("Save Log"), "btnSave", btSaveLog);
    btnBack = button(QStringLiteral("Back"), "btnBack", btBack);
    btnNext = button(QStringLiteral("Next"), "btnNext", btNext);
    btnCancel = button(QStringLiteral("Cancel"), "btnCancel", btCancel);
    layout->addLayout(strip);

    // Runs after every button of every page exists, so each one, the browse and record buttons
    // too, gets a handler; the tag is read on each click, so later tag changes need no
    // reconnection.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        connect(b, &QPushButton::clicked, this,
                [this, b] { UIButtonClick(b->property(kTag).toInt()); });
    }
    // Any toggle of a type or edit of a file name re-evaluates which controls are enabled and what
    // Next does.
    connect(rbFile, &QRadioButton::toggled, this, &TfrmKeyvaleImport::ImportTypeOptionSelect);
    connect(rbShared, &QRadioButton::toggled, this, &TfrmKeyvaleImport::ImportTypeOptionSelect);
    connect(txtFile, &QLineEdit::textChanged, this, &TfrmKeyvaleImport::ImportTypeOptionSelect);
    connect(txtShared, &QLineEdit::textChanged, this, &TfrmKeyvaleImport::ImportTypeOptionSelect);

    // Single-shot: each tick restarts the timer itself when more work is due, so at most one tick
    // is pending and a tick that returns without restarting it pauses the import.
    timerImport = new QTimer(this);
    timerImport->setObjectName(QStringLiteral("timerImport"));
    timerImport->setSingleShot(true);
    connect(timerImport, &QTimer::timeout, this, &TfrmKeyvaleImport::ImportTick);
    // Each fetched icon is checked with KeyvaleFileHoldsImage, and the fetch's result resumes the
    // import through ImportIconArrived.
    FIconFetch = new TKeyvaleFavIconFetch(this);
    FIconFetch->IsIcon = &KeyvaleFileHoldsImage;
    connect(FIconFetch, &TKeyvaleFavIconFetch::Finished, this,
            &TfrmKeyvaleImport::ImportIconArrived);

    chkImportFavIcons->setChecked(EnsureKeyValeAppSettings().AutoRetrieveFavIcons);
    btnBack->setEnabled(false);
    btnAutoMatch->hide();
    // Shows page 1; FStep is still at its initial value, which GotoStep treats as step 1.
    GotoStep();
    KeyvaleTabToChosenOptions(*this);
}

TfrmKeyvaleImport::~TfrmKeyvaleImport()
{
    // The timer and the icon fetch stop first so that no tick or arriving icon runs while the
    // dialog is torn down; an icon file not yet handed to a record is deleted.
    timerImport->stop();
    FIconFetch->Stop();
    TzrtFiles::DeleteFileWithoutError(FIconFile);
    // An import still open is rolled back by its own destructor.
    FCsvImport.reset();
    FSharedImport.reset();
}

// Places the dialog on screen on its first show only, not on later shows.
void TfrmKeyvaleImport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!FActivated) {
        FActivated = true;
        TzrtForms::EnsureOnScreen(this);
    }
}

void TfrmKeyvaleImport::closeEvent(QCloseEvent* event)
{
    // Closing the window during an import asks it to stop, as Cancel does.
    if (FImporting) {
        FCancelImport = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape reaches here: during an import it only asks the import to stop, like Cancel.
void TfrmKeyvaleImport::reject()
{
    if (FImporting) {
        FCancelImport = true;
        return;
    }
    QDialog::reject();
}

void TfrmKeyvaleImport::UIButtonClick(int tag)
{
    switch (tag) {
    // Back is only used on the match page and leads to page 1.
    case btBack:
        if (FStep == 3) {
            FStep = 1;
            GotoStep();
        }
        break;
    // Next moves on only from page 1 with CSV chosen, and CanGoNext loads the file first; a failed
    // load keeps the wizard on page 1.
    case btNext:
        if (FStep == 1 && CanGoNext() && rbFile->isChecked()) {
            FStep = 3;
            GotoStep();
        }
        break;
    case btCancel:
        if (FImporting)
            FCancelImport = true;
        else
            QDialog::reject();
        break;
    case btBrowseFile:
        BrowseLocalFile();
        break;
    // Reached from the match page for a CSV import, or from page 1 for a shared file, which has no
    // match page and goes straight to progress.
    case btImport: {
        if (FStep == 3) {
            // Two columns into one field would lose one of them without a word.
            BuildMatchFieldList();
            // used collects the captions already chosen; the no-import target is skipped so any
            // number of columns can stay unmatched. With columns matched to Name, Password and
            // Name, the third one hits used and the import does not start.
            QStringList used;
            for (const QString& target : FMatchFields) {
                const QString caption = KeyvaleTargetCaption(target);
                if (caption == KeyvaleNoImportTarget)
                    continue;
                if (used.contains(caption)) {
                    MessageDlg(this,
                               QStringLiteral("You have selected to match one or more fields to "
                                              "the same name. Only one field can be matched to "
                                              "each field. Please correct this and try again."),
                               TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
                    gridMatch->setFocus();
                    return;
                }
                used.push_back(caption);
            }
            // Every record would become an empty account, the header line too.
            if (!TKeyvaleCsvImport::StoresAnyField(FMatchFields)) {
                MessageDlg(this,
                           QStringLiteral("No column is matched to a field: nothing was imported. "
                                          "Choose a field under Match Field for the columns to "
                                          "import."),
                           TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
                gridMatch->setFocus();
                return;
            }
        }
        FStep = 4;
        GotoStep();
        DoImport();
        break;
    }
    case btRecordBack:
        NavigateRecords(false);
        break;
    case btRecordNext:
        NavigateRecords(true);
        break;
    case btClose:
        accept();
        break;
    case btSaveLog:
        SaveLog();
        break;
    case btAutoMatch:
        DoAutoMatchFields();
        break;
    case btBrowseShared:
        BrowseSharedFile();
        break;
    default:
        break;
    }
}

// Shows FStep's page and sets its buttons; a step other than 3, 4 and 5 becomes 1, which also
// drops the loaded CSV content.
void TfrmKeyvaleImport::GotoStep()
{
    switch (FStep) {
    case 3:
        layPages->setCurrentWidget(layMatchFields);
        btnBack->setEnabled(true);
        btnNext->setEnabled(true);
        btnNext->setText(QStringLiteral("Import"));
        btnNext->setProperty(kTag, btImport);
        // A grid that still has rows from an earlier visit keeps them and their targets; the grid
        // is only rebuilt when it is empty.
        if (!IsGridLoaded())
            SetupMatchFields();
        break;
    case 4:
        layPages->setCurrentWidget(layImport);
        btnBack->setEnabled(false);
        btnNext->setEnabled(false);
        break;
    case 5:
        layPages->setCurrentWidget(layResults);
        btnNext->setEnabled(false);
        btnCancel->setText(QStringLiteral("Close"));
        btnCancel->setProperty(kTag, btClose);
        btnCancel->setEnabled(true);
        memoLog->setPlainText(FLog);
        break;
    default:
        FStep = 1;
        layPages->setCurrentWidget(laySelectType);
        btnBack->setEnabled(false);
        FCSV = TKeyvaleCsvContent();
        ImportTypeOptionSelect();
        break;
    }
    // Save Log only shows on the results page, Back only on the match and progress pages, and
    // auto-match only on the match page.
    btnSave->setVisible(FStep == 5);
    btnBack->setVisible(FStep != 1 && FStep != 5);
    btnAutoMatch->setVisible(FStep == 3);
}

// Enables each file field and its browse button only for the chosen type, and records that type in
// FDialogMode; with neither chosen FDialogMode keeps its value.
void TfrmKeyvaleImport::ImportTypeOptionSelect()
{
    const bool file = rbFile->isChecked();
    const bool shared = rbShared->isChecked();
    txtFile->setEnabled(file);
    btnBrowseFile->setEnabled(file);
    txtShared->setEnabled(shared);
    btnBrowseShared->setEnabled(shared);
    SetBold(rbFile, file);
    SetBold(rbShared, shared);
    if (file)
        FDialogMode = TKeyValeImportDialogType::aidFile;
    else if (shared)
        FDialogMode = TKeyValeImportDialogType::aidShared;
    // Past page 1, Next belongs to the current page and is left alone.
    if (FStep != 1)
        return;
    // A shared file is imported from page 1 at once, so Next becomes Import; for CSV it stays Next
    // and needs a chosen type and a file name.
    if (shared) {
        btnNext->setText(QStringLiteral("Import"));
        btnNext->setProperty(kTag, btImport);
        btnNext->setEnabled(!txtShared->text().isEmpty());
    } else {
        btnNext->setText(QStringLiteral("Next"));
        btnNext->setProperty(kTag, btNext);
        btnNext->setEnabled(file && !txtFile->text().isEmpty());
    }
}

// Choosing the type first enables the file field; a cancelled dialog returns an empty name and the
// typed name stays.
void TfrmKeyvaleImport::BrowseLocalFile()
{
    if (!rbFile->isChecked())
        rbFile->setChecked(true);
    TKeyvaleFileDialog dialog;
    // The filter is given as description and pattern pairs, each separated by a bar.
    dialog.Filter = QStringLiteral("Comma-delimited file (*.csv)|*.csv|All Files (*.*)|*.*");
    dialog.InitialDir =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/');
    dialog.FileName = txtFile->text();
    const QString chosen = KeyvaleUi().OpenFileDialog(this, dialog);
    if (!chosen.isEmpty())
        txtFile->setText(chosen);
}

void TfrmKeyvaleImport::BrowseSharedFile()
{
    if (!rbShared->isChecked())
        rbShared->setChecked(true);
    TKeyvaleFileDialog dialog;
    dialog.Filter = QStringLiteral("Shared KeyVale Files (*.kvs)|*.kvs");
    dialog.InitialDir =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/');
    dialog.FileName = txtShared->text();
    const QString chosen = KeyvaleUi().OpenFileDialog(this, dialog);
    if (!chosen.isEmpty())
        txtShared->setText(chosen);
}

// True for anything but page 1 with CSV chosen. Otherwise the trimmed name is written back to the
// field, so later reads see it trimmed, and the file is loaded; any load failure is reported as a
// missing file.
bool TfrmKeyvaleImport::CanGoNext()
{
    if (FStep != 1 || !rbFile->isChecked())
        return true;
    const QString name = txtFile->text().trimmed();
    txtFile->setText(name);
    if (!LoadLocalFileToCSV()) {
        MessageDlg(this, QStringLiteral("File Not Found:\n\n") + name, TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
        return false;
    }
    return true;
}

// FImportFile and FCSV change only when the file loaded; on a failure both keep their values.
bool TfrmKeyvaleImport::LoadLocalFileToCSV()
{
    const QString name = txtFile->text().trimmed();
    TKeyvaleCsvContent content;
    if (!KeyvaleLoadCsvFile(name, content))
        return false;
    FImportFile = name;
    FCSV = std::move(content);
    return true;
}

// The grid gets rows only when SetupMatchFields found a first record.
bool TfrmKeyvaleImport::IsGridLoaded() const
{
    return gridMatch->rowCount() > 0;
}

// Builds one grid row per column of the first record; the header box starts unchecked and is
// checked again when a value of the first record is guessed to be a column name. An empty file
// leaves the grid empty and reads "Record 1 of 0".
void TfrmKeyvaleImport::SetupMatchFields()
{
    FCSVIndex = 0;
    chkIgnoreHeader->setEnabled(true);
    chkIgnoreHeader->setChecked(false);
    gridMatch->setRowCount(0);
    FMatchData.clear();
    if (!FCSV.Records.empty())
        AddEditCSVRecordNode(0, true);
    UpdateRecordPosition();
}

// FMatchData and the grid share row numbers, so columns must be added in order from 0: columnIndex
// is the index the push just created, and the grid grows by one row to hold it.
void TfrmKeyvaleImport::AddNode(const QString& value, const QString& target, int columnIndex)
{
    FMatchData.push_back({value, target});
    gridMatch->setRowCount(columnIndex + 1);
    auto* info = new QTableWidgetItem;
    info->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    auto* field = new QTableWidgetItem;
    field->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    // Both cells get the same font size and text colour.
    for (QTableWidgetItem* item : {info, field}) {
        QFont font = item->font();
        font.setPointSize(14);
        item->setFont(font);
        item->setForeground(QColor::fromRgba(0xFF7D7D7E));
    }
    gridMatch->setItem(columnIndex, 0, info);
    gridMatch->setItem(columnIndex, 1, field);
    RefreshRow(columnIndex);
}

// A grid row without match data shows "Error" in both cells; the target cell shows the caption of
// the stored target.
void TfrmKeyvaleImport::RefreshRow(int row)
{
    const auto index = static_cast<std::size_t>(row);
    const bool known = index < FMatchData.size();
    if (QTableWidgetItem* info = gridMatch->item(row, 0))
        info->setText(known ? FMatchData[index].FieldName : QStringLiteral("Error"));
    if (QTableWidgetItem* field = gridMatch->item(row, 1))
        field->setText(known ? KeyvaleTargetCaption(FMatchData[index].MatchField)
                             : QStringLiteral("Error"));
}

// Rows outside the match data are ignored, so a stray row from the delegate changes nothing.
void TfrmKeyvaleImport::SetRowMatchField(int row, const QString& target)
{
    if (row < 0 || static_cast<std::size_t>(row) >= FMatchData.size())
        return;
    FMatchData[static_cast<std::size_t>(row)].MatchField = target;
    RefreshRow(row);
}

// An index outside the records blanks the values column and leaves the targets as they are.
void TfrmKeyvaleImport::AddEditCSVRecordNode(int recordIndex, bool addNew)
{
    if (recordIndex < 0 || static_cast<std::size_t>(recordIndex) >= FCSV.Records.size()) {
        ChangeAllNodeCaptions(QString());
        return;
    }
    const QStringList& fields = FCSV.Records[static_cast<std::size_t>(recordIndex)].Fields;
    // Only record 0 is asked for guesses of column names, and any guess marks the first line as a
    // header to skip.
    if (addNew) {
        for (qsizetype k = 0; k < fields.size(); ++k) {
            QString target = KeyvaleNoImportTarget;
            if (recordIndex == 0) {
                if (const auto guess = KeyvaleGuessHeaderTarget(fields[k])) {
                    target = *guess;
                    chkIgnoreHeader->setChecked(true);
                }
            }
            AddNode(fields[k], target, static_cast<int>(k));
        }
        return;
    }
    // Browsing to another record only replaces the shown values; the targets stay. The loop stops
    // at the shorter of the two, so a record with fewer fields leaves the last rows showing the
    // previous record's values.
    for (qsizetype k = 0; k < fields.size() && static_cast<std::size_t>(k) < FMatchData.size();
         ++k) {
        FMatchData[static_cast<std::size_t>(k)].FieldName = fields[k];
        RefreshRow(static_cast<int>(k));
    }
}

void TfrmKeyvaleImport::ChangeAllNodeCaptions(const QString& value)
{
    for (std::size_t row = 0; row < FMatchData.size(); ++row) {
        FMatchData[row].FieldName = value;
        RefreshRow(static_cast<int>(row));
    }
}

// Clamps the index to the records: with 3 records, last is 2 and Next on the third stays there;
// with none, last is -1, the upper bound becomes 0 and the index stays 0.
void TfrmKeyvaleImport::NavigateRecords(bool forward)
{
    const int last = static_cast<int>(FCSV.Records.size()) - 1;
    FCSVIndex = forward ? std::min(FCSVIndex + 1, std::max(last, 0)) : std::max(FCSVIndex - 1, 0);
    AddEditCSVRecordNode(FCSVIndex, false);
    UpdateRecordPosition();
}

// The position shown counts from 1; the buttons are enabled only when there is a record before or
// after the current one, so with no records both are disabled.
void TfrmKeyvaleImport::UpdateRecordPosition()
{
    const int count = static_cast<int>(FCSV.Records.size());
    lblREcordCount->setText(QStringLiteral("Record %1 of %2").arg(FCSVIndex + 1).arg(count));
    btnRecordBack->setEnabled(FCSVIndex > 0);
    btnRecordNext->setEnabled(FCSVIndex < count - 1);
    gridMatch->viewport()->update();
}

// Returns to the first record so the names matched are those of the file's first line; rows
// without a match keep the target they had.
void TfrmKeyvaleImport::DoAutoMatchFields()
{
    if (!IsGridLoaded())
        return;
    FCSVIndex = 0;
    AddEditCSVRecordNode(0, false);
    UpdateRecordPosition();
    for (std::size_t row = 0; row < FMatchData.size(); ++row) {
        if (const auto target = KeyvaleAutoMatchTarget(FMatchData[row].FieldName)) {
            SetRowMatchField(static_cast<int>(row), *target);
            // A column matched by its name in the first line makes that line a header: it
            // must not come in as an account of its own names.
            chkIgnoreHeader->setChecked(true);
        }
    }
}

// Index k of FMatchFields holds the target of column k, in the order the import reads a record's
// fields.
void TfrmKeyvaleImport::BuildMatchFieldList()
{
    FMatchFields.clear();
    for (const TKeyValeMatchFieldData& row : FMatchData)
        FMatchFields.push_back(row.MatchField);
}

// Without a session or a connected vault the import ends as cancelled, which closes the wizard.
void TfrmKeyvaleImport::DoImport()
{
    FImporting = true;
    FCancelImport = false;
    FImportDateTime = KeyvaleNow();
    if (FTarget.Session == nullptr || !FTarget.Session->Vault().Connected()) {
        ImportFinished(true);
        return;
    }
    if (FDialogMode == TKeyValeImportDialogType::aidShared) {
        PrepareSharedImport();
        return;
    }
    // A backup copy the timer began while the wizard waited for the user has the connection: the
    // import, and the shared file's steps off the UI thread, wait for its end.
    FTarget.Session->Work().WhenConnectionFree(this, [this] { StartCsvImport(); });
}

// The connection is checked again, since the vault may have closed while the import waited for it.
void TfrmKeyvaleImport::StartCsvImport()
{
    if (!FTarget.Session->Vault().Connected()) {
        ImportFinished(true);
        return;
    }
    BuildMatchFieldList();
    // FFirstLine offsets the record numbers shown and is handed to the import as the skip of the
    // first record.
    FFirstLine = chkIgnoreHeader->isChecked() ? 1 : 0;
    const int count = static_cast<int>(FCSV.Records.size());
    // A maximum of at least 1 keeps the bar from a 0 to 0 range, which Qt shows as a busy
    // indicator instead of progress.
    pbImport->setRange(0, std::max(count, 1));
    pbImport->setValue(0);
    FLog.clear();
    // The log starts with the notes of the file's reading, so a file with any of them ends on the
    // results page instead of closing.
    if (FCSV.ReadAsLatin1)
        FLog += QStringLiteral("The file is not UTF-8 text: it was read as Latin-1.\n");
    for (const int line : FCSV.MalformedLines)
        FLog += QStringLiteral("Line %1 could not be read and was not imported.\n").arg(line);
    for (const int line : FCSV.UnreadableLines)
        FLog += QStringLiteral("Line %1 is not UTF-8 text and was not imported.\n").arg(line);

    TKeyvaleCsvImportSettings settings;
    settings.MatchFields = FMatchFields;
    settings.IgnoreFirstRecord = FFirstLine == 1;
    settings.ImportDateTime = FImportDateTime;
    // Each record's icon is fetched on a worker before the record is written (ImportTick), so
    // the window keeps painting; the record takes the file that arrived.
    FFetchIcons = chkImportFavIcons->isChecked();
    FIconReady = false;
    if (FFetchIcons)
        settings.RetrieveIcon = [this](const QString&) { return std::exchange(FIconFile, {}); };
    // A throw from the constructor or from Start leaves no import behind.
    try {
        FCsvImport = std::make_unique<TKeyvaleCsvImport>(*FTarget.Session, FCSV.Records, settings);
        FCsvImport->Start();
    } catch (const std::exception&) {
        FCsvImport.reset();
        ImportFailed(QStringLiteral("The import could not start: nothing was imported."));
        return;
    }
    timerImport->start(0);
}

// Checks the shared file before anything is opened, in this order: a format that needs converting,
// the open vault itself, a file that is not a vault, and one that needs no password. Each refusal
// goes through SharedImportRefused, which closes the wizard as cancelled.
void TfrmKeyvaleImport::PrepareSharedImport()
{
    const QString file = txtShared->text().trimmed();
    pbImport->setValue(0);
    if (TzrtFiles::IsSupportedFormat(file, QStringLiteral("*.kvw;*.jxm;"))) {
        ShowKeyvaleConvertMacDialog(parentWidget());
        SharedImportRefused();
        return;
    }
    // The open vault read as a shared file would be read and written at once.
    const QString open =
        FTarget.Session != nullptr ? FTarget.Session->Vault().FileName() : QString();
    // An empty open-vault name skips the comparison; comparing canonical paths catches the same
    // file reached by another path or link.
    if (!open.isEmpty() &&
        QFileInfo(file).canonicalFilePath() == QFileInfo(open).canonicalFilePath()) {
        MessageDlg(
            this, QStringLiteral("This file is the open vault: it cannot be imported into itself."),
            TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        SharedImportRefused();
        return;
    }
    // A file that is no vault of ours at all is told so before any password is asked.
    if (CheckKeyvaleVaultFile(file) != TKeyvaleVaultOpenResult::Ok) {
        MessageDlg(this, KeyvaleSharedFileRefusalMessage(TKeyvaleSharedFileRefusal::NotAVault),
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        SharedImportRefused();
        return;
    }
    if (TKeyvaleSharedFileImport::OpensWithoutPassword(file)) {
        StartSharedImport(file, QString());
        return;
    }
    // The password dialog opens over the wizard without a loop of its own; the import goes on
    // once it was closed.
    OpenLoginDialog(
        parentWidget(), {TLoginDialogMode::ldmCheck, file, QString(), QString(), false}, this,
        [this, file](const QString& userName, const TKeyvaleSecretText& password) {
            QString typed = password.ToString();
            const TKeyvaleWipeOnExit wipeTyped(typed);
            StartSharedImport(file, userName + typed);
        },
        [this] { SharedImportRefused(); });
}

// login arrives by value so that this copy is wiped on return, whatever path the function takes.
void TfrmKeyvaleImport::StartSharedImport(const QString& file, QString login)
{
    const TKeyvaleWipeOnExit wipeLogin(login);
    try {
        FSharedImport = std::make_shared<TKeyvaleSharedFileImport>(*FTarget.Session, file, login);
    } catch (const std::exception& error) { // a vault that can only be read
        MessageDlg(this, QString::fromUtf8(error.what()), TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
        SharedImportRefused();
        return;
    }
    // Opening the file checks each of its pages, which takes seconds for a file with a large
    // attachment: the window keeps painting meanwhile, and Cancel is seen at the first record.
    FTarget.Session->Work().WhenConnectionFree(this, [this] {
        // The worker holds its own reference to the import, so it stays alive even if the dialog
        // resets FSharedImport or is destroyed before OpenFile returns.
        const std::shared_ptr<TKeyvaleSharedFileImport> import = FSharedImport;
        FTarget.Session->Work().RunOffUiThread<TKeyvaleSharedFileRefusal>(
            [import](const std::atomic<bool>&) { return import->OpenFile(); },
            [dialog = QPointer<TfrmKeyvaleImport>(this)](
                TKeyvaleOutcome<TKeyvaleSharedFileRefusal> outcome) {
                TKeyvaleSharedFileRefusal refusal = TKeyvaleSharedFileRefusal::NotAVault;
                try {
                    refusal = outcome.Get();
                } catch (const std::exception&) {
                    KeyvaleLogIgnoredException(
                        QStringLiteral("TKeyvaleSharedFileImport::OpenFile"));
                }
                if (dialog)
                    dialog->SharedImportStarted(refusal);
            });
    });
}

// Runs on the UI thread once OpenFile returned; any refusal drops the import, tells the user why
// and closes the wizard.
void TfrmKeyvaleImport::SharedImportStarted(TKeyvaleSharedFileRefusal refusal)
{
    if (refusal != TKeyvaleSharedFileRefusal::None) {
        FSharedImport.reset();
        MessageDlg(this, KeyvaleSharedFileRefusalMessage(refusal), TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
        SharedImportRefused();
        return;
    }
    // The file is open: the vault's write begins here, on the UI thread, before the timer can
    // start a backup copy.
    try {
        FSharedImport->BeginImport();
    } catch (const std::exception& error) {
        FSharedImport.reset();
        MessageDlg(this, QString::fromUtf8(error.what()), TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
        SharedImportRefused();
        return;
    }
    // The bar counts the shared file's records, at least 1 for the same reason as the CSV range.
    pbImport->setRange(0, std::max(FSharedImport->Count(), 1));
    FLog.clear();
    timerImport->start(0);
}

// The wizard returns to page 1 and then ends as cancelled, which rejects and closes it.
void TfrmKeyvaleImport::SharedImportRefused()
{
    FStep = 1;
    GotoStep();
    FCancelImport = true;
    ImportFinished(true);
}

// ImportTick returns here without restarting the timer, so no tick runs during the commit; the
// outcome alone decides between ImportFinished and ImportFailed.
void TfrmKeyvaleImport::CommitSharedImport()
{
    // The commit writes the whole import to the file, seconds for a large attachment: the window
    // keeps painting meanwhile. It cannot stop half-way, so Cancel waits for its outcome.
    btnCancel->setEnabled(false);
    FTarget.Session->Work().WhenConnectionFree(this, [this] {
        const std::shared_ptr<TKeyvaleSharedFileImport> import = FSharedImport;
        FTarget.Session->Work().RunOffUiThread<bool>(
            [import](const std::atomic<bool>&) {
                import->Finish(); // rolls back and throws on a failure
                return true;
            },
            [dialog = QPointer<TfrmKeyvaleImport>(this)](TKeyvaleOutcome<bool> outcome) {
                QString failure;
                try {
                    outcome.Get();
                } catch (...) {
                    // Called inside the handler, where ImportFailureText can rethrow the exception
                    // to choose its text.
                    failure = ImportFailureText();
                }
                if (!dialog)
                    return;
                if (failure.isEmpty())
                    dialog->ImportFinished(false);
                else
                    dialog->ImportFailed(failure);
            });
    });
}

// Each tick first looks for a cancel request, so the import stops within one record of Cancel;
// both imports are aborted before the wizard closes.
void TfrmKeyvaleImport::ImportTick()
{
    if (!FImporting)
        return;
    if (FCancelImport) {
        if (FCsvImport)
            FCsvImport->Abort();
        if (FSharedImport)
            FSharedImport->Abort();
        ImportFinished(true);
        return;
    }
    try {
        // The shared import takes one record per tick and commits once at its end.
        if (FSharedImport) {
            if (FSharedImport->AtEnd()) {
                CommitSharedImport();
                return;
            }
            FSharedImport->ImportNext();
            pbImport->setValue(FSharedImport->Position());
            timerImport->start(0);
            return;
        }
        if (!FCsvImport)
            return;
        // The CSV import finishes on the UI thread within this tick.
        if (FCsvImport->AtEnd()) {
            FCsvImport->Finish();
            ImportFinished(false);
            return;
        }
        // The record number shown is shifted past the skipped header line when there is one.
        const int index = FFirstLine + FCsvImport->Position();
        lblProgress->setText(QStringLiteral("Importing Record: %1").arg(index));
        // With icon fetching on, a record with a web address waits for its icon: the tick returns
        // without restarting the timer and the fetch's result resumes it. A record without an
        // address is imported at once without an icon.
        if (FFetchIcons && !FIconReady) {
            const QString url = FCsvImport->NextWebAddress();
            if (!url.isEmpty()) {
                FIconFetch->Start(url); // ImportIconArrived goes on
                return;
            }
        }
        // Cleared so that the next record fetches its own icon.
        FIconReady = false;
        FCsvImport->ImportNext();
        // An icon the record did not take is deleted, so no fetched file is left behind.
        TzrtFiles::DeleteFileWithoutError(std::exchange(FIconFile, {})); // one not taken
        pbImport->setValue(index);
        timerImport->start(PauseAfterRecord(index, static_cast<int>(FCSV.Records.size())));
    } catch (...) {
        ImportFailed(ImportFailureText());
    }
}

// Stores the fetched file and resumes the tick chain; FIconReady lets that tick import the waiting
// record instead of fetching again.
void TfrmKeyvaleImport::ImportIconArrived(const QString& iconFile)
{
    FIconFile = iconFile;
    FIconReady = true;
    timerImport->start(0);
}

// Drops both imports and clears FImporting, so Cancel, Escape and closing the window work normally
// again; the text is also added to the log.
void TfrmKeyvaleImport::ImportFailed(const QString& text)
{
    FCsvImport.reset();
    FSharedImport.reset();
    FImporting = false;
    FLog += text + QLatin1Char('\n');
    MessageDlg(this, text, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    // The wizard stays on its importing page; Cancel closes it.
    btnCancel->setEnabled(true);
}

// A cancelled import closes the wizard with reject at once; the caller then learns nothing was
// imported.
void TfrmKeyvaleImport::ImportFinished(bool cancelled)
{
    FCsvImport.reset();
    FSharedImport.reset();
    if (cancelled) {
        lblProgress->setText(QStringLiteral("Import Canceled!"));
        FImporting = false;
        QDialog::reject();
        return;
    }
    btnCancel->setEnabled(false);
    pbImport->setValue(pbImport->maximum());
    lblProgress->setText(QStringLiteral("Import Done!"));
    // After the Done pause the wizard accepts when the log is empty, or shows the log on the
    // results page; the timer's context keeps this from running once the dialog is gone. Until
    // then FImporting stays set, so closing the window is ignored.
    QTimer::singleShot(Pauses().Done, this, [this] {
        ReloadMainWindow();
        FImporting = false;
        if (FLog.isEmpty()) {
            accept();
        } else {
            FStep = 5;
            GotoStep();
        }
    });
}

// Only shows the reload message in the progress label.
void TfrmKeyvaleImport::ReloadMainWindow()
{
    // The commit told the session's views, which read the categories, then the accounts, anew.
    lblProgress->setText(QStringLiteral("Reloading Categories..."));
}

// A cancelled save dialog returns an empty name and nothing is written; the log is written as
// UTF-8.
void TfrmKeyvaleImport::SaveLog()
{
    TKeyvaleFileDialog dialog;
    dialog.Filter = QStringLiteral("Text Files (*.txt)|*.txt");
    dialog.DefaultExt = QStringLiteral("txt");
    dialog.FileName = QStringLiteral("Import Log.txt");
    dialog.InitialDir =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/');
    const QString chosen = KeyvaleUi().SaveFileDialog(this, dialog);
    if (chosen.isEmpty())
        return;
    // The log names lines only, never a value of the file.
    if (!TzrtFiles::WritePrivateFile(chosen, FLog.toUtf8()))
        MessageDlg(this, QStringLiteral("The log could not be saved."), TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
}

// Readies the wizard for target and a preset file of the given type; checking a radio button fires
// its toggled signal, so the fields are enabled before GotoStep shows page 1 and clears any CSV
// content.
void TfrmKeyvaleImport::Setup(const TKeyvaleImportTarget& target, const QString& fileName,
                              TKeyValeImportDialogType dialogType)
{
    FTarget = target;
    FDialogMode = dialogType;
    if (dialogType == TKeyValeImportDialogType::aidShared) {
        rbShared->setChecked(true);
        txtShared->setText(fileName);
    } else {
        rbFile->setChecked(true);
        FImportFile = fileName;
        txtFile->setText(fileName);
    }
    FStep = 1;
    GotoStep();
}

// Creates and readies the wizard, opens it over parent and returns at once; done, when given,
// learns true only when the dialog was accepted, that is after a finished import, and false after
// a cancel, a refusal or a close after a failure.
void ShowKeyvaleImportDialog(QWidget* parent, const TKeyvaleImportTarget& target,
                             const QString& fileName, TKeyValeImportDialogType dialogType,
                             const QObject* context, std::function<void(bool imported)> done)
{
    auto* dialog = new TfrmKeyvaleImport(parent);
    dialog->Setup(target, fileName, dialogType);
    KeyvaleUi().OpenDialog(dialog, context, [done = std::move(done)](int result) {
        if (done)
            done(result == QDialog::Accepted);
    });
}
