#include "zedezuv/customize_target.hpp"

#include "customize/target_file.hpp"
#include "process/standard_output.hpp"

namespace {

constexpr auto Customizing = Counted("Customizing ... ");
constexpr auto Failed = Counted("Failed!!");
constexpr auto Complete = Counted("Complete!!");

// The one load buffer of the program.
TargetLoadBuffer TargetLoad;

}  // namespace

RunOutcome CustomizeTarget(const OptionsRecord& options) {
  WriteText(options.targetPath, PathEnd);
  SystemPath path = SystemPathOf(options.targetPath);
  LoadedFile loaded;
  LoadOutcome outcome = LoadTarget(path, TargetLoad, loaded);
  if (outcome != LoadOutcome::Loaded) {
    WriteLine(LoadFailureText(outcome));
    return RunOutcome::NotDone;
  }
  WriteText(Customizing);
  if (CustomizeTargetFile(path, TargetLoad.image, loaded, options) != WriteBackOutcome::Written) {
    WriteLine(Failed);
    return RunOutcome::NotDone;
  }
  WriteLine(Complete);
  return RunOutcome::Done;
}
