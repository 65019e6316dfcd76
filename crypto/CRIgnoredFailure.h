#pragma once

// A failure this layer turns into a result code for the engine (or drops, where what failed was
// only a shortcut) is named in the process's error output first: the code alone would not tell
// what went wrong. Call inside a catch handler; where names the routine. Exception texts here
// name the engine's complaints and allocation failures, never key material.
void CRLogIgnoredFailure(const char* where) noexcept;
