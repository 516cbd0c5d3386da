#include "customize/target_file.hpp"

#include "customize/apply_options.hpp"
#include "process/program.hpp"

namespace {

constexpr auto NotFound = CountedAs<18>("Not found");
constexpr auto AbnormalFileSize = CountedAs<18>("Abnormal file size");
constexpr auto UnknownVersion = CountedAs<18>("Unknown version");

// The file as the write-back finds it, read through the handle that writes.
TargetLoadBuffer FileNow;

// Whether the file holds exactly what was loaded, and nothing beyond.
bool HoldsWhatWasLoaded(FileHandle handle, const TargetImage& loaded) {
  if (!hasExpectedSize(ReadFile(handle, &FileNow, TargetLoadSize))) return false;
  // Every byte is looked at, with no early way out: a loop the compiler can
  // run many bytes at a time.
  const auto* now = reinterpret_cast<const unsigned char*>(&FileNow.image);
  const auto* then = reinterpret_cast<const unsigned char*>(&loaded);
  unsigned char differences = 0;
  for (uint16_t at = 0; at < TargetImageSize; ++at)
    differences = static_cast<unsigned char>(differences | (now[at] ^ then[at]));
  return differences == 0;
}

// The block alone goes to the file: it lies in one 512-byte sector, so no
// other byte is rewritten, and a power loss can touch that sector only.
bool WriteBlock(FileHandle handle, const TargetImage& image) {
  if (!SeekFile(handle, TargetConfigOffset)) return false;
  return WriteFile(handle, &image.config, sizeof image.config) == sizeof image.config;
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

// Another program may have changed the file since the load, and its time
// stamps need not show it (FAT keeps two seconds, ext2 one): what the file
// holds now, read under the lock through the handle that writes, must be
// what was loaded. Otherwise nothing is written. The options are applied to
// that very copy, and its block is written.
bool CustomizeTargetFile(const SystemPath& path, const TargetImage& image,
                         const LoadedFile& loaded, const OptionsRecord& options) {
  HoldBreaks();
  FileHandle handle;
  bool complete = false;
  if (OpenFileToWrite(path.text, loaded.identity, handle)) {
    bool written = false;
    if (HoldsWhatWasLoaded(handle, image)) {
      ApplyOptions(options, FileNow.image);
      written = WriteBlock(handle, FileNow.image);
      if (loaded.stampKnown) SetFileStamp(handle, loaded.stamp);
    }
    complete = CloseFile(handle) && written;
  }
  ReleaseBreaks();
  return complete;
}
