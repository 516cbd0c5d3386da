// The text channel on handle 1, the only way by which text leaves the
// program. Text is buffered 128 bytes at a time; on a device each call's text
// is handed over when the call returns, on a file in 128-byte pieces and at
// the end of the program. Nothing is reported: a write that the system
// refuses or cuts short loses its text and nothing else.
#pragma once

#include <stdint.h>

#include "base/counted_string.hpp"

constexpr uint8_t StandardOutputBufferSize = 128;

struct StandardOutputChannel {
  bool isDevice;
  uint8_t fill;
  unsigned char buffer[StandardOutputBufferSize];
};

extern StandardOutputChannel StandardOutput;

void SetUpStandardOutput();
void AppendOutput(const unsigned char* bytes, uint8_t count);
void AppendLineEnd();
void FinishOutputCall();
void HandOverOutput();

template <uint8_t... Max>
void WriteText(const CountedString<Max>&... texts) {
  (AppendOutput(texts.text, texts.length), ...);
  FinishOutputCall();
}

template <uint8_t... Max>
void WriteLine(const CountedString<Max>&... texts) {
  (AppendOutput(texts.text, texts.length), ...);
  AppendLineEnd();
  FinishOutputCall();
}
