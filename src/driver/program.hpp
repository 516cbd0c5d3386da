// Start and end of the program: the saved interrupt vectors, the Ctrl-C
// handler and the one way out.
#pragma once

#include <stdint.h>

#include "driver/platform.hpp"

constexpr uint8_t SavedVectorCount = 19;

// The vectors recorded at start-up, in this order, and set back at the end.
constexpr uint8_t SavedVectorNumbers[SavedVectorCount] = {
    0x00, 0x02, 0x06, 0x10, 0x16, 0x23, 0x24, 0x34, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
};

extern InterruptVector SavedVectors[SavedVectorCount];

void StartProgram();
void RestoreInterruptHandlers();
[[noreturn]] void EndProgram(uint16_t exitCode);

// Between these two a break does not end the program at once: the step
// under way goes on, and ReleaseBreaks ends the program with 255 if a break
// came in meanwhile. The write-back of the target runs in such a span, so a
// break never leaves it half-written.
void HoldBreaks();
void ReleaseBreaks();
