// The platform services on Windows, over the Win32 API, in the form MS-DOS
// gives them (the promises stand in platform.hpp), with a Windows user's
// conventions at the edge: UTF-8 inside and UTF-16 at the system, exit
// statuses, standard error, --help and --version. How each service is made
// here, and why, is told in docs/HACKING.md under "The Windows programs".
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/host_exit_status.hpp"
#include "platform/host_lines.hpp"
#include "platform/host_services.hpp"
#include "platform/platform.hpp"

namespace {

constexpr int WideRoom = 32768;

volatile LONG BreakRaised = 0;
bool HelpAsked = false;
// The error of the first write to standard output that did not go out
// whole, 0 while every one did.
DWORD OutputError = 0;
UINT ConsoleCodePage = 0;

// The seam's handles are small numbers: 1 is standard output, the rest
// index the files open now.
constexpr FileHandle FirstFileHandle = 5;
constexpr FileHandle HandleRoom = 8;
HANDLE Handles[HandleRoom];
FileHandle WritingHandle = 0;

// What the platform tells of a file, laid out in the seam's opaque words.
struct HostIdentity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  DWORD sizeHigh;
  DWORD sizeLow;
  FILETIME created;
  FILETIME written;
};
static_assert(sizeof(HostIdentity) <= sizeof(FileIdentity));

BOOL WINAPI RaiseBreak(DWORD event) {
  InterlockedExchange(&BreakRaised, 1);
  // The process ends once this returns: the run is let finish, or break off
  // at its next service, which ends the process before the system does.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    for (;;)
      Sleep(1000);
  }
  return TRUE;
}


// Runs a call, seeing breaks on entry and on return.
template <typename Call>
auto CallSystem(Call call) {
  NoticeBreak();
  auto result = call();
  NoticeBreak();
  return result;
}

unsigned Length(const char* text) {
  unsigned length = 0;
  while (text[length] != 0)
    ++length;
  return length;
}

void WriteErrorLine(HostLine line) {
  AddToHostLine(line, "\r\n");
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.text, line.length, &written, nullptr);
}

// The system's words for an error, without the line end and full stop it
// ends them with.
const char* ErrorText(DWORD error) {
  static char text[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == '.' || text[length - 1] == ' '))
    --length;
  if (length == 0) return "the system refused the write";
  text[length] = 0;
  return text;
}

// The raw command line after the program's name, as the system's own
// parser finds that name: up to the closing quotation mark, or the first
// blank or tab; the blanks after it are skipped.
const wchar_t* AfterProgramName(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != 0 && *line != L'"')
      ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != 0 && *line != L' ' && *line != L'\t')
      ++line;
  }
  while (*line == L' ' || *line == L'\t')
    ++line;
  return line;
}

constexpr const char* HoldsAQuotationMark =
    "holds a quotation mark: a DOS command line has no quoting, so a path cannot hold a blank";

// The raw command line after the program's name, in UTF-8, as words split
// at blanks: a DOS shell passes the text as it stands, with no quoting. A
// quotation mark refuses it. --version is answered here, with the program's
// version line; --help is given the program's usage text, which then is a
// success.
void TakeCommandLine() {
  static char text[WideRoom * 3];
  const wchar_t* rest = AfterProgramName(GetCommandLineW());
  int converted = WideCharToMultiByte(CP_UTF8, 0, rest, -1, text, sizeof text, nullptr, nullptr);
  unsigned length = converted > 0 ? static_cast<unsigned>(converted - 1) : 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  HostArguments = StartHostCommandLine();
  for (unsigned at = 0; at < length;) {
    if (bytes[at] == ' ') {
      ++at;
      continue;
    }
    // The image after --image is a path of the system's, which may stand
    // in quotation marks as cmd writes one with blanks.
    bool quoted = WantsImage(HostArguments) && bytes[at] == '"';
    unsigned start = quoted ? ++at : at;
    while (at < length && (quoted ? bytes[at] != '"' : bytes[at] != ' '))
      ++at;
    AddHostWord(HostArguments, bytes + start, at - start);
    if (quoted) {
      if (at < length) ++at;
      continue;
    }
    for (unsigned i = start; i < at; ++i) {
      if (bytes[i] == '"') RefuseHostCommandLine(HostArguments, HostArguments.words, HoldsAQuotationMark);
    }
  }
  if (IsOnlyHostWord(HostArguments, "--version")) {
    DWORD written = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    bool done = WriteFile(out, ProgramVersionLine, Length(ProgramVersionLine), &written, nullptr) &&
                WriteFile(out, "\r\n", 2, &written, nullptr);
    ExitProcess(done ? 0 : 1);
  }
  HelpAsked = IsOnlyHostWord(HostArguments, "--help");
  if (HostArguments.refusal != nullptr) WriteErrorLine(RefusalLine(HostArguments));
  FinishHostCommandLine(HostArguments);
}

