/*
 * Proposes file names for the export and share commands. An export keeps the vault's path and
 * swaps its extension for ".csv". A share picks a base name from the scope, falls back to a dated
 * name when that base is empty, replaces characters a file name may not hold, and places the
 * result in the vault's folder.
 */
#include "KeyvaleExportFileNames.h"

#include "fzrtFileUtils.h"

#include <QFileInfo>

namespace {

QString ReplaceBad(QString name)
{
    TzrtFiles::ReplaceBadFileCharacters(name, QStringLiteral("_"));
    return name;
}

} // namespace

QString KeyvaleProposedExportFileName(const QString& vaultFile)
{
    // The extension's length is cut from the end. For "/a/vault.kvd" with extension ".kvd" this
    // gives "/a/vault.csv"; a name with no extension just gets ".csv" added.
    const QString extension = ExtractFileExt(vaultFile);
    return vaultFile.left(vaultFile.size() - extension.size()) + QStringLiteral(".csv");
}

QString KeyvaleProposedSharedFileName(const QString& vaultFile, TjxmExportMode mode,
                                      const QString& categoryName,
                                      const TKeyvaleShareSelection& selection, const QDate& today,
                                      const QLocale& locale)
{
    const QString dated = QStringLiteral("Shared_KeyVale_File-[") +
                          locale.toString(today, QLocale::ShortFormat) + QLatin1Char(']');
    QString base;
    switch (mode) {
    case TjxmExportMode::jxmemAll:
        base = dated;
        break;
    case TjxmExportMode::jxmemGroup:
        base = categoryName;
        break;
    case TjxmExportMode::jxmemSelected:
        // A selection of zero rows leaves base empty, so the dated name is used.
        if (selection.Count == 1) {
            base = ReplaceBad(selection.FirstTitle.trimmed());
            if (base.isEmpty())
                base = ReplaceBad(selection.FirstUsername.trimmed());
        } else if (selection.Count > 1) {
            base = QStringLiteral("Shared_KeyVale_File");
        }
        break;
    }
    if (base.isEmpty())
        base = dated;
    // This applies to every base, including category names and the dated text, whose short date
    // may contain "/".
    base = ReplaceBad(base);

    // For a bare file name QFileInfo::path gives ".", so the proposal becomes "./<base>.kvs".
    QString folder = QFileInfo(vaultFile).path();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + base + QStringLiteral(".kvs");
}
