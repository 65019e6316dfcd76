#pragma once

// The file names the export and share commands propose.

#include "KeyvaleExportFormat.h"

#include <QDate>
#include <QLocale>
#include <QString>

// The export's proposal: the vault's path with its extension replaced by ".csv" (for every
// format).
QString KeyvaleProposedExportFileName(const QString& vaultFile);

// What the share command knows of the grid's selection.
struct TKeyvaleShareSelection
{
    int Count = 0;      // selected rows
    QString FirstTitle; // title and user name of the topmost selected row
    QString FirstUsername;
};

// The share command's proposal: the vault's folder, then a base name by scope, then ".kvs".
// The base name: the category's name for a category; for a selection of one row its title
// (without the blanks around it), else its user name; "Shared_KeyVale_File" for several rows;
// otherwise, and whenever it came out empty, "Shared_KeyVale_File-[" + today in the locale's
// short date format + "]". Characters a file name may not hold become "_".
QString KeyvaleProposedSharedFileName(const QString& vaultFile, TjxmExportMode mode,
                                      const QString& categoryName,
                                      const TKeyvaleShareSelection& selection, const QDate& today,
                                      const QLocale& locale = QLocale::system());
