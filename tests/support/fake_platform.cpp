#include "fake_platform.hpp"

#include <algorithm>
#include <cstring>

#include "platform/dos/device_information.hpp"
#include "platform/vector_table.hpp"

namespace {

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
  for (uint8_t number : {BreakVector, CriticalErrorVector})
    SetMadeUpVector(Dos().vectors, number, GetMadeUpVector(Dos().initialVectors, number));
  EndProcess(BreakExitCode);
}

void EnterBreakVector() {
  Dos().breakRaised = true;
  if (Dos().onBreak) Dos().onBreak();
  if (BreakReachesTheProgram(Dos().vectors)) {
    BreakHandler();
  } else {
    SystemBreakHandler();
  }
}

// Records the call and gives its number. Nothing with a destructor may be
// alive in a service when Arrive or Leave runs: a break can end the program
// from inside them, and the way out does not unwind.
unsigned Record(ServiceCall call) {
  call.number = static_cast<unsigned>(Dos().calls.size()) + 1;
  Dos().calls.push_back(std::move(call));
  if (Dos().beforeCall) Dos().beforeCall(Dos().calls.back());
  return Dos().calls.back().number;
}

unsigned Record(Service service) {
  return Record(ServiceCall{.service = service});
}

unsigned RecordHandle(Service service, FileHandle handle, uint16_t count = 0) {
  ServiceCall call{.service = service};
  call.handle = handle;
  call.count = count;
  return Record(std::move(call));
}

unsigned RecordVector(Service service, uint8_t vector) {
  ServiceCall call{.service = service};
  call.vector = vector;
  return Record(std::move(call));
}

void Arrive(unsigned number) {
  if (number == Dos().breakCall && !Dos().breakAfterEffect) EnterBreakVector();
}

void Leave(unsigned number) {
  if (Dos().afterCall) Dos().afterCall(Dos().calls[number - 1]);
  if (number == Dos().crashAfterCall) {
    Dos().crashed = true;
    EndProcess(CrashExitCode);
  }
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
      "CommandTail",       "SystemVersion",  "OwnPath",         "GetVector", "SetVector",
      "IsCharacterDevice", "OpenFileToRead", "OpenFileToWrite", "ReadFile",  "WriteFile",
      "GetFileStamp",      "SetFileStamp",   "CloseFile",       "SeekFile",  "NoteToHost",
      "OpenImageToRead",   "OpenImageToWrite", "ReadFileAt",    "WriteFileAt", "Terminate",
  };
  return names[static_cast<int>(service)];
}

std::string Described(const ServiceCall& call) {
  std::string text = ServiceName(call.service);
  switch (call.service) {
    case Service::OpenFileToRead:
    case Service::OpenFileToWrite:
      return text + " " + std::string(call.path);
    case Service::NoteToHost:
      return text + " " + std::to_string(static_cast<int>(call.note)) + " " + call.path;
    case Service::ReadFile:
    case Service::WriteFile:
    case Service::SeekFile:
      return text + " " + std::to_string(call.handle) + " " + std::to_string(call.count);
    case Service::ReadFileAt:
    case Service::WriteFileAt:
      return text + " " + std::to_string(call.handle) + " " + std::to_string(call.offset) + " " +
             std::to_string(call.count);
    case Service::IsCharacterDevice:
    case Service::GetFileStamp:
    case Service::SetFileStamp:
    case Service::CloseFile:
      return text + " " + std::to_string(call.handle);
    case Service::GetVector:
    case Service::SetVector:
      return text + " " + std::to_string(call.vector);
    case Service::Terminate:
      return text + " " + std::to_string(call.exitCode);
    default:
      return text;
  }
}

FakeDos::FakeDos() {
  calls.reserve(128);
  FillMadeUpVectors(vectors);
  FillMadeUpVectors(initialVectors);
}

