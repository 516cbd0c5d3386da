// The services both hosts (POSIX, Windows) give alike, and what each host
// provides for them: the breaks it has seen, and the system's way out.
#pragma once

#include "platform/host_command_line.hpp"
#include "platform/vector_table.hpp"

// The command line each host takes at its start, and its made-up vectors.
extern HostCommandLine HostArguments;
extern MadeUpVectors HostVectors;

// Provided by each host: whether a break (Ctrl-C and the like) came since
// it last asked, forgetting it; and the end of the process that the
// system's own break handler makes.
bool TakeRaisedBreak();
[[noreturn]] void EndAsTheSystemDoes(uint8_t exitCode);

// A break that came enters the handler that vector 23h holds: the
// program's, or the system's, which ends the process with BreakExitCode.
void NoticeBreak();
