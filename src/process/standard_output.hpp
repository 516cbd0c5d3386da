// The text channel on handle 1, the only way by which text leaves the
// program. Text is buffered 128 bytes at a time; on a device each call's text
// is flushed when the call returns, on a file in 128-byte pieces and at the
// end of the program. Nothing is reported: a write that the system refuses or
// cuts short loses its text and nothing else.
//
// Every flush writes to the system, and a break noticed there ends the
// program once the write is done (see HoldBreaks): so any WriteText or
// WriteLine may end the program.
#pragma once

#include <stdint.h>

#include "base/counted_string.hpp"

void SetUpStandardOutput();
void AppendOutput(const unsigned char* bytes, uint8_t count);
void AppendLineEnd();
void FinishOutputCall();
// Writes what the buffer holds, once, and empties it.
void FlushOutput();
// How many bytes wait in the buffer, for the tests' account of text.
uint8_t BufferedOutputLength();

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
