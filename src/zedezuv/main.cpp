// The customizer's entry point: the five steps of every run.
#include "cmdline/options.hpp"
#include "customize/customize_target.hpp"
#include "driver/program.hpp"

void ProgramEntry() {
  StartProgram();
  RestoreInterruptHandlers();
  ParseCommandLine();
  CustomizeTarget();
  EndProgram(0);
}
