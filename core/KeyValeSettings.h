#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Layout of the accounts area.
enum class TKeyvaleViewMode : int
{
    Unset = 0,
    Grid = 1,
    List = 2
};

// The program's preferences. One global instance lives from the first load or save until the
// main window closes; it is kept in KVSettings.dat of the data folder as a component stream
// (see KeyValeSettings.cpp for the byte layout). The fields are in the order of that file.
class TKeyValeAppSettings
{
public:
    TKeyValeAppSettings();

    QString BackupFolder;
    bool HideUsernames = false;
    bool HidePasswords = true;
    bool HideNotes = false;
    bool ShowGridLines = true;
    bool ShowNotesPnl = true;
    bool RunInTray = false;
    bool CloseToTray = false;
    bool AutoOpenAtStart = true;
    QString AutoOpenDatabase;
    bool AutoLogout = false;
    bool RestorePrompt = true;
    qint32 GroupSize = 245;
    qint32 NoteSize = 100;
    bool WarnNoGroup = false;
    bool VerifyEmail = true;
    QString LastCopied;
    bool ShowMinimizeMessage = true;
    QStringList CustomFields; // the twenty default labels unless loaded otherwise
    bool ClearCBonExit = true;
    bool ClearCBtimerOn = false;
    qint32 ClearCBtimerInterval = 600000;
    bool DeleteToBin = true;
    QString ColumnDisplayPrevious;
    QString ColumnDisplay;
    QString ColumnWidths;
    qint32 ColumnWidthList = 175;
    qint32 ColumnSort = 0;
    bool ColumnDirection = true;
    bool MovedVersion3Files = false;
    TKeyvaleViewMode ViewMode = TKeyvaleViewMode::Unset;
    bool EmailLocalStorage = false;
    bool ShowGroupCounts = true;
    bool AutoRetrieveFavIcons = true;
    // The key text of the local e-mail settings file KVEmail.db; empty means the built-in one
    // (EmailLocalKeyText gives the one in force).
    QString EmailLocalKey;

    // The key text of KVEmail.db: EmailLocalKey, or the built-in default when it is empty.
    QString EmailLocalKeyText() const;

    // Path of the file this object was last loaded from or saved to; never stored in it.
    const QString& SettingsFile() const { return FSettingsFileName; }

    // The twenty default custom-field labels: "Telephone", ..., "Country", then "Custom 8"
    // to "Custom 20".
    static QStringList DefaultCustomFields();

    // The object as a component stream, byte for byte as KVSettings.dat holds it.
    QByteArray SaveToStream() const;
    // Reads a component stream into this object. Never fails on content: records read before
    // an error keep their values, the rest keep theirs; data not starting with "TPF0" changes
    // nothing. Returns false when reading stopped at an error.
    bool LoadFromStream(const QByteArray& data);

private:
    friend bool LoadKeyValeAppSettings(const QString& fileName);
    friend void SaveKeyValeAppSettings();

    QString FSettingsFileName;
    // The file at FSettingsFileName could not be read whole: it is kept before a save
    // replaces it.
    bool FKeepFileOnSave = false;
};

// The global instance, or null before the first load or save and after it was freed.
TKeyValeAppSettings* KeyValeAppSettings();
// Creates the global instance with the defaults when there is none; returns it.
TKeyValeAppSettings& EnsureKeyValeAppSettings();
void FreeKeyValeAppSettings();

// Loads the global instance from a file (creating it first). A missing file leaves the
// defaults; a file that exists but cannot be opened throws std::runtime_error. Afterwards the
// custom-field list holds at least twenty labels. Returns false when reading stopped at
// damaged content (the properties before the damage keep their new values).
// A file that could not be opened or read whole is kept by the next save (see
// KeepUnreadSettingsFile) before the fresh one replaces it.
bool LoadKeyValeAppSettings(const QString& fileName);
// Writes the global instance (creating it first) to its SettingsFile, by default
// data folder + "KVSettings.dat". Throws std::runtime_error when the file cannot be written,
// or when a file that failed to load cannot be kept first (it is then left as it is).
void SaveKeyValeAppSettings();

// Keeps a settings file that could not be read beside itself: a copy named after it with
// ".bad" added, or ".bad1", ".bad2", ... when an earlier copy of other content holds that
// name (a copy of the same content is not made twice). A file that cannot be read (or a
// folder in its place) is moved to that name instead. Returns the name of the copy; throws
// std::runtime_error when the file can be neither copied nor moved.
QString KeepUnreadSettingsFile(const QString& fileName);
