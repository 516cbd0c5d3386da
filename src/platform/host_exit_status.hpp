// The exit status of a host program (POSIX, Windows), as scripts read it. A
// code the program gives stands: 255 after a break. Else the outcome tells:
// 0 the target customized, or a report (or the usage that --help asked for)
// written whole; 1 not (not found, not the right file, not written, or a
// report that standard output did not take whole); 2 the usage text after
// a command line the program cannot take. MS-DOS keeps the program's own
// exit code.
#pragma once

#include "platform/platform.hpp"

constexpr uint8_t HostExitStatus(uint8_t exitCode, RunOutcome outcome, bool helpAsked,
                                 bool outputWhole) {
  if (exitCode != 0) return exitCode;
  switch (outcome) {
    case RunOutcome::Done:
      return 0;
    case RunOutcome::Shown:
      return outputWhole ? 0 : 1;
    case RunOutcome::NotDone:
      return 1;
    case RunOutcome::FaultyCommandLine:
      if (!helpAsked) return 2;
      return outputWhole ? 0 : 1;
  }
  return 1;
}

// Whether a host tells its user that standard output did not take all of
// what the run had to show.
constexpr bool OutputLossIsTold(uint8_t exitCode, RunOutcome outcome, bool helpAsked,
                                bool outputWhole) {
  return !outputWhole && HostExitStatus(exitCode, outcome, helpAsked, true) == 0 &&
         HostExitStatus(exitCode, outcome, helpAsked, false) != 0;
}
