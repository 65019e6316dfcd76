#pragma once

class TfrmKeyvaleMain;

// Fetches the web-site icon of every account of the open vault that has a web address, when
// the settings ask for automatic icons, and stores each icon found: what a new vault does for
// its sample accounts. A site that yields no icon changes nothing.
void KeyvaleFetchVaultIcons(TfrmKeyvaleMain& window);
