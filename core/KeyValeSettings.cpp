// KVSettings.dat holds the settings object as a component stream:
//
//   "TPF0", the class name as a length byte and "TKeyValeAppSettings", an empty object name
//   (one 0 byte), one record per property in declaration order, a 0 byte ending the
//   properties and a 0 byte ending the (empty) list of children.
//
// A record is the property name as a length byte and its characters, then the value (see
// ComponentStream.h). Booleans, integers and the view mode are always written; texts only
// when not empty; the custom-field labels as the list record "CustomFields.Strings" when the
// list is not empty. SettingsFile is never written.

#include "KeyValeSettings.h"

#include "ComponentStream.h"
#include "KeyvaleAccount.h"
#include "KeyvaleGlobal.h"
#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <variant>

namespace {

// The system's reason for the last failed file call, or nothing when it left none.
QString LastErrorText()
{
    const int error = errno;
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

using BoolField = bool TKeyValeAppSettings::*;
using IntegerField = qint32 TKeyValeAppSettings::*;
using TextField = QString TKeyValeAppSettings::*;
using ListField = QStringList TKeyValeAppSettings::*;
using ViewModeField = TKeyvaleViewMode TKeyValeAppSettings::*;

struct TSettingsProperty
{
    QByteArrayView Name;
    std::variant<BoolField, IntegerField, TextField, ListField, ViewModeField> Field;
};

// Declaration order, which is the order of the file. The list's record carries the name of
// the list's own "Strings" property behind the property name.
const std::array<TSettingsProperty, 35> kSettingsProperties{{
    {"BackupFolder", &TKeyValeAppSettings::BackupFolder},
    {"HideUsernames", &TKeyValeAppSettings::HideUsernames},
    {"HidePasswords", &TKeyValeAppSettings::HidePasswords},
    {"HideNotes", &TKeyValeAppSettings::HideNotes},
    {"ShowGridLines", &TKeyValeAppSettings::ShowGridLines},
    {"ShowNotesPnl", &TKeyValeAppSettings::ShowNotesPnl},
    {"RunInTray", &TKeyValeAppSettings::RunInTray},
    {"CloseToTray", &TKeyValeAppSettings::CloseToTray},
    {"AutoOpenAtStart", &TKeyValeAppSettings::AutoOpenAtStart},
    {"AutoOpenDatabase", &TKeyValeAppSettings::AutoOpenDatabase},
    {"AutoLogout", &TKeyValeAppSettings::AutoLogout},
    {"RestorePrompt", &TKeyValeAppSettings::RestorePrompt},
    {"GroupSize", &TKeyValeAppSettings::GroupSize},
    {"NoteSize", &TKeyValeAppSettings::NoteSize},
    {"WarnNoGroup", &TKeyValeAppSettings::WarnNoGroup},
    {"VerifyEmail", &TKeyValeAppSettings::VerifyEmail},
    {"LastCopied", &TKeyValeAppSettings::LastCopied},
    {"ShowMinimizeMessage", &TKeyValeAppSettings::ShowMinimizeMessage},
    {"CustomFields.Strings", &TKeyValeAppSettings::CustomFields},
    {"ClearCBonExit", &TKeyValeAppSettings::ClearCBonExit},
    {"ClearCBtimerOn", &TKeyValeAppSettings::ClearCBtimerOn},
    {"ClearCBtimerInterval", &TKeyValeAppSettings::ClearCBtimerInterval},
    {"DeleteToBin", &TKeyValeAppSettings::DeleteToBin},
    {"ColumnDisplayPrevious", &TKeyValeAppSettings::ColumnDisplayPrevious},
    {"ColumnDisplay", &TKeyValeAppSettings::ColumnDisplay},
    {"ColumnWidths", &TKeyValeAppSettings::ColumnWidths},
    {"ColumnWidthList", &TKeyValeAppSettings::ColumnWidthList},
    {"ColumnSort", &TKeyValeAppSettings::ColumnSort},
    {"ColumnDirection", &TKeyValeAppSettings::ColumnDirection},
    {"MovedVersion3Files", &TKeyValeAppSettings::MovedVersion3Files},
    {"ViewMode", &TKeyValeAppSettings::ViewMode},
    {"EmailLocalStorage", &TKeyValeAppSettings::EmailLocalStorage},
    {"ShowGroupCounts", &TKeyValeAppSettings::ShowGroupCounts},
    {"AutoRetrieveFavIcons", &TKeyValeAppSettings::AutoRetrieveFavIcons},
    {"EmailLocalKey", &TKeyValeAppSettings::EmailLocalKey},
}};

constexpr QByteArrayView SettingsClassName("TKeyValeAppSettings");
const std::array<QByteArrayView, 2> kBooleanNames{"False", "True"};
const std::array<QByteArrayView, 3> kViewModeNames{"Unset", "Grid", "List"};

std::unique_ptr<TKeyValeAppSettings> GlobalSettings;

template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

const TSettingsProperty* FindProperty(QByteArrayView name)
{
    for (const TSettingsProperty& property : kSettingsProperties) {
        if (SameComponentName(property.Name, name))
            return &property;
    }
    return nullptr;
}

// An enumeration value is stored by name; names match regardless of letter case.
int ReadEnumeration(ComponentStreamReader& reader, std::span<const QByteArrayView> names)
{
    const QByteArray ident = reader.ReadIdent();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (SameComponentName(names[i], ident))
            return static_cast<int>(i);
    }
    throw ComponentStreamError("invalid property value");
}

void ReadProperty(ComponentStreamReader& reader, TKeyValeAppSettings& settings)
{
    const TSettingsProperty* property = FindProperty(reader.ReadStr());
    if (property == nullptr)
        throw ComponentStreamError("unknown property");
    std::visit(
        Overloaded{
            [&](BoolField field) { settings.*field = ReadEnumeration(reader, kBooleanNames) == 1; },
            [&](IntegerField field) { settings.*field = reader.ReadInteger(); },
            [&](TextField field) { settings.*field = reader.ReadString(); },
            [&](ListField field) {
                // The list is replaced entry by entry: a stream cut inside the list
                // leaves the entries read so far.
                reader.ReadListBegin();
                QStringList& list = settings.*field;
                list.clear();
                while (!reader.EndOfList())
                    list.append(reader.ReadString());
                reader.ReadListEnd();
            },
            [&](ViewModeField field) {
                settings.*field =
                    static_cast<TKeyvaleViewMode>(ReadEnumeration(reader, kViewModeNames));
            },
        },
        property->Field);
}

QByteArrayView ViewModeName(TKeyvaleViewMode mode)
{
    const auto index = static_cast<std::size_t>(mode);
    return index < kViewModeNames.size() ? kViewModeNames[index] : kViewModeNames[0];
}

} // namespace

