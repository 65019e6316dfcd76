#pragma once

#include "KeyvaleAccount.h"
#include "KeyvaleDatabase.h"
#include "support/KeyvaleUiServices.h"

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStandardItemModel;
class QTimer;
class QToolButton;
class TKeyvaleVaultSession;

// What the account editor asks of the window it sits in.
class TKeyvaleEditorHost
{
public:
    // The account an edit starts from: the grid's one selected account, or null.
    virtual TKeyvaleAccount* EditorSourceAccount() = 0;
    // The category tree's items, for the editor's category list.
    virtual const QStandardItemModel& EditorGroupsModel() = 0;
    // The editor is left for the main page, after a save (saved) or a cancel.
    virtual void EditorLeft(bool saved) = 0;
    virtual void SetTimedMessage(const QString& text) = 0;
    // The password generator; true when the user took a password (written to password).
    virtual bool EditorGeneratePassword(QString& password) = 0;
    // The e-mail dialog with the contact address.
    virtual void EditorSendEmail(const QString& address) = 0;
    // The site's icon after a save: a fetch under way for the account is dropped, and with
    // fetch a new one is started for the address.
    virtual void EditorIconAfterSave(int accountID, const QString& address, bool fetch) = 0;

protected:
    virtual ~TKeyvaleEditorHost() = default;
};

