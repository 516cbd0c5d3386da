// Start and end of the program: the saved interrupt vectors, the Ctrl-C
// handler and the one way out.
#pragma once

#include <stdint.h>

#include "platform/platform.hpp"

// Entry k holds the vector in force at start-up for SavedVectorNumbers[k].
extern InterruptVector SavedVectors[SavedVectorCount];

void StartProgram();
void RestoreInterruptHandlers();
[[noreturn]] void EndProgram(uint16_t exitCode);

// Between these two a break does not end the program at once: the step
// under way goes on, and the outermost ReleaseBreaks ends the program with
// BreakExitCode if a break came in meanwhile. The write-back of the target
// runs in such a span, so a break never leaves it half-written, and so does
// every hand-over of text, so a break never loses text already buffered.
void HoldBreaks();
void ReleaseBreaks();
