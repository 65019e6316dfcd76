#pragma once

// The read-only details of the selected account, shown right of the list in List mode: one
// property row per field, empty fields hidden, masked values behind an eye, the favourite
// star of the whole selection and attached files as links that export the file. The view reads
// the open vault, and the tree item shown, from the session it is given; it lets go of what it
// showed when the vault closes. It shows the grid's selection, so after a change of accounts
// the grid pane, once its rows and selection followed the change, has it follow too
// (FollowUpdate).

#include "KeyvaleAccount.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvalePropertyRow.h"

#include <QPixmap>
#include <QScrollArea>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;
class TKeyvaleVaultSession;
struct TKeyvaleAccountsUpdate;

// The date-time as the details view shows it: the locale's long date, a blank and its short
// time.
QString DetailsDateText(TDateTime value);

class TKeyvaleDetailsView : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int PropertyCount = 36;

    // The accounts of the grid's selection at this moment, in row order.
    using TSelectionFunc = std::function<std::vector<TKeyvaleAccount*>()>;
    // Asks where to save a file: title, initial folder, proposed name, filter; the chosen
    // path, or an empty text when the user cancelled.
    using TSaveDialogFunc = std::function<QString(const QString& title, const QString& folder,
                                                  const QString& fileName, const QString& filter)>;
    // Shows a message in the status line for a short time.
    using TMessageFunc = std::function<void(const QString& message)>;

    explicit TKeyvaleDetailsView(TKeyvaleVaultSession& session, QWidget* parent = nullptr);
    ~TKeyvaleDetailsView() override;

    // --- what the view reads --------------------------------------------------------------
    void SetSelectionFunc(TSelectionFunc func) { FSelection = std::move(func); }
    // Which values are masked; until set, the global settings' at every fill.
    void SetHideOptions(const TKeyvaleHideOptions& options) { FHide = options; }
    void SetCategoryNameFunc(TKeyvaleCategoryNameFunc func) { FCategoryName = std::move(func); }
    // The custom fields' default labels (the settings' CustomFields), captions at creation.
    void SetCustomFieldNames(const QStringList& names) { FCustomFieldNames = names; }
    void SetSaveDialogFunc(TSaveDialogFunc func) { FSaveDialog = std::move(func); }
    void SetTimedMessageFunc(TMessageFunc func) { FTimedMessage = std::move(func); }

    // Pictures, drawn when the view is made: star on, star off, half star, the eye and the
    // picture of an account without an icon.
    const QPixmap& FavoriteYesPicture() const { return FImgFavoriteYes; }
    const QPixmap& FavoriteNoPicture() const { return FImgFavoriteNo; }
    const QPixmap& FavoriteBothPicture() const { return FImgFavoriteBoth; }
    const QPixmap& RevealPicture() const { return FImgReveal; }
    const QPixmap& EditPicture() const { return FImgEdit; }

    // Connects the view to the session's close; connected once however often it is called.
    void FollowSession();

    // --- operations -----------------------------------------------------------------------
    // Creates the 36 rows once.
    void CreatePropertyControlsIfNeeded();
    bool PropertiesInitialized() const { return FPropertiesInitialized; }
    // Fills the rows again from the selection when the update touched an account they show:
    // the selection is the grid's after it followed the same update.
    void FollowUpdate(const TKeyvaleAccountsUpdate& update);
    // Fills the rows from the selection: none hides every row, one shows its fields, several
    // show the title row alone with their combined star. Does nothing before the rows exist.
    void UpdateAccountsSelection();
    // In List mode, the custom rows' captions become "Custom0".."Custom19".
    void UpdatePropertyControlNames(TKeyvaleViewMode mode);
    // The row of that field number, or null.
    TBFPropertyValue* GetPropertyItemByID(int id) const;
    // The row at a creation index 0-35, or null.
    TBFPropertyValue* PropertyAt(int index) const;
    // The rows shown, top to bottom.
    std::vector<TBFPropertyValue*> VisibleRows() const;

    // Sets or clears the favourite mark of every selected account (set unless the star shows
    // all of them set), written together through the session; then FavoritesChanged. When
    // nothing could be written the user is told, and the star and the marks stay as they were.
    void ToggleFavorite();
    // Fills the Files row with the account's attachments.
    void LoadFilesInPreview(const TKeyvaleAccount& account);
    // Asks for a path and exports one attachment there, reporting in the status line.
    void FileListPreviewClick(int fileID, const QString& fileName);
    // Writes the attachment's bytes to the path; false when it is gone or cannot be written.
    bool SaveFileAttachment(int fileID, const QString& fileName);

Q_SIGNALS:
    // The favourite marks were written (the grid and the counts follow the session's
    // AccountsUpdated).
    void FavoritesChanged(bool newState);

private:
    void AddProperty(int id, const QString& caption, TBFPropertyValueKind kind);
    void SetValue(int id, const QString& value);
    void SetValue(int id, const QString& value, const QString& copyValue);
    void FillSingle(const TKeyvaleAccount& account);
    void FillMultiple(const std::vector<TKeyvaleAccount*>& accounts);
    void ShowFavorite(int type);
    void LoadTitleIcon(const TKeyvaleAccount& account);
    void ArrangeRows();
    // Puts what Tab reaches in the rows into the window's Tab order as the rows are shown.
    void ChainKeyboardStops();
    std::vector<TKeyvaleAccount*> CurrentSelection() const;

    QWidget* FContent = nullptr;
    QVBoxLayout* FLayout = nullptr;
    std::array<TBFPropertyValue*, PropertyCount> FProperties{};
    bool FPropertiesInitialized = false;
    std::vector<TBFPropertyValue*> FScreenOrder; // rows in the order of the last fill
    std::vector<QWidget*> FKeyboardStops;        // the Tab order last put in place
    std::vector<int> FShownIDs;                  // the accounts of the last fill

    TSelectionFunc FSelection;
    TKeyvaleVaultSession& FSession;
    std::optional<TKeyvaleHideOptions> FHide;
    TKeyvaleCategoryNameFunc FCategoryName;
    QStringList FCustomFieldNames;
    TSaveDialogFunc FSaveDialog;
    TMessageFunc FTimedMessage;

    QPixmap FImgFavoriteYes;
    QPixmap FImgFavoriteNo;
    QPixmap FImgFavoriteBoth;
    QPixmap FImgReveal;
    QPixmap FImgEdit;
};
