// The customizer's entry point: the five steps of every run.
#include "process/program.hpp"
#include "zedezuv/command_line.hpp"
#include "zedezuv/customize_target.hpp"

void ProgramEntry() {
  StartProgram();
  RestoreInterruptHandlers();
  OptionsRecord options;
  if (!ParseCommandLine(options)) ShowUsage();
  CustomizeTarget(options);
  EndProgram(0);
}
