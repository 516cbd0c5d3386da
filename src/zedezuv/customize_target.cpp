#include "zedezuv/customize_target.hpp"

#include "customize/apply_options.hpp"
#include "customize/target_file.hpp"
#include "process/standard_output.hpp"

namespace {

constexpr auto Customizing = Counted("Customizing ... ");
constexpr auto Failed = Counted("Failed!!");
constexpr auto Complete = Counted("Complete!!");

// The one load buffer of the program.
TargetLoadBuffer TargetLoad;

}  // namespace

void CustomizeTarget(const OptionsRecord& options) {
  WriteText(options.targetPath, PathEnd);
  SystemPath path = SystemPathOf(options.targetPath);
  LoadedFile loaded;
  LoadOutcome outcome = LoadTarget(path, TargetLoad, loaded);
  if (outcome != LoadOutcome::Loaded) return WriteLine(LoadFailureText(outcome));
  WriteText(Customizing);
  ApplyOptions(options, TargetLoad.image);
  if (WriteBackTarget(path, TargetLoad.image, loaded)) {
    WriteLine(Complete);
  } else {
    WriteLine(Failed);
  }
}
