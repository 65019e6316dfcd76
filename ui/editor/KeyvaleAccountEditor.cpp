/*
 * Builds and runs the account editor form: a pair of pane buttons over a scroll area that holds a
 * basic pane and a registration pane, with Cancel and Save below. It also defines the drop area
 * that passes local files to the form. Load methods fill the widgets from an account.
 * MarkUnmodified snapshots FormState, and Modified compares a fresh snapshot against it.
 * WriteCustomItems, AddedFiles and RemovedFileIDs read the edits back. Dynamic properties on the
 * widgets carry the shared state: a row count on layCustom, a file ID and path on each attachment
 * row, a removed flag, and the icon and favorite flags. Button clicks emit the editor's own
 * signals, which the constructor routes to its handlers.
 */
#include "editor/KeyvaleAccountEditor.h"

#include "KeyvaleVaultSession.h"
#include "PasswordStrengthUtils.h"
#include "support/KeyvaleAccessibleFocus.h"
#include "support/fzrtUIUtils.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace {

// Returns the same pointer it names, so a widget can be created and named in one expression; later
// findChild and findChildren lookups depend on these names.
template <typename T> T* Named(T* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

// Fixed height shared by every custom-field row and by the add row below them.
constexpr int kRowHeight = 38;
constexpr int kFileRowHeight = 30;
constexpr int kButtonRowRightMargin = 12;
// Property name with several uses: the action number of a small button, a custom row's number, the
// custom row count on layCustom, an attachment row's file ID, and the 1 or 0 flags of the icon and
// favorite buttons.
const char* const kTag = "Tag";
// Property name holding a path: the full file name on an attachment row, and the icon path on
// imgAccountEdit.
const char* const kTagString = "TagString";
// Set on an attachment row the user removed: the row stays, hidden, until a save deletes the
// file. A widget's hidden flag alone cannot say so, since a row added while the form is on
// screen stays hidden until the event loop shows it.
const char* const kRemoved = "Removed";

// A row that never had the property set reads as false, because an invalid QVariant converts to
// false.
bool FileRowRemoved(const QWidget& row)
{
    return row.property(kRemoved).toBool();
}

// The labels offered for a custom field.
const QStringList& CustomLabelPresets()
{
    // Built once, on the first call; each custom row's editable combo offers these labels but also
    // takes free text.
    static const QStringList presets = {QStringLiteral("Telephone"), QStringLiteral("Fax"),
                                        QStringLiteral("Address"),   QStringLiteral("City"),
                                        QStringLiteral("State"),     QStringLiteral("Zip"),
                                        QStringLiteral("Country")};
    return presets;
}

// The tag is the action number that UIButtonClicked carries; Save and Cancel get 0 because their
// clicks go through their own signals instead.
QPushButton* SmallButton(const QString& text, const QString& accessibleName, const QString& name,
                         int tag, QWidget* parent)
{
    auto* button = Named(new QPushButton(text, parent), name);
    button->setAccessibleName(accessibleName);
    button->setProperty(kTag, tag);
    return button;
}

// Gives the field the text of its form row's label as its accessible name: the label of a
// row that holds a layout is nobody's buddy.
void NameAfterRowLabel(QFormLayout& form, QWidget& field)
{
    // Looks only at field cells that hold a layout; a field placed directly in a row already gets
    // its label as buddy from the form.
    for (int row = 0; row < form.rowCount(); ++row) {
        QLayoutItem* item = form.itemAt(row, QFormLayout::FieldRole);
        QLayout* layout = item != nullptr ? item->layout() : nullptr;
        // The field must be a direct item of that row layout, as the withButtons rows place it.
        if (layout == nullptr || layout->indexOf(&field) < 0)
            continue;
        // The label found is the one addRow made from the row's caption text; the loop stops at
        // the first matching row even when no label is found.
        if (auto* label = qobject_cast<QLabel*>(form.labelForField(layout))) {
            label->setBuddy(&field);
            field.setAccessibleName(label->text());
        }
        return;
    }
}

} // namespace

// --- drop area ------------------------------------------------------------------------------

TKeyvaleDropArea::TKeyvaleDropArea(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // Accepts drops itself and shows its caption centred in a framed panel at least 48 high.
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setMinimumHeight(48);
}

