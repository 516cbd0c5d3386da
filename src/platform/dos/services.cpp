// The platform services under MS-DOS in real mode: one small INT 21h call
// each, with the carry flag as the only test of success.
//
// The program is built in the tiny model: CS = DS = ES = SS = the program
// segment prefix, so a pointer is an offset into that one segment and the
// PSP begins at offset 0 (reached through ProgramSegmentPrefix, a symbol the
// linker script puts there). The code is 32-bit code run in a 16-bit segment
// (gcc -m16), so it needs a 386 or later.
#include "platform/dos/device_information.hpp"
#include "platform/dos/request_hook.hpp"
#include "platform/platform.hpp"

extern unsigned char ProgramSegmentPrefix[256];

// The interrupt entries of dos/start.cpp: one that enters BreakHandler, and
// one that fails the request a critical error came in.
extern "C" void BreakHandlerEntry();
extern "C" void FailRequestEntry();

// The programs make no use of the hook; a test build replaces it.
__attribute__((weak)) void BeforeDosRequest(uint16_t) {}

namespace {

constexpr uint16_t CommandTailOffset = 0x80;
constexpr uint16_t EnvironmentSegmentOffset = 0x2C;
// The most of the environment that is searched for the program's path.
constexpr uint16_t EnvironmentLimit = 0x8000;

struct Registers {
  uint16_t ax, bx, cx, dx;
};

// INT 21h with the given registers; they hold what the system gives back.
// ES is kept (35h changes it) and its new value returned.
bool CallDos(Registers& r, uint16_t& es) {
  BeforeDosRequest(r.ax);
  bool carry;
  asm volatile(
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "movw %%es, %%si\n\t"
      "popw %%es"
      : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=S"(es)
      :
      : "memory");
  return !carry;
}

bool CallDos(Registers& r) {
  uint16_t es;
  return CallDos(r, es);
}

template <typename Pointer>
uint16_t Offset(Pointer p) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

uint16_t CodeSegment() {
  uint16_t cs;
  asm("movw %%cs, %0" : "=r"(cs));
  return cs;
}

unsigned char FarByte(uint16_t segment, uint16_t offset) {
  unsigned char byte;
  uint32_t at = offset;
  asm volatile(
      "movw %1, %%fs\n\t"
      "movb %%fs:(%2), %0"
      : "=q"(byte)
      : "r"(segment), "r"(at)
      : "memory");
  return byte;
}

}  // namespace

const unsigned char* CommandTail() {
  return ProgramSegmentPrefix + CommandTailOffset;
}

uint8_t SystemVersion() {
  Registers r{0x3000, 0, 0, 0};
  CallDos(r);
  return static_cast<uint8_t>(r.ax & 0xFF);
}

// The environment is a run of zero-terminated strings closed by an empty
// one; a word follows, then the program's path.
uint8_t OwnPath(unsigned char (&path)[255]) {
  const unsigned char* word = ProgramSegmentPrefix + EnvironmentSegmentOffset;
  uint16_t environment = static_cast<uint16_t>(word[0] | word[1] << 8);
  uint16_t at = 0;
  while (at < EnvironmentLimit && FarByte(environment, at) != 0) {
    while (at < EnvironmentLimit && FarByte(environment, at) != 0)
      ++at;
    ++at;
  }
  at = static_cast<uint16_t>(at + 3);
  uint8_t length = 0;
  while (length < sizeof path && at < EnvironmentLimit) {
    unsigned char c = FarByte(environment, at++);
    if (c == 0) break;
    path[length++] = c;
  }
  return length;
}

InterruptVector GetVector(uint8_t number) {
  Registers r{static_cast<uint16_t>(0x3500 | number), 0, 0, 0};
  uint16_t es;
  CallDos(r, es);
  return {r.bx, es};
}

// The handlers are all in the program's own segment, which is DS.
void SetVector(uint8_t number, InterruptVector handler) {
  Registers r{static_cast<uint16_t>(0x2500 | number), 0, 0, handler.offset};
  uint16_t segment = handler.segment;
  BeforeDosRequest(r.ax);
  asm volatile(
      "pushw %%ds\n\t"
      "movw %1, %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "+a"(r.ax)
      : "r"(segment), "d"(r.dx)
      : "memory");
}

