#include "driver/program.hpp"

#include "driver/standard_output.hpp"

InterruptVector SavedVectors[SavedVectorCount];

namespace {

constexpr uint8_t DivideErrorVector = 0x00;
constexpr uint8_t BreakVector = 0x23;
constexpr uint8_t CriticalErrorVector = 0x24;
constexpr uint8_t OverlayVector = 0x3F;

// The vectors that StartProgram takes over, in the order it sets them: the
// break handler first, so that a break noticed while the others are being
// set already finds the handler that sets them all back.
constexpr uint8_t ProgramVectors[] = {BreakVector, DivideErrorVector, CriticalErrorVector,
                                      OverlayVector};

constexpr uint8_t DivideErrorEntry = 0;
constexpr uint8_t CriticalErrorEntry = 6;
constexpr uint8_t OverlayEntry = 18;

constexpr uint16_t BreakExitCode = 255;

// Changed by BreakHandler, which the system may enter from inside any of its
// requests: volatile, so that no access is kept in a register across one.
struct BreakHoldState {
  volatile bool held;
  volatile bool noticed;
};

BreakHoldState BreakHold;

void SetBreakHold(bool held) {
  BreakHold.held = held;
  BreakHold.noticed = false;
}

void RestoreVector(uint8_t entry) {
  SetVector(SavedVectorNumbers[entry], SavedVectors[entry]);
}

}  // namespace

void StartProgram() {
  SetBreakHold(false);
  for (uint8_t entry = 0; entry < SavedVectorCount; ++entry) {
    SavedVectors[entry] = GetVector(SavedVectorNumbers[entry]);
  }
  for (uint8_t number : ProgramVectors)
    SetVector(number, ProgramHandlerVector(number));
  SetUpStandardOutput();
}

void RestoreInterruptHandlers() {
  RestoreVector(DivideErrorEntry);
  RestoreVector(CriticalErrorEntry);
  RestoreVector(OverlayEntry);
}

void BreakHandler() {
  if (BreakHold.held) {
    BreakHold.noticed = true;
    return;
  }
  EndProgram(BreakExitCode);
}

void EndProgram(uint16_t exitCode) {
  SetBreakHold(false);
  HandOverOutput();
  for (uint8_t entry = 0; entry < SavedVectorCount; ++entry)
    RestoreVector(entry);
  Terminate(static_cast<uint8_t>(exitCode & 0xFF));
}

void HoldBreaks() {
  SetBreakHold(true);
}

void ReleaseBreaks() {
  bool noticed = BreakHold.noticed;
  SetBreakHold(false);
  if (noticed) EndProgram(BreakExitCode);
}