TKeyValeAppSettings::TKeyValeAppSettings() : CustomFields(DefaultCustomFields()) {}

QString TKeyValeAppSettings::EmailLocalKeyText() const
{
    // The key every KVEmail.db has been written with unless the user chose another.
    return EmailLocalKey.isEmpty() ? QStringLiteral("{27183-1828-4590-45235}") : EmailLocalKey;
}

QStringList TKeyValeAppSettings::DefaultCustomFields()
{
    QStringList labels{QStringLiteral("Telephone"), QStringLiteral("Fax"),
                       QStringLiteral("Address"),   QStringLiteral("City"),
                       QStringLiteral("State"),     QStringLiteral("Zip Code"),
                       QStringLiteral("Country")};
    for (qsizetype n = labels.size() + 1; n <= KeyvaleCustomFieldCount; ++n)
        labels.append(QStringLiteral("Custom ") + QString::number(n));
    return labels;
}

QByteArray TKeyValeAppSettings::SaveToStream() const
{
    ComponentStreamWriter writer;
    writer.WriteSignature();
    writer.WriteStr(SettingsClassName);
    writer.WriteStr({});
    for (const TSettingsProperty& property : kSettingsProperties) {
        std::visit(Overloaded{
                       [&](BoolField field) {
                           writer.WriteStr(property.Name);
                           writer.WriteBoolean(this->*field);
                       },
                       [&](IntegerField field) {
                           writer.WriteStr(property.Name);
                           writer.WriteInteger(this->*field);
                       },
                       [&](TextField field) {
                           if ((this->*field).isEmpty())
                               return;
                           writer.WriteStr(property.Name);
                           writer.WriteString(this->*field);
                       },
                       [&](ListField field) {
                           if ((this->*field).isEmpty())
                               return;
                           writer.WriteStr(property.Name);
                           writer.WriteListBegin();
                           for (const QString& entry : this->*field)
                               writer.WriteString(entry);
                           writer.WriteListEnd();
                       },
                       [&](ViewModeField field) {
                           writer.WriteStr(property.Name);
                           writer.WriteIdent(ViewModeName(this->*field));
                       },
                   },
                   property.Field);
    }
    writer.WriteListEnd(); // end of properties
    writer.WriteListEnd(); // end of children
    return writer.Data();
}

