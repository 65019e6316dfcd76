#include "views/KeyvaleAccountsModel.h"

#include "KeyValeSettings.h"
#include "KeyvaleAccountColumns.h"
#include "KeyvaleAccountRowSource.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSearchMatch.h"
#include "KeyvaleVaultSession.h"
#include "PasswordStrengthUtils.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstring>
#include <exception>

namespace {

constexpr QRgb kCellTextColor = 0xFF7D7D7E;
constexpr int kCellFontPixelSize = 14;

// The text column behind each field number; null for the fields that are not stored text
// (strength, category, attachments, dates).
const std::array<const TKeyvaleAccountColumn*, AccountFieldCount>& TextColumnOfField()
{
    static const auto columns = [] {
        std::array<const TKeyvaleAccountColumn*, AccountFieldCount> result{};
        for (const TKeyvaleAccountColumn& column : KeyvaleAccountColumns) {
            if (column.FieldNumber >= 0 && column.Kind == TKeyvaleColumnKind::Text)
                result[static_cast<std::size_t>(column.FieldNumber)] = &column;
        }
        return result;
    }();
    return columns;
}

// The stored text of a text field (custom values included); empty for the other fields.
const QString& StoredText(const TKeyvaleAccount& account, int field)
{
    static const QString none;
    if (field < 0 || field >= AccountFieldCount)
        return none;
    const TKeyvaleAccountColumn* column = TextColumnOfField()[static_cast<std::size_t>(field)];
    return column != nullptr ? column->Text(account) : none;
}

// The columns (indices into KeyvaleAccountColumns) whose values a field's cell text is made
// of: a text field's own column; for the others every column that is not text, as dates fall
// back on one another.
std::bitset<KeyvaleAccountColumnCount> ColumnsOfField(int field)
{
    std::bitset<KeyvaleAccountColumnCount> columns;
    const TKeyvaleAccountColumn* text = field >= 0 && field < AccountFieldCount
                                            ? TextColumnOfField()[static_cast<std::size_t>(field)]
                                            : nullptr;
    for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
        const TKeyvaleAccountColumn& column = KeyvaleAccountColumns[i];
        if (text != nullptr ? &column == text : column.Kind != TKeyvaleColumnKind::Text)
            columns.set(i);
    }
    return columns;
}

// The locale's long time format without its time-zone part: stored dates carry no zone, so
// naming one would be a guess.
QString TimeFormatWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    result.reserve(format.size());
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.simplified();
}

} // namespace

// --- free functions ------------------------------------------------------------------------

QString KeyvaleMaskedText()
{
    return QStringLiteral("\u2022\u2022\u2022\u2022");
}

TKeyvaleHideOptions HideOptionsFromSettings()
{
    TKeyvaleHideOptions options;
    if (const TKeyValeAppSettings* settings = KeyValeAppSettings()) {
        options.HideUsernames = settings->HideUsernames;
        options.HidePasswords = settings->HidePasswords;
        options.HideNotes = settings->HideNotes;
    }
    return options;
}

QString AccountGridDateText(TDateTime dateTime)
{
    const QDateTime value = QDateTimeFromDateTime(dateTime);
    const QLocale locale;
    QString text = locale.toString(value.date(), QLocale::ShortFormat);
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(value.time(), TimeFormatWithoutZone(locale));
    return text;
}