void TKeyvaleDropArea::dragEnterEvent(QDragEnterEvent* event)
{
    // Every drag is accepted on entry, whatever it carries, with a link proposed; the filtering
    // happens only in dropEvent.
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void TKeyvaleDropArea::dragMoveEvent(QDragMoveEvent* event)
{
    // Repeats the entry handling on each move, so the link action stays proposed while the cursor
    // travels over the area.
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void TKeyvaleDropArea::dropEvent(QDropEvent* event)
{
    event->setDropAction(Qt::LinkAction);
    event->accept();
    // A drag that started inside the program carries no files of the user's.
    if (event->source() != nullptr || event->mimeData() == nullptr)
        return;
    // Only URLs that name local files are kept; other URLs are skipped silently.
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    // A drop that leaves no local file emits nothing.
    if (!files.isEmpty())
        Q_EMIT FilesDropped(files);
}

// --- the form -------------------------------------------------------------------------------

TKeyvaleAccountEditor::TKeyvaleAccountEditor(TKeyvaleVaultSession& session,
                                             TKeyvaleEditorHost& host, QWidget* parent)
    : QWidget(parent), FSession(session), FHost(host), FTimerCustomDelete(*new QTimer(this))
{
    setObjectName(QStringLiteral("layAcctEdit"));
    // The timer is allocated with this widget as parent, so Qt deletes it with the form; the
    // member only refers to it.
    FTimerCustomDelete.setObjectName(QStringLiteral("timerCustomDelete"));
    // The same delay is set again each time a deletion starts.
    FTimerCustomDelete.setInterval(CustomDeleteDelay);
    timerStopEdit = new QTimer(this);
    timerStopEdit->setObjectName(QStringLiteral("timerStopEdit"));
    // A 250 ms timer whose timeout only stops it again; StartEditTimer restarts it.
    timerStopEdit->setInterval(250);
    connect(timerStopEdit, &QTimer::timeout, this, &TKeyvaleAccountEditor::timerStopEditTimer);
    auto* outer = new QVBoxLayout(this);
    // The form fills its parent to the edge; only the bottom button row keeps margins.
    outer->setContentsMargins(0, 0, 0, 0);

    // The pane buttons.
    auto* navigation = new QHBoxLayout;
    // Tags 1 and 2 are the pane numbers that NavButtonDown takes.
    btnInfoBasic = SmallButton(QStringLiteral("Basic Info"), QStringLiteral("Basic Info"),
                               QStringLiteral("btnInfoBasic"), 1, this);
    btnInfoReg =
        SmallButton(QStringLiteral("Registration Info"), QStringLiteral("Registration Info"),
                    QStringLiteral("btnInfoReg"), 2, this);
    // The pane buttons are one choice of two, as radio buttons are: the chosen one stays
    // pressed, and whatever presses the other one (a click, Space, the arrows, a screen
    // reader's Toggle) shows its pane.
    for (QPushButton* button : {btnInfoBasic, btnInfoReg}) {
        button->setCheckable(true);
        button->setAutoExclusive(true);
        navigation->addWidget(button);
    }
    navigation->addStretch(1);
    outer->addLayout(navigation);
    // toggled also fires on the button that lets go; only the newly checked one acts, so each
    // switch calls NavButtonDown once.
    connect(btnInfoBasic, &QPushButton::toggled, this, [this](bool chosen) {
        if (chosen)
            NavButtonDown(1);
    });
    connect(btnInfoReg, &QPushButton::toggled, this, [this](bool chosen) {
        if (chosen)
            NavButtonDown(2);
    });

    vsbAcctEdit = Named(new QScrollArea(this), QStringLiteral("vsbAcctEdit"));
    // Resizable content makes the panes follow the width of the viewport, so only vertical
    // scrolling is needed.
    vsbAcctEdit->setWidgetResizable(true);
    vsbAcctEdit->setFrameShape(QFrame::NoFrame);
    // The area only holds the pane: Tab goes to the pane's fields, not to the area itself.
    vsbAcctEdit->setFocusPolicy(Qt::NoFocus);
    vsbAcctEdit->verticalScrollBar()->setObjectName(QStringLiteral("scbVSB"));
    // Created without a parent; setWidget below gives the scroll area ownership of it.
    auto* background = Named(new QWidget, QStringLiteral("recAcctEditBackground"));
    auto* panes = new QVBoxLayout(background);
    FPaneBasic = Named(new QWidget(background), QStringLiteral("layAcctEditBasic"));
    // Both panes sit in one layout; NavButtonDown keeps exactly one of them visible.
    FPaneReg = Named(new QWidget(background), QStringLiteral("layAcctEditReg"));
    panes->addWidget(FPaneBasic);
    panes->addWidget(FPaneReg);
    // The stretch holds the visible pane at the top when it is shorter than the viewport.
    panes->addStretch(1);
    BuildBasicPane(FPaneBasic);
    BuildRegistrationPane(FPaneReg);
    vsbAcctEdit->setWidget(background);
    outer->addWidget(vsbAcctEdit, 1);

    auto* bottom = new QHBoxLayout;
    // The buttons keep clear of the window's edge.
    bottom->setContentsMargins(0, 4, kButtonRowRightMargin, 8);
    bottom->addStretch(1);
    // Tag 0: these two buttons are not routed through UIButtonClicked.
    btnAcctEditCancel = SmallButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"),
                                    QStringLiteral("btnAcctEditCancel"), 0, this);
    btnAcctEditSave = SmallButton(QStringLiteral("Save"), QStringLiteral("Save"),
                                  QStringLiteral("btnAcctEditSave"), 0, this);
    bottom->addWidget(btnAcctEditCancel);
    bottom->addWidget(btnAcctEditSave);
    outer->addLayout(bottom);
    // The clicks emit the editor's own signals rather than call the handlers, so other objects can
    // also listen; the connections further down run the handlers.
    connect(btnAcctEditSave, &QPushButton::clicked, this, &TKeyvaleAccountEditor::SaveClicked);
    connect(btnAcctEditCancel, &QPushButton::clicked, this, &TKeyvaleAccountEditor::CancelClicked);

    connect(&FTimerCustomDelete, &QTimer::timeout, this,
            &TKeyvaleAccountEditor::timerCustomDeleteTimer);
    // Starts on the basic pane; this must come after both panes exist, since it shows and hides
    // them.
    NavButtonDown(1);
    // Runs after every widget of both panes exists, because the order names them all.
    UpdateTabOrder();

    // The form's buttons run the editor's own routines.
    connect(this, &TKeyvaleAccountEditor::SaveClicked, this,
            &TKeyvaleAccountEditor::btnAcctEditSaveClick);
    connect(this, &TKeyvaleAccountEditor::CancelClicked, this,
            &TKeyvaleAccountEditor::btnAcctEditCancelClick);
    connect(this, &TKeyvaleAccountEditor::UIButtonClicked, this,
            &TKeyvaleAccountEditor::AccountEditUIButtonClick);
    connect(this, &TKeyvaleAccountEditor::IconClicked, this,
            &TKeyvaleAccountEditor::imgAccountEditClick);
    connect(this, &TKeyvaleAccountEditor::FilesDropped, this,
            &TKeyvaleAccountEditor::dropAttachDropped);
    // In this file only the favorite toggle emits UserActivity; each emission calls
    // UserInteractionReset on the session's Backup.
    connect(this, &TKeyvaleAccountEditor::UserActivity, this,
            [this] { FSession.Backup().UserInteractionReset(); });
}

// Child widgets, layouts and both timers go with the form through Qt parenting.
TKeyvaleAccountEditor::~TKeyvaleAccountEditor() = default;

// Lays out the icon, title and favorite head line, the labelled fields with their buttons, and the
// custom-field block, then wires their signals.
void TKeyvaleAccountEditor::BuildBasicPane(QWidget* pane)
{
    auto* layout = new QVBoxLayout(pane);
    auto* head = new QHBoxLayout;
    imgAccountEdit = Named(new QToolButton(pane), QStringLiteral("imgAccountEdit"));
    // A 52-pixel button around a 48-pixel icon, the size SetIconPicture asks for when it falls
    // back to the default picture.
    imgAccountEdit->setFixedSize(52, 52);
    imgAccountEdit->setIconSize(QSize(48, 48));
    imgAccountEdit->setAutoRaise(true);
    imgAccountEdit->setAccessibleName(QStringLiteral("Account icon"));
    connect(imgAccountEdit, &QToolButton::clicked, this, &TKeyvaleAccountEditor::IconClicked);
    txtTitle = Named(new QLineEdit(pane), QStringLiteral("txtTitle"));
    // Shows a filled or empty star; SetFavorite sets the text together with the 1 or 0 tag that
    // Favorite reads.
    imgAcctEditFavorite = Named(new QToolButton(pane), QStringLiteral("imgAcctEditFavorite"));
    imgAcctEditFavorite->setAutoRaise(true);
    imgAcctEditFavorite->setAccessibleName(QStringLiteral("Favorite"));
    connect(imgAcctEditFavorite, &QToolButton::clicked, this,
            &TKeyvaleAccountEditor::lblAcctEditFavoriteClick);
    head->addWidget(imgAccountEdit);
    head->addWidget(txtTitle, 1);
    head->addWidget(imgAcctEditFavorite);
    layout->addLayout(head);

    auto* form = new QFormLayout;
    // Puts the field first with stretch 1, so the buttons keep their own size at its right.
    const auto withButtons = [pane](QWidget* field, std::initializer_list<QWidget*> buttons) {
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        for (QWidget* button : buttons)
            row->addWidget(button);
        Q_UNUSED(pane);
        return row;
    };
    txtUserName = Named(new QLineEdit(pane), QStringLiteral("txtUserName"));
    // The tags 1 to 8 given across both panes tell AccountEditUIButtonClick which action a click
    // asks for.
    btnCopyUsername = SmallButton(QStringLiteral("Copy"), QStringLiteral("Copy Username"),
                                  QStringLiteral("btnCopyUsername"), 1, pane);
    form->addRow(QStringLiteral("Username"), withButtons(txtUserName, {btnCopyUsername}));
    txtPassword = Named(new QLineEdit(pane), QStringLiteral("txtPassword"));
    btnCopyPassword = SmallButton(QStringLiteral("Copy"), QStringLiteral("Copy Password"),
                                  QStringLiteral("btnCopyPassword"), 2, pane);
    btnGeneratePassword = SmallButton(QStringLiteral("…"), QStringLiteral("Generate Password"),
                                      QStringLiteral("btnGeneratePassword"), 3, pane);
    form->addRow(QStringLiteral("Password"),
                 withButtons(txtPassword, {btnCopyPassword, btnGeneratePassword}));

    // The strength bar grows inside a host 115 wide.
    auto* strengthHost = Named(new QFrame(pane), QStringLiteral("recPWStrengthHost"));
    // The bar starts 15 wide, and txtPasswordChangeTracking sets it to score + 15; a score of 100
    // fills the 115-wide host, and a score of 40 gives 55.
    strengthHost->setFixedSize(115, 8);
    recPWStrength = Named(new QFrame(strengthHost), QStringLiteral("recPWStrength"));
    // Lets the style sheet set in txtPasswordChangeTracking paint the bar's background colour.
    recPWStrength->setAttribute(Qt::WA_StyledBackground);
    // Placed by hand, not by a layout, so a later width change grows the bar from the host's left
    // edge.
    recPWStrength->setGeometry(0, 0, 15, 8);
    lblPWStrength = Named(new QLabel(pane), QStringLiteral("lblPWStrength"));
    auto* strengthRow = new QHBoxLayout;
    strengthRow->addWidget(strengthHost);
    strengthRow->addWidget(lblPWStrength, 1);
    form->addRow(QStringLiteral("Strength"), strengthRow);

    txtCompany = Named(new QLineEdit(pane), QStringLiteral("txtCompany"));
    form->addRow(QStringLiteral("Company"), txtCompany);
    txtURL = Named(new QLineEdit(pane), QStringLiteral("txtURL"));
    btnGotoUrl = SmallButton(QStringLiteral("Go"), QStringLiteral("Go to Website"),
                             QStringLiteral("btnGotoUrl"), 4, pane);
    form->addRow(QStringLiteral("Website"), withButtons(txtURL, {btnGotoUrl}));
    txtContactEmail = Named(new QLineEdit(pane), QStringLiteral("txtContactEmail"));
    btnEmail = SmallButton(QStringLiteral("Mail"), QStringLiteral("Send Email"),
                           QStringLiteral("btnEmail"), 7, pane);
    form->addRow(QStringLiteral("Contact Email"), withButtons(txtContactEmail, {btnEmail}));
    // Cleared in Clear; nothing in this file fills it.
    cboGroup = Named(new QComboBox(pane), QStringLiteral("cboGroup"));
    form->addRow(QStringLiteral("Category"), cboGroup);
    layout->addLayout(form);
    // A field with buttons beside it sits in a row layout, where the form gives its label no
    // buddy; the label names the field for the accessibility bus.
    for (QWidget* field : {static_cast<QWidget*>(txtUserName), static_cast<QWidget*>(txtPassword),
                           static_cast<QWidget*>(txtURL), static_cast<QWidget*>(txtContactEmail)})
        NameAfterRowLabel(*form, *field);
    // The title has no form row, so it gets no name from a label.
    txtTitle->setAccessibleName(QStringLiteral("Title"));
    // The small buttons of the fields stay out of sight; their states and actions are kept.
    for (QPushButton* button : {btnCopyUsername, btnCopyPassword, btnGotoUrl, btnEmail})
        button->setVisible(false);

    // Holds the custom rows in order, followed by the add row; its tag counts the rows, starting
    // at none.
    layCustom = Named(new QWidget(pane), QStringLiteral("layCustom"));
    layCustom->setProperty(kTag, 0);
    auto* customLayout = new QVBoxLayout(layCustom);
    customLayout->setContentsMargins(0, 0, 0, 0);
    customLayout->setSpacing(0);
    layCustomAdd = Named(new QWidget(layCustom), QStringLiteral("layCustomAdd"));
    // Same height as a custom row, so adding a row moves the add row down by one row height.
    layCustomAdd->setFixedHeight(kRowHeight);
    auto* addRow = new QHBoxLayout(layCustomAdd);
    addRow->setContentsMargins(0, 4, 0, 4);
    btnCustomAdd =
        Named(new QPushButton(QStringLiteral("+"), layCustomAdd), QStringLiteral("btnCustomAdd"));
    btnCustomAdd->setAccessibleName(QStringLiteral("Add Custom Field"));
    btnCustomAdd->setFixedSize(30, 30);
    // A disabled combo and line edit give the add row the shape of a custom row; nothing reads
    // them.
    auto* placeholderLabel = new QComboBox(layCustomAdd);
    placeholderLabel->setEnabled(false);
    placeholderLabel->setAccessibleName(QStringLiteral("New Custom Field Label"));
    auto* placeholderValue = new QLineEdit(layCustomAdd);
    placeholderValue->setEnabled(false);
    placeholderValue->setAccessibleName(QStringLiteral("New Custom Field Value"));
    addRow->addWidget(btnCustomAdd);
    addRow->addWidget(placeholderLabel);
    addRow->addWidget(placeholderValue, 1);
    customLayout->addWidget(layCustomAdd);
    layout->addWidget(layCustom);
    connect(btnCustomAdd, &QPushButton::clicked, this, &TKeyvaleAccountEditor::btnCustomAddClick);

    // The filter unmasks the username and password while they have focus; see eventFilter.
    txtUserName->installEventFilter(this);
    txtPassword->installEventFilter(this);
    // A password change updates both the strength display and the button states; the three other
    // edits update only the button states, and the title and company edits are not connected.
    connect(txtPassword, &QLineEdit::textChanged, this,
            &TKeyvaleAccountEditor::txtPasswordChangeTracking);
    for (QLineEdit* edit : {txtUserName, txtURL, txtContactEmail})
        connect(edit, &QLineEdit::textChanged, this,
                &TKeyvaleAccountEditor::AccountEditAllControlsChange);
    for (QPushButton* button :
         {btnCopyUsername, btnCopyPassword, btnGeneratePassword, btnGotoUrl, btnEmail}) {
        // Each button emits its own tag; the lambda captures the button itself, which lives as
        // long as the pane.
        connect(button, &QPushButton::clicked, this,
                [this, button] { Q_EMIT UIButtonClicked(button->property(kTag).toInt()); });
    }
}

// Builds the application row, the registration key and note, and the attachment block of browse
// button, drop area and file list.
void TKeyvaleAccountEditor::BuildRegistrationPane(QWidget* pane)
{
    auto* form = new QFormLayout(pane);
    txtApp = Named(new QLineEdit(pane), QStringLiteral("txtApp"));
    // Cannot be typed into; its text is set only from code, and its textChanged still updates the
    // Remove button.
    txtApp->setReadOnly(true);
    btnAppBrowse =
        SmallButton(QStringLiteral("Browse..."), QStringLiteral("Browse for the Application"),
                    QStringLiteral("btnAppBrowse"), 5, pane);
    btnAppRemove = SmallButton(QStringLiteral("Remove"), QStringLiteral("Remove Application"),
                               QStringLiteral("btnAppRemove"), 6, pane);
    auto* appRow = new QHBoxLayout;
    appRow->addWidget(txtApp, 1);
    appRow->addWidget(btnAppBrowse);
    appRow->addWidget(btnAppRemove);
    form->addRow(QStringLiteral("Application"), appRow);
    memoRegKey = Named(new QPlainTextEdit(pane), QStringLiteral("memoRegKey"));
    memoRegKey->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    form->addRow(QStringLiteral("Registration Key"), memoRegKey);
    memoAcctNote = Named(new QPlainTextEdit(pane), QStringLiteral("memoAcctNote"));
    memoAcctNote->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    form->addRow(QStringLiteral("Note"), memoAcctNote);
    // Tab moves on to the next field, as everywhere else in the editor, instead of typing a
    // tab character that a keyboard user could not get out of.
    for (QPlainTextEdit* memo : {memoRegKey, memoAcctNote}) {
        memo->setTabChangesFocus(true);
        KeyvaleOneFocusedObject(*memo);
    }

    // A column: browse button, "or" and the drop area on one line, and the attached-file rows
    // below it.
    auto* attach = new QVBoxLayout;
    auto* attachRow = new QHBoxLayout;
    btnFileBrowse =
        SmallButton(QStringLiteral("Browse..."), QStringLiteral("Browse for a File to Attach"),
                    QStringLiteral("btnFileBrowse"), 8, pane);
    attachRow->addWidget(btnFileBrowse);
    attachRow->addWidget(new QLabel(QStringLiteral("or"), pane));
    dropAttach = Named(new TKeyvaleDropArea(QStringLiteral("Drag and drop files here"), pane),
                       QStringLiteral("dropAttach"));
    attachRow->addWidget(dropAttach, 1);
    attach->addLayout(attachRow);
    // One direct child per file, each named "layAttachedFile"; every reader finds the rows by that
    // name among direct children only.
    layAttachedFiles = Named(new QWidget(pane), QStringLiteral("layAttachedFiles"));
    auto* filesLayout = new QVBoxLayout(layAttachedFiles);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->setSpacing(0);
    attach->addWidget(layAttachedFiles);
    form->addRow(QStringLiteral("Attach File"), attach);
    // Names the read-only application field after the "Application" label of its row.
    NameAfterRowLabel(*form, *txtApp);

    connect(txtApp, &QLineEdit::textChanged, this,
            &TKeyvaleAccountEditor::AccountEditAllControlsChange);
    for (QPushButton* button : {btnAppBrowse, btnAppRemove, btnFileBrowse}) {
        connect(button, &QPushButton::clicked, this,
                [this, button] { Q_EMIT UIButtonClicked(button->property(kTag).toInt()); });
    }
    // Forwards the drop area's signal as the editor's own FilesDropped, which the constructor
    // routes to dropAttachDropped.
    connect(dropAttach, &TKeyvaleDropArea::FilesDropped, this,
            &TKeyvaleAccountEditor::FilesDropped);
}

// --- loading --------------------------------------------------------------------------------

void TKeyvaleAccountEditor::Clear()
{
    // Also cancels a custom-row deletion still waiting for its timer.
    RemoveCustomRows();
    // Deleting a row also takes it out of the files layout.
    for (QWidget* row : layAttachedFiles->findChildren<QWidget*>(QStringLiteral("layAttachedFile"),
                                                                 Qt::FindDirectChildrenOnly))
        delete row;
    for (QLineEdit* edit :
         {txtTitle, txtUserName, txtPassword, txtCompany, txtURL, txtContactEmail, txtApp})
        edit->setText(QString()); // unlike clear(), also forgets the undo history of the text
    memoRegKey->clear();
    memoAcctNote->clear();
    // Removes the categories as well as the selection.
    cboGroup->clear();
    // An empty path that is not marked chosen; the picture falls back to the default.
    SetIconFile(QString(), false);
    SetIconPicture(QPixmap());
    SetFavorite(false);
    // FormState never returns an empty list, so Modified reports true until MarkUnmodified takes a
    // new snapshot.
    FUnmodifiedState.clear();
}

void TKeyvaleAccountEditor::LoadAccountInfo(const TKeyvaleAccount& account, bool hideUsernames,
                                            bool hidePasswords)
{
    // The icon path comes from the account and is not marked as chosen by the user.
    SetIconFile(account.FavIconPath, false);
    FHideUsernames = hideUsernames;
    FHidePasswords = hidePasswords;
    // The masks are set before the text, from the current focus, so a field that already has focus
    // shows its text in full.
    ApplyMask(txtUserName, txtUserName->hasFocus());
    ApplyMask(txtPassword, txtPassword->hasFocus());
    txtTitle->setText(account.Title);
    txtUserName->setText(account.Username);
    txtPassword->setText(account.Password);
    txtURL->setText(account.URL);
    txtContactEmail->setText(account.Email1);
    txtCompany->setText(account.Company);
    txtApp->setText(account.Application);
    memoAcctNote->setPlainText(account.Note);
    memoRegKey->setPlainText(account.RegKey);
    SetFavorite(account.Favorite);
    LoadCustomItems(account);
    // Called directly because setText emits no textChanged when the text is unchanged; the
    // strength bar and button states would otherwise keep the previous account's values. The
    // category and files are not loaded here, and no snapshot is taken.
    txtPasswordChangeTracking();
}

void TKeyvaleAccountEditor::LoadCustomItems(const TKeyvaleAccount& account)
{
    RemoveCustomRows();
    // Only slots with a value become rows, numbered in slot order: values in slots 0 and 2 give
    // rows 1 and 2, and a label without a value is dropped.
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i) {
        if (!account.GetCustomValue(i).isEmpty())
            AddCustomItem(account.GetCustomName(i), account.GetCustomValue(i));
    }
}

