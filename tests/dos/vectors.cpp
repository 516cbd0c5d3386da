// VECTORS.EXE: writes the 19 vectors that the customizer saves and sets
// back, one "NN SSSS:OOOO" line each, so that a test can compare them
// before and after a run.
#include "driver/platform.hpp"
#include "driver/program.hpp"

namespace {

void Hex(unsigned char*& at, uint16_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    *at++ = static_cast<unsigned char>("0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
}

}  // namespace

void BreakHandler() {}

void ProgramEntry() {
  unsigned char line[16];
  for (uint8_t number : SavedVectorNumbers) {
    InterruptVector vector = GetVector(number);
    unsigned char* at = line;
    Hex(at, number, 2);
    *at++ = ' ';
    Hex(at, vector.segment, 4);
    *at++ = ':';
    Hex(at, vector.offset, 4);
    *at++ = '\r';
    *at++ = '\n';
    WriteFile(StandardOutputHandle, line, static_cast<uint16_t>(at - line));
  }
  Terminate(0);
}
