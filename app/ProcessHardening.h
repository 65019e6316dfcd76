#pragma once

#include <sys/types.h>

// Keeps the program's memory (the master password, the derived key and every account of an
// unlocked vault) out of crash dumps: sets the core-file limit to zero, soft and hard, so that
// no dump is written and none can be re-enabled, and marks the process as not dumpable, which
// also keeps other processes of the same user from attaching to it or reading its memory. The
// limit is inherited by programs started from here. Call first thing in main, before any
// secret exists. Returns false when either step failed.
bool DisableCoreDumps() noexcept;

// The file-creation mask of the program: every file and folder made in the process is its
// owner's alone, also those that libraries make for us with modes of their own (the toolkit's
// file dialog keeps its history, which names the folders of the vaults, in a settings file of
// the configuration folder). The program's own writers set their modes explicitly besides.
inline constexpr mode_t KeyvaleProcessUmask = 077;

// Sets that mask. Call first thing in main, before anything can make a file.
void MakeNewFilesPrivate() noexcept;
