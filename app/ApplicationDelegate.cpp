#include "ApplicationDelegate.h"
void InstallApplicationDelegate2(TOpenFileEvent) {}
