#include "customize/target_file.hpp"

#include "customize/apply_options.hpp"
#include "process/program.hpp"

namespace {

constexpr auto NotFound = CountedAs<18>("Not found");
constexpr auto AbnormalFileSize = CountedAs<18>("Abnormal file size");
constexpr auto UnknownVersion = CountedAs<18>("Unknown version");

// The file as the load read it, and as the write-back finds it, read
// through the handle that writes.
TargetLoadBuffer TargetLoad;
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
WriteBackOutcome WriteBack(FileHandle handle, const LoadedTarget& target,
                           const OptionsRecord& options) {
  if (!HoldsWhatWasLoaded(handle, ImageOf(target))) return WriteBackOutcome::BytesChanged;
  ApplyOptions(options, FileNow.image);
  uint16_t written = WriteBlock(handle, FileNow.image);
  if (written == 0) return WriteBackOutcome::NotWritten;
  if (target.stampKnown && !SetFileStamp(handle, target.stamp))
    NoteToHost(HostNote::StampNotKept, target.path.text);
  return written == sizeof(TargetConfig) ? WriteBackOutcome::Written : WriteBackOutcome::ShortWrite;
}

// What the open for writing found, as the write-back's answer.
WriteBackOutcome Refused(WriteOpenOutcome found) {
  switch (found) {
    case WriteOpenOutcome::Locked:
      return WriteBackOutcome::Locked;
    case WriteOpenOutcome::NotTheLoadedFile:
      return WriteBackOutcome::NotTheLoadedFile;
    default:
      return WriteBackOutcome::NotOpened;
  }
}

// A target path in the system's form: zero-terminated.
void PutSystemPath(SystemPath& system, const CountedString<TargetPathCapacity>& path) {
  for (uint8_t i = 0; i < path.length; ++i)
    system.text[i] = static_cast<char>(path.text[i]);
  system.text[path.length] = 0;
}

}  // namespace

// A length the system states is believed before a byte is read: a file
// whose stated length is not its content (procfs, sysfs) may lose what it
// holds to a read. The count read stays the test, since a length can change.
LoadOutcome LoadTarget(const CountedString<TargetPathCapacity>& path, LoadedTarget& target) {
  PutSystemPath(target.path, path);
  OpenedFile& file = target.opened;
  if (!OpenFileToRead(target.path.text, file)) return LoadOutcome::NotFound;
  uint16_t count = 0;
  if (!file.lengthStated || hasExpectedSize(file.length)) {
    count = ReadFile(file.handle, &TargetLoad, TargetLoadSize);
    target.stampKnown = GetFileStamp(file.handle, target.stamp);
  }
  CloseFile(file.handle);
  if (!hasExpectedSize(count)) return LoadOutcome::AbnormalFileSize;
  if (!hasExpectedVersion(TargetLoad.image)) return LoadOutcome::UnknownVersion;
  return LoadOutcome::Loaded;
}

TargetImage& ImageOf(const LoadedTarget&) {
  return TargetLoad.image;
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

WriteBackOutcome CustomizeTargetFile(const LoadedTarget& target, const OptionsRecord& options) {
  HoldBreaks();
  FileHandle handle;
  WriteOpenOutcome found = OpenFileToWrite(target.path.text, target.opened.identity, handle);
  WriteBackOutcome outcome = Refused(found);
  if (found == WriteOpenOutcome::Opened) {
    outcome = WriteBack(handle, target, options);
    bool closed = CloseFile(handle);
    if (outcome == WriteBackOutcome::Written && !closed) outcome = WriteBackOutcome::NotDurable;
  }
  if (BreakHeldOff()) NoteToHost(BrokenOffNote(outcome), target.path.text);
  ReleaseBreaks();
  return outcome;
}
