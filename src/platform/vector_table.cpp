#include "platform/vector_table.hpp"

void FillMadeUpVectors(MadeUpVectors& table) {
  for (unsigned number = 0; number < 256; ++number)
    table.vectors[number] = MadeUpSystemVector(static_cast<uint8_t>(number));
}

InterruptVector GetMadeUpVector(const MadeUpVectors& table, uint8_t number) {
  return table.vectors[number];
}

void SetMadeUpVector(MadeUpVectors& table, uint8_t number, InterruptVector handler) {
  table.vectors[number] = handler;
}

bool BreakReachesTheProgram(const MadeUpVectors& table) {
  return table.vectors[BreakVector] == MadeUpProgramVector(BreakVector);
}

InterruptVector ProgramHandlerVector(uint8_t number) {
  return MadeUpProgramVector(number);
}
