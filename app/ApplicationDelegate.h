#pragma once
#include <QString>
#include <functional>
using TOpenFileEvent = std::function<void(const QString&)>;
void InstallApplicationDelegate2(TOpenFileEvent AOnOpenFile);
