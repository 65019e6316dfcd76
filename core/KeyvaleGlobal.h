#pragma once

#include <QString>

// The program's own folder: $XDG_DATA_HOME (or ~/.local/share) + "/Brightfen Software/KeyVale/".
// Created with every missing parent on each call, each created folder of mode 0700; a failure
// to create is not reported. The result always ends with "/".
QString GetKeyvaleDataFolder();

// The folder proposed for new and opened vaults: Documents + "/Brightfen Software/KeyVale/",
// created likewise (folders that exist, such as Documents itself, keep their modes).
QString GetKeyvaleDocumentsFolder();

// The path of the program's own executable, as the portable backup copies it. A path inside
// an application bundle ("KeyVale.app/Contents/MacOS/KeyVale", in any letter case) is
// shortened to the bundle's folder, which the backup then leaves out as it is no file.
QString GetApplicationExecutable();
// The rule behind GetApplicationExecutable, for a given executable path.
QString ApplicationBundleFromExecutable(const QString& executablePath);

// Full paths of the recent-files list and of the window-position file, set by the main
// window's set-up.
extern QString RecentListFile;
extern QString FormsDataFile;