QString AccountNoteOneLine(const QString& note)
{
    QString line = note;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

QString AccountCellText(const TKeyvaleAccount& account, int field, const TKeyvaleHideOptions& hide,
                        const TKeyvaleCategoryNameFunc& categoryName)
{
    switch (field) {
    case afUsername:
        return hide.HideUsernames ? KeyvaleMaskedText() : account.Username;
    case afPassword:
        // Masked also when empty: the bullets must not tell which accounts have none.
        return hide.HidePasswords ? KeyvaleMaskedText() : account.Password;
    case afStrength: {
        QString band;
        PassphraseInfoScoreStr(account.PasswordStrength, band);
        return band;
    }
    case afCategory:
        return categoryName ? categoryName(account.GroupID) : QString();
    case afNote:
        return hide.HideNotes ? KeyvaleMaskedText() : AccountNoteOneLine(account.Note);
    case afFiles:
        return QString::number(account.Files);
    case afCreated:
        return AccountGridDateText(account.CreationDate);
    case afModified:
        return AccountGridDateText(account.ModifiedDate);
    case afPWModified:
        return AccountGridDateText(account.PWModifiedDate);
    default:
        return StoredText(account, field);
    }
}

QString AccountSearchTextOf(const QString& text)
{
    return text.trimmed();
}

QString KeyvaleHiddenNotePlaceholder()
{
    return QStringLiteral("(Hidden) - click to show");
}

TKeyvaleNotesPanelState NotesPanelStateFor(const TKeyvaleAccount* account, bool hideNotes)
{
    TKeyvaleNotesPanelState state;
    if (account == nullptr)
        return state;
    state.Enabled = true;
    if (!hideNotes)
        state.Text = account->Note;
    else if (!account->Note.isEmpty()) {
        state.HiddenText = account->Note;
        state.Text = KeyvaleHiddenNotePlaceholder();
    }
    return state;
}

// --- the model -----------------------------------------------------------------------------

// What the model keeps of a row beside the row source's account.
struct TKeyvaleAccountsModel::RowState
{
    bool Visible = true; // passes the search text; meaningful for rows the fill has passed
    // Taken out of the view (RemoveAccountRow); its place in the source stays until
    // CompactRemovedRows.
    bool Removed = false;
    mutable bool IconDecoded = false;
    mutable QIcon Icon;
};

// A search text ready for matching rows: folded once.
class TKeyvaleAccountsModel::Needle : public TKeyvaleSearchNeedle
{
public:
    using TKeyvaleSearchNeedle::TKeyvaleSearchNeedle;
};

namespace {

// A slice of the fill from the event loop: half a frame, so painting and input fit beside it.
constexpr std::chrono::milliseconds kFillSliceBudget{8};
// Read before a load returns, whatever the time: more than a screenful, and small vaults whole.
constexpr std::size_t kFirstFillRows = 64;
// Freeing row states checks its budget every this many: freeing one takes microseconds.
constexpr std::size_t kStatesPerFreeCheck = 8;
// Removed rows keep their places in the source until they are more than this many and more
// than this share of the rows (1/n): then one pass drops them, a cost spread over the removals.
constexpr std::size_t kMinRemovedRowsToCompact = 64;
constexpr std::size_t kRemovedRowsShareToCompact = 8;

} // namespace

// The view is not offered canFetchMore/fetchMore: without a search text the row count is final
// at a load, and the event loop's slices read ahead anyway; a view's fetchMore from inside a
// slice's row notices would start a slice within a slice.
TKeyvaleAccountsModel::TKeyvaleAccountsModel(QObject* parent)
    : QAbstractTableModel(parent), FSource(std::make_unique<TKeyvaleAccountRowSource>()),
      FNeedle(std::make_unique<Needle>(QString())), FFillTimer(new QTimer(this))
{
    FFillTimer->setSingleShot(true);
    FFillTimer->setInterval(0);
    connect(FFillTimer, &QTimer::timeout, this, [this] {
        if (!FReadsHeld && ContinueFill(kFillSliceBudget))
            FFillTimer->start();
    });
}

TKeyvaleAccountsModel::TKeyvaleAccountsModel(TKeyvaleVaultSession& session, QObject* parent)
    : TKeyvaleAccountsModel(parent)
{
    FSession = &session;
    FollowSession();
}

void TKeyvaleAccountsModel::FollowSession()
{
    if (FSession == nullptr)
        return;
    connect(&FSession->Vault(), &TKeyvaleOpenVault::VaultClosed, this,
            &TKeyvaleAccountsModel::Clear, Qt::UniqueConnection);
    connect(&FSession->Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, this,
            &TKeyvaleAccountsModel::ApplyUpdate, Qt::UniqueConnection);
}

TKeyvaleAccountsModel::~TKeyvaleAccountsModel() = default;

void TKeyvaleAccountsModel::SetColumns(const QList<int>& fields)
{
    beginResetModel();
    FColumns.clear();
    for (const int field : fields) {
        if (IsAccountFieldNumber(field))
            FColumns.append(field);
    }
    FSortField = -1;
    FOfferedIDs.reset();
    FSource->Close();
    SetAsideStates();
    FVisible.clear();
    endResetModel();
    ScheduleFill();
}

TKeyvaleHideOptions TKeyvaleAccountsModel::HideOptions() const
{
    return FHide.value_or(HideOptionsFromSettings());
}

int TKeyvaleAccountsModel::FieldOfColumn(int column) const
{
    return column >= 0 && column < FColumns.size() ? FColumns[column] : -1;
}

void TKeyvaleAccountsModel::SetHideOptions(const TKeyvaleHideOptions& options)
{
    FHide = options;
    if (!FVisible.empty() && !FColumns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TKeyvaleAccountsModel::SetCategoryNameFunc(TKeyvaleCategoryNameFunc func)
{
    FCategoryName = std::move(func);
}

void TKeyvaleAccountsModel::SetDefaultIcon(const QIcon& icon)
{
    FDefaultIcon = icon;
}

bool TKeyvaleAccountsModel::LoadAccounts(TKeyvaleVaultSession& session, int groupID,
                                         const QString& rawSearchText, bool ascending,
                                         const TKeyvaleCancelCheck& cancelled,
                                         const std::vector<int>& countedGroupIDs)
{
    const QString searchText = AccountSearchTextOf(rawSearchText);
    const std::unique_ptr<TKeyvaleViewIDs> offered = std::move(FOfferedIDs);
    if (!session.Vault().Connected()) {
        ClearForGroup(groupID, searchText);
        return true;
    }

    // The category tree counts with the same condition, so a view lists what its count says.
    // One reading of the clock serves the whole load: the age checks and every row's defaults.
    // Only the ids are read here, with the sort key: the rows follow by id.
    const QString orderColumn = LoadOrderColumn();
    if (offered && offered->Answers(groupID, orderColumn, ascending, countedGroupIDs))
        session.Reads().PrepareAccountRows(*FSource, std::move(*offered));
    else if (!session.Reads().PrepareAccountRows(*FSource, groupID, KeyvaleNowDateTime(),
                                                 orderColumn, ascending, WithStopRequest(cancelled),
                                                 countedGroupIDs))
        return false;

    beginResetModel();
    FSource->Switch();
    SetAsideStates();
    FStates.resize(FSource->Count());
    FGroupID = groupID;
    FNeedle = std::make_unique<Needle>(searchText);
    FTrashCount = FSource->TrashCount();
    FAscending = ascending;
    RebuildVisible();
    // Inside the reset: the rows the first slice lets through need no notice of their own.
    ReadRows(
        kFirstFillRows, [] { return true; }, false, false);
    endResetModel();
    ScheduleFill();
    return true;
}

QString TKeyvaleAccountsModel::LoadOrderColumn() const
{
    return AccountsOrderColumn(TKeyvaleViewMode::Grid, FSortField);
}

void TKeyvaleAccountsModel::OfferViewIDs(TKeyvaleViewIDs ids)
{
    FOfferedIDs = std::make_unique<TKeyvaleViewIDs>(std::move(ids));
}

bool TKeyvaleAccountsModel::Load(int groupID, const QString& searchText, bool ascending,
                                 const std::vector<int>& countedGroupIDs)
{
    if (FSession == nullptr || !FSession->Vault().Connected()) {
        ClearForGroup(groupID, AccountSearchTextOf(searchText));
        return true;
    }
    FLoadAscending = ascending;
    // A category just added holds no account: its view is known without a pass over the vault.
    if (countedGroupIDs.empty() && FSession->Categories().KnownEmpty(groupID)) {
        ClearForGroup(groupID, AccountSearchTextOf(searchText));
        FTrashCount = FSession->Categories().GroupCount(kcTrash).value_or(0);
        TellShownView();
        return true;
    }
    const bool loaded =
        LoadAccounts(*FSession, groupID, searchText, ascending, {}, countedGroupIDs);
    if (loaded)
        TellShownView();
    return loaded;
}

void TKeyvaleAccountsModel::TellShownView()
{
    if (FSession != nullptr && FGroupID != NoGroup)
        FSession->Reads().SetShownView(FGroupID, LoadOrderColumn(), FLoadAscending);
}

void TKeyvaleAccountsModel::ClearForGroup(int groupID, const QString& searchText)
{
    Clear();
    FGroupID = groupID;
    FNeedle = std::make_unique<Needle>(searchText);
    FTrashCount = 0;
}

const std::vector<int>& TKeyvaleAccountsModel::GroupCounts() const
{
    return FSource->GroupCounts();
}

bool TKeyvaleAccountsModel::IsFilling() const
{
    return FSource->IsReading();
}

bool TKeyvaleAccountsModel::ContinueFill(std::chrono::nanoseconds budget, std::size_t minRows)
{
    const auto start = std::chrono::steady_clock::now();
    const auto overBudget = [&] { return std::chrono::steady_clock::now() - start >= budget; };
    FRemovedAccounts.clear(); // the change that removed their rows has been told
    // What an earlier load left goes first, a slice at a time: read before it is freed, a
    // reload would hold two copies of a large view at once. minRows are read whatever the
    // budget.
    if (!FSource->FreeSetAside(overBudget)) {
        std::size_t freed = 0;
        while (!FSetAsideStates.empty()) {
            FSetAsideStates.pop_back();
            if (++freed % kStatesPerFreeCheck == 0 && overBudget())
                break;
        }
    }
    if (FSource->IsReading())
        ReadRows(minRows, overBudget, true, false);
    return HasWorkLeft();
}

TKeyvaleOpenVault::TBesideCheck TKeyvaleAccountsModel::FillElsewhere()
{
    if (!FSource->IsReading())
        return {};
    const QPointer<TKeyvaleAccountsModel> model(this);
    return TKeyvaleVaultReads::ReadRowsBesideCheck(
        FSource->ReadElsewhere(), [model](const TKeyvaleVaultReads::TRowsRead& rows) {
            TKeyvaleAccountsModel* const target = model.data();
            if (target == nullptr)
                return; // the window went meanwhile
            target->FSource->TakeRead(*rows);
            target->ScheduleFill();
        });
}

void TKeyvaleAccountsModel::HoldReads(bool hold)
{
    if (hold == FReadsHeld)
        return;
    FReadsHeld = hold;
    if (hold)
        return;
    ScheduleFill();
    if (rowCount() > 0 && !FColumns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

bool TKeyvaleAccountsModel::HasWorkLeft() const
{
    return FSource->IsReading() || FSource->HasSetAside() || !FSetAsideStates.empty() ||
           !FRemovedAccounts.empty();
}

void TKeyvaleAccountsModel::ReadRows(std::size_t minRows, const std::function<bool()>& overBudget,
                                     bool notify, bool toEnd)
{
    const bool searching = !FNeedle->IsEmpty();
    std::vector<int> appended;
    TKeyvaleAccountRowSource::TRowPassed judge;
    if (searching) {
        judge = [&](std::size_t rowIndex) {
            RowState& state = FStates[rowIndex];
            state.Visible = !state.Removed && Matches(*FNeedle, rowIndex);
            if (state.Visible)
                appended.push_back(static_cast<int>(rowIndex));
        };
    }
    // Without a search text the rows are read in table order, which visits the vault's pages
    // one after the other instead of at random; a search judges them in display order, so its
    // matches show from the top down as the fill goes on.
    if (toEnd)
        FSource->ReadAll(judge);
    else
        FSource->ReadSlice(minRows, overBudget, searching, judge);
    if (!notify) {
        FVisible.insert(FVisible.end(), appended.begin(), appended.end());
    } else if (!appended.empty()) {
        const int first = rowCount();
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(appended.size()) - 1);
        FVisible.insert(FVisible.end(), appended.begin(), appended.end());
        endInsertRows();
    }
}

void TKeyvaleAccountsModel::ScheduleFill()
{
    if (HasWorkLeft())
        FFillTimer->start();
}

void TKeyvaleAccountsModel::SetAsideStates()
{
    ForgetRowIndex(); // the source's rows are replaced
    FRemovedRows = 0;
    if (FSetAsideStates.empty())
        FSetAsideStates.swap(FStates);
    else
        FSetAsideStates.insert(FSetAsideStates.end(), std::make_move_iterator(FStates.begin()),
                               std::make_move_iterator(FStates.end()));
    FStates.clear();
}

void TKeyvaleAccountsModel::FinishFill()
{
    if (FSource->IsReading())
        ReadRows(0, {}, true, true);
}

std::size_t TKeyvaleAccountsModel::SourceIndex(int row) const
{
    return static_cast<std::size_t>(FVisible[static_cast<std::size_t>(row)]);
}

TKeyvaleAccount& TKeyvaleAccountsModel::SourceAccount(std::size_t index) const
{
    return *FSource->Row(index).Account;
}

bool TKeyvaleAccountsModel::Matches(const Needle& needle, std::size_t index) const
{
    if (needle.IsEmpty())
        return true;
    // Judged where the row lies, without a folded copy of its texts: kept for every row, such
    // copies would take half as much memory again as the rows themselves. An account that was
    // made may have been changed in place: it has the last word.
    if (const TKeyvaleAccount* account = FSource->MadeAccount(index))
        return needle.MatchesAccount(*account);
    return needle.MatchesPacked(FSource->PackedValues(index));
}

const QString& TKeyvaleAccountsModel::SearchText() const
{
    return FNeedle->Text();
}

TKeyvaleCancelCheck
TKeyvaleAccountsModel::WithStopRequest(const TKeyvaleCancelCheck& cancelled) const
{
    return [this, cancelled] { return FCancelLoadingAccounts || (cancelled && cancelled()); };
}

bool TKeyvaleAccountsModel::MatchRows(const Needle& needle, const TKeyvaleCancelCheck& cancelled,
                                      std::vector<char>& matches) const
{
    return FSource->MatchRows(needle, FSource->Passed(), matches, cancelled);
}

void TKeyvaleAccountsModel::RebuildVisible()
{
    FVisible.clear();
    const std::size_t count = FSource->Count();
    if (FNeedle->IsEmpty() && FRemovedRows == 0) {
        // Every row of the view shows, read or not.
        FVisible.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            FVisible[i] = static_cast<int>(i);
        return;
    }
    // Without a search text every row shows that was not removed, read or not.
    const std::size_t judged = FNeedle->IsEmpty() ? count : FSource->Passed();
    FVisible.reserve(judged - std::min(judged, FRemovedRows));
    for (std::size_t i = 0; i < judged; ++i) {
        const RowState& state = FStates[i];
        if (!state.Removed && (state.Visible || FNeedle->IsEmpty()))
            FVisible.push_back(static_cast<int>(i));
    }
}

bool TKeyvaleAccountsModel::SetSearchText(const QString& searchText,
                                          const TKeyvaleCancelCheck& cancelled)
{
    auto needle = std::make_unique<const Needle>(AccountSearchTextOf(searchText));
    std::vector<char> matches;
    if (!MatchRows(*needle, WithStopRequest(cancelled), matches))
        return false;
    beginResetModel();
    FNeedle = std::move(needle);
    for (std::size_t i = 0; i < matches.size(); ++i)
        FStates[i].Visible = matches[i] != 0;
    RebuildVisible();
    endResetModel();
    return true;
}

void TKeyvaleAccountsModel::Clear()
{
    FOfferedIDs.reset();
    beginResetModel();
    FSource->Close();
    SetAsideStates();
    FVisible.clear();
    endResetModel();
    ScheduleFill();
}

int TKeyvaleAccountsModel::LoadedCount() const
{
    return static_cast<int>(FSource->Count() - FRemovedRows);
}

TKeyvaleAccount* TKeyvaleAccountsModel::AccountAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &SourceAccount(SourceIndex(row));
}

void TKeyvaleAccountsModel::ReadRowsAt(const std::vector<int>& rows) const
{
    std::vector<std::size_t> indices;
    indices.reserve(rows.size());
    for (const int r : rows) {
        if (r >= 0 && r < rowCount())
            indices.push_back(SourceIndex(r));
    }
    FSource->ReadRows(indices);
}

int TKeyvaleAccountsModel::AccountIDAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return FSource->AccountIDAt(SourceIndex(row));
}

int TKeyvaleAccountsModel::RowOfAccountID(int accountID)
{
    const std::size_t index = SourceIndexOfID(accountID);
    if (index >= FSource->Count())
        return -1;
    const int row = VisibleRowOf(index);
    if (row >= 0 || !FSource->IsReading() || FNeedle->IsEmpty())
        return row;
    // The search has not judged the row yet.
    FinishFill();
    return VisibleRowOf(index);
}

int TKeyvaleAccountsModel::VisibleRowOf(std::size_t index) const
{
    // Every row shows without a search text, unless rows were removed; otherwise the rows shown
    // are in the source's order.
    if (FNeedle->IsEmpty() && FRemovedRows == 0)
        return index < FVisible.size() ? static_cast<int>(index) : -1;
    const auto at = std::lower_bound(FVisible.begin(), FVisible.end(), static_cast<int>(index));
    return at != FVisible.end() && *at == static_cast<int>(index)
               ? static_cast<int>(at - FVisible.begin())
               : -1;
}

namespace {
// How far the row index may drift before it is made afresh: a look-up tries this many rows
// either side of an entry at most, a new index costs a pass over the rows.
constexpr std::size_t kRowIndexMaxDrift = 64;
} // namespace

std::size_t TKeyvaleAccountsModel::SourceIndexOfID(int accountID) const
{
    const std::size_t count = FSource->Count();
    const auto make = [&] {
        FRowIndex.clear();
        FRowIndex.reserve(count - FRemovedRows);
        for (std::size_t i = 0; i < count; ++i) {
            if (!FStates[i].Removed)
                FRowIndex.emplace(FSource->AccountIDAt(i), i);
        }
        FRowIndexDrift = 0;
    };
    if (count == 0)
        return count;
    if (FRowIndex.empty() || FRowIndexDrift > kRowIndexMaxDrift)
        make();
    const auto found = FRowIndex.find(accountID);
    if (found == FRowIndex.end())
        return count;
    const std::size_t place = found->second;
    for (std::size_t d = 0; d <= FRowIndexDrift; ++d) {
        for (const std::size_t i : {place + d, place - d}) {
            if (i < count && FSource->AccountIDAt(i) == accountID && !FStates[i].Removed) {
                found->second = i;
                return i;
            }
        }
    }
    // Not where the index said: it is made afresh.
    make();
    const auto again = FRowIndex.find(accountID);
    return again != FRowIndex.end() ? again->second : count;
}

void TKeyvaleAccountsModel::ForgetRowIndex()
{
    FRowIndex.clear();
    FRowIndexDrift = 0;
}

void TKeyvaleAccountsModel::NoteRowRemoved(int accountID)
{
    // The rows keep their places in the source: the other entries stay exact.
    FRowIndex.erase(accountID);
}

void TKeyvaleAccountsModel::NoteRowMoved(int accountID, std::size_t to)
{
    if (FRowIndex.empty())
        return;
    FRowIndex[accountID] = to;
    ++FRowIndexDrift;
}

void TKeyvaleAccountsModel::AccountChanged(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    if (!FColumns.isEmpty())
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TKeyvaleAccountsModel::SetAccountIcon(int row, const QByteArray& favIcon)
{
    if (row < 0 || row >= rowCount())
        return;
    const std::size_t i = SourceIndex(row);
    // Read first, so a later read cannot replace the new icon with the stored one.
    FSource->Row(i).FavIcon = favIcon;
    RowState& state = FStates[i];
    state.IconDecoded = false;
    state.Icon = QIcon();
    if (!FColumns.isEmpty())
        Q_EMIT dataChanged(index(row, 0), index(row, 0), {Qt::DecorationRole});
}

void TKeyvaleAccountsModel::RemoveAccountRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    const std::size_t removed = SourceIndex(row);
    NoteRowRemoved(FSource->AccountIDAt(removed));
    // Its account may be one the change being told names (favourite marks are set on the rows'
    // own accounts): it lives on until the event loop's next slice.
    if (FSource->MadeAccount(removed) != nullptr)
        FRemovedAccounts.push_back(std::move(FSource->Row(removed).Account));
    // The row keeps its place in the source, marked: taking it out would shift every row after
    // it, which in a large view costs far more than the rest of a delete.
    RowState& state = FStates[removed];
    state.Removed = true;
    state.Visible = false;
    state.IconDecoded = false;
    state.Icon = QIcon();
    ++FRemovedRows;
    FVisible.erase(FVisible.begin() + row);
    endRemoveRows();
    // Once many rows were removed, their places go in one pass.
    if (FRemovedRows > kMinRemovedRowsToCompact &&
        FRemovedRows > FSource->Count() / kRemovedRowsShareToCompact)
        CompactRemovedRows();
    ScheduleFill();
}

void TKeyvaleAccountsModel::CompactRemovedRows()
{
    if (FRemovedRows == 0 || FSource->IsReading())
        return; // the fill's rows are passed in the source's order: it must end first
    // The rows kept first in their order, the removed ones after them, then dropped from the
    // end, where a removal shifts nothing. The model's rows stay as they are.
    const std::size_t count = FSource->Count();
    std::vector<std::size_t> order;
    order.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!FStates[i].Removed)
            order.push_back(i);
    }
    const std::size_t kept = order.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (FStates[i].Removed)
            order.push_back(i);
    }
    FSource->Reorder(order);
    KeyvalePermuteInPlace(FStates, order);
    for (std::size_t i = count; i > kept; --i)
        FSource->Remove(i - 1);
    FStates.resize(kept);
    FRemovedRows = 0;
    ForgetRowIndex();
    RebuildVisible();
}