FakeFile& FakeDos::addFile(const std::string& path, Bytes bytes, uint32_t stamp) {
  auto created = std::make_shared<FakeFile>();
  created->bytes = std::move(bytes);
  created->stamp.opaque[0] = stamp;
  created->durable = created->bytes;
  created->durableStamp = created->stamp;
  created->serial = nextSerial++;
  files[path] = created;
  return *created;
}

void FakeDos::replaceFile(const std::string& path, Bytes bytes) {
  uint32_t stamp = files.count(path) ? files[path]->stamp.opaque[0] : 0;
  addFile(path, std::move(bytes), stamp);
}

void FakeDos::writeInPlace(const std::string& path, size_t offset, const Bytes& bytes) {
  FakeFile& changed = *files.at(path);
  std::copy(bytes.begin(), bytes.end(), changed.bytes.begin() + static_cast<long>(offset));
  changed.durable = changed.bytes;
  changed.changes += 2;  // the write, and the stamp put back
}

void FakeDos::touch(const std::string& path, uint32_t stamp) {
  FakeFile& touched = *files.at(path);
  touched.stamp.opaque[0] = stamp;
  touched.durableStamp = touched.stamp;
  ++touched.changes;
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
  dos.calls.reserve(128);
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
  unsigned number = Record(Service::CommandTail);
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
  unsigned number = Record(Service::SystemVersion);
  Arrive(number);
  Leave(number);
  return Dos().version;
}

uint8_t OwnPath(unsigned char (&path)[255]) {
  unsigned number = Record(Service::OwnPath);
  Arrive(number);
  size_t length = std::min<size_t>(Dos().ownPath.size(), sizeof path);
  std::memcpy(path, Dos().ownPath.data(), length);
  Leave(number);
  return static_cast<uint8_t>(length);
}

InterruptVector GetVector(uint8_t number) {
  unsigned call = RecordVector(Service::GetVector, number);
  Arrive(call);
  InterruptVector vector = GetMadeUpVector(Dos().vectors, number);
  Leave(call);
  return vector;
}

void SetVector(uint8_t number, InterruptVector handler) {
  unsigned call = RecordVector(Service::SetVector, number);
  Arrive(call);
  SetMadeUpVector(Dos().vectors, number, handler);
  Leave(call);
}


bool IsCharacterDevice(FileHandle handle) {
  unsigned number = RecordHandle(Service::IsCharacterDevice, handle);
  Arrive(number);
  bool ok = handle == StandardOutputHandle && !Fails(number);
  bool device = ok && IsCharacterDeviceWord(Dos().outputInformation);
  Leave(number);
  return device;
}

namespace {

FileIdentity IdentityOf(const FakeFile& file) {
  FileIdentity identity{};
  identity.opaque[0] = file.serial;
  identity.opaque[1] = Dos().coarseIdentity ? 0 : file.changes;
  return identity;
}

// The open of either kind; `loaded` is the identity a write must match.
WriteOpenOutcome Open(const char* path, FileAccess access, const FileIdentity* loaded,
                  FileHandle& handle, OpenedFile* opened, bool image = false) {
  Service service = access == FileAccess::Read ? Service::OpenFileToRead : Service::OpenFileToWrite;
  if (image) service = access == FileAccess::Read ? Service::OpenImageToRead : Service::OpenImageToWrite;
  ServiceCall call{.service = service, .access = access};
  std::strncpy(call.path, path, sizeof call.path - 1);
  unsigned number = Record(std::move(call));
  Arrive(number);
  FakeDos& dos = Dos();
  auto found = dos.files.find(path);
  bool ok = !Fails(number) && found != dos.files.end() && !found->second->notAFile;
  WriteOpenOutcome result = ok ? WriteOpenOutcome::Opened : WriteOpenOutcome::NotOpened;
  if (ok && loaded) {
    const FakeFile& file = *found->second;
    FileIdentity now = IdentityOf(file);
    if (image) now.opaque[1] = loaded->opaque[1];  // an image is the same file whatever it holds now
    if (file.readOnly) {
      result = WriteOpenOutcome::NotOpened;
    } else if (file.locked) {
      result = WriteOpenOutcome::Locked;
    } else if (std::memcmp(&now, loaded, sizeof now) != 0) {
      result = WriteOpenOutcome::NotTheLoadedFile;
    }
  }
  if (result == WriteOpenOutcome::Opened) {
    if (opened) {
      const FakeFile& file = *found->second;
      opened->identity = IdentityOf(file);
      opened->lengthStated = dos.statesLength || image;
      opened->length = static_cast<uint32_t>(file.statedLength >= 0
                                                 ? static_cast<size_t>(file.statedLength)
                                                 : file.bytes.size());
    }
    handle = dos.nextHandle++;
    dos.handles[handle] = {found->second, access, 0};
  }
  Leave(number);
  return result;
}

}  // namespace