bool TKeyValeAppSettings::LoadFromStream(const QByteArray& data)
{
    ComponentStreamReader reader(data);
    try {
        reader.ReadSignature();
        reader.ReadStr(); // class name, not checked
        reader.ReadStr(); // object name, not kept
        while (!reader.EndOfList())
            ReadProperty(reader, *this);
        reader.ReadListEnd();
        // The settings object has no children; any child here is foreign.
        reader.ReadListEnd();
        return true;
    } catch (const ComponentStreamError&) {
        return false;
    }
}

TKeyValeAppSettings* KeyValeAppSettings()
{
    return GlobalSettings.get();
}

TKeyValeAppSettings& EnsureKeyValeAppSettings()
{
    if (!GlobalSettings)
        GlobalSettings = std::make_unique<TKeyValeAppSettings>();
    return *GlobalSettings;
}

void FreeKeyValeAppSettings()
{
    GlobalSettings.reset();
}

bool LoadKeyValeAppSettings(const QString& fileName)
{
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    settings.FKeepFileOnSave = false;
    if (!QFileInfo::exists(fileName)) {
        settings.FSettingsFileName = fileName;
        return true;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // The name is taken all the same, so that the next save keeps the file and writes a
        // fresh one in its place instead of somewhere else.
        settings.FSettingsFileName = fileName;
        settings.FKeepFileOnSave = true;
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2")
                                     .arg(fileName, file.errorString())
                                     .toStdString());
    }
    const QByteArray data = file.readAll();
    const bool readError = file.error() != QFileDevice::NoError;
    file.close();

    const bool whole = settings.LoadFromStream(data) && !readError;
    settings.FSettingsFileName = fileName;
    settings.FKeepFileOnSave = !whole;
    for (qsizetype n = settings.CustomFields.size() + 1; n <= KeyvaleCustomFieldCount; ++n)
        settings.CustomFields.append(QStringLiteral("Custom ") + QString::number(n));
    return whole;
}

void SaveKeyValeAppSettings()
{
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    if (settings.FSettingsFileName.isEmpty())
        settings.FSettingsFileName = GetKeyvaleDataFolder() + QStringLiteral("KVSettings.dat");

    // The user's choices in a file we could not read are worth more than the defaults that
    // would replace them: they are kept first, and without a kept copy nothing is replaced.
    if (settings.FKeepFileOnSave) {
        const QFileInfo old(settings.FSettingsFileName);
        if (old.exists() || old.isSymLink())
            KeepUnreadSettingsFile(settings.FSettingsFileName);
        settings.FKeepFileOnSave = false;
    }

    // Written beside the old file and renamed over it, so a crash or a full disk half-way
    // leaves the previous settings intact instead of a cut file. The settings name the user's
    // vaults, folders and mail server: like every file of ours, theirs alone whatever the umask.
    const QByteArray data = settings.SaveToStream();
    errno = 0;
    if (!TzrtFiles::WritePrivateFile(settings.FSettingsFileName, data)) {
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2")
                                     .arg(settings.FSettingsFileName, LastErrorText())
                                     .toStdString());
    }
}

QString KeepUnreadSettingsFile(const QString& fileName)
{
    const QString base = fileName + QStringLiteral(".bad");
    const auto candidateName = [&](int n) { return n == 0 ? base : base + QString::number(n); };

    QFile source(fileName);
    if (source.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = source.readAll();
        if (source.error() == QFileDevice::NoError) {
            source.close();
            for (int n = 0;; ++n) {
                const QString candidate = candidateName(n);
                const QFileInfo info(candidate);
                if (!info.exists() && !info.isSymLink()) {
                    errno = 0;
                    if (TzrtFiles::WritePrivateFile(candidate, bytes))
                        return candidate;
                    throw std::runtime_error(
                        QStringLiteral("Cannot keep the settings file \"%1\" as \"%2\". %3")
                            .arg(fileName, candidate, LastErrorText())
                            .toStdString());
                }
                QFile earlier(candidate);
                if (info.isFile() && earlier.open(QIODevice::ReadOnly) &&
                    earlier.readAll() == bytes)
                    return candidate;
            }
        }
    }

    // Unreadable to us (or a folder in the file's place): moved aside whole.
    for (int n = 0;; ++n) {
        const QString candidate = candidateName(n);
        const QFileInfo info(candidate);
        if (info.exists() || info.isSymLink())
            continue;
        if (QDir().rename(fileName, candidate))
            return candidate;
        throw std::runtime_error(QStringLiteral("Cannot keep the settings file \"%1\" as \"%2\".")
                                     .arg(fileName, candidate)
                                     .toStdString());
    }
}