void TKeyvaleAccountsModel::ApplyUpdate(const TKeyvaleAccountsUpdate& update)
{
    FollowRows(update);
    Q_EMIT UpdateApplied(update);
}

void TKeyvaleAccountsModel::FollowRows(const TKeyvaleAccountsUpdate& update)
{
    if (FGroupID == NoGroup)
        return;
    using TKind = TKeyvaleAccountsUpdate::TKind;
    // The write is stored: what goes wrong in showing it is logged, not taken for a failed
    // write.
    try {
        if (update.NeedsReload()) {
            Reload(update);
            return;
        }
        switch (update.Kind) {
        case TKind::Saved:
        case TKind::Added:
            for (std::size_t i = 0; i < update.Accounts.size(); ++i)
                ApplySaved(update, i);
            break;
        case TKind::Favorites:
            ApplyMarks(update);
            break;
        case TKind::Icons:
            ApplyIcons(update);
            break;
        case TKind::Moved:
        case TKind::Deleted:
            for (std::size_t i = 0; i < update.AccountIDs.size(); ++i) {
                if (!update.Selects(i, FGroupID).value_or(true))
                    RemoveAccountRow(RowOfAccountID(update.AccountIDs[i]));
            }
            break;
        case TKind::Emptied:
            // Every other view leaves the Trash out.
            if (FGroupID == kcTrash)
                ClearForGroup(kcTrash, SearchText());
            break;
        case TKind::Reloaded:
            break;
        }
    } catch (const std::exception&) {
        KeyvaleLogIgnoredException(QStringLiteral("ApplyUpdate"));
    }
}

