// The platform services in a web page, for the core compiled to WebAssembly
// (the promises stand in platform.hpp): one file, the one the user chose,
// which is a target or a disk image holding one, the command tail from the
// page's controls, standard output and the notes on an image to the page.
// How the page drives it is told in docs/HACKING.md under "The web page".
#include "platform/host_lines.hpp"
#include "platform/platform.hpp"
#include "platform/vector_table.hpp"

namespace {

constexpr FileHandle ReadHandle = 5;
constexpr FileHandle WriteHandle = 6;
constexpr uint16_t OutputRoom = 4096;
constexpr uint16_t NotesRoom = 2048;

MadeUpVectors Vectors;

bool SamePath(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace

// Shared with the page, which reads and writes them through the exports.
// The file is the target, named FileName, or, when Image.given, a disk
// image that holds it, named by Image.name and worked in as on a host.
extern "C" {
unsigned char Tail[1 + CommandTailRoom];
char FileName[PathRoom + 1];
ImageRequest Image;
uint64_t FileLength;   // the file's length, which may be more than the page reads of it
unsigned FileChanges;  // counted by every write: tells one state of the file from another
unsigned char Output[OutputRoom];
unsigned OutputLength;
unsigned char Notes[NotesRoom];  // what a host says on standard error, a line each
unsigned NotesLength;
unsigned ExitCode;

// The page's: ends the run, unwinding the module's stack.
[[noreturn]] __attribute__((import_module("env"), import_name("Exit"))) void Exit();
// The page's: moves up to `count` of the file's bytes from `offset` into
// the module's memory, or from it into the file, and gives how many it moved.
__attribute__((import_module("env"), import_name("ReadFileBytes"))) unsigned ReadFileBytes(
    uint64_t offset, void* to, unsigned count);
__attribute__((import_module("env"), import_name("WriteFileBytes"))) unsigned WriteFileBytes(
    uint64_t offset, const void* from, unsigned count);

// The page lays the request out itself: given, volume, the name's length, the name.
static_assert(sizeof(ImageRequest) == 3 + sizeof Image.name && __builtin_offsetof(ImageRequest, name) == 3);

unsigned char* TailAddress() { return Tail; }
char* FileNameAddress() { return FileName; }
ImageRequest* ImageAddress() { return &Image; }
uint64_t* FileLengthAddress() { return &FileLength; }
unsigned char* OutputAddress() { return Output; }
unsigned* OutputLengthAddress() { return &OutputLength; }
unsigned char* NotesAddress() { return Notes; }
unsigned* NotesLengthAddress() { return &NotesLength; }
unsigned* ExitCodeAddress() { return &ExitCode; }

void RunProgram() {
  FillMadeUpVectors(Vectors);
  OutputLength = 0;
  NotesLength = 0;
  ProgramEntry();
}
}

namespace {

struct Position {
  bool open;
  uint64_t at;
};
Position Reading;
Position Writing;

Position* PositionOf(FileHandle handle) {
  if (handle == ReadHandle && Reading.open) return &Reading;
  if (handle == WriteHandle && Writing.open) return &Writing;
  return nullptr;
}

}  // namespace

const unsigned char* CommandTail() {
  return Tail;
}

uint8_t SystemVersion() {
  return 5;
}

// A page has no path of its own: the page names the target always.
uint8_t OwnPath(unsigned char (&)[255]) {
  return 0;
}

InterruptVector GetVector(uint8_t number) {
  return GetMadeUpVector(Vectors, number);
}

void SetVector(uint8_t number, InterruptVector handler) {
  SetMadeUpVector(Vectors, number, handler);
}


bool IsCharacterDevice(FileHandle) {
  return false;
}

namespace {

// The page's one file, opened as a target or as the image that holds one.
bool OpenToRead(bool named, OpenedFile& file) {
  if (!named || Reading.open) return false;
  file.identity = FileIdentity{};
  file.identity.opaque[0] = FileChanges;
  file.lengthStated = true;
  file.length = FileLength;
  Reading = {true, 0};
  file.handle = ReadHandle;
  return true;
}

WriteOpenOutcome OpenToWrite(bool named, const FileIdentity& loaded, FileHandle& handle) {
  if (!named || Writing.open) return WriteOpenOutcome::NotOpened;
  if (loaded.opaque[0] != FileChanges) return WriteOpenOutcome::NotTheLoadedFile;
  Writing = {true, 0};
  handle = WriteHandle;
  return WriteOpenOutcome::Opened;
}

bool IsTheFile(const char* path) {
  return !Image.given && SamePath(path, FileName);
}

}  // namespace

bool OpenFileToRead(const char* path, OpenedFile& file) {
  return OpenToRead(IsTheFile(path), file);
}

WriteOpenOutcome OpenFileToWrite(const char* path, const FileIdentity& loaded, FileHandle& handle) {
  return OpenToWrite(IsTheFile(path), loaded, handle);
}

const ImageRequest* RequestedImage() {
  return Image.given ? &Image : nullptr;
}

bool OpenImageToRead(OpenedFile& file) {
  return OpenToRead(Image.given, file);
}

WriteOpenOutcome OpenImageToWrite(const FileIdentity& loaded, OpenedFile& file) {
  WriteOpenOutcome outcome = OpenToWrite(Image.given, loaded, file.handle);
  file.lengthStated = true;
  file.length = FileLength;
  return outcome;
}

uint32_t ReadFileAt(FileHandle handle, uint64_t offset, void* buffer, uint32_t count) {
  return PositionOf(handle) != nullptr ? ReadFileBytes(offset, buffer, count) : 0;
}

uint32_t WriteFileAt(FileHandle handle, uint64_t offset, const void* bytes, uint32_t count) {
  if (PositionOf(handle) == nullptr || handle != WriteHandle) return 0;
  unsigned moved = WriteFileBytes(offset, bytes, count);
  ++FileChanges;
  return moved;
}

uint16_t ReadFile(FileHandle handle, void* buffer, uint16_t count) {
  Position* position = PositionOf(handle);
  if (position == nullptr) return 0;
  uint32_t moved = ReadFileAt(handle, position->at, buffer, count);
  position->at += moved;
  return static_cast<uint16_t>(moved);
}

uint16_t WriteFile(FileHandle handle, const void* bytes, uint16_t count) {
  const auto* from = static_cast<const unsigned char*>(bytes);
  if (handle == StandardOutputHandle) {
    unsigned room = OutputRoom - OutputLength;
    unsigned moved = count < room ? count : room;
    for (unsigned i = 0; i < moved; ++i)
      Output[OutputLength + i] = from[i];
    OutputLength += moved;
    return static_cast<uint16_t>(moved);
  }
  Position* position = PositionOf(handle);
  if (position == nullptr) return 0;
  uint32_t moved = WriteFileAt(handle, position->at, bytes, count);
  position->at += moved;
  return static_cast<uint16_t>(moved);
}

bool SeekFile(FileHandle handle, uint16_t offset) {
  Position* position = PositionOf(handle);
  if (position == nullptr) return false;
  position->at = offset;
  return true;
}

bool GetFileStamp(FileHandle handle, FileStamp& stamp) {
  if (PositionOf(handle) == nullptr) return false;
  stamp = FileStamp{};
  return true;
}

bool SetFileStamp(FileHandle handle, const FileStamp&) {
  return PositionOf(handle) != nullptr;
}

bool CloseFile(FileHandle handle) {
  Position* position = PositionOf(handle);
  if (position == nullptr) return false;
  position->open = false;
  return true;
}

// What a host would say on standard error, kept for the page to show
// beside the program's own text: why an image cannot be read, say.
void NoteToHost(HostNote note, const char* path, const char* detail) {
  HostLine line = HostNoteLine(note, path, detail);
  if (line.length == sizeof line.text) --line.length;
  line.text[line.length++] = '\n';
  if (line.length > NotesRoom - NotesLength) return;  // a line is kept whole or not at all
  for (unsigned i = 0; i < line.length; ++i)
    Notes[NotesLength++] = static_cast<unsigned char>(line.text[i]);
}


void Terminate(uint8_t exitCode, RunOutcome) {
  ExitCode = exitCode;
  Reading.open = Writing.open = false;
  Exit();
}
