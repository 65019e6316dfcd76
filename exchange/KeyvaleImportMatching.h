#pragma once

// Which account field each column of an imported file goes into: the target names, the first
// guesses from a header line and the matching of all columns by their header names.

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <optional>

// The first entry of the match list: the column is not imported.
inline constexpr QLatin1String KeyvaleNoImportTarget("None");

// The entries of the match list, in the order offered: KeyvaleNoImportTarget, then the target name
// of each column of AccountImportColumns ("Title" ... "URL" ... "Category" ... "CuName19").
const QStringList& KeyvaleImportTargets();

// The target a column of the file's first record gets from its text as a header word, when one
// of the header tests holds ("Username", "User Name", "Password..." and the e-mail words).
std::optional<QString> KeyvaleGuessHeaderTarget(const QString& field);

// The target a column gets from the automatic matching, when its text is a field's target name,
// its CSV header name or "link" (without regard to the case of ASCII letters); the category
// column's target is "GroupName", its header name.
std::optional<QString> KeyvaleAutoMatchTarget(const QString& value);

// How a target is shown: "GroupName" as "Category", every other as it is.
QString KeyvaleTargetCaption(const QString& target);