void TKeyvaleAccountEditor::AddCustomItem(const QString& label, const QString& value)
{
    // With two rows present, the new one becomes layCustom3 with cboCustom3 and edtCustom3,
    // inserted at layout index 2 just ahead of the add row. No row limit is checked here.
    const int number = CustomRowCount() + 1;
    auto* row =
        Named(new QWidget(layCustom), QStringLiteral("layCustom") + QString::number(number));
    row->setProperty(kTag, number);
    row->setFixedHeight(kRowHeight);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(32, 4, 0, 4);
    auto* combo = Named(new QComboBox(row), QStringLiteral("cboCustom") + QString::number(number));
    // Editable, so the label can be a preset or any text; setEditText shows the given label even
    // when it is not a preset.
    combo->setEditable(true);
    combo->addItems(CustomLabelPresets());
    combo->setEditText(label);
    auto* edit = Named(new QLineEdit(row), QStringLiteral("edtCustom") + QString::number(number));
    edit->setPlaceholderText(QStringLiteral("Field"));
    edit->setText(value);
    // The label has no caption beside it: it is named for what it is, not by the text it
    // holds, and is the one focused object, not also its line edit.
    combo->setAccessibleName(QStringLiteral("Custom Field Label"));
    KeyvaleNameComboByItsName(*combo);
    // The value is named after its label, as the label reads now.
    const auto nameValue = [edit](const QString& text) {
        edit->setAccessibleName(text.trimmed().isEmpty() ? QStringLiteral("Custom Field")
                                                         : text.trimmed());
    };
    nameValue(label);
    // The edit is the connection's context, so the renaming stops when the row is deleted.
    connect(combo, &QComboBox::editTextChanged, edit, nameValue);
    auto* remove =
        Named(new QPushButton(QStringLiteral("×"), row), QStringLiteral("btnCustomDelete"));
    remove->setAccessibleName(QStringLiteral("Delete Custom Field"));
    remove->setFixedSize(30, 30);
    // Kept out of the tab order; UpdateTabOrder lists only the combo and value edit of each row.
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setProperty("StyleLookup", QStringLiteral("cornerbuttonstyle"));
    rowLayout->addWidget(combo);
    rowLayout->addWidget(edit, 1);
    rowLayout->addWidget(remove);
    // The button is passed on so that the deferred deletion can find its row through the button's
    // parent.
    connect(remove, &QPushButton::clicked, this,
            [this, remove] { AccountCustomDeleteButtonClick(remove); });

    auto* layout = static_cast<QVBoxLayout*>(layCustom->layout());
    layout->insertWidget(number - 1, row); // after the rows, before the add row
    // The count must match the rows in the layout; CustomRow uses it to bound its index.
    layCustom->setProperty(kTag, number);
    UpdateCustomAddState();
    UpdateTabOrder();
}

