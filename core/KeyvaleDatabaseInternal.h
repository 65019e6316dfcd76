#pragma once

// Helpers the vault routines share; not for use outside the database files of core/.

#include <QByteArray>
#include <QString>

namespace KeyvaleDatabaseInternal {

// The whole file, or std::runtime_error naming the file and the reason.
QByteArray ReadWholeFileOrThrow(const QString& fileName);

} // namespace KeyvaleDatabaseInternal
