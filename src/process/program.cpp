#include "process/program.hpp"

#include "process/standard_output.hpp"

namespace {

// Entry k holds the vector in force at start-up for SavedVectorNumbers[k].
InterruptVector SavedVectors[SavedVectorCount];

// The vectors that StartProgram takes over, in the order it sets them: the
// break handler first, so that a break noticed while the others are being
// set already finds the handler that sets them all back.
constexpr uint8_t ProgramVectors[] = {BreakVector, DivideErrorVector, CriticalErrorVector,
                                      OverlayVector};

// Changed by BreakHandler, which the system may enter from inside any of its
// requests: volatile, so that no access is kept in a register across one.
// Spans that hold breaks off may lie inside one another.
struct BreakHoldState {
  volatile uint8_t depth;
  volatile bool noticed;
};

BreakHoldState BreakHold;

void RestoreEntry(uint8_t entry) {
  SetVector(SavedVectorNumbers[entry], SavedVectors[entry]);
}

constexpr uint8_t SavedEntryOf(uint8_t number) {
  uint8_t entry = 0;
  while (entry < SavedVectorCount && SavedVectorNumbers[entry] != number)
    ++entry;
  return entry;
}

// Sets one vector back to what it was at the start; the compiler checks that
// it is one of those recorded.
template <uint8_t Number>
void RestoreVector() {
  constexpr uint8_t entry = SavedEntryOf(Number);
  static_assert(entry < SavedVectorCount, "the vector is not among the saved ones");
  RestoreEntry(entry);
}

}  // namespace

void StartProgram() {
  BreakHold = {};
  for (uint8_t entry = 0; entry < SavedVectorCount; ++entry) {
    SavedVectors[entry] = GetVector(SavedVectorNumbers[entry]);
  }
  for (uint8_t number : ProgramVectors)
    SetVector(number, ProgramHandlerVector(number));
  SetUpStandardOutput();
}

void RestoreInterruptHandlers() {
  RestoreVector<DivideErrorVector>();
  RestoreVector<CriticalErrorVector>();
  RestoreVector<OverlayVector>();
}

void BreakHandler() {
  if (BreakHold.depth != 0) {
    BreakHold.noticed = true;
    return;
  }
  EndProgram(BreakExitCode, RunOutcome::NotDone);
}

// A break during the flush is held off until the text is written, then
// starts the way out over with BreakExitCode, with nothing left to flush.
void EndProgram(uint8_t exitCode, RunOutcome outcome) {
  BreakHold = {};
  FlushOutput();
  for (uint8_t entry = 0; entry < SavedVectorCount; ++entry)
    RestoreEntry(entry);
  Terminate(exitCode, outcome);
}

void HoldBreaks() {
  BreakHold.depth = static_cast<uint8_t>(BreakHold.depth + 1);
}

void ReleaseBreaks() {
  BreakHold.depth = static_cast<uint8_t>(BreakHold.depth - 1);
  if (BreakHold.depth == 0 && BreakHold.noticed) EndProgram(BreakExitCode, RunOutcome::NotDone);
}

bool BreakHeldOff() {
  return BreakHold.noticed;
}
