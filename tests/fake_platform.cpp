#include "fake_platform.hpp"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t ProgramSegment = 0x1000;
constexpr uint16_t SystemSegment = 0xF000;
constexpr uint8_t BreakVector = 0x23;
constexpr uint8_t CriticalErrorVector = 0x24;
constexpr uint16_t ConsoleInformation = 0x80D3;
constexpr uint16_t DiskFileInformation = 0x0002;

FakeDos* Machine = nullptr;

FakeDos& Dos() {
  return *Machine;
}

[[noreturn]] void EndProcess(int exitCode) {
  Dos().exitCode = exitCode;
  Dos().handlesLeftOpen = Dos().handles.size();
  for (const auto& [handle, open] : Dos().handles) {
    if (open.access == FileAccess::Write) ++Dos().writeHandlesLeftOpen;
  }
  Dos().handles.clear();
  std::longjmp(Dos().terminated, 1);
}

// The system's own Ctrl-C handler ends the program; the system sets 23h and
// 24h back from the program segment prefix, as DOS does.
[[noreturn]] void SystemBreakHandler() {
  Dos().endedBySystemHandler = true;
  Dos().vectors[BreakVector] = Dos().initialVectors[BreakVector];
  Dos().vectors[CriticalErrorVector] = Dos().initialVectors[CriticalErrorVector];
  EndProcess(255);
}

void EnterBreakVector() {
  Dos().breakRaised = true;
  if (Dos().onBreak) Dos().onBreak();
  if (Dos().vectors[BreakVector] == ProgramHandlerVector(BreakVector)) {
    BreakHandler();
  } else {
    SystemBreakHandler();
  }
}

// Records the call and gives its number. Nothing with a destructor may be
// alive in a service when Arrive or Leave runs: a break can end the program
// from inside them, and the way out does not unwind.
unsigned Record(Service service, std::string detail) {
  unsigned number = static_cast<unsigned>(Dos().calls.size()) + 1;
  Dos().calls.push_back({number, service, std::move(detail)});
  if (Dos().beforeCall) Dos().beforeCall(Dos().calls.back());
  return number;
}

void Arrive(unsigned number) {
  if (number == Dos().breakCall && !Dos().breakAfterEffect) EnterBreakVector();
}

void Leave(unsigned number) {
  if (number == Dos().breakCall && Dos().breakAfterEffect) EnterBreakVector();
}

bool Fails(unsigned number) {
  const FakeDos& dos = Dos();
  bool fails = dos.failCall != 0 &&
               (number == dos.failCall || (dos.failFromThenOn && number > dos.failCall));
  if (fails) {
    ++Dos().faultsInjected;
    Dos().failedServices.push_back(Dos().calls[number - 1].service);
  }
  return fails;
}

size_t Transfer(unsigned number, size_t wanted) {
  if (number != Dos().shortCall) return wanted;
  ++Dos().faultsInjected;
  return std::min(wanted, static_cast<size_t>(Dos().shortLength));
}

FakeDos::OpenHandle* Handle(FileHandle handle) {
  auto found = Dos().handles.find(handle);
  return found == Dos().handles.end() ? nullptr : &found->second;
}

uint16_t WriteStandardOutput(unsigned number, const void* bytes, uint16_t count) {
  const auto* first = static_cast<const unsigned char*>(bytes);
  Dos().offered.append(first, first + count);
  if (Fails(number)) return 0;
  size_t taken = Transfer(number, std::min(static_cast<size_t>(count), Dos().outputLimit));
  Dos().handOvers.emplace_back(first, first + taken);
  return static_cast<uint16_t>(taken);
}

}  // namespace

const char* ServiceName(Service service) {
  static const char* const names[] = {
      "CommandTail",          "SystemVersion", "OwnPath",   "GetVector", "SetVector",
      "GetDeviceInformation", "OpenFile",      "ReadFile",  "WriteFile", "GetFileStamp",
      "SetFileStamp",         "CloseFile",     "Terminate",
  };
  return names[static_cast<int>(service)];
}

InterruptVector SystemVector(uint8_t number) {
  return {static_cast<uint16_t>(number * 4u), SystemSegment};
}

FakeDos::FakeDos() {
  for (unsigned number = 0; number < 256; ++number) {
    vectors[number] = initialVectors[number] = SystemVector(static_cast<uint8_t>(number));
  }
}

FakeFile& FakeDos::addFile(const std::string& path, Bytes bytes, uint32_t stamp) {
  auto created = std::make_shared<FakeFile>();
  created->bytes = std::move(bytes);
  created->stamp.value[0] = stamp;
  files[path] = created;
  return *created;
}

void FakeDos::replaceFile(const std::string& path, Bytes bytes) {
  uint32_t stamp = files.count(path) ? files[path]->stamp.value[0] : 0;
  addFile(path, std::move(bytes), stamp);
}

FakeFile* FakeDos::file(const std::string& path) {
  auto found = files.find(path);
  return found == files.end() ? nullptr : found->second.get();
}

std::string FakeDos::output() const {
  std::string all;
  for (const Bytes& piece : handOvers)
    all.append(piece.begin(), piece.end());
  return all;
}

int RunSteps(FakeDos& dos, void (*steps)()) {
  Machine = &dos;
  if (setjmp(dos.terminated) == 0) {
    steps();
    return -1;
  }
  return dos.exitCode;
}

int RunProgram(FakeDos& dos) {
  return RunSteps(dos, [] { ProgramEntry(); });
}

// The services.

