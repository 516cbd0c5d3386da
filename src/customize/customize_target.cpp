#include "customize/customize_target.hpp"

#include "customize/tree_glyphs.hpp"
#include "driver/platform.hpp"
#include "driver/program.hpp"
#include "driver/standard_output.hpp"

namespace {

constexpr auto PathEnd = Counted(": ");
constexpr auto NotFound = Counted("Not found");
constexpr auto AbnormalFileSize = Counted("Abnormal file size");
constexpr auto UnknownVersion = Counted("Unknown version");
constexpr auto Customizing = Counted("Customizing ... ");
constexpr auto Failed = Counted("Failed!!");
constexpr auto Complete = Counted("Complete!!");

TargetLoadBuffer TargetLoad;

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

struct LoadResult {
  bool opened;
  uint16_t count;
  bool stampKnown;
  FileStamp stamp;
};

LoadResult LoadTarget(const ZeroTerminatedPath& path) {
  LoadResult load{};
  FileHandle handle;
  if (!OpenFile(path.text, FileAccess::Read, handle)) return load;
  load.opened = true;
  load.count = ReadFile(handle, &TargetLoad, TargetLoadSize);
  load.stampKnown = GetFileStamp(handle, load.stamp);
  CloseFile(handle);
  return load;
}

// Writes the whole image over the file without emptying it first, so that
// a write that fails or falls short can spoil at most the configuration
// block, the only bytes in which the image differs from the file. A break
// in this span is held off until the file is closed. True when all of the
// image is on the disk.
bool WriteBackTarget(const ZeroTerminatedPath& path, const LoadResult& load) {
  HoldBreaks();
  FileHandle handle;
  bool complete = false;
  if (OpenFile(path.text, FileAccess::Write, handle)) {
    uint16_t written = WriteFile(handle, &TargetLoad.image, TargetImageSize);
    if (load.stampKnown) SetFileStamp(handle, load.stamp);
    bool closed = CloseFile(handle);
    complete = written == TargetImageSize && closed;
  }
  ReleaseBreaks();
  return complete;
}

}  // namespace

void ApplyOptions(const OptionsRecord& options, TargetImage& image) {
  applyTreeStyle(image, options.treeStyle);
  if (options.columns != 0) setColumns(image, options.columns);
  if (options.rows != 0) setRows(image, options.rows);
  if (options.pathSeparator != 0) setPathSeparator(image, options.pathSeparator, options.switchChar);
  if (options.toggleLowercase) flipLowercase(image);
  if (options.toggleUnpacked) flipUnpackedNames(image);
}

void CustomizeTarget() {
  WriteText(Options.targetPath, PathEnd);
  ZeroTerminatedPath path = TargetPathForSystem();
  LoadResult load = LoadTarget(path);
  if (!load.opened) return WriteLine(NotFound);
  if (!hasExpectedSize(load.count)) return WriteLine(AbnormalFileSize);
  if (!hasExpectedVersion(TargetLoad.image)) return WriteLine(UnknownVersion);
  WriteText(Customizing);
  ApplyOptions(Options, TargetLoad.image);
  if (WriteBackTarget(path, load)) {
    WriteLine(Complete);
  } else {
    WriteLine(Failed);
  }
}
