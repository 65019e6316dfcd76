#include "KeyvaleCsvImport.h"

#include "KeyvaleAccount.h"
#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "PasswordStrengthUtils.h"
#include "fzrtInternetUtils.h"

#include <QRegularExpression>

namespace {

const QString kAccounts = QStringLiteral("accounts");

QString LineText(int line)
{
    return QStringLiteral("The import stopped at line %1 and was undone: nothing was imported.")
        .arg(line);
}

} // namespace

TKeyvaleImportError::TKeyvaleImportError(int line, const QString& text)
    : std::runtime_error(text.toStdString()), FLine(line), FText(text)
{}

TKeyvaleCsvImport::TKeyvaleCsvImport(TKeyvaleSqlConnection& connection,
                                     std::vector<TKeyvaleCsvRecord> records,
                                     TKeyvaleCsvImportSettings settings)
    : FConnection(connection), FRecords(std::move(records)), FSettings(std::move(settings))
{
    if (FSettings.IgnoreFirstRecord && !FRecords.empty())
        FRecords.erase(FRecords.begin());
    // Each column's target is resolved once, not for every record.
    const QStringList text{
        QStringLiteral("Title"),    QStringLiteral("Company"), QStringLiteral("Username"),
        QStringLiteral("Password"), QStringLiteral("Email1"),  QStringLiteral("Email2"),
        QStringLiteral("Note"),     QStringLiteral("RegKey"),  QStringLiteral("Application")};
    const QStringList dates{QStringLiteral("CreationDate"), QStringLiteral("ModifiedDate"),
                            QStringLiteral("PWModifiedDate")};
    for (const QString& target : FSettings.MatchFields) {
        TColumnAction action;
        const bool custom =
            (target.startsWith(u"Custom") || target.startsWith(u"CuName")) && target.size() <= 8;
        if (text.contains(target) || (custom && KeyvaleFindAccountColumn(target) != nullptr)) {
            action.Action = TAction::Text;
            action.Column = KeyvaleFindAccountColumn(target);
        } else if (dates.contains(target)) {
            action.Action = TAction::Date;
            action.Column = KeyvaleFindAccountColumn(target);
        } else if (target == u"URL") {
            action.Action = TAction::Url;
        } else if (target == u"GroupName" || target == u"Category") {
            action.Action = TAction::Category;
        }
        if ((action.Action == TAction::Text || action.Action == TAction::Date) &&
            action.Column == nullptr)
            action.Action = TAction::None;
        FActions.push_back(action);
    }
}

TKeyvaleCsvImport::~TKeyvaleCsvImport()
{
    Abort();
}

void TKeyvaleCsvImport::Start()
{
    FTransaction = std::make_unique<TKeyvaleSqlTransaction>(FConnection);
    FGroups = DatabaseGetGroups(FConnection);
    FUnspecifiedID = CategoryFor(QStringLiteral("Unspecified"));
    FTimeFormat = KeyvaleSystemTimeFormat();
    FPosition = 0;
    FImported = 0;
}

int TKeyvaleCsvImport::CategoryFor(const QString& name)
{
    for (const TKeyvaleGroup& group : FGroups) {
        if (group.GroupName.compare(name, Qt::CaseInsensitive) == 0)
            return group.GroupID;
    }
    return -1;
}

QString TKeyvaleCsvImport::ImportedWebAddress(const QString& value)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (scheme.match(value).hasMatch())
        return value;
    return IncludeLeadingHttpProtocol(value, QStringLiteral("http"));
}

void TKeyvaleCsvImport::StoreField(TKeyvaleAccount& account, const TColumnAction& action,
                                   const QString& value)
{
    const auto* column = static_cast<const TKeyvaleAccountColumn*>(action.Column);
    switch (action.Action) {
    case TAction::None:
        break;
    case TAction::Text:
        column->Text(account) = value;
        break;
    case TAction::Url:
        account.URL = ImportedWebAddress(value);
        break;
    case TAction::Date:
        account.*(column->DateMember) =
            DatabaseSQLDateTimeToDateTime(value, FSettings.ImportDateTime, FTimeFormat);
        break;
    case TAction::Category: {
        if (value.isEmpty() || value == u"Unspecified")
            break;
        int id = CategoryFor(value);
        if (id == -1) {
            id = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, FConnection, value, -1, -1);
            TKeyvaleGroup group;
            group.GroupID = id;
            group.GroupName = value;
            group.GroupParentID = -1;
            FGroups.push_back(group);
        }
        account.GroupID = id;
        break;
    }
    }
}

QString TKeyvaleCsvImport::NextWebAddress() const
{
    if (AtEnd())
        return QString();
    const TKeyvaleCsvRecord& record = FRecords[static_cast<std::size_t>(FPosition)];
    const qsizetype columns =
        std::min<qsizetype>(record.Fields.size(), static_cast<qsizetype>(FActions.size()));
    QString url; // the last web-address column wins, as in ImportNext
    for (qsizetype i = 0; i < columns; ++i) {
        if (FActions[static_cast<std::size_t>(i)].Action == TAction::Url)
            url = ImportedWebAddress(record.Fields[i]);
    }
    return url;
}

void TKeyvaleCsvImport::ImportNext()
{
    if (AtEnd() || !FTransaction)
        return;
    const TKeyvaleCsvRecord& record = FRecords[static_cast<std::size_t>(FPosition)];
    ++FPosition;
    try {
        TKeyvaleAccount account(FSettings.ImportDateTime);
        account.GroupID = FUnspecifiedID;
        const qsizetype columns =
            std::min<qsizetype>(record.Fields.size(), static_cast<qsizetype>(FActions.size()));
        for (qsizetype i = 0; i < columns; ++i)
            StoreField(account, FActions[static_cast<std::size_t>(i)], record.Fields[i]);
        account.PasswordStrength = PassphraseScore(account.Password);
        if (FSettings.RetrieveIcon && !account.URL.isEmpty())
            account.FavIcon = FSettings.RetrieveIcon(account.URL);
        account.ReAttachFile = true;
        TKeyvaleSqlRecord row;
        DatabaseAssignAccountToRecord(row, account);
        SqlInsertRecord(FConnection, kAccounts, row);
        ++FImported;
    } catch (const std::exception&) {
        Abort();
        throw TKeyvaleImportError(record.Line, LineText(record.Line));
    }
}

void TKeyvaleCsvImport::Finish()
{
    if (!FTransaction)
        return;
    try {
        FTransaction->Commit();
        FTransaction.reset();
    } catch (const std::exception&) {
        Abort();
        const int line = FRecords.empty() ? 0 : FRecords.back().Line;
        throw TKeyvaleImportError(line, LineText(line));
    }
}

void TKeyvaleCsvImport::Abort() noexcept
{
    FTransaction.reset(); // the guard rolls back
    FImported = 0;
}