const unsigned char* CommandTail() {
  unsigned number = Record(Service::CommandTail, "");
  Arrive(number);
  FakeDos& dos = Dos();
  size_t size = std::min<size_t>(dos.commandTail.size(), 127);
  dos.tailBuffer[0] = static_cast<unsigned char>(dos.tailLengthByte >= 0 ? dos.tailLengthByte
                                                                         : static_cast<int>(size));
  std::memcpy(dos.tailBuffer + 1, dos.commandTail.data(), size);
  dos.tailBuffer[1 + size] = '\r';
  Leave(number);
  return dos.tailBuffer;
}

uint8_t SystemVersion() {
  unsigned number = Record(Service::SystemVersion, "");
  Arrive(number);
  Leave(number);
  return Dos().version;
}

uint8_t OwnPath(unsigned char (&path)[255]) {
  unsigned number = Record(Service::OwnPath, "");
  Arrive(number);
  size_t length = std::min<size_t>(Dos().ownPath.size(), sizeof path);
  std::memcpy(path, Dos().ownPath.data(), length);
  Leave(number);
  return static_cast<uint8_t>(length);
}

InterruptVector GetVector(uint8_t number) {
  unsigned call = Record(Service::GetVector, std::to_string(number));
  Arrive(call);
  InterruptVector vector = Dos().vectors[number];
  Leave(call);
  return vector;
}

void SetVector(uint8_t number, InterruptVector handler) {
  unsigned call = Record(Service::SetVector, std::to_string(number));
  Arrive(call);
  Dos().vectors[number] = handler;
  Leave(call);
}

InterruptVector ProgramHandlerVector(uint8_t number) {
  return {number, ProgramSegment};
}

bool GetDeviceInformation(FileHandle handle, uint16_t& information) {
  unsigned number = Record(Service::GetDeviceInformation, std::to_string(handle));
  Arrive(number);
  bool ok = handle == StandardOutputHandle && !Fails(number);
  if (ok) information = Dos().outputIsDevice ? ConsoleInformation : DiskFileInformation;
  Leave(number);
  return ok;
}

bool OpenFile(const char* path, FileAccess access, FileHandle& handle) {
  bool forWriting = access == FileAccess::Write;
  unsigned number =
      Record(Service::OpenFile, std::string(path) + (forWriting ? " write" : " read"));
  Arrive(number);
  FakeDos& dos = Dos();
  auto found = dos.files.find(path);
  bool ok = !Fails(number) && found != dos.files.end();
  if (ok && forWriting) ok = !found->second->readOnly && found->second.get() == dos.lastLoaded;
  if (ok) {
    if (!forWriting) dos.lastLoaded = found->second.get();
    handle = dos.nextHandle++;
    dos.handles[handle] = {found->second, access, 0};
  }
  Leave(number);
  return ok;
}

uint16_t ReadFile(FileHandle handle, void* buffer, uint16_t count) {
  unsigned number = Record(Service::ReadFile, std::to_string(handle) + " " + std::to_string(count));
  Arrive(number);
  FakeDos::OpenHandle* open = Handle(handle);
  size_t moved = 0;
  if (open && open->access == FileAccess::Read && !Fails(number)) {
    const Bytes& bytes = open->file->bytes;
    size_t left = bytes.size() > open->position ? bytes.size() - open->position : 0;
    moved = Transfer(number, std::min<size_t>(count, left));
    if (moved != 0) std::memcpy(buffer, bytes.data() + open->position, moved);
    open->position += moved;
  }
  Leave(number);
  return static_cast<uint16_t>(moved);
}

uint16_t WriteFile(FileHandle handle, const void* bytes, uint16_t count) {
  unsigned number =
      Record(Service::WriteFile, std::to_string(handle) + " " + std::to_string(count));
  Arrive(number);
  size_t moved = 0;
  FakeDos::OpenHandle* open = Handle(handle);
  if (handle == StandardOutputHandle) {
    moved = WriteStandardOutput(number, bytes, count);
  } else if (open && open->access == FileAccess::Write && !Fails(number)) {
    moved = Transfer(number, count);
    Bytes& contents = open->file->bytes;
    if (contents.size() < open->position + moved) contents.resize(open->position + moved);
    if (moved != 0) std::memcpy(contents.data() + open->position, bytes, moved);
    if (moved != 0) open->file->stamp.value[0] = WrittenNowStamp;
    open->position += moved;
  }
  Leave(number);
  return static_cast<uint16_t>(moved);
}

bool GetFileStamp(FileHandle handle, FileStamp& stamp) {
  unsigned number = Record(Service::GetFileStamp, std::to_string(handle));
  Arrive(number);
  FakeDos::OpenHandle* open = Handle(handle);
  bool ok = open && !Fails(number);
  if (ok) stamp = open->file->stamp;
  Leave(number);
  return ok;
}

bool SetFileStamp(FileHandle handle, const FileStamp& stamp) {
  unsigned number = Record(Service::SetFileStamp, std::to_string(handle));
  Arrive(number);
  FakeDos::OpenHandle* open = Handle(handle);
  bool ok = open && !Fails(number);
  if (ok) open->file->stamp = stamp;
  Leave(number);
  return ok;
}

// A close that fails still gives the handle back, as on most systems.
bool CloseFile(FileHandle handle) {
  unsigned number = Record(Service::CloseFile, std::to_string(handle));
  Arrive(number);
  bool ok = Dos().handles.erase(handle) == 1 && !Fails(number);
  Leave(number);
  return ok;
}

void Terminate(uint8_t exitCode) {
  Record(Service::Terminate, std::to_string(exitCode));
  EndProcess(exitCode);
}
