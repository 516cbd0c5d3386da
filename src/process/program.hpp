// Start and end of the process: the saved interrupt vectors, the Ctrl-C
// handler, the holding of breaks, and the one way out.
//
// This file and standard_output.hpp use each other, and that is the one
// pair of rooms that does: the way out flushes the text still buffered, and
// a flush holds breaks, so that a break neither loses text nor sends it twice.
#pragma once

#include <stdint.h>

#include "platform/platform.hpp"

// Records the 19 vectors, takes over 00h, 23h, 24h and 3Fh (the Ctrl-C
// handler first), and sets up StandardOutput.
void StartProgram();

// Puts back 00h, 24h and 3Fh, so that only the Ctrl-C handler stays the
// program's: a critical error in a file operation (a drive not ready, a
// write-protected disk) then reaches the handler the user had, as a rule the
// system's own prompt. A step of its own: the start takes over all four, as
// a runtime's start-up does, and this step gives three back before the
// command line is read or any file is touched.
void RestoreInterruptHandlers();

// Flushes StandardOutput, puts back all 19 vectors and ends the process
// with the exit code, the byte the system is handed, telling the platform
// how the run ended.
[[noreturn]] void EndProgram(uint8_t exitCode, RunOutcome outcome);

// Between these two a break does not end the program at once: the step
// under way goes on, and the outermost ReleaseBreaks ends the program with
// BreakExitCode if a break came in meanwhile. The write-back of the target
// runs in such a span, so a break never leaves it half-written, and so does
// every flush of text, so a break never loses text already buffered.
void HoldBreaks();
void ReleaseBreaks();
// Whether a break came in while breaks were held off: the outermost
// ReleaseBreaks will end the program.
bool BreakHeldOff();
