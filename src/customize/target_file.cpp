#include "customize/target_file.hpp"

#include "process/program.hpp"

namespace {

constexpr auto NotFound = CountedAs<18>("Not found");
constexpr auto AbnormalFileSize = CountedAs<18>("Abnormal file size");
constexpr auto UnknownVersion = CountedAs<18>("Unknown version");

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

// The whole image goes over the file without emptying it first, so that a
// write that fails or falls short can spoil at most the configuration
// block, the only bytes in which the image differs from the file. It goes
// only onto the very file that was loaded, unchanged since: never onto a
// file that replaced it, nor over what another program wrote meanwhile.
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