void TKeyvaleAccountEditor::LoadFiles(const std::vector<TKeyvaleFileAttachment>& files)
{
    // Rebuilds the list from scratch, so rows flagged as removed are dropped as well.
    for (QWidget* row : layAttachedFiles->findChildren<QWidget*>(QStringLiteral("layAttachedFile"),
                                                                 Qt::FindDirectChildrenOnly))
        delete row;
    // Each row keeps the stored FileID; AddedFiles and RemovedFileIDs treat a tag of 0 as a file
    // not yet stored.
    for (const TKeyvaleFileAttachment& file : files)
        AttachFile(file.FileName, file.FileID);
}

void TKeyvaleAccountEditor::AttachFile(const QString& fileName, int fileID)
{
    auto* row = Named(new QWidget(layAttachedFiles), QStringLiteral("layAttachedFile"));
    // A file ID of 0 marks a file added in this session; the full path stays in the other property
    // for AddedFiles.
    row->setProperty(kTag, fileID);
    row->setProperty(kTagString, fileName);
    row->setFixedHeight(kFileRowHeight);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 4, 4, 0);
    rowLayout->setSpacing(8);
    auto* remove =
        Named(new QPushButton(QStringLiteral("−"), row), QStringLiteral("btnAttachedFileDelete"));
    // Each file's button says which file it removes.
    remove->setAccessibleName(QStringLiteral("Remove Attached File ") +
                              QFileInfo(fileName).fileName());
    remove->setFixedSize(24, 22);
    remove->setProperty("StyleLookup", QStringLiteral("btncustomdeletestyle"));
    auto* label =
        Named(new QLabel(QFileInfo(fileName).fileName(), row), QStringLiteral("lblAttachedFile"));
    rowLayout->addWidget(remove);
    rowLayout->addWidget(label, 1);
    // The row stays, hidden, until the save deletes the file.
    connect(remove, &QPushButton::clicked, row, [row] {
        row->setProperty(kRemoved, true);
        row->hide();
    });
    layAttachedFiles->layout()->addWidget(row);
    // Re-run so that the new row's button takes its place between the browse button and Cancel.
    UpdateTabOrder();
}

