// The platform services on a POSIX host, in the form MS-DOS gives them (the
// promises stand in platform.hpp), with a Unix user's conventions at the
// edge: LF line ends, exit statuses, standard error, --help and --version.
// How each service is made here, and why, is told in docs/HACKING.md under
// "The POSIX platform layer".
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <dirent.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#endif

#include "platform/host_exit_status.hpp"
#include "platform/host_lines.hpp"
#include "platform/host_services.hpp"
#include "platform/platform.hpp"
#include "platform/posix/own_path.hpp"

namespace {

volatile sig_atomic_t BreakRaised = 0;

// The program's name as it was started, for OwnPath.
const char* StartedAs = nullptr;

// Whether the one argument was --help, whose usage text is a success.
bool HelpAsked = false;

// A CR that ended the last write to standard output, until the next write
// or the end tells whether LF follows it.
bool ReturnHeld = false;

// The error of the first write to standard output that did not go out
// whole, 0 while every one did.
int OutputError = 0;

// The handle open for writing, whose data must reach the disk before its
// close counts as done, and the signal mask in force before it was opened.
int WritingHandle = -1;
sigset_t MaskBeforeWriting;

// What the platform tells of a file, laid out in the seam's opaque words.
// The change time is left out: opening a file on overlayfs for writing
// copies it up, which moves the change time of a file nobody changed.
struct HostIdentity {
  uint64_t device;
  uint64_t inode;
  int64_t size;
  int64_t modifiedSeconds;
  uint32_t modifiedNanoseconds;
  uint32_t zero;  // no padding: identities are compared byte for byte
};
static_assert(sizeof(HostIdentity) <= sizeof(FileIdentity));

void RaiseBreak(int) {
  BreakRaised = 1;
}


void WriteErrorLine(HostLine line) {
  AddToHostLine(line, "\n");
  (void)!write(STDERR_FILENO, line.text, line.length);
}

// The arguments as a DOS command tail. --version is answered here, with the
// program's version line; --help is given the program's usage text, which
// then is a success.
void TakeCommandLine(int argc, char** argv) {
  HostArguments = StartHostCommandLine();
  for (int i = 1; i < argc; ++i) {
    const auto* word = reinterpret_cast<const unsigned char*>(argv[i]);
    AddHostWord(HostArguments, word, static_cast<unsigned>(strlen(argv[i])));
  }
  if (IsOnlyHostWord(HostArguments, "--version")) {
    size_t length = strlen(ProgramVersionLine);
    bool written = write(STDOUT_FILENO, ProgramVersionLine, length) == static_cast<ssize_t>(length) &&
                   write(STDOUT_FILENO, "\n", 1) == 1;
    _exit(written ? 0 : 1);
  }
  HelpAsked = IsOnlyHostWord(HostArguments, "--help");
  if (HostArguments.refusal != nullptr) WriteErrorLine(RefusalLine(HostArguments));
  FinishHostCommandLine(HostArguments);
}

// A descriptor 0, 1 or 2 that was left closed is opened on /dev/null, so
// that no file the program opens takes its number: the text meant for
// standard output must never reach the target.
void KeepStandardHandlesOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (open("/dev/null", O_RDWR) != fd) _exit(1);
  }
}

