// The test build's Ctrl-C: the program's own name says where it comes. A
// copy stored as B3D2.EXE raises INT 23h on entry to the 2nd request of
// function 3Dh, as DOS would enter vector 23h for a Ctrl-C it notices there.
#include "platform/dos/request_hook.hpp"
#include "platform/platform.hpp"

namespace {

struct BreakPoint {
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
  if (length - name < 4) return {0, 0};
  return {static_cast<uint8_t>(HexDigit(path[name + 1]) << 4 | HexDigit(path[name + 2])),
          static_cast<uint8_t>(path[name + 3] - '0')};
}

BreakPoint Chosen;
bool Known;
uint8_t Seen;

}  // namespace

void BeforeDosRequest(uint8_t function) {
  if (!Known) {
    Chosen = ChosenBreakPoint();
    Known = true;
  }
  if (function != Chosen.function || ++Seen != Chosen.ordinal) return;
  asm volatile("int $0x23" ::: "memory");
}
