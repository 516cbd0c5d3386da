// VECTORS.EXE: writes the 19 vectors that the customizer records and sets
// back, one "NN SSSS:OOOO" line each, so that a test can compare them
// before and after a run. The numbers are written out here, not taken from
// the program, so that a wrong number in the program shows.
#include "base/hex_digit.hpp"
#include "platform/platform.hpp"

namespace {

constexpr uint8_t RecordedVectors[] = {0x00, 0x02, 0x06, 0x10, 0x16, 0x23, 0x24, 0x34, 0x35, 0x36,
                                       0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

void Hex(unsigned char*& at, uint16_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    *at++ = HexDigit(static_cast<uint8_t>((value >> shift) & 0xF));
}

}  // namespace

void BreakHandler() {}

void ProgramEntry() {
  unsigned char line[16];
  for (uint8_t number : RecordedVectors) {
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
  Terminate(0, RunOutcome::Done);
}
