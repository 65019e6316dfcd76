#pragma once

#include "support/KeyvaleSiteIcons.h"

class TfrmKeyvaleMain;

// Fetches the web-site icon of every account of the window's open vault that has a web
// address, when the settings ask for automatic icons (TKeyvaleSiteIcons::FetchVaultIcons).
void KeyvaleFetchVaultIcons(TfrmKeyvaleMain& window);
