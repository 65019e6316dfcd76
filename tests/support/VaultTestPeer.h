#pragma once

// The tests' and benchmarks' look at the open vault beside the session: its connection, for
// reading what a write left in the file and for preparing a vault's rows directly. The program
// itself reaches the connection only through the session's parts.

#include "KeyvaleVaultSession.h"

struct TKeyvaleVaultTestPeer
{
    static TKeyvaleSqlConnection& Connection(TKeyvaleVaultSession& session)
    {
        return session.Vault().Connection();
    }
};
