#include "zedezuv/customize_target.hpp"

#include "customize/target_file.hpp"
#include "process/standard_output.hpp"

namespace {

constexpr auto Customizing = Counted("Customizing ... ");
constexpr auto Failed = Counted("Failed!!");
constexpr auto Complete = Counted("Complete!!");

// The image's name and ":" before the path, for a target inside an image.
void WriteImageName(const ImageRequest& image) {
  CountedString<255> name;
  name.assign(image.name, image.nameLength);
  WriteText(name, ImageSeparator);
}

}  // namespace

RunOutcome CustomizeTarget(const OptionsRecord& options, const ImageRequest* image) {
  if (image != nullptr) WriteImageName(*image);
  WriteText(options.targetPath, PathEnd);
  LoadedTarget target;
  LoadOutcome outcome = LoadTarget(options.targetPath, target, image);
  if (outcome != LoadOutcome::Loaded) {
    WriteLine(LoadFailureText(outcome));
    return RunOutcome::NotDone;
  }
  WriteText(Customizing);
  if (CustomizeTargetFile(target, options, image) != WriteBackOutcome::Written) {
    WriteLine(Failed);
    return RunOutcome::NotDone;
  }
  WriteLine(Complete);
  return RunOutcome::Done;
}
