#include "customize/customize_target.hpp"

#include "customize/tree_glyphs.hpp"
#include "driver/platform.hpp"
#include "driver/program.hpp"
#include "driver/standard_output.hpp"

namespace {

constexpr auto PathEnd = Counted(": ");
// For NotFound, AbnormalFileSize and UnknownVersion.
constexpr CountedString<18> LoadFailures[] = {
    CountedAs<18>("Not found"),
    CountedAs<18>("Abnormal file size"),
    CountedAs<18>("Unknown version"),
};
constexpr auto Customizing = Counted("Customizing ... ");
constexpr auto Failed = Counted("Failed!!");
constexpr auto Complete = Counted("Complete!!");

struct ZeroTerminatedPath {
  char text[TargetPathCapacity + 1];
};

ZeroTerminatedPath TargetPathForSystem() {
  ZeroTerminatedPath path{};
  for (uint8_t i = 0; i < Options.targetPath.length; ++i) {
    path.text[i] = static_cast<char>(Options.targetPath.text[i]);
  }
  return path;
}

// Writes the whole image over the file without emptying it first, so that
// a write that fails or falls short can spoil at most the configuration
// block, the only bytes in which the image differs from the file. A break
// in this span is held off until the file is closed. True when all of the
// image is on the disk.
bool WriteBackTarget(const ZeroTerminatedPath& path, const LoadedStamp& loaded) {
  HoldBreaks();
  FileHandle handle;
  bool complete = false;
  if (OpenFile(path.text, FileAccess::Write, handle)) {
    uint16_t written = WriteFile(handle, &TargetLoad.image, TargetImageSize);
    if (loaded.known) SetFileStamp(handle, loaded.stamp);
    bool closed = CloseFile(handle);
    complete = written == TargetImageSize && closed;
  }
  ReleaseBreaks();
  return complete;
}

}  // namespace

TargetLoadBuffer TargetLoad;

LoadOutcome LoadTarget(LoadedStamp& loaded) {
  ZeroTerminatedPath path = TargetPathForSystem();
  FileHandle handle;
  loaded.known = false;
  if (!OpenFile(path.text, FileAccess::Read, handle)) return LoadOutcome::NotFound;
  uint16_t count = ReadFile(handle, &TargetLoad, TargetLoadSize);
  loaded.known = GetFileStamp(handle, loaded.stamp);
  CloseFile(handle);
  if (!hasExpectedSize(count)) return LoadOutcome::AbnormalFileSize;
  if (!hasExpectedVersion(TargetLoad.image)) return LoadOutcome::UnknownVersion;
  return LoadOutcome::Loaded;
}

const CountedString<18>& LoadFailureText(LoadOutcome outcome) {
  return LoadFailures[static_cast<uint8_t>(outcome) - 1];
}

void WriteLoadFailure(LoadOutcome outcome) {
  WriteLine(LoadFailureText(outcome));
}

void ApplyOptions(const OptionsRecord& options, TargetImage& image) {
  applyTreeStyle(image, options.treeStyle);
  if (options.columns != 0) setColumns(image, options.columns);
  if (options.rows != 0) setRows(image, options.rows);
  if (options.pathSeparator != 0)
    setPathSeparator(image, options.pathSeparator, options.switchChar);
  if (options.toggleLowercase) flipLowercase(image);
  if (options.toggleUnpacked) flipUnpackedNames(image);
}

void CustomizeTarget() {
  WriteText(Options.targetPath, PathEnd);
  LoadedStamp loaded;
  LoadOutcome outcome = LoadTarget(loaded);
  if (outcome != LoadOutcome::Loaded) return WriteLoadFailure(outcome);
  WriteText(Customizing);
  ApplyOptions(Options, TargetLoad.image);
  if (WriteBackTarget(TargetPathForSystem(), loaded)) {
    WriteLine(Complete);
  } else {
    WriteLine(Failed);
  }
}
