// The test build that writes down what each open asks DOS for: the AL of
// every request of function 3Dh (its access and sharing modes), in the order
// made, two hexadecimal digits a line. They go into OPENS.TXT in the current
// folder, which must be there already, as the program ends (at its 4Ch). The
// file is opened through the DOS layer, whose requests come back through this
// hook while it is written, and are not recorded.
#include "base/hex_digit.hpp"
#include "platform/dos/request_hook.hpp"
#include "platform/platform.hpp"

namespace {

constexpr uint8_t OpenFunction = 0x3D;
constexpr uint8_t EndFunction = 0x4C;
constexpr uint8_t ModeRoom = 8;

uint8_t Modes[ModeRoom];
uint8_t ModeCount;
bool Writing;

void WriteModes() {
  Writing = true;
  unsigned char text[ModeRoom * 4];
  unsigned char* at = text;
  for (uint8_t i = 0; i < ModeCount; ++i) {
    *at++ = HexDigit(static_cast<uint8_t>(Modes[i] >> 4));
    *at++ = HexDigit(static_cast<uint8_t>(Modes[i] & 0xF));
    *at++ = '\r';
    *at++ = '\n';
  }
  FileHandle handle;
  if (OpenFileToWrite("OPENS.TXT", FileIdentity{}, handle) == WriteOpenOutcome::Opened) {
    WriteFile(handle, text, static_cast<uint16_t>(at - text));
    CloseFile(handle);
  }
  Writing = false;
}

}  // namespace

void BeforeDosRequest(uint16_t request) {
  if (Writing) return;
  auto function = static_cast<uint8_t>(request >> 8);
  if (function == OpenFunction && ModeCount < ModeRoom)
    Modes[ModeCount++] = static_cast<uint8_t>(request & 0xFF);
  if (function == EndFunction) WriteModes();
}