// The area of the editor that takes files dragged from outside the program.
class TKeyvaleDropArea : public QLabel
{
    Q_OBJECT

public:
    explicit TKeyvaleDropArea(const QString& text, QWidget* parent = nullptr);

Q_SIGNALS:
    // The local files of a drop from outside the program, in the order of the drop.
    void FilesDropped(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The account editor: two panes ("Basic Info" and "Registration Info") on one scroll area, the
// custom-field rows, the attachment list and the Save and Cancel buttons. It works on a copy of
// the account, made when it is prepared for an add or an edit, and writes it through the vault
// session at the save, so nothing the form does reaches the grid's account object or the vault
// before a save commits. Each widget's object name is its fixed name (txtTitle, cboGroup, ...),
// by which the style sheet and the tests find it.
class TKeyvaleAccountEditor : public QWidget
{
    Q_OBJECT

public:
    TKeyvaleAccountEditor(TKeyvaleVaultSession& session, TKeyvaleEditorHost& host,
                          QWidget* parent = nullptr);
    ~TKeyvaleAccountEditor() override;

    // --- the editor's work ------------------------------------------------------------------

    // Readies the editor for a new account (adding) or for the selected one.
    void PrepareAccountEditing(bool adding);
    // The editor was left (or the window moved to another page while it was open): it
    // forgets its account and rows.
    void AccountEditorClosed();
    // An add or an edit is open.
    bool Editing() const { return FEditing; }
    // The edit command opened the editor on the selected account: the short edit period
    // (timerStopEdit, 250 ms) starts; its tick only ends it.
    void StartEditTimer();
    // Save and Cancel of the editor. A save stopped by a question or an error keeps the
    // editor open with everything as typed.
    void btnAcctEditSaveClick();
    void btnAcctEditCancelClick();
    // The one way out of the account editor, taken before a command and before the window
    // closes. True when the window may go on (no editor open, or it was left); false when the
    // user chose to stay in the editor.
    bool LeaveAccountEditor();
    // 0 when the contact e-mail field is empty or a valid address, else 1.
    int VerifyEmailAddresses();
    void AccountEditLoadGroupsCombo();
    void AccountEditUIButtonClick(int tag);
    void imgAccountEditClick();
    // The file chooser of the application field (mode 0) and of attachments (mode 1).
    void AccountEditBrowseForFile(int mode);
    void DoAttachFile(const QString& fileName);
    // Files dropped on the editor's drop area, attached in their order.
    void dropAttachDropped(const QStringList& files);

    static constexpr int MaxCustomRows = KeyvaleCustomFieldCount;
    static constexpr int CustomDeleteDelay = 300;

    // --- loading ----------------------------------------------------------------------------

    // Empties every field and row and stops a pending row deletion.
    void Clear();
    // Fills the fields, the custom rows and the favourite mark from the account; the files
    // and the icon are loaded separately. Masking follows the settings given.
    void LoadAccountInfo(const TKeyvaleAccount& account, bool hideUsernames, bool hidePasswords);
    void LoadCustomItems(const TKeyvaleAccount& account);
    void AddCustomItem(const QString& label, const QString& value);
    void LoadFiles(const std::vector<TKeyvaleFileAttachment>& files);
    // Adds one row to the attachment list (fileID 0: a file to store at the next save).
    void AttachFile(const QString& fileName, int fileID);
    // The picture of the icon; a null picture shows the default account picture.
    void SetIconPicture(const QPixmap& picture);
    // The icon's path and whether the user chose it since the editor opened.
    void SetIconFile(const QString& path, bool chosen);
    QString IconPath() const;
    bool IconChosen() const;
    // Remembers the form as it stands, as the state Modified compares with.
    void MarkUnmodified();
    // The form differs from the state of the last MarkUnmodified.
    bool Modified() const;
    // Shows the pane of that number (1 Basic Info, 2 Registration Info).
    void NavButtonDown(int pane);
    // The form takes input (false while no account is loaded); Cancel always works.
    void SetInputEnabled(bool enabled);

    // --- reading back -----------------------------------------------------------------------

    // Writes the rows into the twenty custom slots: every slot "Custom<i>" with an empty value
    // first, then each row with a value, top to bottom, into the next slot.
    void WriteCustomItems(TKeyvaleAccount& account) const;
    // Files listed since the editor opened, in the order they were added, and the stored ones
    // the user removed.
    std::vector<QString> AddedFiles() const;
    std::vector<int> RemovedFileIDs() const;
    bool Favorite() const;
    void SetFavorite(bool favorite);
    // Runs a row deletion that is still waiting for its timer.
    void FinishPendingDelete();
    int CustomRowCount() const;

    // --- handlers -----------------------------------------------------------------------------

    void btnCustomAddClick();
    void AccountCustomDeleteButtonClick(QPushButton* button);
    void timerCustomDeleteTimer();
    void timerStopEditTimer();
    void txtPasswordChangeTracking();
    void AccountEditAllControlsChange();
    void lblAcctEditFavoriteClick();

Q_SIGNALS:
    // One of the editor's action buttons was pressed (its number: 1 copy user name, 2 copy
    // password, 3 generate, 4 go to web site, 5 choose application, 6 remove application,
    // 7 e-mail, 8 attach a file).
    void UIButtonClicked(int tag);
    void IconClicked();
    void SaveClicked();
    void CancelClicked();
    void FilesDropped(const QStringList& files);
    // The user did something in the form (the idle state is reset).
    void UserActivity();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape presses the editor's Cancel button; the fields pass the key on to here.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Writes the account of the editor after its checks; true when it was stored.
    bool AccountEditSave();
    void BuildBasicPane(QWidget* pane);
    void BuildRegistrationPane(QWidget* pane);
    QWidget* CustomRow(int number) const;
    void RemoveCustomRows();
    void RenumberCustomRows();
    void UpdateCustomAddState();
    // Puts the form's controls, its rows included, into the Tab order in which they are shown.
    void UpdateTabOrder();
    void ApplyMask(QLineEdit* edit, bool focused);
    QStringList FormState() const;

    TKeyvaleVaultSession& FSession;
    TKeyvaleEditorHost& FHost;
    std::unique_ptr<TKeyvaleAccount> FAccount; // the copy being edited
    QStringList FGroupIDs;            // the category ids, in the order of the category list
    TKeyvaleFileDialog dlgOpenEditor; // the chooser of icons, applications and attachments
    bool FEditing = false;            // an add or an edit is open
    bool FAdding = false;             // and it is an add

    QToolButton* imgAccountEdit = nullptr;
    QLineEdit* txtTitle = nullptr;
    QToolButton* imgAcctEditFavorite = nullptr;
    QLineEdit* txtUserName = nullptr;
    QLineEdit* txtPassword = nullptr;
    QPushButton* btnGeneratePassword = nullptr;
    QWidget* recPWStrength = nullptr;
    QLabel* lblPWStrength = nullptr;
    QLineEdit* txtCompany = nullptr;
    QLineEdit* txtURL = nullptr;
    QLineEdit* txtContactEmail = nullptr;
    QComboBox* cboGroup = nullptr;
    QWidget* layCustom = nullptr;
    QWidget* layCustomAdd = nullptr;
    QPushButton* btnCustomAdd = nullptr;
    QLineEdit* txtApp = nullptr;
    QPushButton* btnAppBrowse = nullptr;
    QPushButton* btnAppRemove = nullptr;
    QPlainTextEdit* memoRegKey = nullptr;
    QPlainTextEdit* memoAcctNote = nullptr;
    QPushButton* btnFileBrowse = nullptr;
    TKeyvaleDropArea* dropAttach = nullptr;
    QWidget* layAttachedFiles = nullptr;
    QPushButton* btnInfoBasic = nullptr;
    QPushButton* btnInfoReg = nullptr;
    QPushButton* btnAcctEditSave = nullptr;
    QPushButton* btnAcctEditCancel = nullptr;
    QPushButton* btnCopyUsername = nullptr;
    QPushButton* btnCopyPassword = nullptr;
    QPushButton* btnGotoUrl = nullptr;
    QPushButton* btnEmail = nullptr;
    QScrollArea* vsbAcctEdit = nullptr;

    QTimer& FTimerCustomDelete; // object name timerCustomDelete
    QTimer* timerStopEdit = nullptr;
    QPointer<QPushButton> FDeleteButton; // the row whose deletion is waiting
    bool FDeletingCustomItems = false;
    bool FHideUsernames = false;
    bool FHidePasswords = true;
    QWidget* FPaneBasic = nullptr;
    QWidget* FPaneReg = nullptr;
    QStringList FUnmodifiedState;
};
