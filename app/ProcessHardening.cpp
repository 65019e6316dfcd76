/*
 * Turns off crash dumps and sets the private file-creation mask; both dump steps run even if the
 * first fails.
 */
#include "ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

bool DisableCoreDumps() noexcept
{
    const rlimit none{0, 0};
    const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
    const bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

void MakeNewFilesPrivate() noexcept
{
    ::umask(KeyvaleProcessUmask);
}
