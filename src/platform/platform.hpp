// The platform seam: every operating-system service the program uses, in the
// form MS-DOS gives it through INT 21h (the function number stands beside
// each). Nothing above this header knows which platform it runs on. Each
// platform provides all of these in one folder of its own, chosen at link
// time: posix/ (a POSIX host), windows/ (Win32), dos/ (real mode, INT 21h),
// browser/ (the web page, in WebAssembly), and the in-memory fake of the
// tests (tests/support/fake_platform.cpp).
//
// Results: a service that can fail says so and nothing more; callers never
// see an error code. A failed read or write moves 0 bytes. A failure leaves
// no error state: it changes nothing that a later call sees.
//
// Breaks: the platform notices Ctrl-C or Ctrl-Break only while it serves one
// of these calls (on entry, and when the system call under it returns). It
// then enters the handler that vector BreakVector holds at that moment. When
// that is the program's own, it calls BreakHandler(); should BreakHandler
// return, the call goes on as if no break had come. Any other handler is the
// system's, which ends the process with BreakExitCode.
#pragma once

#include <stdint.h>

// The interrupt vectors the program takes over while it starts.
constexpr uint8_t DivideErrorVector = 0x00;
constexpr uint8_t BreakVector = 0x23;  // Ctrl-C and Ctrl-Break
constexpr uint8_t CriticalErrorVector = 0x24;
constexpr uint8_t OverlayVector = 0x3F;

// The vectors the program records at its start and sets back at its end.
constexpr uint8_t SavedVectorCount = 19;
constexpr uint8_t SavedVectorNumbers[SavedVectorCount] = {
    0x00, 0x02, 0x06, 0x10, 0x16, 0x23, 0x24, 0x34, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
};

// The exit code of a run that Ctrl-C or Ctrl-Break ended.
constexpr uint8_t BreakExitCode = 255;

struct InterruptVector {
  uint16_t offset;
  uint16_t segment;

  friend constexpr bool operator==(const InterruptVector&, const InterruptVector&) = default;
};

// A file's date and time stamp in the platform's own form, which the program
// carries from the load to the write-back and never looks inside. MS-DOS
// keeps its packed form in opaque[0] (date in the high half, time in the low
// half); a host keeps the modification time to the nanosecond, and the
// access time beside it, so that both can be given back.
struct FileStamp {
  uint32_t opaque[6];
};

// What a file is, as the platform can tell one file from another, cheaply
// and soundly: on the host its device, inode, size and modification time to
// the nanosecond. It can miss a change (a filesystem keeps coarse times, or
// another writer puts the old time back); the write-back checks the bytes
// for that. On MS-DOS there is nothing to tell, and it is not filled.
struct FileIdentity {
  uint32_t opaque[12];
};

using FileHandle = uint16_t;
constexpr FileHandle StandardOutputHandle = 1;

// Provided by the program, entered by the platform.
[[noreturn]] void ProgramEntry();  // after the platform's own start-up
void BreakHandler();               // through vector BreakVector, see Breaks above

// Provided by the program, for a host that answers --version itself: its
// name and version, one line without its end, zero-terminated.
extern const char ProgramVersionLine[];

// The command tail's room: PSP bytes 81h to FFh, of which a command line's
// text takes at most 126 and its closing carriage return one.
constexpr uint8_t CommandTailRoom = 127;
constexpr uint8_t CommandLineRoom = CommandTailRoom - 1;

// The longest path 3Dh takes, without its terminating zero.
constexpr uint8_t PathRoom = 79;

// The command tail (PSP offset 80h): a length byte, then the text. A length
// above CommandTailRoom is not to be trusted beyond it.
const unsigned char* CommandTail();

// 30h: the major version of the system.
uint8_t SystemVersion();

// The program's own full path from the environment block, at most 255
// bytes, no terminator; the result is its length. Only from version 3 on.
uint8_t OwnPath(unsigned char (&path)[255]);

// 35h and 25h. A vector set is in force at once.
InterruptVector GetVector(uint8_t number);
void SetVector(uint8_t number, InterruptVector handler);

// The vector of one of the program's own handlers: for BreakVector,
// BreakHandler; for the other three taken over at the start, the start-up
// handlers.
InterruptVector ProgramHandlerVector(uint8_t number);

// 4400h: whether the handle is a character device (the console, NUL) rather
// than a disk file; false too when the system cannot tell.
bool IsCharacterDevice(FileHandle handle);

// What an open for reading tells of a file before any of its bytes are read.
struct OpenedFile {
  FileHandle handle;
  FileIdentity identity;
  // Whether the system states the file's length as it is opened, and that
  // length. MS-DOS states none: there the read's count is all the program
  // learns. A host does, and a file whose stated length is not its content
  // (procfs, sysfs: 0 or 4096) is then never read, since reading some of
  // them takes what they hold away from every other reader.
  bool lengthStated;
  uint64_t length;
};

