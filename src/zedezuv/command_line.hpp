// The customizer's command line: its usage text and its parse.
#pragma once

#include "cmdline/options.hpp"
#include "platform/platform.hpp"

// Fills `options` from the command words, the target path derived where no
// word names it. False for an empty or faulty command line, and when no word
// names the target and the program's own path is too long to derive it from,
// or a disk image is given to find it in.
bool ParseCommandLine(OptionsRecord& options, const ImageRequest* image);

// Writes the usage text and ends the program with exit code 0, the outcome a
// faulty command line.
[[noreturn]] void ShowUsage();