InterruptVector ProgramHandlerVector(uint8_t number) {
  auto entry = number == CriticalErrorVector ? FailRequestEntry : BreakHandlerEntry;
  return {Offset(entry), CodeSegment()};
}

bool IsCharacterDevice(FileHandle handle) {
  Registers r{0x4400, handle, 0, 0};
  return CallDos(r) && IsCharacterDeviceWord(r.dx);
}

namespace {

// Read and write access, for the write-back to read the file before it
// writes; denying other writers from DOS 3 on, where SHARE or a network
// redirector honours it (DOS 2 knows no sharing modes).
constexpr uint8_t ReadOnlyAccess = 0x00;
constexpr uint8_t ReadWriteAccess = 0x02;
constexpr uint8_t DenyWriteSharing = 0x20;

// DOS has no way to tell one state of a file from another: the identity is
// neither filled nor compared, and DOS itself refuses a read-only file. A
// device name (CON, AUX, PRN, CLOCK$) opens as a device, which is closed
// unread: a read from it could wait for the keyboard or never end.
bool OpenExisting(const char* path, uint8_t accessMode, FileHandle& handle) {
  Registers r{static_cast<uint16_t>(0x3D00 | accessMode), 0, 0, Offset(path)};
  if (!CallDos(r)) return false;
  handle = r.ax;
  if (!IsCharacterDevice(handle)) return true;
  CloseFile(handle);
  return false;
}

}  // namespace

// The run learns the length from the read's count alone: no length is asked for.
bool OpenFileToRead(const char* path, OpenedFile& file) {
  bool opened = OpenExisting(path, ReadOnlyAccess, file.handle);
  file.lengthStated = false;
  return opened;
}

// DOS tells only whether the open succeeded: the program reads its carry flag alone.
WriteOpenOutcome OpenFileToWrite(const char* path, const FileIdentity&, FileHandle& handle) {
  uint8_t sharing = SystemVersion() >= 3 ? DenyWriteSharing : 0;
  bool opened = OpenExisting(path, static_cast<uint8_t>(ReadWriteAccess | sharing), handle);
  return opened ? WriteOpenOutcome::Opened : WriteOpenOutcome::NotOpened;
}

bool SeekFile(FileHandle handle, uint16_t offset) {
  Registers r{0x4200, handle, 0, offset};
  return CallDos(r);
}

uint16_t ReadFile(FileHandle handle, void* buffer, uint16_t count) {
  Registers r{0x3F00, handle, count, Offset(buffer)};
  return CallDos(r) ? r.ax : 0;
}

uint16_t WriteFile(FileHandle handle, const void* bytes, uint16_t count) {
  Registers r{0x4000, handle, count, Offset(bytes)};
  return CallDos(r) ? r.ax : 0;
}

bool GetFileStamp(FileHandle handle, FileStamp& stamp) {
  Registers r{0x5700, handle, 0, 0};
  if (!CallDos(r)) return false;
  stamp.opaque[0] = static_cast<uint32_t>(r.dx) << 16 | r.cx;
  return true;
}

bool SetFileStamp(FileHandle handle, const FileStamp& stamp) {
  Registers r{0x5701, handle, static_cast<uint16_t>(stamp.opaque[0]),
              static_cast<uint16_t>(stamp.opaque[0] >> 16)};
  return CallDos(r);
}

bool CloseFile(FileHandle handle) {
  Registers r{0x3E00, handle, 0, 0};
  return CallDos(r);
}

// The program says nothing but its own text.
void NoteToHost(HostNote, const char*, const char*) {}


// Batch files look at the exit code alone, which the program gives.
void Terminate(uint8_t exitCode, RunOutcome) {
  Registers r{static_cast<uint16_t>(0x4C00 | exitCode), 0, 0, 0};
  CallDos(r);
  __builtin_unreachable();
}