bool TKeyvaleAccountsModel::ViewSelects(const TKeyvaleAccountsUpdate& update, std::size_t account,
                                        const TKeyvaleAccount& stored) const
{
    if (const std::optional<bool> selects = update.Selects(account, FGroupID))
        return *selects;
    // Not read by the session: the view's own filter as far as the account tells it. A
    // security check's verdict is the vault's; a row it showed stays, a new one waits for a
    // reload.
    const bool inTrash = stored.GroupID == kcTrash;
    switch (FGroupID) {
    case kcAllItems:
        return !inTrash;
    case kcFavorites:
        return stored.Favorite && !inTrash;
    case kcTrash:
        return inTrash;
    default:
        if (FGroupID >= 0)
            return stored.GroupID == FGroupID;
        return update.Kind != TKeyvaleAccountsUpdate::TKind::Added;
    }
}

void TKeyvaleAccountsModel::ApplySaved(const TKeyvaleAccountsUpdate& update, std::size_t account)
{
    const TKeyvaleAccount& saved = *update.Accounts[account];
    const bool added = update.Kind == TKeyvaleAccountsUpdate::TKind::Added;
    const int row = added ? -1 : RowOfAccountID(saved.AccountID);
    // A security check's view is the vault's to judge (ages, strengths): a changed title there
    // reads it afresh.
    const bool securityCheck =
        FGroupID < 0 && FGroupID != kcAllItems && FGroupID != kcTrash && FGroupID != kcFavorites;
    if (securityCheck && row >= 0 && AccountAt(row)->Title != saved.Title) {
        Load(FGroupID, SearchText(), FLoadAscending);
        return;
    }
    if (!ViewSelects(update, account, saved)) {
        // It left the view, or a new account is not in it.
        if (row >= 0)
            RemoveAccountRow(row);
        return;
    }
    // In place of its row, or as a new one (it joined the view), with the stored icon: the
    // save may have set one.
    const std::optional<QByteArray> icon =
        FSession != nullptr ? FSession->Reads().AccountIcon(saved.AccountID) : std::nullopt;
    PutAccount(saved, icon.value_or(QByteArray()));
}

