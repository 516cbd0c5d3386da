// The customizer's entry point: the five steps of every run.
#include "base/program_version.hpp"
#include "process/program.hpp"
#include "zedezuv/command_line.hpp"
#include "zedezuv/customize_target.hpp"

extern constexpr char ProgramVersionLine[] = "zedezuv (KAV Customizer) 1.32";
static_assert(EndsInProgramVersion(ProgramVersionLine));

void ProgramEntry() {
  StartProgram();
  RestoreInterruptHandlers();
  OptionsRecord options;
  const ImageRequest* image = RequestedImage();
  if (!ParseCommandLine(options, image)) ShowUsage();
  RunOutcome outcome = CustomizeTarget(options, image);
  EndProgram(0, outcome);
}