// A path of the program, in UTF-16 for the system; false when it is not
// UTF-8, or names the device namespace.
bool WidePath(const char* path, wchar_t (&wide)[WideRoom]) {
  if (path[0] == '\\' && path[1] == '\\' && path[2] == '.' && path[3] == '\\') return false;
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, WideRoom) > 0;
}

FileHandle Keep(HANDLE handle) {
  for (FileHandle n = FirstFileHandle; n < HandleRoom; ++n) {
    if (Handles[n] == nullptr) {
      Handles[n] = handle;
      return n;
    }
  }
  CloseHandle(handle);
  return 0;
}

HANDLE HandleOf(FileHandle handle) {
  if (handle == StandardOutputHandle) return GetStdHandle(STD_OUTPUT_HANDLE);
  return handle < HandleRoom ? Handles[handle] : nullptr;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  HostIdentity host{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                    info.nFileSizeHigh,        info.nFileSizeLow,    info.ftCreationTime,
                    info.ftLastWriteTime};
  FileIdentity identity{};
  const auto* from = reinterpret_cast<const unsigned char*>(&host);
  auto* to = reinterpret_cast<unsigned char*>(&identity);
  for (unsigned i = 0; i < sizeof host; ++i)
    to[i] = from[i];
  return identity;
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  for (unsigned i = 0; i < sizeof a.opaque / sizeof a.opaque[0]; ++i) {
    if (a.opaque[i] != b.opaque[i]) return false;
  }
  return true;
}

