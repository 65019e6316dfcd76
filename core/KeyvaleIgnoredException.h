#pragma once

#include <QString>

// Swallowed exceptions end here: a warning in the log names where and what (the text of the
// exception being handled, when called inside a handler). Returns that text, for a caller that
// tells the user. Exception texts name files and the engine's complaints, never a secret.
QString KeyvaleLogIgnoredException(const QString& where);
