#include "zedezuv/customize_target.hpp"

#include "customize/target_file.hpp"
#include "process/standard_output.hpp"

namespace {

constexpr auto Customizing = Counted("Customizing ... ");
constexpr auto Failed = Counted("Failed!!");
constexpr auto Complete = Counted("Complete!!");

}  // namespace

RunOutcome CustomizeTarget(const OptionsRecord& options) {
  WriteText(options.targetPath, PathEnd);
  LoadedTarget target;
  LoadOutcome outcome = LoadTarget(options.targetPath, target);
  if (outcome != LoadOutcome::Loaded) {
    WriteLine(LoadFailureText(outcome));
    return RunOutcome::NotDone;
  }
  WriteText(Customizing);
  if (CustomizeTargetFile(target, options) != WriteBackOutcome::Written) {
    WriteLine(Failed);
    return RunOutcome::NotDone;
  }
  WriteLine(Complete);
  return RunOutcome::Done;
}
