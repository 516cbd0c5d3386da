// The platform services in a web page, for the core compiled to WebAssembly
// (the promises stand in platform.hpp): one file, the one the user chose,
// the command tail from the page's controls, standard output to the page.
// How the page drives it is told in docs/HACKING.md under "The web page".
#include "platform/platform.hpp"
#include "platform/vector_table.hpp"

namespace {

constexpr FileHandle ReadHandle = 5;
constexpr FileHandle WriteHandle = 6;
constexpr uint16_t OutputRoom = 4096;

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
extern "C" {
unsigned char Tail[1 + CommandTailRoom];
char FileName[PathRoom + 1];
unsigned FileLength;   // the file's length, which may be more than the page reads of it
unsigned FileChanges;  // counted by every write: tells one state of the file from another
unsigned char Output[OutputRoom];
unsigned OutputLength;
unsigned ExitCode;

// The page's: ends the run, unwinding the module's stack.
[[noreturn]] __attribute__((import_module("env"), import_name("Exit"))) void Exit();
// The page's: moves up to `count` of the file's bytes from `offset` into
// the module's memory, or from it into the file, and gives how many it moved.
__attribute__((import_module("env"), import_name("ReadFileBytes"))) unsigned ReadFileBytes(
    unsigned offset, void* to, unsigned count);
__attribute__((import_module("env"), import_name("WriteFileBytes"))) unsigned WriteFileBytes(
    unsigned offset, const void* from, unsigned count);

unsigned char* TailAddress() { return Tail; }
char* FileNameAddress() { return FileName; }
unsigned* FileLengthAddress() { return &FileLength; }
unsigned char* OutputAddress() { return Output; }
unsigned* OutputLengthAddress() { return &OutputLength; }
unsigned* ExitCodeAddress() { return &ExitCode; }

void RunProgram() {
  FillMadeUpVectors(Vectors);
  OutputLength = 0;
  ProgramEntry();
}
}

namespace {

struct Position {
  bool open;
  unsigned at;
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

bool OpenFileToRead(const char* path, OpenedFile& file) {
  if (!SamePath(path, FileName) || Reading.open) return false;
  file.identity = FileIdentity{};
  file.identity.opaque[0] = FileChanges;
  file.lengthStated = true;
  file.length = FileLength;
  Reading = {true, 0};
  file.handle = ReadHandle;
  return true;
}

WriteOpenOutcome OpenFileToWrite(const char* path, const FileIdentity& loaded, FileHandle& handle) {
  if (!SamePath(path, FileName) || Writing.open) return WriteOpenOutcome::NotOpened;
  if (loaded.opaque[0] != FileChanges) return WriteOpenOutcome::NotTheLoadedFile;
  Writing = {true, 0};
  handle = WriteHandle;
  return WriteOpenOutcome::Opened;
}

uint16_t ReadFile(FileHandle handle, void* buffer, uint16_t count) {
  Position* position = PositionOf(handle);
  if (position == nullptr) return 0;
  unsigned moved = ReadFileBytes(position->at, buffer, count);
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
  if (position == nullptr || handle != WriteHandle) return 0;
  unsigned moved = WriteFileBytes(position->at, bytes, count);
  position->at += moved;
  ++FileChanges;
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

// The page shows the program's line and nothing else.
void NoteToHost(HostNote, const char*, const char*) {}


void Terminate(uint8_t exitCode, RunOutcome) {
  ExitCode = exitCode;
  Reading.open = Writing.open = false;
  Exit();
}