bool OpenFileToRead(const char* path, OpenedFile& file) {
  return Open(path, FileAccess::Read, nullptr, file.handle, &file) == WriteOpenOutcome::Opened;
}

WriteOpenOutcome OpenFileToWrite(const char* path, const FileIdentity& loaded, FileHandle& handle) {
  return Open(path, FileAccess::Write, &loaded, handle, nullptr);
}

const ImageRequest* RequestedImage() {
  return Dos().image.given ? &Dos().image : nullptr;
}

namespace {

std::string ImagePath() {
  const ImageRequest& image = Dos().image;
  return std::string(reinterpret_cast<const char*>(image.name), image.nameLength);
}

}  // namespace

bool OpenImageToRead(OpenedFile& file) {
  return Open(ImagePath().c_str(), FileAccess::Read, nullptr, file.handle, &file, true) ==
         WriteOpenOutcome::Opened;
}

WriteOpenOutcome OpenImageToWrite(const FileIdentity& loaded, OpenedFile& file) {
  return Open(ImagePath().c_str(), FileAccess::Write, &loaded, file.handle, &file, true);
}

namespace {

// What a read or a write at an offset of the open file moves, the call's
// fault taken; a write changes the file's stamp and counts as a change.
size_t ReadFrom(unsigned number, FakeDos::OpenHandle* open, uint64_t offset, void* buffer,
                size_t count) {
  if (!open || Fails(number)) return 0;
  const Bytes& bytes = open->file->bytes;
  size_t left = bytes.size() > offset ? bytes.size() - offset : 0;
  size_t moved = Transfer(number, std::min<size_t>(count, left));
  if (moved != 0) std::memcpy(buffer, bytes.data() + offset, moved);
  return moved;
}

size_t WriteInto(unsigned number, FakeDos::OpenHandle* open, uint64_t offset, const void* bytes,
                 size_t count) {
  if (!open || open->access != FileAccess::Write || Fails(number)) return 0;
  size_t moved = Transfer(number, count);
  Bytes& contents = open->file->bytes;
  if (contents.size() < offset + moved) contents.resize(offset + moved);
  if (moved == 0) return 0;
  std::memcpy(contents.data() + offset, bytes, moved);
  open->file->stamp.opaque[0] = WrittenNowStamp;
  ++open->file->changes;
  return moved;
}

unsigned RecordAt(Service service, FileHandle handle, uint32_t count, uint64_t offset) {
  ServiceCall call{.service = service};
  call.handle = handle;
  call.count = static_cast<uint16_t>(count);
  call.offset = offset;
  return Record(std::move(call));
}

}  // namespace

uint32_t ReadFileAt(FileHandle handle, uint64_t offset, void* buffer, uint32_t count) {
  unsigned number = RecordAt(Service::ReadFileAt, handle, count, offset);
  Arrive(number);
  size_t moved = ReadFrom(number, Handle(handle), offset, buffer, count);
  Leave(number);
  return static_cast<uint32_t>(moved);
}