void TKeyvaleAccountsModel::ApplyMarks(const TKeyvaleAccountsUpdate& update)
{
    for (std::size_t i = 0; i < update.Accounts.size(); ++i) {
        const TKeyvaleAccount& marked = *update.Accounts[i];
        const int row = RowOfAccountID(marked.AccountID);
        if (row < 0)
            continue;
        // The marks are usually set on the rows' own accounts; a copy's mark is taken over.
        TKeyvaleAccount* shown = AccountAt(row);
        if (shown != &marked)
            shown->Favorite = marked.Favorite;
        if (ViewSelects(update, i, *shown))
            AccountChanged(row);
        else
            RemoveAccountRow(row);
    }
}

void TKeyvaleAccountsModel::ApplyIcons(const TKeyvaleAccountsUpdate& update)
{
    for (const int id : update.AccountIDs) {
        const int row = RowOfAccountID(id);
        if (row >= 0 && FSession != nullptr)
            SetAccountIcon(row, FSession->Reads().AccountIcon(id).value_or(QByteArray()));
    }
}

void TKeyvaleAccountsModel::Reload(const TKeyvaleAccountsUpdate& update)
{
    if (FSession == nullptr)
        return;
    // The rows the session read with its recount are this view's when they answer its load.
    std::vector<int> counted;
    if (update.ShownView) {
        counted = update.ShownView->CountedGroupIDs;
        OfferViewIDs(std::move(*update.ShownView));
    }
    Load(FGroupID, SearchText(), FLoadAscending, counted);
}

