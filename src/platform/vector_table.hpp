// A vector table for the platforms that have none of their own (the host,
// the web page, the tests' fake): each system handler at a place of its own
// in one segment, and the program's handlers in another, so that no two
// vectors are equal and the program can tell its own from the system's.
#pragma once

#include "platform/platform.hpp"

constexpr uint16_t MadeUpSystemSegment = 0xF000;
constexpr uint16_t MadeUpProgramSegment = 0x0800;

constexpr InterruptVector MadeUpSystemVector(uint8_t number) {
  return {static_cast<uint16_t>(number * 4u), MadeUpSystemSegment};
}

constexpr InterruptVector MadeUpProgramVector(uint8_t number) {
  return {number, MadeUpProgramSegment};
}

inline void FillMadeUpVectors(InterruptVector (&table)[256]) {
  for (unsigned number = 0; number < 256; ++number)
    table[number] = MadeUpSystemVector(static_cast<uint8_t>(number));
}