// Ctrl-C in a terminal, and the other ways a user or the system asks a
// program to stop (a closed terminal, kill): each is a break.
void SetUpSignals() {
  struct sigaction action {};
  action.sa_handler = RaiseBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked call returns, and the break is seen
  const int breaks[] = {SIGINT, SIGTERM, SIGHUP};
  for (int signal : breaks)
    sigaction(signal, &action, nullptr);
  // A closed reader or a size limit makes a write fail, not the process end.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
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

FileIdentity IdentityOf(const struct stat& status) {
  HostIdentity host{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                    static_cast<int64_t>(status.st_size),
                    static_cast<int64_t>(status.st_mtim.tv_sec),
                    static_cast<uint32_t>(status.st_mtim.tv_nsec), 0};
  FileIdentity identity{};
  memcpy(&identity, &host, sizeof host);
  return identity;
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

bool Writable(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// What the path names, looked at without opening it.
bool StatusOfPath(const char* path, struct stat& status) {
  return CallSystem([&] { return static_cast<long>(stat(path, &status)); }) == 0;
}

bool StatusOfHandle(int fd, struct stat& status) {
  return CallSystem([&] { return static_cast<long>(fstat(fd, &status)); }) == 0;
}

int OpenDescriptor(const char* path, int access) {
  int flags = access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  return static_cast<int>(CallSystem([&] { return static_cast<long>(open(path, flags)); }));
}

int Refused(int fd) {
  close(fd);
  return -1;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a file may be opened as asked: a regular file, or for an image
// also a block device (a CF card, a loop device).
bool IsOfKind(const struct stat& status, bool blockDevice) {
  return S_ISREG(status.st_mode) || (blockDevice && S_ISBLK(status.st_mode));
}

// Opens what the path names only when it is a regular file (or for an
// image a block device), even if the path is swapped meanwhile: the path is
// first taken without opening what it names (O_PATH: no device is opened,
// no FIFO waited on), and the file so found is then opened through
// /proc/self/fd. Where that cannot be done (no /proc), the path is looked
// at, then opened, and the opened file looked at. A file to be written must
// have a write permission bit before it is opened; a block device to be
// written is opened exclusively, which fails while it is mounted.
int OpenRegularFile(const char* path, int access, struct stat& status, bool blockDevice = false) {
  int found = OpenDescriptor(path, O_PATH);
  if (found < 0) return -1;
  bool refused = !StatusOfHandle(found, status) || !IsOfKind(status, blockDevice) ||
                 (access != O_RDONLY && !Writable(status));
  if (refused) return Refused(found);
  if (access != O_RDONLY && S_ISBLK(status.st_mode)) access |= O_EXCL;
  char through[32];
  snprintf(through, sizeof through, "/proc/self/fd/%d", found);
  int fd = OpenDescriptor(through, access);
  bool noProc = fd < 0 && errno == ENOENT;
  // Without /proc, what was taken stays held until the path is opened by
  // name, so that no other file can take its inode number meanwhile: the
  // look by name then tells the file from anything put in its place.
  struct stat named;
  if (noProc && StatusOfPath(path, named) && IsOfKind(named, blockDevice) && SameFile(named, status))
    fd = OpenDescriptor(path, access);
  close(found);
  if (fd < 0) return -1;
  struct stat opened;
  if (!StatusOfHandle(fd, opened) || !IsOfKind(opened, blockDevice) || !SameFile(opened, status))
    return Refused(fd);
  status = opened;
  return fd;
}

// Every signal but the three that are breaks waits while the target is open
// for writing, so that none ends the program between the write and the
// stamp; the breaks are held off by the program itself.
void HoldSignals() {
  sigset_t held;
  sigfillset(&held);
  sigdelset(&held, SIGINT);
  sigdelset(&held, SIGTERM);
  sigdelset(&held, SIGHUP);
  sigprocmask(SIG_BLOCK, &held, &MaskBeforeWriting);
}

void ReleaseSignals() {
  sigprocmask(SIG_SETMASK, &MaskBeforeWriting, nullptr);
}

// An exclusive lock of the open file description, which no other customizer
// can have at the same time; it goes with the close.
bool LockForWriting(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return CallSystem([&] { return static_cast<long>(fcntl(fd, F_OFD_SETLK, &lock)); }) == 0;
}

// What an open for writing came to: the descriptor is the one being
// written when it was opened as the loaded file; otherwise it is closed and
// the signals let go. Whether it was kept.
bool Kept(int fd, WriteOpenOutcome found) {
  if (found != WriteOpenOutcome::Opened) {
    if (fd >= 0) close(fd);
    ReleaseSignals();
    return false;
  }
  WritingHandle = fd;
  return true;
}

#if defined(__linux__)
// Whether the loop device `name` ("loop3") is backed by `image` and in use:
// mounted, or a partition of it mounted, so that an exclusive open of it
// fails. A write into the image beside a mounted filesystem would go behind
// that filesystem's cache.
bool LoopInUse(const char* name, const struct stat& image) {
  char device[300];
  snprintf(device, sizeof device, "/dev/%s", name);
  int fd = OpenDescriptor(device, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  struct loop_info64 info {};
  bool backed = ioctl(fd, LOOP_GET_STATUS64, &info) == 0 && info.lo_device == image.st_dev &&
                info.lo_inode == image.st_ino;
  close(fd);
  if (!backed) return false;
  fd = OpenDescriptor(device, O_RDONLY | O_NONBLOCK | O_EXCL);
  if (fd >= 0) close(fd);
  return fd < 0 && errno == EBUSY;
}

// Whether an image file backs a loop device that is in use.
bool BacksLoopInUse(const struct stat& image) {
  DIR* devices = opendir("/sys/block");
  if (devices == nullptr) return false;
  bool inUse = false;
  while (dirent* entry = readdir(devices)) {
    if (strncmp(entry->d_name, "loop", 4) == 0 && LoopInUse(entry->d_name, image)) inUse = true;
  }
  closedir(devices);
  return inUse;
}
#else
bool BacksLoopInUse(const struct stat&) {
  return false;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  KeepStandardHandlesOpen();
  SetUpSignals();
  StartedAs = argc > 0 ? argv[0] : nullptr;
  TakeCommandLine(argc, argv);
  FillMadeUpVectors(HostVectors);
  ProgramEntry();
}

bool TakeRaisedBreak() {
  if (!BreakRaised) return false;
  BreakRaised = 0;
  return true;
}

void EndAsTheSystemDoes(uint8_t exitCode) {
  _exit(exitCode);
}

uint8_t OwnPath(unsigned char (&path)[255]) {
  NoticeBreak();
  char started[PATH_MAX];
  size_t length = StartedPath(StartedAs, getenv("PATH"), started);
  NoticeBreak();
  if (length > 0) {
    length = length < sizeof path ? length : sizeof path;
    memcpy(path, started, length);
    return static_cast<uint8_t>(length);
  }
  long linked = CallSystem([&] {
    return static_cast<long>(
        readlink("/proc/self/exe", reinterpret_cast<char*>(path), sizeof path));
  });
  return linked > 0 ? static_cast<uint8_t>(linked) : 0;
}


bool IsCharacterDevice(FileHandle handle) {
  struct stat status;
  return CallSystem([&] { return static_cast<long>(fstat(handle, &status)); }) == 0 &&
         S_ISCHR(status.st_mode);
}

bool OpenFileToRead(const char* path, OpenedFile& file) {
  struct stat status;
  int fd = OpenRegularFile(path, O_RDONLY, status);
  if (fd < 0) return false;
  file.handle = static_cast<FileHandle>(fd);
  file.identity = IdentityOf(status);
  file.lengthStated = true;
  file.length = static_cast<uint64_t>(status.st_size);
  return true;
}

// The lock comes before the last look, so that of two customizers that
// loaded the same file, the second to get here sees what the first wrote.
WriteOpenOutcome OpenFileToWrite(const char* path, const FileIdentity& loaded, FileHandle& handle) {
  HoldSignals();
  struct stat status;
  int fd = OpenRegularFile(path, O_RDWR, status);
  WriteOpenOutcome found = WriteOpenOutcome::NotOpened;
  if (fd >= 0 && !LockForWriting(fd)) {
    found = WriteOpenOutcome::Locked;
  } else if (fd >= 0 && StatusOfHandle(fd, status) && Writable(status)) {
    bool same = SameIdentity(IdentityOf(status), loaded);
    found = same ? WriteOpenOutcome::Opened : WriteOpenOutcome::NotTheLoadedFile;
  }
  if (Kept(fd, found)) handle = static_cast<FileHandle>(fd);
  return found;
}

namespace {

// The image's path, as the host was given it, zero-terminated.
const char* ImagePath() {
  static char path[sizeof HostArguments.image.name + 1];
  memcpy(path, HostArguments.image.name, HostArguments.image.nameLength);
  path[HostArguments.image.nameLength] = 0;
  return path;
}

// What tells an image from another: the file, not the state of it, which
// the program looks at itself (an emulator may write elsewhere in it).
FileIdentity ImageIdentityOf(const struct stat& status) {
  struct stat file {};
  file.st_dev = status.st_dev;
  file.st_ino = status.st_ino;
  return IdentityOf(file);
}

// A block device has no size in fstat: its end, sought, tells it. (Reads
// and writes are positioned, so the handle's position matters to none.)
bool LengthOf(int fd, const struct stat& status, uint64_t& length) {
  if (!S_ISBLK(status.st_mode)) {
    length = static_cast<uint64_t>(status.st_size);
    return true;
  }
  long end = CallSystem([&] { return static_cast<long>(lseek(fd, 0, SEEK_END)); });
  length = end > 0 ? static_cast<uint64_t>(end) : 0;
  return end > 0;
}

}  // namespace

const ImageRequest* RequestedImage() {
  return HostArguments.image.given ? &HostArguments.image : nullptr;
}

bool OpenImageToRead(OpenedFile& file) {
  struct stat status;
  int fd = OpenRegularFile(ImagePath(), O_RDONLY, status, true);
  if (fd < 0) return false;
  if (!LengthOf(fd, status, file.length)) return Refused(fd) >= 0;
  file.handle = static_cast<FileHandle>(fd);
  file.identity = ImageIdentityOf(status);
  file.lengthStated = true;
  return true;
}

WriteOpenOutcome OpenImageToWrite(const FileIdentity& loaded, OpenedFile& file) {
  HoldSignals();
  struct stat status;
  int fd = OpenRegularFile(ImagePath(), O_RDWR, status, true);
  WriteOpenOutcome found = fd < 0 && errno == EBUSY ? WriteOpenOutcome::Mounted
                                                    : WriteOpenOutcome::NotOpened;
  if (fd >= 0 && !LockForWriting(fd)) {
    found = WriteOpenOutcome::Locked;
  } else if (fd >= 0 && S_ISREG(status.st_mode) && BacksLoopInUse(status)) {
    found = WriteOpenOutcome::Mounted;
  } else if (fd >= 0 && LengthOf(fd, status, file.length)) {
    bool same = SameIdentity(ImageIdentityOf(status), loaded);
    found = same ? WriteOpenOutcome::Opened : WriteOpenOutcome::NotTheLoadedFile;
  }
  if (Kept(fd, found)) {
    file.handle = static_cast<FileHandle>(fd);
    file.identity = ImageIdentityOf(status);
    file.lengthStated = true;
  }
  return found;
}

uint32_t ReadFileAt(FileHandle handle, uint64_t offset, void* buffer, uint32_t count) {
  long result = CallSystem(
      [&] { return static_cast<long>(pread(handle, buffer, count, static_cast<off_t>(offset))); });
  return result > 0 ? static_cast<uint32_t>(result) : 0;
}

uint32_t WriteFileAt(FileHandle handle, uint64_t offset, const void* bytes, uint32_t count) {
  long result = CallSystem(
      [&] { return static_cast<long>(pwrite(handle, bytes, count, static_cast<off_t>(offset))); });
  return result > 0 ? static_cast<uint32_t>(result) : 0;
}

bool SeekFile(FileHandle handle, uint16_t offset) {
  return CallSystem([&] { return static_cast<long>(lseek(handle, offset, SEEK_SET)); }) == offset;
}

uint16_t ReadFile(FileHandle handle, void* buffer, uint16_t count) {
  long result = CallSystem([&] { return static_cast<long>(read(handle, buffer, count)); });
  return result > 0 ? static_cast<uint16_t>(result) : 0;
}

// A short write is followed by the rest, as long as the system takes some;
// one that takes nothing is an error of its own.
bool WriteAll(int fd, const unsigned char* bytes, size_t count) {
  while (count > 0) {
    long result = CallSystem([&] { return static_cast<long>(write(fd, bytes, count)); });
    if (result == 0) errno = EIO;
    if (result <= 0 || static_cast<size_t>(result) > count) return false;
    bytes += result;
    count -= static_cast<size_t>(result);
  }
  return true;
}

// The first write to standard output that did not go out whole, by its error.
void NoteOutputLoss() {
  if (OutputError == 0) OutputError = errno;
}

// Standard output in Unix lines: each CR LF of the program's text goes out
// as LF. A CR that ends one write waits for the next, or the end.
uint16_t WriteLines(const unsigned char* bytes, uint16_t count) {
  NoticeBreak();
  unsigned char lines[256];
  size_t filled = 0;
  bool written = true;
  if (ReturnHeld && count > 0 && bytes[0] != '\n') lines[filled++] = '\r';
  ReturnHeld = false;
  for (uint16_t i = 0; i < count; ++i) {
    if (bytes[i] == '\r' && i + 1 == count) {
      ReturnHeld = true;
      break;
    }
    if (bytes[i] == '\r' && bytes[i + 1] == '\n') continue;
    lines[filled++] = bytes[i];
    if (filled == sizeof lines) {
      written = WriteAll(STDOUT_FILENO, lines, filled) && written;
      filled = 0;
    }
  }
  written = WriteAll(STDOUT_FILENO, lines, filled) && written;
  if (!written) NoteOutputLoss();
  return written ? count : 0;
}

uint16_t WriteFile(FileHandle handle, const void* bytes, uint16_t count) {
  if (handle == StandardOutputHandle) return WriteLines(static_cast<const unsigned char*>(bytes), count);
  long result = CallSystem([&] { return static_cast<long>(write(handle, bytes, count)); });
  return result > 0 ? static_cast<uint16_t>(result) : 0;
}

// The stamp: the modification time, and the access time, given back with it
// so that no filesystem is asked to leave one time alone (a FUSE one,
// bindfs, ignores such a call, and the file would carry the time of the
// write).
void PutTime(const struct timespec& time, uint32_t* words) {
  uint64_t seconds = static_cast<uint64_t>(time.tv_sec);
  words[0] = static_cast<uint32_t>(seconds);
  words[1] = static_cast<uint32_t>(seconds >> 32);
  words[2] = static_cast<uint32_t>(time.tv_nsec);
}

struct timespec TimeOf(const uint32_t* words) {
  struct timespec time {};
  time.tv_sec = static_cast<time_t>(words[0] | static_cast<uint64_t>(words[1]) << 32);
  time.tv_nsec = static_cast<long>(words[2]);
  return time;
}

bool GetFileStamp(FileHandle handle, FileStamp& stamp) {
  struct stat status;
  if (!StatusOfHandle(handle, status)) return false;
  PutTime(status.st_mtim, stamp.opaque);
  PutTime(status.st_atim, stamp.opaque + 3);
  return true;
}

bool SetFileStamp(FileHandle handle, const FileStamp& stamp) {
  const struct timespec times[2] = {TimeOf(stamp.opaque + 3), TimeOf(stamp.opaque)};
  if (CallSystem([&] { return static_cast<long>(futimens(handle, times)); }) != 0) return false;
  struct stat status;
  return StatusOfHandle(handle, status) && status.st_mtim.tv_sec == times[1].tv_sec &&
         status.st_mtim.tv_nsec == times[1].tv_nsec;
}

void NoteToHost(HostNote note, const char* path, const char* detail) {
  WriteErrorLine(HostNoteLine(note, path, detail));
}

// A file written by the program is synced before it is closed, as a close
// under DOS writes its buffers out; a failed sync is a failed close.
bool CloseFile(FileHandle handle) {
  bool synced = true;
  bool writing = handle == WritingHandle;
  if (writing) {
    WritingHandle = -1;
    synced = CallSystem([&] { return static_cast<long>(fsync(handle)); }) == 0;
  }
  // Not made again after EINTR: the descriptor is gone either way, and what
  // was written is on the disk once the sync said so.
  NoticeBreak();
  bool closed = close(handle) == 0 || (writing && synced && errno == EINTR);
  if (writing) ReleaseSignals();
  NoticeBreak();
  return synced && closed;
}

void Terminate(uint8_t exitCode, RunOutcome outcome) {
  if (ReturnHeld && !WriteAll(STDOUT_FILENO, reinterpret_cast<const unsigned char*>("\r"), 1))
    NoteOutputLoss();
  bool whole = OutputError == 0;
  if (OutputLossIsTold(exitCode, outcome, HelpAsked, whole))
    WriteErrorLine(OutputLostLine(HelpAsked, strerror(OutputError)));
  _exit(HostExitStatus(exitCode, outcome, HelpAsked, whole));
}