// Opens an existing disk file with the access and the sharing asked for;
// anything else that the path names is closed again unread.
HANDLE OpenDiskFile(const char* path, DWORD access, DWORD sharing, BY_HANDLE_FILE_INFORMATION& info) {
  static wchar_t wide[WideRoom];
  if (!WidePath(path, wide)) return INVALID_HANDLE_VALUE;
  HANDLE file = CallSystem([&] {
    return CreateFileW(wide, access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  });
  if (file == INVALID_HANDLE_VALUE) return file;
  bool disk = CallSystem([&] { return GetFileType(file); }) == FILE_TYPE_DISK &&
              CallSystem([&] { return GetFileInformationByHandle(file, &info); }) &&
              (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (disk) return file;
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

int main() {
  SetConsoleCtrlHandler(RaiseBreak, TRUE);
  ConsoleCodePage = GetConsoleOutputCP();
  if (ConsoleCodePage != 0) SetConsoleOutputCP(CP_UTF8);
  TakeCommandLine();
  FillMadeUpVectors(HostVectors);
  ProgramEntry();
}

bool TakeRaisedBreak() {
  return InterlockedExchange(&BreakRaised, 0) != 0;
}

void EndAsTheSystemDoes(uint8_t exitCode) {
  ExitProcess(exitCode);
}

uint8_t OwnPath(unsigned char (&path)[255]) {
  static wchar_t wide[WideRoom];
  static char text[WideRoom * 3];
  DWORD length = CallSystem([&] { return GetModuleFileNameW(nullptr, wide, WideRoom); });
  if (length == 0 || length >= WideRoom) return 0;
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  if (bytes <= 1) return 0;
  unsigned taken = static_cast<unsigned>(bytes - 1) < sizeof path ? static_cast<unsigned>(bytes - 1)
                                                                 : static_cast<unsigned>(sizeof path);
  for (unsigned i = 0; i < taken; ++i)
    path[i] = static_cast<unsigned char>(text[i]);
  return static_cast<uint8_t>(taken);
}


bool IsCharacterDevice(FileHandle handle) {
  HANDLE file = HandleOf(handle);
  return file != nullptr && CallSystem([&] { return GetFileType(file); }) == FILE_TYPE_CHAR;
}

namespace {

// The image's path, as the host was given it, zero-terminated.
const char* ImagePath() {
  static char path[sizeof HostArguments.image.name + 1];
  for (unsigned i = 0; i < HostArguments.image.nameLength; ++i)
    path[i] = static_cast<char>(HostArguments.image.name[i]);
  path[HostArguments.image.nameLength] = 0;
  return path;
}

// What tells an image from another: the file, not the state of it, which
// the program looks at itself (an emulator may write elsewhere in it).
FileIdentity ImageIdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  BY_HANDLE_FILE_INFORMATION file{};
  file.dwVolumeSerialNumber = info.dwVolumeSerialNumber;
  file.nFileIndexHigh = info.nFileIndexHigh;
  file.nFileIndexLow = info.nFileIndexLow;
  return IdentityOf(file);
}

uint64_t LengthOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
}

using IdentityReading = FileIdentity (*)(const BY_HANDLE_FILE_INFORMATION&);

bool OpenToRead(const char* path, IdentityReading identityOf, OpenedFile& opened) {
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE file = OpenDiskFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, info);
  if (file == INVALID_HANDLE_VALUE) return false;
  opened.handle = Keep(file);
  opened.identity = identityOf(info);
  opened.lengthStated = true;
  opened.length = LengthOf(info);
  return opened.handle != 0;
}

// Sharing reads only: a second customizer, or an editor holding the file
// open for writing, makes the open fail; while it is open, no other
// program can open it for writing.
WriteOpenOutcome OpenToWrite(const char* path, const FileIdentity& loaded,
                             IdentityReading identityOf, OpenedFile& opened) {
  BY_HANDLE_FILE_INFORMATION info;
  SetLastError(ERROR_SUCCESS);
  HANDLE file = OpenDiskFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, info);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SHARING_VIOLATION ? WriteOpenOutcome::Locked
                                                     : WriteOpenOutcome::NotOpened;
  WriteOpenOutcome found = WriteOpenOutcome::NotOpened;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0)
    found = SameIdentity(identityOf(info), loaded) ? WriteOpenOutcome::Opened
                                                   : WriteOpenOutcome::NotTheLoadedFile;
  if (found != WriteOpenOutcome::Opened) {
    CloseHandle(file);
    return found;
  }
  opened.handle = Keep(file);  // which closes the file when no handle is free
  if (opened.handle == 0) return WriteOpenOutcome::NotOpened;
  opened.identity = identityOf(info);
  opened.lengthStated = true;
  opened.length = LengthOf(info);
  WritingHandle = opened.handle;
  return WriteOpenOutcome::Opened;
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

bool OpenFileToRead(const char* path, OpenedFile& opened) {
  return OpenToRead(path, IdentityOf, opened);
}

WriteOpenOutcome OpenFileToWrite(const char* path, const FileIdentity& loaded, FileHandle& handle) {
  OpenedFile opened{};
  WriteOpenOutcome found = OpenToWrite(path, loaded, IdentityOf, opened);
  handle = opened.handle;
  return found;
}

const ImageRequest* RequestedImage() {
  return HostArguments.image.given ? &HostArguments.image : nullptr;
}

// An image is a disk file, as a target is: a device (\\.\PhysicalDrive0)
// is not opened, for a card in a reader a raw copy of it will do.
bool OpenImageToRead(OpenedFile& opened) {
  return OpenToRead(ImagePath(), ImageIdentityOf, opened);
}

// Sharing reads only, as for a target: no other program writes the image
// while the block is written, and one that holds it open for writing (an
// emulator that runs it) makes the open fail.
WriteOpenOutcome OpenImageToWrite(const FileIdentity& loaded, OpenedFile& opened) {
  return OpenToWrite(ImagePath(), loaded, ImageIdentityOf, opened);
}

uint32_t ReadFileAt(FileHandle handle, uint64_t offset, void* buffer, uint32_t count) {
  HANDLE file = HandleOf(handle);
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  if (file == nullptr || !CallSystem([&] { return ::ReadFile(file, buffer, count, &got, &at); }))
    return 0;
  return got;
}