int TKeyvaleAccountsModel::OrderField() const
{
    // A load orders by the sort column's table column, or by the Title without one.
    return FSortField >= 0 ? FSortField : static_cast<int>(afTitle);
}

std::size_t TKeyvaleAccountsModel::OrderedIndexOf(std::size_t index) const
{
    // A binary search among the other rows, which are in order: only the keys of the rows it
    // visits are made. Equal texts go after the row's equals, as a new row would in a sort.
    const int field = OrderField();
    const std::bitset<KeyvaleAccountColumnCount> keyColumns = ColumnsOfField(field);
    const QString key = CellText(SourceAccount(index), field);
    TKeyvaleAccount scratch;
    std::size_t low = 0;
    std::size_t high = FSource->Count() - 1; // the other rows
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::size_t other = middle < index ? middle : middle + 1;
        const int c = key.compare(CellText(FSource->PeekAccount(other, scratch, keyColumns), field),
                                  Qt::CaseInsensitive);
        if (FAscending ? c < 0 : c > 0)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

int TKeyvaleAccountsModel::PutAccount(const TKeyvaleAccount& saved, const QByteArray& favIcon)
{
    // Rows are moved and judged in the source's order: every row must be in hand, and every
    // row of the source in the view.
    FinishFill();
    CompactRemovedRows();
    const std::size_t count = FSource->Count();
    std::size_t from = SourceIndexOfID(saved.AccountID);
    const int field = OrderField();
    int oldRow = -1;
    bool reorder = true;
    if (from < count) {
        oldRow = VisibleRowOf(from);
        TKeyvaleAccount& account = SourceAccount(from);
        reorder =
            CellText(account, field).compare(CellText(saved, field), Qt::CaseInsensitive) != 0;
        account = saved;
        FSource->Row(from).FavIcon = favIcon;
        FStates[from].IconDecoded = false;
        FStates[from].Icon = QIcon();
    } else {
        // A new row starts at the end, hidden, and moves to its place like a changed one.
        FSource->Append(std::make_unique<TKeyvaleAccount>(saved), favIcon);
        FStates.emplace_back();
        FStates.back().Visible = false;
    }
    const std::size_t to = reorder ? OrderedIndexOf(from) : from;
    const bool shows = Matches(*FNeedle, from);

    // The grid row it will show in: the rows shown before it once it is at to (every row
    // shows without a search text).
    int newRow = -1;
    if (shows && FNeedle->IsEmpty()) {
        newRow = static_cast<int>(to);
    } else if (shows) {
        newRow = static_cast<int>(std::count_if(FVisible.begin(), FVisible.end(), [&](int v) {
            const auto i = static_cast<std::size_t>(v);
            return i != from && (i < from ? i : i - 1) < to;
        }));
    }
    const auto update = [&] {
        FSource->Move(from, to);
        if (from != to || from == count)
            NoteRowMoved(saved.AccountID, to);
        const auto at = [this](std::size_t i) {
            return FStates.begin() + static_cast<std::ptrdiff_t>(i);
        };
        if (from < to)
            std::rotate(at(from), at(from + 1), at(to + 1));
        else if (to < from)
            std::rotate(at(to), at(from), at(from + 1));
        FStates[to].Visible = shows;
        if (FNeedle->IsEmpty()) {
            FVisible.resize(FSource->Count());
            if (from == count)
                FVisible.back() = static_cast<int>(count);
        } else {
            RebuildVisible();
        }
    };

    if (oldRow >= 0 && newRow >= 0) {
        const int destination = newRow > oldRow ? newRow + 1 : newRow;
        const bool moves = newRow != oldRow;
        if (moves)
            beginMoveRows(QModelIndex(), oldRow, oldRow, QModelIndex(), destination);
        update();
        if (moves)
            endMoveRows();
        if (!FColumns.isEmpty())
            Q_EMIT dataChanged(index(newRow, 0), index(newRow, columnCount() - 1));
    } else if (oldRow >= 0) {
        beginRemoveRows(QModelIndex(), oldRow, oldRow);
        update();
        endRemoveRows();
    } else if (newRow >= 0) {
        beginInsertRows(QModelIndex(), newRow, newRow);
        update();
        endInsertRows();
    } else {
        update();
    }
    return newRow;
}

QString TKeyvaleAccountsModel::CellText(const TKeyvaleAccount& account, int field) const
{
    return AccountCellText(account, field, HideOptions(), FCategoryName);
}

QIcon TKeyvaleAccountsModel::RowIcon(std::size_t index) const
{
    const QByteArray& favIcon = FSource->Row(index).FavIcon;
    if (favIcon.isEmpty())
        return FDefaultIcon;
    const RowState& state = FStates[index];
    if (!state.IconDecoded) {
        // An icon that does not decode leaves the cell without one.
        state.IconDecoded = true;
        const QImage image = QImage::fromData(favIcon);
        if (!image.isNull())
            state.Icon = QIcon(QPixmap::fromImage(image));
    }
    return state.Icon;
}

int TKeyvaleAccountsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FVisible.size());
}

int TKeyvaleAccountsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TKeyvaleAccountsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const std::size_t i = SourceIndex(index.row());
    if (role == AccountIDRole)
        return FSource->AccountIDAt(i);
    const bool unread = FReadsHeld && !FSource->IsRead(i) && FSource->MadeAccount(i) == nullptr;
    if (unread &&
        (role == Qt::DisplayRole || role == Qt::DecorationRole || role == StrengthColorRole))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return CellText(SourceAccount(i), FieldOfColumn(index.column()));
    case Qt::DecorationRole:
        if (index.column() == 0)
            return RowIcon(i);
        return {};
    case Qt::FontRole:
        if (!FCellFont) {
            FCellFont = std::make_unique<QFont>();
            FCellFont->setPixelSize(kCellFontPixelSize);
        }
        return *FCellFont;
    case Qt::ForegroundRole:
        return QColor::fromRgba(kCellTextColor);
    case StrengthColorRole:
        return QColor::fromRgba(PassphraseGetScoreColor(SourceAccount(i).PasswordStrength));
    default:
        return {};
    }
}

QVariant TKeyvaleAccountsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return AccountFieldHeaderCaption(FColumns[section]);
    if (role == FieldRole)
        return FColumns[section];
    return {};
}

Qt::ItemFlags TKeyvaleAccountsModel::flags(const QModelIndex& index) const
{
    // Cells are never edited in place.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TKeyvaleAccountsModel::sort(int column, Qt::SortOrder sortOrder)
{
    const int field = FieldOfColumn(column);
    if (field < 0)
        return;
    // The keys are the texts of every row of the view.
    FinishFill();
    CompactRemovedRows();

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<int> persistentSources;
    persistentSources.reserve(static_cast<std::size_t>(persistent.size()));
    for (const QModelIndex& i : persistent)
        persistentSources.push_back(
            i.row() >= 0 && i.row() < rowCount() ? static_cast<int>(SourceIndex(i.row())) : -1);

    // The cell texts are the sort keys, as the user sees them (masked values sort as equal).
    // They are taken from the stored values of the columns the field shows, so no account is
    // made for a row only to be sorted.
    const std::size_t count = FSource->Count();
    const std::bitset<KeyvaleAccountColumnCount> keyColumns = ColumnsOfField(field);
    // The keys side by side in one text, each row's a slice of it: a text of its own per row
    // would hold a block of memory per row for the whole sort.
    TKeyvaleAccount scratch;
    QString keyText;
    struct TKeySlice
    {
        qsizetype Start;
        qsizetype Length;
    };
    std::vector<TKeySlice> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        const QString key = CellText(FSource->PeekAccount(i, scratch, keyColumns), field);
        keys[i] = {keyText.size(), key.size()};
        keyText += key;
    }
    const QStringView allKeys(keyText);
    const auto keyOf = [&](std::size_t i) { return allKeys.sliced(keys[i].Start, keys[i].Length); };
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const bool ascending = sortOrder == Qt::AscendingOrder;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = keyOf(a).compare(keyOf(b), Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<TKeySlice>().swap(keys);
    QString().swap(keyText);
    FSource->Reorder(order);
    ForgetRowIndex();
    KeyvalePermuteInPlace(FStates, order);
    RebuildVisible();
    FSortField = field;
    FAscending = ascending;
    // A reload now reads the rows in the order of this column's table column.
    TellShownView();

    // Where each old row of the source went, and which grid row shows it now.
    std::vector<std::size_t> newSourceOf(count);
    for (std::size_t i = 0; i < count; ++i)
        newSourceOf[order[i]] = i;
    std::vector<int> rowOfSource(count, -1);
    for (std::size_t r = 0; r < FVisible.size(); ++r)
        rowOfSource[static_cast<std::size_t>(FVisible[r])] = static_cast<int>(r);
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (qsizetype i = 0; i < persistent.size(); ++i) {
        const int source = persistentSources[static_cast<std::size_t>(i)];
        const int newRow =
            source < 0 ? -1 : rowOfSource[newSourceOf[static_cast<std::size_t>(source)]];
        moved.append(newRow < 0 ? QModelIndex() : index(newRow, persistent[i].column()));
    }
    changePersistentIndexList(persistent, moved);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// --- selection -----------------------------------------------------------------------------

namespace {

TKeyvaleAccountsModel* AccountsModelOf(const QTableView& grid)
{
    return qobject_cast<TKeyvaleAccountsModel*>(grid.model());
}

// The selected rows in ascending order, each once.
std::vector<int> SelectedRows(const QTableView& grid)
{
    std::vector<int> rows;
    const QItemSelectionModel* selection = grid.selectionModel();
    if (selection == nullptr)
        return rows;
    for (const QItemSelectionRange& range : selection->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

} // namespace

int GetSelectedRowCount(const QTableView& grid, bool connected)
{
    return connected ? static_cast<int>(SelectedRows(grid).size()) : 0;
}

TKeyvaleAccount* GetSelectedAccount(const QTableView& grid, bool connected)
{
    const TKeyvaleAccountsModel* model = AccountsModelOf(grid);
    if (model == nullptr || GetSelectedRowCount(grid, connected) != 1)
        return nullptr;
    return model->AccountAt(SelectedRows(grid).front());
}

int GetSelectedRow(const QTableView& grid, bool connected)
{
    if (GetSelectedRowCount(grid, connected) != 1)
        return -1;
    return SelectedRows(grid).front();
}

int GetSelectedAccountID(const QTableView& grid)
{
    const TKeyvaleAccountsModel* model = AccountsModelOf(grid);
    const std::vector<int> rows = SelectedRows(grid);
    if (model == nullptr || rows.size() != 1)
        return -1;
    return model->AccountIDAt(rows.front());
}

std::vector<TKeyvaleAccount*> GetSelectedAccounts(const QTableView& grid, bool connected)
{
    std::vector<TKeyvaleAccount*> accounts;
    const TKeyvaleAccountsModel* model = AccountsModelOf(grid);
    if (model == nullptr || !connected)
        return accounts;
    const std::vector<int> rows = SelectedRows(grid);
    // All of a large selection at once (say, everything) costs far less than row by row.
    model->ReadRowsAt(rows);
    accounts.reserve(rows.size());
    for (const int r : rows) {
        if (TKeyvaleAccount* account = model->AccountAt(r))
            accounts.push_back(account);
    }
    return accounts;
}

bool SelectAccountByID(QTableView& grid, int accountID)
{
    try {
        TKeyvaleAccountsModel* model = AccountsModelOf(grid);
        QItemSelectionModel* selection = grid.selectionModel();
        if (model == nullptr || selection == nullptr)
            return false;
        const int lastColumn = std::max(model->columnCount() - 1, 0);
        QItemSelection matching;
        // A view lists an account once; its row is found by id, so no row is read for the
        // comparison (nor judged by a running search: the model sees to that).
        const int match = model->RowOfAccountID(accountID);
        if (match >= 0)
            matching.select(model->index(match, 0), model->index(match, lastColumn));
        selection->select(matching,
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->setCurrentIndex(model->index(std::max(match, 0), 0),
                                   QItemSelectionModel::NoUpdate);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// The grid's row header: never shown, every row the same fixed height, none hidden or moved. It
// follows the model's row count by adding or dropping sections at its end. The header's own
// handling of an inserted or removed row visits every section of the view (it carries hidden
// sections over one by one), so a row deleted or added in a view of 100,000 accounts would
// cost a pass over 100,000 sections; with rows all alike, which section went does not matter,
// only how many there are.
class TKeyvaleUniformRowsHeader final : public QHeaderView
{
public:
    explicit TKeyvaleUniformRowsHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

    void setModel(QAbstractItemModel* model) override
    {
        if (model == this->model())
            return;
        disconnect(FInserted);
        disconnect(FRemoved);
        QHeaderView::setModel(model);
        if (model == nullptr || model != this->model())
            return;
        // The header's own slots for inserted and removed rows give way to the count's.
        disconnect(model, SIGNAL(rowsInserted(QModelIndex, int, int)), this,
                   SLOT(sectionsInserted(QModelIndex, int, int)));
        disconnect(model, SIGNAL(rowsRemoved(QModelIndex, int, int)), this,
                   SLOT(_q_sectionsRemoved(QModelIndex, int, int)));
        FInserted = connect(model, &QAbstractItemModel::rowsInserted, this,
                            &TKeyvaleUniformRowsHeader::Follow);
        FRemoved = connect(model, &QAbstractItemModel::rowsRemoved, this,
                           &TKeyvaleUniformRowsHeader::Follow);
    }

private:
    QMetaObject::Connection FInserted;
    QMetaObject::Connection FRemoved;

    void Follow(const QModelIndex& parent)
    {
        if (parent != rootIndex() || model() == nullptr)
            return;
        const int rows = model()->rowCount(rootIndex());
        const int sections = count();
        if (rows == sections)
            return;
        if (rows <= 0)
            initializeSections(); // none left: the header empties itself
        else if (rows > sections)
            initializeSections(sections, rows - 1);
        else
            initializeSections(rows - 1, rows - 1); // drops the sections beyond the last row
    }
};

} // namespace

void ConfigureAccountsGrid(QTableView& grid)
{
    // Before anything of the row header is set: the view hands it the model.
    if (dynamic_cast<TKeyvaleUniformRowsHeader*>(grid.verticalHeader()) == nullptr)
        grid.setVerticalHeader(new TKeyvaleUniformRowsHeader(&grid));
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setShowGrid(false);
    grid.setWordWrap(false);
    grid.setAutoScroll(false);
    grid.setDragEnabled(false);
    grid.verticalHeader()->setVisible(false);
    grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid.verticalHeader()->setDefaultSectionSize(40);
    grid.horizontalHeader()->setDefaultSectionSize(AccountColumnDefaultWidth);
    grid.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid.horizontalHeader()->setSortIndicatorShown(true);
    // No sort column until the user clicks a header; enabling sorting sorts by the indicator.
    grid.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    grid.setSortingEnabled(true);
    QPalette palette = grid.palette();
    palette.setColor(QPalette::HighlightedText, Qt::white);
    grid.setPalette(palette);
}

void ApplyAccountsGridViewMode(QTableView& grid, TKeyvaleViewMode mode)
{
    const bool list = mode == TKeyvaleViewMode::List;
    grid.horizontalHeader()->setVisible(!list);
    grid.setHorizontalScrollBarPolicy(list ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // The single column of the list always spans the grid.
    grid.horizontalHeader()->setStretchLastSection(list);
    // The columns were rebuilt: none of them is the sort column yet.
    grid.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}
