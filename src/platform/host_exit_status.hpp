// The exit status of a host program (POSIX, Windows), as scripts read it. A
// code the program gives stands: 255 after a break. Else the outcome tells:
// 0 the target customized or its report shown, 1 not (not found, not the
// right file, not written), 2 the usage text after a command line the
// program cannot take, and 0 for the usage that --help asked for. MS-DOS
// keeps the program's own exit code.
#pragma once

#include "platform/platform.hpp"

constexpr uint8_t HostExitStatus(uint8_t exitCode, RunOutcome outcome, bool helpAsked) {
  if (exitCode != 0) return exitCode;
  switch (outcome) {
    case RunOutcome::Done:
      return 0;
    case RunOutcome::NotDone:
      return 1;
    case RunOutcome::FaultyCommandLine:
      return helpAsked ? 0 : 2;
  }
  return 1;
}
