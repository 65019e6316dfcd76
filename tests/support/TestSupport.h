#pragma once

#include <QByteArray>
#include <QString>

// Folder of this test process: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR all point below it, so no test touches the real user's files.
QString TestHomeFolder();

// A fresh, empty folder below the test home (a new one per call).
QString MakeTestFolder(const QString& name = QStringLiteral("t"));

QByteArray ReadWholeFile(const QString& path);
void WriteWholeFile(const QString& path, const QByteArray& data);
