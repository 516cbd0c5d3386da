#include "customize/target_file.hpp"

#include "customize/apply_options.hpp"
#include "disk_image/disk_image.hpp"
#include "process/program.hpp"

namespace {

constexpr auto NotFound = CountedAs<18>("Not found");
constexpr auto AbnormalFileSize = CountedAs<18>("Abnormal file size");
constexpr auto UnknownVersion = CountedAs<18>("Unknown version");

// The file as the load read it, and as the write-back finds it, read
// through the handle that writes.
TargetLoadBuffer TargetLoad;
TargetLoadBuffer FileNow;

// A target inside the image the host was given: the image's layout and the
// file's place in it, as the load found them and as the write-back finds
// them again; and the image's name with the path in it, for the notes.
struct TargetInImage {
  ImageLayout layout;
  ImageFile file;
};

TargetInImage Loaded;
TargetInImage FoundNow;
char ImageSubject[sizeof ImageRequest::name + 2 + TargetPathCapacity];

// The rule by which the bytes prove that the file is the one loaded, for a
// file and a file inside an image alike: the file as read again holds every
// byte that the load read. Every byte is looked at, with no early way out: a
// loop the compiler can run many bytes at a time.
bool SameBytes(const TargetImage& now, const TargetImage& loaded) {
  const auto* bytesNow = reinterpret_cast<const unsigned char*>(&now);
  const auto* bytesThen = reinterpret_cast<const unsigned char*>(&loaded);
  unsigned char differences = 0;
  for (uint16_t at = 0; at < TargetImageSize; ++at)
    differences = static_cast<unsigned char>(differences | (bytesNow[at] ^ bytesThen[at]));
  return differences == 0;
}

// A target path in the system's form: zero-terminated.
void PutSystemPath(SystemPath& system, const CountedString<TargetPathCapacity>& path) {
  for (uint8_t i = 0; i < path.length; ++i)
    system.text[i] = static_cast<char>(path.text[i]);
  system.text[path.length] = 0;
}

uint8_t LengthOf(const SystemPath& path) {
  uint8_t length = 0;
  while (path.text[length] != 0)
    ++length;
  return length;
}

uint32_t ReadThroughHandle(const void* context, uint64_t offset, void* to, uint32_t count) {
  return ReadFileAt(*static_cast<const FileHandle*>(context), offset, to, count);
}

ImageSource SourceOf(const OpenedFile& image) {
  return {ReadThroughHandle, &image.handle, image.length};
}

// "DISK.IMG:\DOS\KAV.EXE", as the line names a target inside an image.
void NameSubject(const ImageRequest& image, const SystemPath& path) {
  unsigned at = 0;
  for (uint8_t i = 0; i < image.nameLength; ++i)
    ImageSubject[at++] = static_cast<char>(image.name[i]);
  ImageSubject[at++] = ':';
  for (const char* c = path.text; *c != 0; ++c)
    ImageSubject[at++] = *c;
  ImageSubject[at] = 0;
}

const char* SubjectOf(const LoadedTarget& target, const ImageRequest* image) {
  return image != nullptr ? ImageSubject : target.path.text;
}

void NoteImage(HostNote note, const ImageProblem& problem) {
  char detail[sizeof problem.text + 1];
  for (uint8_t i = 0; i < problem.length; ++i)
    detail[i] = static_cast<char>(problem.text[i]);
  detail[problem.length] = 0;
  NoteToHost(note, ImageSubject, detail);
}

void NoteImageNotOpened() {
  NoteToHost(HostNote::ImageNotRead, ImageSubject, "the image could not be opened");
}

// Reads the file: from a file of the system's in one read request; a length
// the system states is believed before a byte is read, since a file whose
// stated length is not its content (procfs, sysfs) may lose what it holds to
// a read. The count read stays the test, since a length can change.
uint16_t ReadTarget(LoadedTarget& target) {
  OpenedFile& file = target.opened;
  uint16_t count = 0;
  if (!file.lengthStated || hasExpectedSize(file.length)) {
    count = ReadFile(file.handle, &TargetLoad, TargetLoadSize);
    target.stampKnown = GetFileStamp(file.handle, target.stamp);
  }
  return count;
}

// Finds the file in the image and reads it whole; the count read, or the
// outcome of a lookup that found none.
uint16_t ReadTargetInImage(const LoadedTarget& target, const ImageRequest& image,
                           LoadOutcome& outcome) {
  ImageSource source = SourceOf(target.opened);
  ImageProblem problem{};
  outcome = LoadOutcome::NotFound;
  if (!ReadImageLayout(source, Loaded.layout, problem)) {
    NoteImage(HostNote::ImageNotRead, problem);
    return 0;
  }
  const auto* path = reinterpret_cast<const unsigned char*>(target.path.text);
  switch (FindImageFile(source, Loaded.layout, path, LengthOf(target.path), image.volume,
                        TargetImageSize, Loaded.file, problem)) {
    case ImageLookup::Found:
      break;
    case ImageLookup::OnSeveralVolumes:
      NoteImage(HostNote::OnSeveralVolumes, problem);
      return 0;
    case ImageLookup::Damaged:
      NoteImage(HostNote::ImageNotRead, problem);
      outcome = LoadOutcome::AbnormalFileSize;
      return 0;
    default:  // not found; where a volume could not be read, the problem says which
      if (problem.length != 0) NoteImage(HostNote::ImageNotRead, problem);
      return 0;
  }
  outcome = LoadOutcome::AbnormalFileSize;
  bool whole = hasExpectedSize(Loaded.file.length) &&
               ReadImageFile(source, Loaded.layout, Loaded.file, 0, &TargetLoad, TargetImageSize);
  return whole ? TargetImageSize : 0;
}

// Whether the image, read again through the handle that will write it,
// holds the file at the path as the load found it: the same entry and chain.
bool FoundAgain(const OpenedFile& file, const LoadedTarget& target) {
  ImageSource source = SourceOf(file);
  ImageProblem problem{};
  const auto* path = reinterpret_cast<const unsigned char*>(target.path.text);
  return ReadImageLayout(source, FoundNow.layout, problem) &&
         FindImageFile(source, FoundNow.layout, path, LengthOf(target.path), Loaded.file.volume,
                       TargetImageSize, FoundNow.file, problem) == ImageLookup::Found &&
         SameImageFile(FoundNow.file, Loaded.file);
}

// Whether the file as the write-back finds it, through the handle that will
// write it, is the file loaded: in an image, the same entry and chain; and
// in either, every byte what the load read and nothing beyond.
WriteBackOutcome LookAgain(const OpenedFile& file, const LoadedTarget& target,
                           const ImageRequest* image) {
  if (image != nullptr && !FoundAgain(file, target)) return WriteBackOutcome::NotTheLoadedFile;
  bool read = image == nullptr
                  ? hasExpectedSize(ReadFile(file.handle, &FileNow, TargetLoadSize))
                  : ReadImageFile(SourceOf(file), FoundNow.layout, FoundNow.file, 0, &FileNow,
                                  TargetImageSize);
  return read && SameBytes(FileNow.image, TargetLoad.image) ? WriteBackOutcome::Written
                                                            : WriteBackOutcome::BytesChanged;
}

// The block alone goes to the file: it lies in one 512-byte sector of it, so
// no other byte is rewritten, and a power loss can touch that sector only;
// in an image, at the place where the file's block lies. The count of bytes
// written.
uint32_t WriteBlock(const OpenedFile& file, const TargetImage& image, const ImageRequest* inImage) {
  if (inImage == nullptr) {
    if (!SeekFile(file.handle, TargetConfigOffset)) return 0;
    return WriteFile(file.handle, &image.config, sizeof image.config);
  }
  uint64_t place = 0;
  if (!ImagePlaceOf(SourceOf(file), FoundNow.layout, FoundNow.file, TargetConfigOffset,
                    sizeof image.config, place))
    return 0;
  return WriteFileAt(file.handle, place, &image.config, sizeof image.config);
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
// that very copy, and its block is written. A file of the system's that was
// written to gets its old stamp back; a file inside an image keeps the stamp
// its folder entry holds, which is never written.
WriteBackOutcome WriteBack(const OpenedFile& file, const LoadedTarget& target,
                           const OptionsRecord& options, const ImageRequest* image) {
  WriteBackOutcome looked = LookAgain(file, target, image);
  if (looked != WriteBackOutcome::Written) return looked;
  ApplyOptions(options, FileNow.image);
  uint32_t written = WriteBlock(file, FileNow.image, image);
  if (written == 0) return WriteBackOutcome::NotWritten;
  if (image == nullptr && target.stampKnown && !SetFileStamp(file.handle, target.stamp))
    NoteToHost(HostNote::StampNotKept, target.path.text, "");
  return written == sizeof(TargetConfig) ? WriteBackOutcome::Written : WriteBackOutcome::ShortWrite;
}

// What the open for writing found, as the write-back's answer; for an
// image, the host is told why another program keeps it.
WriteBackOutcome Refused(WriteOpenOutcome found, const ImageRequest* image) {
  switch (found) {
    case WriteOpenOutcome::Locked:
      if (image != nullptr) NoteToHost(HostNote::ImageLocked, ImageSubject, "");
      return WriteBackOutcome::Locked;
    case WriteOpenOutcome::Mounted:
      if (image != nullptr) NoteToHost(HostNote::ImageMounted, ImageSubject, "");
      return WriteBackOutcome::NotOpened;
    case WriteOpenOutcome::NotTheLoadedFile:
      return WriteBackOutcome::NotTheLoadedFile;
    default:
      return WriteBackOutcome::NotOpened;
  }
}

}  // namespace

LoadOutcome LoadTarget(const CountedString<TargetPathCapacity>& path, LoadedTarget& target,
                       const ImageRequest* image) {
  PutSystemPath(target.path, path);
  if (image != nullptr) NameSubject(*image, target.path);
  OpenedFile& file = target.opened;
  bool opened = image != nullptr ? OpenImageToRead(file) : OpenFileToRead(target.path.text, file);
  if (!opened) {
    if (image != nullptr) NoteImageNotOpened();
    return LoadOutcome::NotFound;
  }
  LoadOutcome found = LoadOutcome::Loaded;
  target.stampKnown = false;
  uint16_t count = image != nullptr ? ReadTargetInImage(target, *image, found) : ReadTarget(target);
  CloseFile(file.handle);
  if (found == LoadOutcome::NotFound) return found;
  if (!hasExpectedSize(count)) return LoadOutcome::AbnormalFileSize;
  if (!hasExpectedVersion(TargetLoad.image)) return LoadOutcome::UnknownVersion;
  return LoadOutcome::Loaded;
}

TargetImage& TargetImageOf(const LoadedTarget&) {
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

WriteBackOutcome CustomizeTargetFile(const LoadedTarget& target, const OptionsRecord& options,
                                     const ImageRequest* image) {
  HoldBreaks();
  OpenedFile file;
  WriteOpenOutcome found = image != nullptr
                               ? OpenImageToWrite(target.opened.identity, file)
                               : OpenFileToWrite(target.path.text, target.opened.identity, file.handle);
  WriteBackOutcome outcome = Refused(found, image);
  if (found == WriteOpenOutcome::Opened) {
    outcome = WriteBack(file, target, options, image);
    bool closed = CloseFile(file.handle);
    if (outcome == WriteBackOutcome::Written && !closed) outcome = WriteBackOutcome::NotDurable;
  }
  if (BreakHeldOff()) NoteToHost(BrokenOffNote(outcome), SubjectOf(target, image), "");
  ReleaseBreaks();
  return outcome;
}

bool OpenImageTargets(const ImageRequest& image, ImageTargets& targets) {
  SystemPath none{};
  NameSubject(image, none);
  ImageSubject[image.nameLength] = 0;  // the image alone is named
  if (!OpenImageToRead(targets.image)) {
    NoteImageNotOpened();
    return false;
  }
  ImageProblem problem{};
  if (!ReadImageLayout(SourceOf(targets.image), Loaded.layout, problem)) {
    NoteImage(HostNote::ImageNotRead, problem);
    CloseFile(targets.image.handle);
    return false;
  }
  targets.walk = StartImageWalk();
  return true;
}

// What the walk passes over is told to the host, one line each.
bool NextImageTarget(ImageTargets& targets, uint8_t& volume, WalkedPath& path) {
  ImageSource source = SourceOf(targets.image);
  ImageProblem passedOver{};
  for (;;) {
    WalkStep step = NextImageFile(source, Loaded.layout, targets.walk, TargetImageSize,
                                  Loaded.file, path.shown, passedOver);
    path.shortNames = targets.walk.foundShortNames;
    if (step == WalkStep::Done) return false;
    if (step == WalkStep::PassedOver) {
      NoteImage(HostNote::ImageNotRead, passedOver);
      continue;
    }
    if (ReadImageFile(source, Loaded.layout, Loaded.file, 0, &TargetLoad, TargetImageSize) &&
        hasExpectedVersion(TargetLoad.image)) {
      volume = Loaded.file.volume;
      return true;
    }
  }
}

TargetImage& TargetImageOf(const ImageTargets&) {
  return TargetLoad.image;
}

void CloseImageTargets(ImageTargets& targets) {
  CloseFile(targets.image.handle);
}
