#include "customize/customize_target.hpp"

#include "customize/tree_glyphs.hpp"
#include "driver/program.hpp"
#include "driver/standard_output.hpp"

namespace {

constexpr auto PathEnd = Counted(": ");
constexpr auto NotFound = CountedAs<18>("Not found");
constexpr auto AbnormalFileSize = CountedAs<18>("Abnormal file size");
constexpr auto UnknownVersion = CountedAs<18>("Unknown version");
constexpr auto Customizing = Counted("Customizing ... ");
constexpr auto Failed = Counted("Failed!!");
constexpr auto Complete = Counted("Complete!!");

// The one load buffer of the program.
TargetLoadBuffer TargetLoad;

// Writes the whole image over the file without emptying it first, so that
// a write that fails or falls short can spoil at most the configuration
// block, the only bytes in which the image differs from the file. It goes
// only onto the very file that was loaded, unchanged since: never onto a
// file that replaced it, nor over what another program wrote meanwhile. A
// break in this span is held off until the file is closed. True when all of
// the image is on the disk.
bool WriteBackTarget(const SystemPath& path, const TargetImage& image, const LoadedFile& loaded) {
  HoldBreaks();
  FileHandle handle;
  bool complete = false;
  if (OpenFileToWrite(path.text, loaded.identity, handle)) {
    uint16_t written = WriteFile(handle, &image, TargetImageSize);
    if (loaded.stampKnown) SetFileStamp(handle, loaded.stamp);
    bool closed = CloseFile(handle);
    complete = written == TargetImageSize && closed;
  }
  ReleaseBreaks();
  return complete;
}

}  // namespace

SystemPath SystemPathOf(const CountedString<TargetPathCapacity>& path) {
  SystemPath system{};
  for (uint8_t i = 0; i < path.length; ++i)
    system.text[i] = static_cast<char>(path.text[i]);
  return system;
}

LoadOutcome LoadTarget(const SystemPath& path, TargetLoadBuffer& buffer, LoadedFile& loaded) {
  FileHandle handle;
  loaded.stampKnown = false;
  if (!OpenFileToRead(path.text, handle, loaded.identity)) return LoadOutcome::NotFound;
  uint16_t count = ReadFile(handle, &buffer, TargetLoadSize);
  loaded.stampKnown = GetFileStamp(handle, loaded.stamp);
  CloseFile(handle);
  if (!hasExpectedSize(count)) return LoadOutcome::AbnormalFileSize;
  if (!hasExpectedVersion(buffer.image)) return LoadOutcome::UnknownVersion;
  return LoadOutcome::Loaded;
}

const CountedString<18>& LoadFailureText(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::NotFound:
      return NotFound;
    case LoadOutcome::AbnormalFileSize:
      return AbnormalFileSize;
    case LoadOutcome::UnknownVersion:
    case LoadOutcome::Loaded:  // never asked for
      break;
  }
  return UnknownVersion;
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
  SystemPath path = SystemPathOf(Options.targetPath);
  LoadedFile loaded;
  LoadOutcome outcome = LoadTarget(path, TargetLoad, loaded);
  if (outcome != LoadOutcome::Loaded) return WriteLine(LoadFailureText(outcome));
  WriteText(Customizing);
  ApplyOptions(Options, TargetLoad.image);
  if (WriteBackTarget(path, TargetLoad.image, loaded)) {
    WriteLine(Complete);
  } else {
    WriteLine(Failed);
  }
}