void TKeyvaleAccountEditor::UpdateTabOrder()
{
    // Tab follows the screen, top to bottom: rows made after the form (the custom fields, the
    // attached files) would otherwise come last, after Save.
    std::vector<QWidget*> order = {
        btnInfoBasic,        btnInfoReg,          imgAccountEdit,  txtTitle,
        imgAcctEditFavorite, txtUserName,         btnCopyUsername, txtPassword,
        btnCopyPassword,     btnGeneratePassword, txtCompany,      txtURL,
        btnGotoUrl,          txtContactEmail,     btnEmail,        cboGroup};
    // Each row adds its combo and then its value edit; the edit is looked up among direct children
    // only, because the editable combo owns a line edit of its own.
    for (int n = 1; n <= CustomRowCount(); ++n) {
        if (const QWidget* row = CustomRow(n)) {
            for (QWidget* control : {static_cast<QWidget*>(row->findChild<QComboBox*>()),
                                     static_cast<QWidget*>(row->findChild<QLineEdit*>(
                                         QString(), Qt::FindDirectChildrenOnly))})
                if (control != nullptr)
                    order.push_back(control);
        }
    }
    // The registration pane's controls follow the custom rows, in their order on screen.
    order.insert(order.end(), {btnCustomAdd, txtApp, btnAppBrowse, btnAppRemove, memoRegKey,
                               memoAcctNote, btnFileBrowse});
    // Removed rows stay in the list; hidden widgets do not take focus in Qt's tab chain.
    for (const QWidget* row : layAttachedFiles->findChildren<QWidget*>(
             QStringLiteral("layAttachedFile"), Qt::FindDirectChildrenOnly))
        order.push_back(row->findChild<QPushButton*>());
    order.insert(order.end(), {btnAcctEditCancel, btnAcctEditSave});
    // Each call places a widget right after the one before it, linking the whole chain from the
    // pane buttons to Save.
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TKeyvaleAccountEditor::SetIconPicture(const QPixmap& picture)
{
    // A null picture shows the default account picture at 48 pixels.
    imgAccountEdit->setIcon(QIcon(picture.isNull() ? KeyvaleDefaultAccountPicture(48) : picture));
}

void TKeyvaleAccountEditor::SetIconFile(const QString& path, bool chosen)
{
    // Both values are kept as properties on the icon button, where IconPath and IconChosen read
    // them and FormState includes them.
    imgAccountEdit->setProperty(kTagString, path);
    imgAccountEdit->setProperty(kTag, chosen ? 1 : 0);
}

QString TKeyvaleAccountEditor::IconPath() const
{
    return imgAccountEdit->property(kTagString).toString();
}

bool TKeyvaleAccountEditor::IconChosen() const
{
    return imgAccountEdit->property(kTag).toInt() == 1;
}

void TKeyvaleAccountEditor::MarkUnmodified()
{
    // Call this after loading, or after a save, so that Modified compares against the state shown
    // at that moment.
    FUnmodifiedState = FormState();
}

bool TKeyvaleAccountEditor::Modified() const
{
    // Compares entry by entry; a field changed and then set back to its old value reports no
    // change.
    return FormState() != FUnmodifiedState;
}

QStringList TKeyvaleAccountEditor::FormState() const
{
    // The first 13 entries are always these fields, in this fixed order; custom rows and kept
    // files follow.
    QStringList state = {txtTitle->text(),
                         txtUserName->text(),
                         txtPassword->text(),
                         txtCompany->text(),
                         txtURL->text(),
                         txtContactEmail->text(),
                         cboGroup->currentText(),
                         txtApp->text(),
                         memoRegKey->toPlainText(),
                         memoAcctNote->toPlainText(),
                         Favorite() ? QStringLiteral("1") : QStringLiteral("0"),
                         IconPath(),
                         IconChosen() ? QStringLiteral("1") : QStringLiteral("0")};
    // Values only: whether a row is on screen yet is no change (rows are deleted, never hidden).
    for (int n = 1; n <= CustomRowCount(); ++n) {
        const QWidget* row = CustomRow(n);
        if (row == nullptr)
            continue;
        const auto* combo = row->findChild<QComboBox*>();
        const auto* edit =
            row->findChild<QLineEdit*>(QStringLiteral("edtCustom") + QString::number(n));
        // A row labelled Fax with value 123 adds "custom", "Fax" and "123"; the marker keeps a
        // custom triple distinct from a file triple.
        state << QStringLiteral("custom") << (combo ? combo->currentText() : QString())
              << (edit ? edit->text() : QString());
    }
    for (const QWidget* row : layAttachedFiles->findChildren<QWidget*>(
             QStringLiteral("layAttachedFile"), Qt::FindDirectChildrenOnly)) {
        // Files flagged as removed leave out their triple, so removing a file, or adding one,
        // changes the snapshot.
        if (!FileRowRemoved(*row))
            state << QStringLiteral("file") << row->property(kTag).toString()
                  << row->property(kTagString).toString();
    }
    return state;
}

void TKeyvaleAccountEditor::NavButtonDown(int pane)
{
    // 1 chooses the basic button; any other number chooses the registration button.
    QPushButton* chosen = pane == 1 ? btnInfoBasic : btnInfoReg;
    {
        // The other button lets go by itself; its pane is hidden below.
        const QSignalBlocker basic(btnInfoBasic);
        // Both signals are blocked so that checking a button does not run the toggled handlers and
        // call this method again.
        const QSignalBlocker registration(btnInfoReg);
        chosen->setChecked(true);
    }
    // Tab enters the pair at the chosen pane's button, as it enters a group of options; the
    // arrows move to the other one and show its pane.
    for (QPushButton* button : {btnInfoBasic, btnInfoReg})
        button->setFocusPolicy(button == chosen ? Qt::StrongFocus : Qt::ClickFocus);
    FPaneBasic->setVisible(pane == 1);
    FPaneReg->setVisible(pane == 2);
    // Each pane switch starts at the top of the scroll area.
    vsbAcctEdit->verticalScrollBar()->setValue(0);
}

void TKeyvaleAccountEditor::SetInputEnabled(bool enabled)
{
    // Disabling the scroll area disables every field of both panes; the pane buttons stay usable.
    vsbAcctEdit->setEnabled(enabled);
    btnAcctEditSave->setEnabled(enabled);
    // Cancel stays enabled whatever is passed, so the user can always leave the form.
    btnAcctEditCancel->setEnabled(true);
}

// --- reading back ---------------------------------------------------------------------------

void TKeyvaleAccountEditor::WriteCustomItems(TKeyvaleAccount& account) const
{
    // Every slot is first reset to the name CustomN with an empty value, so a slot left unwritten
    // keeps nothing from before.
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        account.SetCustomValues(i, QStringLiteral("Custom") + QString::number(i), QString());
    int slot = 0;
    // Rows with values are packed into slots in order: rows Fax with no value and City with Oslo
    // give slot 0 City, Oslo, and slot 1 stays at its reset. Rows are looked up by name, which
    // relies on RenumberCustomRows keeping names in step with positions.
    for (int n = 1; n <= MaxCustomRows && slot < KeyvaleCustomFieldCount; ++n) {
        const QWidget* row = CustomRow(n);
        if (row == nullptr)
            continue;
        const auto* combo =
            row->findChild<QComboBox*>(QStringLiteral("cboCustom") + QString::number(n));
        const auto* edit =
            row->findChild<QLineEdit*>(QStringLiteral("edtCustom") + QString::number(n));
        if (combo == nullptr || edit == nullptr || edit->text().isEmpty())
            continue; // rows without a value are dropped
        account.SetCustomValues(slot++, combo->currentText(), edit->text());
    }
}

std::vector<QString> TKeyvaleAccountEditor::AddedFiles() const
{
    std::vector<QString> files;
    for (const QWidget* row : layAttachedFiles->findChildren<QWidget*>(
             QStringLiteral("layAttachedFile"), Qt::FindDirectChildrenOnly)) {
        // A file added in this session and removed again appears in neither list.
        if (!FileRowRemoved(*row) && row->property(kTag).toInt() == 0)
            files.push_back(row->property(kTagString).toString());
    }
    return files;
}

std::vector<int> TKeyvaleAccountEditor::RemovedFileIDs() const
{
    std::vector<int> ids;
    for (const QWidget* row : layAttachedFiles->findChildren<QWidget*>(
             QStringLiteral("layAttachedFile"), Qt::FindDirectChildrenOnly)) {
        // Only stored files flagged as removed are listed; the rows themselves are kept until
        // LoadFiles or Clear drops them.
        if (FileRowRemoved(*row) && row->property(kTag).toInt() != 0)
            ids.push_back(row->property(kTag).toInt());
    }
    return ids;
}

bool TKeyvaleAccountEditor::Favorite() const
{
    return imgAcctEditFavorite->property(kTag).toInt() == 1;
}

void TKeyvaleAccountEditor::SetFavorite(bool favorite)
{
    imgAcctEditFavorite->setProperty(kTag, favorite ? 1 : 0);
    imgAcctEditFavorite->setText(favorite ? QStringLiteral("★") : QStringLiteral("☆"));
}

void TKeyvaleAccountEditor::lblAcctEditFavoriteClick()
{
    // Counted as user activity before the flag flips.
    Q_EMIT UserActivity();
    SetFavorite(!Favorite());
}

// --- custom rows ----------------------------------------------------------------------------

void TKeyvaleAccountEditor::RemoveCustomRows()
{
    // A deletion waiting for its timer has no row to act on any more.
    FTimerCustomDelete.stop();
    // Clearing the pending button and the busy flag, and re-enabling the block, undoes what
    // AccountCustomDeleteButtonClick set up.
    FDeleteButton.clear();
    FDeletingCustomItems = false;
    layCustom->setEnabled(true);
    // The rows are collected before any is deleted, because CustomRow works from layout positions,
    // which shift with each deletion.
    std::vector<QWidget*> rows;
    for (int n = 1; n <= CustomRowCount(); ++n)
        rows.push_back(CustomRow(n));
    for (QWidget* row : rows)
        delete row;
    layCustom->setProperty(kTag, 0);
    UpdateCustomAddState();
}

int TKeyvaleAccountEditor::CustomRowCount() const
{
    // The count is kept as a property, not worked out from the layout, whose last item is always
    // the add row.
    return layCustom->property(kTag).toInt();
}

QWidget* TKeyvaleAccountEditor::CustomRow(int number) const
{
    // Row numbers start at 1; row n sits at layout index n - 1.
    if (number < 1 || number > CustomRowCount())
        return nullptr;
    QLayoutItem* item = layCustom->layout()->itemAt(number - 1);
    // Returns null rather than the add row if the positions and the count ever disagree.
    return item != nullptr && item->widget() != layCustomAdd ? item->widget() : nullptr;
}

void TKeyvaleAccountEditor::UpdateCustomAddState()
{
    // The add button is disabled once MaxCustomRows rows exist.
    btnCustomAdd->setEnabled(CustomRowCount() < MaxCustomRows);
}

void TKeyvaleAccountEditor::btnCustomAddClick()
{
    // Checked again here, so a click that arrives at the limit adds nothing.
    if (CustomRowCount() >= MaxCustomRows)
        return;
    // The new row has an empty value, so WriteCustomItems drops it unless the user fills it.
    AddCustomItem(QStringLiteral("Custom"), QString());
    // Bring the new row into view once the layout has placed it.
    QWidget* row = CustomRow(CustomRowCount());
    if (row != nullptr) {
        // Both layouts are activated first so that the new row has its final position before the
        // scroll area is asked to show it.
        layCustom->layout()->activate();
        vsbAcctEdit->widget()->layout()->activate();
        vsbAcctEdit->ensureWidgetVisible(row);
    }
}

void TKeyvaleAccountEditor::AccountCustomDeleteButtonClick(QPushButton* button)
{
    // Only one deletion at a time; a click that arrives meanwhile is ignored.
    if (FDeletingCustomItems)
        return;
    FDeletingCustomItems = true;
    layCustom->setEnabled(false); // no second click registers meanwhile
    // The row that owns the clicked button is deleted later, from the timer, not inside the
    // button's own click handling.
    FDeleteButton = button;
    FTimerCustomDelete.setInterval(CustomDeleteDelay);
    FTimerCustomDelete.start();
}

void TKeyvaleAccountEditor::StartEditTimer()
{
    // Each call restarts the full 250 ms.
    timerStopEdit->start();
}

void TKeyvaleAccountEditor::timerStopEditTimer()
{
    // Nothing else follows: the grid's cells are never edited in place.
    timerStopEdit->stop();
}

void TKeyvaleAccountEditor::timerCustomDeleteTimer()
{
    // Stopped first, so that each started deletion runs once.
    FTimerCustomDelete.stop();
    try {
        if (QPushButton* button = FDeleteButton.data()) {
            QWidget* row = button->parentWidget();
            // Only a row still directly in the custom block is deleted; a null button or a row
            // that has moved leaves the rows as they are.
            if (row != nullptr && row->parentWidget() == layCustom) {
                layCustom->layout()->removeWidget(row);
                delete row;
                // The count drops by one after the row is gone, and the following rows then move
                // up by one position.
                layCustom->setProperty(kTag, CustomRowCount() - 1);
                // Deleting row 2 of 3 renames layCustom3, cboCustom3 and edtCustom3 to the number
                // 2, matching the new position.
                RenumberCustomRows();
            }
        }
    } catch (...) {
        // The rows stay usable whatever happened.
    }
    // The deletion state is reset and the block enabled again whatever happened above.
    FDeleteButton.clear();
    UpdateCustomAddState();
    FDeletingCustomItems = false;
    layCustom->setEnabled(true);
}

void TKeyvaleAccountEditor::FinishPendingDelete()
{
    // Runs a waiting deletion at once, so that anything that reads the rows next sees it applied;
    // with none waiting it does nothing.
    if (FDeletingCustomItems)
        timerCustomDeleteTimer();
}

void TKeyvaleAccountEditor::RenumberCustomRows()
{
    for (int n = 1; n <= CustomRowCount(); ++n) {
        QWidget* row = CustomRow(n);
        if (row == nullptr)
            continue;
        // The old number still stands in the children's names, so it is read from the row's tag
        // before the tag is overwritten.
        const int old = row->property(kTag).toInt();
        row->setObjectName(QStringLiteral("layCustom") + QString::number(n));
        row->setProperty(kTag, n);
        if (auto* combo =
                row->findChild<QComboBox*>(QStringLiteral("cboCustom") + QString::number(old)))
            combo->setObjectName(QStringLiteral("cboCustom") + QString::number(n));
        if (auto* edit =
                row->findChild<QLineEdit*>(QStringLiteral("edtCustom") + QString::number(old)))
            edit->setObjectName(QStringLiteral("edtCustom") + QString::number(n));
    }
}

// --- password, states, masking --------------------------------------------------------------

void TKeyvaleAccountEditor::txtPasswordChangeTracking()
{
    quint8 strengthClass = 0;
    QString text;
    int score = 0;
    TPassphraseColor colour = 0;
    // The last four arguments are outputs: the strength class, the caption, the score and the
    // colour.
    PassphraseInfoGetAll(txtPassword->text(), strengthClass, text, score, colour, true);
    recPWStrength->setFixedWidth(score + 15);
    // The colour is written as #AARRGGBB, so its alpha reaches the style sheet.
    recPWStrength->setStyleSheet(QStringLiteral("background-color: %1;")
                                     .arg(QColor::fromRgba(colour).name(QColor::HexArgb)));
    lblPWStrength->setText(text);
    // The password's Copy button depends on this text too, so the button states are refreshed
    // here.
    AccountEditAllControlsChange();
}

void TKeyvaleAccountEditor::AccountEditAllControlsChange()
{
    btnCopyUsername->setEnabled(!txtUserName->text().isEmpty());
    btnCopyPassword->setEnabled(!txtPassword->text().isEmpty());
    btnAppRemove->setEnabled(!txtApp->text().isEmpty());
    // Website and email are trimmed, so whitespace alone leaves their buttons disabled; username
    // and password count any character.
    btnGotoUrl->setEnabled(!txtURL->text().trimmed().isEmpty());
    btnEmail->setEnabled(!txtContactEmail->text().trimmed().isEmpty());
}

void TKeyvaleAccountEditor::ApplyMask(QLineEdit* edit, bool focused)
{
    // Any edit other than the username follows the password setting.
    const bool hide = edit == txtUserName ? FHideUsernames : FHidePasswords;
    // Masked only while hiding is on and the field lacks focus; giving it focus shows the text.
    edit->setEchoMode(hide && !focused ? QLineEdit::Password : QLineEdit::Normal);
}

bool TKeyvaleAccountEditor::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == txtUserName || watched == txtPassword) &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        ApplyMask(static_cast<QLineEdit*>(watched), event->type() == QEvent::FocusIn);
    // Returns the base result, so the focus events still reach the edits.
    return QWidget::eventFilter(watched, event);
}

void TKeyvaleAccountEditor::keyPressEvent(QKeyEvent* event)
{
    // Plain Escape clicks Cancel, which emits CancelClicked and runs btnAcctEditCancelClick; it
    // arrives here only when the focused child did not handle the key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        btnAcctEditCancel->isEnabled()) {
        event->accept();
        btnAcctEditCancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
