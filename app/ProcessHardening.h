#pragma once

// Keeps the program's memory (the master password, the derived key and every account of an
// unlocked vault) out of crash dumps: sets the core-file limit to zero, soft and hard, so that
// no dump is written and none can be re-enabled, and marks the process as not dumpable, which
// also keeps other processes of the same user from attaching to it or reading its memory. The
// limit is inherited by programs started from here. Call first thing in main, before any
// secret exists. Returns false when either step failed.
bool DisableCoreDumps() noexcept;
