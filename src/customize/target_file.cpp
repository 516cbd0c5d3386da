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
// other byte is rewritten, and a power loss can touch that sector only. The
// count of bytes it wrote.
uint16_t WriteBlock(FileHandle handle, const TargetImage& image) {
  if (!SeekFile(handle, TargetConfigOffset)) return 0;
  return WriteFile(handle, &image.config, sizeof image.config);
}

// The note for a break that came while the file was being written back,
// by what the write-back left.
HostNote BrokenOffNote(WriteBackOutcome outcome) {
  switch (outcome) {
    case WriteBackOutcome::Written:
      return HostNote::BrokenOffCustomized;
    case WriteBackOutcome::ShortWrite:
      return HostNote::BrokenOffPartlyWritten;
    case WriteBackOutcome::NotDurable:
      return HostNote::BrokenOffNotOnTheDisk;
    default:
      return HostNote::BrokenOffLeftAsItWas;
  }
}

// Another program may have changed the file since the load, and its time
// stamps need not show it (FAT keeps two seconds, ext2 one): what the file
// holds now, read under the lock through the handle that writes, must be
// what was loaded. Otherwise nothing is written. The options are applied to
// that very copy, and its block is written. A file written to gets its old
// stamp back.
WriteBackOutcome WriteBack(const SystemPath& path, FileHandle handle, const TargetImage& image,
                           const LoadedFile& loaded, const OptionsRecord& options) {
  if (!HoldsWhatWasLoaded(handle, image)) return WriteBackOutcome::BytesChanged;
  ApplyOptions(options, FileNow.image);
  uint16_t written = WriteBlock(handle, FileNow.image);
  if (written == 0) return WriteBackOutcome::NotWritten;
  if (loaded.stampKnown && !SetFileStamp(handle, loaded.stamp))
    NoteToHost(HostNote::StampNotKept, path.text);
  return written == sizeof(TargetConfig) ? WriteBackOutcome::Written : WriteBackOutcome::ShortWrite;
}

}  // namespace

SystemPath SystemPathOf(const CountedString<TargetPathCapacity>& path) {
  SystemPath system{};
  for (uint8_t i = 0; i < path.length; ++i)
    system.text[i] = static_cast<char>(path.text[i]);
  return system;
}

// A length the system states is believed before a byte is read: a file
// whose stated length is not its content (procfs, sysfs) may lose what it
// holds to a read. The count read stays the test, since a length can change.
LoadOutcome LoadTarget(const SystemPath& path, TargetLoadBuffer& buffer, LoadedFile& loaded) {
  OpenedFile file;
  if (!OpenFileToRead(path.text, file)) return LoadOutcome::NotFound;
  loaded.identity = file.identity;
  uint16_t count = 0;
  if (!file.lengthStated || hasExpectedSize(file.length)) {
    count = ReadFile(file.handle, &buffer, TargetLoadSize);
    loaded.stampKnown = GetFileStamp(file.handle, loaded.stamp);
  }
  CloseFile(file.handle);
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

WriteBackOutcome CustomizeTargetFile(const SystemPath& path, const TargetImage& image,
                                     const LoadedFile& loaded, const OptionsRecord& options) {
  HoldBreaks();
  FileHandle handle;
  WriteBackOutcome outcome = WriteBackOutcome::NotOpened;
  if (OpenFileToWrite(path.text, loaded.identity, handle)) {
    outcome = WriteBack(path, handle, image, loaded, options);
    bool closed = CloseFile(handle);
    if (outcome == WriteBackOutcome::Written && !closed) outcome = WriteBackOutcome::NotDurable;
  }
  if (BreakHeldOff()) NoteToHost(BrokenOffNote(outcome), path.text);
  ReleaseBreaks();
  return outcome;
}
