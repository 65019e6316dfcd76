#pragma once

#include "KeyvaleDateTime.h"

#include <QString>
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
    // The first of APath/AFilePart+AExtension, APath/AFilePart1+AExtension, ... that names no
    // existing file. AExtension includes its dot.
    static QString GetUniqueFilename(const QString& APath, const QString& AFilePart,
                                     const QString& AExtension);
    // True when "*" + the file's extension + ";" occurs in AFilter, compared in lower case.
    static bool IsSupportedFormat(const QString& AFileName, const QString& AFilter);
    static void DeleteFileWithoutError(const QString& AFileName);
    // Moves the file to the user's trash; true when it no longer exists at its old path
    // (a missing file gives true at once); any error gives false.
    static bool RecycleFile(const QString& FileName);
    // Writes the text as lines ended by LF (CR LF and CR become LF), UTF-8 after a byte-order
    // mark; false after any error.
    static bool SaveTextToFile(const QString& AText, const QString& AFileName);
    // Replaces (or removes) each of / \ : * ? " < > |
    static void ReplaceBadFileCharacters(QString& sFileName, const QString& ReplaceWith);
    static void RemoveBadFileCharacters(QString& sFileName);
    // Last-write time in local time; throws std::runtime_error when the file cannot be read.
    static TDateTime GetModifiedDateTime(const QString& AFileName);
    // Size in bytes; 0 for a missing file; throws std::runtime_error when an existing file
    // cannot be opened.
    static qint64 GetFileSize(const QString& AFileName);

    // The URL opener behind Open. The user interface installs the desktop's opener at
    // start-up; tests install a recorder. Without one, Open does nothing.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void SetUrlOpener(UrlOpener opener);
};
