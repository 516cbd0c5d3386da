// A vector table for the platforms that have none of their own (the hosts,
// the web page, the tests' fake): each system handler at a place of its own
// in one segment, and the program's handlers in another, so that no two
// vectors are equal and the program can tell its own from the system's.
// Each such platform keeps one table, and gives ProgramHandlerVector from
// vector_table.cpp.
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

struct MadeUpVectors {
  InterruptVector vectors[256];
};

// Every vector the system's, as before the program starts.
void FillMadeUpVectors(MadeUpVectors& table);
InterruptVector GetMadeUpVector(const MadeUpVectors& table, uint8_t number);
void SetMadeUpVector(MadeUpVectors& table, uint8_t number, InterruptVector handler);
// Whether a break reaches the program's own handler, or the system's.
bool BreakReachesTheProgram(const MadeUpVectors& table);
