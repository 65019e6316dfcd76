#pragma once

#include "KeyvaleDateTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The extension of a file name with its dot: the text from the last dot of the last path
// element, or an empty text when that element has none.
QString ExtractFileExt(const QString& fileName);

// Small file routines shared by the whole program. Class methods only; never instantiated.
class TzrtFiles
{
public:
    TzrtFiles() = delete;

    // Opens a file, folder or web address in the desktop's default application. Callers may
    // enclose a path in double quotes. Local paths and http/https addresses are opened through
    // the URL opener (never a shell); anything else is ignored.
    static void Open(const QString& sCommand);
    // Open for a caller that tells the user when nothing could show it: false when the text
    // is nothing Open would open, no opener is installed or the desktop refused it.
    static bool TryOpen(const QString& sCommand);
    // The first of path/filePart+extension, path/filePart1+extension, ... that names no
    // existing file. extension includes its dot.
    static QString GetUniqueFilename(const QString& path, const QString& filePart,
                                     const QString& extension);
    // True when "*" + the file's extension + ";" occurs in filter, compared in lower case.
    static bool IsSupportedFormat(const QString& fileName, const QString& filter);
    static void DeleteFileWithoutError(const QString& fileName);
    // Moves the file to the user's trash; true when it no longer exists at its old path
    // (a missing file gives true at once); any error gives false.
    static bool RecycleFile(const QString& fileName);
    // Writes the text as lines ended by LF (CR LF and CR become LF), UTF-8 after a byte-order
    // mark; false after any error.
    static bool SaveTextToFile(const QString& text, const QString& fileName);
    // SaveTextToFile for a file with secrets: the file has mode 0600 whatever the umask and
    // whatever a replaced file had, and reaches its name only when whole (as CopyPrivateFile).
    static bool SavePrivateTextToFile(const QString& text, const QString& fileName);
    // The same for a text already in UTF-8 (taken over, so that a large text is not copied).
    static bool SavePrivateUtf8TextToFile(QByteArray utf8, const QString& fileName);
    // Replaces (or removes) each of / \ : * ? " < > |
    static void ReplaceBadFileCharacters(QString& sFileName, const QString& replaceWith);
    // Last-write time in local time; throws std::runtime_error when the file cannot be read.
    static TDateTime GetModifiedDateTime(const QString& fileName);

    // Vaults and their copies are for their owner's eyes only: the key derivation of the vault
    // format is fast, so a vault that others can read is open to guessing at leisure. These
    // routines make files of mode 0600 and folders of mode 0700 whatever the umask says.

    // Creates the folder with every missing parent. Each folder made here gets mode 0700;
    // folders that already exist (the user's own, such as the home folder) keep their modes.
    // True when the path is a folder afterwards.
    static bool ForcePrivateDirectories(const QString& path);
    // Creates a new, empty file of mode 0600. Fails (false, with the reason in error) when the
    // name is taken, also by a symbolic link, or the folder does not exist.
    static bool CreatePrivateFile(const QString& fileName, QString* error = nullptr);
    // Copies source byte for byte to target, replacing a file of that name; the copy has mode
    // 0600 whatever the replaced file had. It is written under a temporary name in the
    // target's folder, flushed to the disk and renamed into place only when whole, so a failed
    // copy or a crash never leaves a partial file under the target's name (nor harms the file
    // that was there). A target that is a symbolic link is written through. True when the copy
    // is in place.
    static bool CopyPrivateFile(const QString& source, const QString& target);
    // Writes the bytes to target in the same way (mode 0600, temporary name, renamed into place
    // when whole, links written through). A relative target is refused: where it would land
    // depends on the working folder of the moment. True when the file is in place.
    static bool WritePrivateFile(const QString& target, const QByteArray& contents);
    // The system's reason for the last of those writes (and copies) that failed on this
    // thread, as the user reads it ("No space left on device").
    static QString LastWriteError();
    // The two halves of such a write for a writer that makes its file by other means: a new,
    // empty file of mode 0600 beside target under a hidden temporary name (empty on failure),
    // and the rename of that file over target (through a symbolic link), made to survive a
    // crash. A failed rename removes the temporary file.
    static QString CreatePrivateTemporaryFile(const QString& target);
    static bool RenamePrivateFile(const QString& temporaryFile, const QString& target);
    // Gives up a file of CreatePrivateTemporaryFile that is not to be renamed: removes it and
    // the engine's journal beside it.
    static void DiscardPrivateTemporaryFile(const QString& temporaryFile);

    // Leftovers of a crash. Every temporary file above is named "." + the target's name (its
    // first 200 bytes) + "." + six random letters or digits, has mode 0600 and is locked
    // (flock) by its writer for as long as the writer lives; a writer killed half-way leaves
    // it behind unlocked. Each write of a target first removes the stale temporaries of that
    // target in its folder, and the backup purge those of its vault's backups.

    // The part of a temporary file's name (without folder) that stands for its target's
    // name: the bytes between the leading dot and the random tail; empty when the name is not
    // of that shape.
    static QByteArray PrivateTemporaryTargetPart(const QString& name);
    // The same part as a temporary file for target would carry it (its name cut to 200 bytes).
    static QByteArray PrivateTemporaryTargetPartOf(const QString& target);
    // Removes the file at path when it is a stale temporary copy of ours (the caller has
    // matched its name): a regular file, not a link, of this user, mode 0600 and one link,
    // last written more than ten whole minutes from now (in either direction), and locked by
    // no live writer, in this process or another. The engine's journal beside it goes with
    // it. True when it was removed.
    static bool RemoveStalePrivateTemporary(const QString& path, const QDateTime& now);
    // Removes the stale temporary copies of target in its folder (and journals whose file is
    // gone). Returns the names removed.
    static QStringList RemoveStalePrivateTemporaries(const QString& target, const QDateTime& now);

    // The URL opener behind Open. The user interface installs the desktop's opener at
    // start-up; tests install a recorder. Without one, Open does nothing.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void SetUrlOpener(UrlOpener opener);
};

// True when both paths name the same file: the same text, or another spelling of it (a
// symbolic link, "..", doubled separators) or a second hard link to it.
bool KeyvaleSameFile(const QString& path1, const QString& path2);
