// The test build's Ctrl-C, and another program beside it: the program's own
// name says what comes where. A copy stored as B3D2.EXE raises INT 23h on
// entry to the 2nd request of function 3Dh, as DOS would enter vector 23h
// for a Ctrl-C it notices there. One stored as C3D2.EXE changes a byte of
// KAV.EXE there instead, as another program could between the load and the
// write-back.
#include "platform/dos/request_hook.hpp"
#include "platform/platform.hpp"

namespace {

struct BreakPoint {
  unsigned char kind;  // B: a break, C: a change
  uint8_t function;
  uint8_t ordinal;
};

uint8_t HexDigit(unsigned char c) {
  return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// From the name after the last "\": B, two hex digits, one decimal digit.
BreakPoint ChosenBreakPoint() {
  unsigned char path[255];
  uint8_t length = OwnPath(path);
  uint8_t name = length;
  while (name > 0 && path[name - 1] != '\\')
    --name;
  if (length - name < 4) return {0, 0, 0};
  return {path[name],
          static_cast<uint8_t>(HexDigit(path[name + 1]) << 4 | HexDigit(path[name + 2])),
          static_cast<uint8_t>(path[name + 3] - '0')};
}

BreakPoint Chosen;
bool Known;
uint8_t Seen;
bool Changing;

// Byte 100 of KAV.EXE becomes AAh, written through the DOS layer itself,
// whose requests come back through this hook while it does.
void ChangeTarget() {
  Changing = true;
  static const unsigned char Other = 0xAA;
  FileHandle handle;
  if (OpenFileToWrite("KAV.EXE", FileIdentity{}, handle) == WriteOpenOutcome::Opened) {
    if (SeekFile(handle, 100)) WriteFile(handle, &Other, 1);
    CloseFile(handle);
  }
  Changing = false;
}

}  // namespace

void BeforeDosRequest(uint16_t request) {
  auto function = static_cast<uint8_t>(request >> 8);
  if (!Known) {
    Chosen = ChosenBreakPoint();
    Known = true;
  }
  if (Changing || function != Chosen.function || ++Seen != Chosen.ordinal) return;
  if (Chosen.kind == 'C') return ChangeTarget();
  asm volatile("int $0x23" ::: "memory");
}