uint32_t WriteFileAt(FileHandle handle, uint64_t offset, const void* bytes, uint32_t count) {
  HANDLE file = HandleOf(handle);
  OVERLAPPED at = At(offset);
  DWORD written = 0;
  if (file == nullptr ||
      !CallSystem([&] { return ::WriteFile(file, bytes, count, &written, &at); }))
    return 0;
  return written;
}

bool SeekFile(FileHandle handle, uint16_t offset) {
  HANDLE file = HandleOf(handle);
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return file != nullptr &&
         CallSystem([&] { return SetFilePointerEx(file, to, nullptr, FILE_BEGIN); });
}

uint16_t ReadFile(FileHandle handle, void* buffer, uint16_t count) {
  HANDLE file = HandleOf(handle);
  DWORD got = 0;
  if (file == nullptr || !CallSystem([&] { return ::ReadFile(file, buffer, count, &got, nullptr); }))
    return 0;
  return static_cast<uint16_t>(got);
}

uint16_t WriteFile(FileHandle handle, const void* bytes, uint16_t count) {
  HANDLE file = HandleOf(handle);
  DWORD written = 0;
  bool done = file != nullptr &&
              CallSystem([&] { return ::WriteFile(file, bytes, count, &written, nullptr); });
  if (handle == StandardOutputHandle && (!done || written != count) && OutputError == 0) {
    DWORD error = done ? ERROR_HANDLE_DISK_FULL : GetLastError();
    OutputError = error != 0 ? error : ERROR_WRITE_FAULT;
  }
  return done ? static_cast<uint16_t>(written) : 0;
}

// The stamp is the last write time, to the 100 ns that NTFS keeps, and the
// last access time, given back with it so that no filesystem is asked to
// leave one time alone (Wine's on a FUSE mount ignores such a call).
bool GetFileStamp(FileHandle handle, FileStamp& stamp) {
  HANDLE file = HandleOf(handle);
  FILETIME accessed;
  FILETIME written;
  if (file == nullptr ||
      !CallSystem([&] { return GetFileTime(file, nullptr, &accessed, &written); }))
    return false;
  stamp = FileStamp{};
  stamp.opaque[0] = written.dwLowDateTime;
  stamp.opaque[1] = written.dwHighDateTime;
  stamp.opaque[2] = accessed.dwLowDateTime;
  stamp.opaque[3] = accessed.dwHighDateTime;
  return true;
}

bool SetFileStamp(FileHandle handle, const FileStamp& stamp) {
  HANDLE file = HandleOf(handle);
  FILETIME written{stamp.opaque[0], stamp.opaque[1]};
  FILETIME accessed{stamp.opaque[2], stamp.opaque[3]};
  FILETIME now;
  return file != nullptr &&
         CallSystem([&] { return SetFileTime(file, nullptr, &accessed, &written); }) &&
         CallSystem([&] { return GetFileTime(file, nullptr, nullptr, &now); }) &&
         now.dwLowDateTime == written.dwLowDateTime && now.dwHighDateTime == written.dwHighDateTime;
}

void NoteToHost(HostNote note, const char* path, const char* detail) {
  WriteErrorLine(HostNoteLine(note, path, detail));
}

// A file written by the program is flushed to the disk before it is closed,
// as a close under DOS writes its buffers out; a failed flush is a failed
// close.
bool CloseFile(FileHandle handle) {
  HANDLE file = handle != StandardOutputHandle ? HandleOf(handle) : nullptr;
  if (file == nullptr) return false;
  bool flushed = handle != WritingHandle || CallSystem([&] { return FlushFileBuffers(file); });
  if (handle == WritingHandle) WritingHandle = 0;
  Handles[handle] = nullptr;
  bool closed = CallSystem([&] { return CloseHandle(file); });
  return flushed && closed;
}

void Terminate(uint8_t exitCode, RunOutcome outcome) {
  if (ConsoleCodePage != 0) SetConsoleOutputCP(ConsoleCodePage);
  bool whole = OutputError == 0;
  if (OutputLossIsTold(exitCode, outcome, HelpAsked, whole))
    WriteErrorLine(OutputLostLine(HelpAsked, ErrorText(OutputError)));
  ExitProcess(HostExitStatus(exitCode, outcome, HelpAsked, whole));
}