uint32_t WriteFileAt(FileHandle handle, uint64_t offset, const void* bytes, uint32_t count) {
  unsigned number = RecordAt(Service::WriteFileAt, handle, count, offset);
  Arrive(number);
  size_t moved = WriteInto(number, Handle(handle), offset, bytes, count);
  Leave(number);
  return static_cast<uint32_t>(moved);
}

uint16_t ReadFile(FileHandle handle, void* buffer, uint16_t count) {
  unsigned number = RecordHandle(Service::ReadFile, handle, count);
  Arrive(number);
  FakeDos::OpenHandle* open = Handle(handle);
  size_t moved = open ? ReadFrom(number, open, open->position, buffer, count) : 0;
  if (open) open->position += moved;
  Leave(number);
  return static_cast<uint16_t>(moved);
}

uint16_t WriteFile(FileHandle handle, const void* bytes, uint16_t count) {
  unsigned number = RecordHandle(Service::WriteFile, handle, count);
  if (handle == StandardOutputHandle) Dos().outputBeingWritten = count;
  Arrive(number);
  size_t moved = 0;
  FakeDos::OpenHandle* open = Handle(handle);
  if (handle == StandardOutputHandle) {
    moved = WriteStandardOutput(number, bytes, count);
  } else if (open) {
    moved = WriteInto(number, open, open->position, bytes, count);
    open->position += moved;
  }
  Dos().outputBeingWritten = 0;
  Leave(number);
  return static_cast<uint16_t>(moved);
}

bool SeekFile(FileHandle handle, uint16_t offset) {
  unsigned number = RecordHandle(Service::SeekFile, handle, offset);
  Arrive(number);
  FakeDos::OpenHandle* open = Handle(handle);
  bool ok = open && !Fails(number);
  if (ok) open->position = offset;
  Leave(number);
  return ok;
}

bool GetFileStamp(FileHandle handle, FileStamp& stamp) {
  unsigned number = RecordHandle(Service::GetFileStamp, handle);
  Arrive(number);
  FakeDos::OpenHandle* open = Handle(handle);
  bool ok = open && !Fails(number);
  if (ok) stamp = open->file->stamp;
  Leave(number);
  return ok;
}

bool SetFileStamp(FileHandle handle, const FileStamp& stamp) {
  unsigned number = RecordHandle(Service::SetFileStamp, handle);
  Arrive(number);
  FakeDos::OpenHandle* open = Handle(handle);
  bool ok = open && !Fails(number);
  if (ok && !open->file->stampIgnored) open->file->stamp = stamp;
  if (ok) ++open->file->changes;
  Leave(number);
  return ok && !open->file->stampIgnored;
}

void NoteToHost(HostNote note, const char* path, const char* detail) {
  ServiceCall call{.service = Service::NoteToHost};
  call.note = note;
  std::strncpy(call.path, path, sizeof call.path - 1);
  std::strncpy(call.detail, detail, sizeof call.detail - 1);
  unsigned number = Record(std::move(call));
  Arrive(number);
  Leave(number);
}

// A close that fails still gives the handle back, as on most systems; what
// was written through it is not known to be on the disk.
bool CloseFile(FileHandle handle) {
  unsigned number = RecordHandle(Service::CloseFile, handle);
  Arrive(number);
  FakeDos::OpenHandle* open = Handle(handle);
  bool ok = open != nullptr && !Fails(number);
  if (ok && open->access == FileAccess::Write) {
    open->file->durable = open->file->bytes;
    open->file->durableStamp = open->file->stamp;
  }
  Dos().handles.erase(handle);
  Leave(number);
  return ok;
}

void Terminate(uint8_t exitCode, RunOutcome outcome) {
  ServiceCall call{.service = Service::Terminate};
  call.exitCode = exitCode;
  call.outcome = outcome;
  Record(std::move(call));
  EndProcess(exitCode);
}