// 3Dh, read-only access, compatibility sharing: opens an existing file by a
// zero-terminated path of at most 79 characters, and tells what it is before
// any of its bytes are read. Only a regular file opens: a path that names
// anything else (a device, a FIFO, a directory) is refused without a byte
// of it read, even when the path is swapped for another while it is opened.
bool OpenFileToRead(const char* path, OpenedFile& file);

// What an open for writing found. MS-DOS tells only whether it opened.
enum class WriteOpenOutcome : uint8_t {
  Opened,
  NotOpened,         // no such file, no regular file, read-only, or refused
  Locked,            // another program holds it: a lock, or sharing that denies writers
  NotTheLoadedFile,  // the file reached is not the one loaded, or has changed since
  Mounted,           // a block device that a filesystem of the system's holds
};

// 3Dh, read and write access, denying other writers where the system can
// (SHARE, a network redirector): opens an existing regular file in place; it
// keeps its length and contents, and can be read through the handle before
// it is written. It fails on a read-only file (on the host, one with no
// write permission bit, whoever asks), and where the platform can tell,
// unless the file it reaches is the one that `loaded` describes. On the host
// the file is also locked against any other customizer until its close (a
// file locked already fails), and no signal ends the program until then.
WriteOpenOutcome OpenFileToWrite(const char* path, const FileIdentity& loaded, FileHandle& handle);

// A disk image given to a host to work in (--image IMAGE), or the image the
// page's user chose: its name as the user gave it, and the volume that
// --partition N chose, 0 for any. Null where none is given; MS-DOS is
// given none.
struct ImageRequest {
  bool given;
  uint8_t volume;
  uint8_t nameLength;
  unsigned char name[255];
};
const ImageRequest* RequestedImage();

// Opens the image given for reading, as OpenFileToRead opens a file and with
// the same defence against a path swapped meanwhile: a regular file, or on
// a host a block device (a CF card in a reader, a loop device), never a
// character device or a FIFO. Its length is stated.
bool OpenImageToRead(OpenedFile& file);

// Opens the image given for reading and writing in place, as
// OpenFileToWrite opens a file: it must be the image that `loaded`
// describes, not replaced since (what it holds is the program's to look
// at), and it is locked for as long as it is open, against a second
// customizer and against any emulator that locks the images it runs
// (QEMU). A block device that the system has mounted is refused. Its
// length is stated, as it is now.
WriteOpenOutcome OpenImageToWrite(const FileIdentity& loaded, OpenedFile& file);

// Reads or writes count bytes at an offset from the start, whatever the
// handle's position; the count moved, fewer at the end, 0 on a failure.
uint32_t ReadFileAt(FileHandle handle, uint64_t offset, void* buffer, uint32_t count);
uint32_t WriteFileAt(FileHandle handle, uint64_t offset, const void* bytes, uint32_t count);

// 4200h: moves the handle's position to `offset` bytes from the start.
bool SeekFile(FileHandle handle, uint16_t offset);

// 3Fh: reads up to count bytes from the handle's position; the result is
// the number delivered, fewer at the end of the file, 0 on a failure.
uint16_t ReadFile(FileHandle handle, void* buffer, uint16_t count);

// 40h: writes count bytes at the handle's position; the result is the number
// written, fewer when the disk is full, 0 on a failure.
uint16_t WriteFile(FileHandle handle, const void* bytes, uint16_t count);

// 5700h and 5701h. A stamp set is the one the file keeps through the close
// that follows. The set is true when the file carries the stamp: a host
// looks again, since some filesystems (FUSE ones) take the call and keep
// the time of the write all the same.
bool GetFileStamp(FileHandle handle, FileStamp& stamp);
bool SetFileStamp(FileHandle handle, const FileStamp& stamp);

// 3Eh. After a close that succeeds, what was written is on the disk.
bool CloseFile(FileHandle handle);

// How a run ended, beside its exit code. A host reports it in the exit
// status, where scripts read it; MS-DOS and the page ignore it, and there the
// exit code stays the program's own.
enum class RunOutcome : uint8_t {
  Done,               // the target customized
  Shown,              // a report or the usage asked for: done when all of it was written
  NotDone,            // the target not found, not the right file, or not written
  FaultyCommandLine,  // the usage text, after a command line the program cannot take
};

// What a host tells its user beside the program's line, where it has a
// channel for it (standard error), about the target at `path`: something the
// line cannot say. MS-DOS, whose program says only its line, drops it; the
// page shows it beside the line.
enum class HostNote : uint8_t {
  StampNotKept,            // the file carries the time of the write, not its old stamp
  BrokenOffCustomized,     // a break held off during the write-back, after these
  BrokenOffLeftAsItWas,
  BrokenOffPartlyWritten,
  BrokenOffNotOnTheDisk,
  ImageNotRead,            // the image, or the file in it, cannot be read: the detail says why
  ImageLocked,             // another program holds the image
  ImageMounted,            // the image is a block device the system has mounted
  OnSeveralVolumes,        // the detail: the path, and the volumes that hold it
};
void NoteToHost(HostNote note, const char* path, const char* detail);

// 4Ch: ends the process with the exit code; the outcome is for a host.
[[noreturn]] void Terminate(uint8_t exitCode, RunOutcome outcome);
