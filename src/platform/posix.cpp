// The platform services on a POSIX host, in the form MS-DOS gives them.
//
// The command tail is the arguments joined by single blanks, as a DOS shell
// passes them; a command line that no tail can carry (too long, or an
// argument holding a blank or a control byte) is delivered as an empty one,
// never cut or split. The vectors are a table kept here. SIGINT only sets a
// flag, which every service looks at on entry and when its system call
// returns. Files open only when they are regular files, and a file opened
// for writing must be the one last opened for reading.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.hpp"

namespace {

constexpr unsigned TailCapacity = 126;
constexpr uint16_t SystemSegment = 0xF000;
constexpr uint16_t ProgramSegment = 0x0800;

unsigned char Tail[1 + TailCapacity + 1];
InterruptVector Vectors[256];
volatile sig_atomic_t BreakRaised = 0;

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool known;
};

// The file last opened for reading, and the handle open for writing, whose
// data must reach the disk before its close counts as done.
FileIdentity LastLoaded;
int WritingHandle = -1;

void RaiseBreak(int) {
  BreakRaised = 1;
}

void NoticeBreak() {
  if (!BreakRaised) return;
  BreakRaised = 0;
  if (Vectors[BreakVector] == ProgramHandlerVector(BreakVector)) {
    BreakHandler();
  } else {
    _exit(BreakExitCode);
  }
}

bool CanBeTail(int argc, char** argv) {
  unsigned length = 0;
  for (int i = 1; i < argc; ++i) {
    for (const unsigned char* c = reinterpret_cast<unsigned char*>(argv[i]); *c; ++c) {
      if (*c <= 0x20) return false;
    }
    length += static_cast<unsigned>(strlen(argv[i])) + (i > 1 ? 1 : 0);
    if (length > TailCapacity) return false;
  }
  return true;
}

void BuildTail(int argc, char** argv) {
  Tail[0] = 0;
  if (!CanBeTail(argc, argv)) return;
  unsigned at = 1;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) Tail[at++] = ' ';
    size_t length = strlen(argv[i]);
    memcpy(Tail + at, argv[i], length);
    at += static_cast<unsigned>(length);
  }
  Tail[0] = static_cast<unsigned char>(at - 1);
  Tail[at] = '\r';
}

void SetUpSignals() {
  struct sigaction action {};
  action.sa_handler = RaiseBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked call returns, and the break is seen
  sigaction(SIGINT, &action, nullptr);
  // A closed reader or a size limit makes a write fail, not the process end.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void SetUpVectors() {
  for (unsigned number = 0; number < 256; ++number) {
    Vectors[number] = {static_cast<uint16_t>(number * 4), SystemSegment};
  }
}

// Runs a system call to its end, seeing breaks on entry and on return; a
// call that a held-off break interrupted is made again.
template <typename Call>
long CallSystem(Call call) {
  NoticeBreak();
  for (;;) {
    long result = call();
    NoticeBreak();
    if (result >= 0 || errno != EINTR) return result;
  }
}

bool SameFile(const struct stat& status, const FileIdentity& identity) {
  return identity.known && status.st_dev == identity.device && status.st_ino == identity.inode;
}

// The descriptor, once it is known to be a regular file (and, for writing,
// the one that was loaded); -1 otherwise.
int CheckedHandle(int fd, FileAccess access) {
  struct stat status;
  bool usable = CallSystem([&] { return static_cast<long>(fstat(fd, &status)); }) == 0 &&
                S_ISREG(status.st_mode) &&
                (access == FileAccess::Read || SameFile(status, LastLoaded));
  if (!usable) {
    close(fd);
    return -1;
  }
  if (access == FileAccess::Read) LastLoaded = {status.st_dev, status.st_ino, true};
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  BuildTail(argc, argv);
  SetUpVectors();
  SetUpSignals();
  ProgramEntry();
}

const unsigned char* CommandTail() {
  return Tail;
}

uint8_t SystemVersion() {
  NoticeBreak();
  return 5;
}

uint8_t OwnPath(unsigned char (&path)[255]) {
  long length = CallSystem([&] {
    return static_cast<long>(
        readlink("/proc/self/exe", reinterpret_cast<char*>(path), sizeof path));
  });
  return length > 0 ? static_cast<uint8_t>(length) : 0;
}

InterruptVector GetVector(uint8_t number) {
  NoticeBreak();
  return Vectors[number];
}

void SetVector(uint8_t number, InterruptVector handler) {
  NoticeBreak();
  Vectors[number] = handler;
}

InterruptVector ProgramHandlerVector(uint8_t number) {
  return {number, ProgramSegment};
}

bool IsCharacterDevice(FileHandle handle) {
  struct stat status;
  return CallSystem([&] { return static_cast<long>(fstat(handle, &status)); }) == 0 &&
         S_ISCHR(status.st_mode);
}

bool OpenFile(const char* path, FileAccess access, FileHandle& handle) {
  int flags =
      (access == FileAccess::Read ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = static_cast<int>(CallSystem([&] { return static_cast<long>(open(path, flags)); }));
  if (fd < 0 || (fd = CheckedHandle(fd, access)) < 0) return false;
  if (access == FileAccess::Write) WritingHandle = fd;
  handle = static_cast<FileHandle>(fd);
  return true;
}

uint16_t ReadFile(FileHandle handle, void* buffer, uint16_t count) {
  long result = CallSystem([&] { return static_cast<long>(read(handle, buffer, count)); });
  return result > 0 ? static_cast<uint16_t>(result) : 0;
}

uint16_t WriteFile(FileHandle handle, const void* bytes, uint16_t count) {
  long result = CallSystem([&] { return static_cast<long>(write(handle, bytes, count)); });
  return result > 0 ? static_cast<uint16_t>(result) : 0;
}

bool GetFileStamp(FileHandle handle, FileStamp& stamp) {
  struct stat status;
  if (CallSystem([&] { return static_cast<long>(fstat(handle, &status)); }) != 0) return false;
  uint64_t seconds = static_cast<uint64_t>(status.st_mtim.tv_sec);
  stamp.opaque[0] = static_cast<uint32_t>(seconds);
  stamp.opaque[1] = static_cast<uint32_t>(seconds >> 32);
  stamp.opaque[2] = static_cast<uint32_t>(status.st_mtim.tv_nsec);
  return true;
}

bool SetFileStamp(FileHandle handle, const FileStamp& stamp) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec =
      static_cast<time_t>(stamp.opaque[0] | static_cast<uint64_t>(stamp.opaque[1]) << 32);
  times[1].tv_nsec = static_cast<long>(stamp.opaque[2]);
  return CallSystem([&] { return static_cast<long>(futimens(handle, times)); }) == 0;
}

// A file written by the program is synced before it is closed, as a close
// under DOS writes its buffers out; a failed sync is a failed close.
bool CloseFile(FileHandle handle) {
  bool synced = true;
  if (handle == WritingHandle) {
    WritingHandle = -1;
    synced = CallSystem([&] { return static_cast<long>(fsync(handle)); }) == 0;
  }
  // Not made again after EINTR: the descriptor is gone either way.
  NoticeBreak();
  bool closed = close(handle) == 0;
  NoticeBreak();
  return synced && closed;
}

void Terminate(uint8_t exitCode) {
  _exit(exitCode);
}
