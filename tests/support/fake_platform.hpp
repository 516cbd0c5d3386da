// A small scriptable MS-DOS behind the platform seam, for the tests: a
// command tail, an own path, a system version, a vector table, standard
// output as a console or a file, and files with contents, a date stamp and a
// read-only flag. Any call can be made to fail, to move fewer bytes, or to
// have Ctrl-C raised while it is served; every call is recorded.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/vector_table.hpp"

using Bytes = std::vector<unsigned char>;

enum class Service {
  CommandTail,
  SystemVersion,
  OwnPath,
  GetVector,
  SetVector,
  IsCharacterDevice,
  OpenFileToRead,
  OpenFileToWrite,
  ReadFile,
  WriteFile,
  GetFileStamp,
  SetFileStamp,
  CloseFile,
  SeekFile,
  NoteToHost,
  OpenImageToRead,
  OpenImageToWrite,
  ReadFileAt,
  WriteFileAt,
  Terminate,
};

const char* ServiceName(Service service);

// The stamp the system gives a file when it is written to.
constexpr uint32_t WrittenNowStamp = 0x7FFF7FFF;

// A file as reads see it, and as the disk holds it: written bytes and a stamp
// set become durable only at a close that succeeds, as the seam promises.
struct FakeFile {
  Bytes bytes;
  FileStamp stamp{};
  Bytes durable;
  FileStamp durableStamp{};
  bool readOnly = false;
  bool notAFile = false;  // a directory or a device: it does not open as a file
  // The length the system states for it where it states one (statesLength
  // below), -1 for its own: a file in procfs states 0 and holds more.
  long statedLength = -1;
  bool stampIgnored = false;  // a set of its stamp is taken, and the stamp stays
  bool locked = false;        // another program holds it: an open for writing finds it locked
  // Tell one file, and one state of it, from another: a new file gets a new
  // serial, and every write or stamp set counts a change.
  uint32_t serial = 0;
  uint32_t changes = 0;
};

enum class FileAccess : uint8_t { Read, Write };

// The files by path. A copy of a machine has files of its own.
struct FileTable : std::map<std::string, std::shared_ptr<FakeFile>> {
  FileTable() = default;
  FileTable(const FileTable& other) : std::map<std::string, std::shared_ptr<FakeFile>>() {
    *this = other;
  }
  // Files of the same path are assigned in place, so that a machine copied
  // over and over keeps its buffers.
  FileTable& operator=(const FileTable& other) {
    if (this == &other) return *this;
    for (auto at = begin(); at != end();)
      at = other.count(at->first) ? std::next(at) : erase(at);
    for (const auto& [path, file] : other) {
      auto& mine = (*this)[path];
      if (mine && mine.use_count() == 1) {
        *mine = *file;
      } else {
        mine = std::make_shared<FakeFile>(*file);
      }
    }
    return *this;
  }
};

// One call as the program made it; the fields that the service takes are set.
struct ServiceCall {
  unsigned number = 0;  // from 1
  Service service = Service::CommandTail;
  char path[80] = {};                    // OpenFileToRead, OpenFileToWrite: zero-terminated
  FileAccess access = FileAccess::Read;  // Read for OpenFileToRead, Write for OpenFileToWrite
  FileHandle handle = 0;  // IsCharacterDevice, ReadFile, WriteFile, SeekFile, the stamps, CloseFile
  uint16_t count = 0;     // ReadFile, WriteFile, ReadFileAt, WriteFileAt; the offset for SeekFile
  uint64_t offset = 0;    // ReadFileAt, WriteFileAt
  uint8_t vector = 0;     // GetVector, SetVector
  uint8_t exitCode = 0;   // Terminate
  RunOutcome outcome = RunOutcome::Done;  // Terminate
  HostNote note = HostNote::StampNotKept;  // NoteToHost, with its path and detail
  char detail[200] = {};

  bool isTargetWrite() const {
    return service == Service::WriteFile && handle != StandardOutputHandle;
  }
};

// A call as a line to read in a test's message: "OpenFileToWrite KAV.EXE",
// "ReadFile 5 12273", "SeekFile 6 11519", "SetVector 35".
std::string Described(const ServiceCall& call);

// The device information words that MS-DOS gives for standard output.
constexpr uint16_t ConsoleInformation = 0x80D3;
constexpr uint16_t NulInformation = 0x8084;
constexpr uint16_t DiskFileInformation = 0x0042;

struct FakeDos {
  FakeDos();

  // The machine as the test sets it up.
  std::string commandTail;
  int tailLengthByte = -1;  // the length byte at PSP 80h; -1: the size of commandTail
  std::string ownPath;
  uint8_t version = 5;
  MadeUpVectors vectors;
  uint16_t outputInformation = ConsoleInformation;  // what 4400h gives for handle 1
  size_t outputLimit = SIZE_MAX;                    // bytes that each write to handle 1 takes
  FileTable files;
  // A file's identity tells one file from another, but not one state of it
  // from another: as coarse as FAT's times, where a write within the same
  // two seconds changes bytes and nothing that a stat shows.
  bool coarseIdentity = false;
  // The open for reading states a file's length, as a host's does.
  bool statesLength = false;
  // A disk image the host was given, by the path of one of the files.
  ImageRequest image{};

  FakeFile& addFile(const std::string& path, Bytes bytes, uint32_t stamp = 0);
  // Puts another file under the path, with the old one's stamp: what a copy
  // over it, or a link replaced between two opens, does.
  void replaceFile(const std::string& path, Bytes bytes);
  // Another program writes into the file in place and puts its old stamp back.
  void writeInPlace(const std::string& path, size_t offset, const Bytes& bytes);
  // Another program gives the file another stamp and leaves its bytes, as
  // touch does.
  void touch(const std::string& path, uint32_t stamp);
  FakeFile* file(const std::string& path);

  // Faults, by the number of the call (from 1; 0 for none).
  unsigned failCall = 0;        // this call fails, if it is one that can
  bool failFromThenOn = false;  // and every one after it
  unsigned shortCall = 0;       // this read or write moves at most shortLength bytes
  uint16_t shortLength = 0;
  unsigned breakCall = 0;         // Ctrl-C is raised while this call is served
  bool breakAfterEffect = false;  // noticed when the call has done its work, not on entry
  unsigned crashAfterCall = 0;    // the machine stops once this call has done its work
  std::function<void(const ServiceCall&)> beforeCall;
  std::function<void(const ServiceCall&)> afterCall;  // once the call has done its work
  std::function<void()> onBreak;                      // as the break vector is entered

  // What happened.
  std::vector<ServiceCall> calls;
  std::vector<Bytes> handOvers;   // each write to handle 1, as taken
  std::string offered;            // all that was asked to be written to handle 1
  size_t outputBeingWritten = 0;  // bytes of the write to handle 1 under way, if any
  int exitCode = -1;              // CrashExitCode when the machine stopped
  bool crashed = false;
  bool breakRaised = false;
  bool endedBySystemHandler = false;
  unsigned faultsInjected = 0;

  size_t handlesLeftOpen = 0;  // at the end of the process, which closes them
  size_t writeHandlesLeftOpen = 0;
  std::vector<Service> failedServices;  // the calls made to fail, in order
  std::string output() const;
  MadeUpVectors initialVectors;

  // Inside the fake.
  struct OpenHandle {
    std::shared_ptr<FakeFile> file;
    FileAccess access;
    size_t position;
  };
  std::map<FileHandle, OpenHandle> handles;
  FileHandle nextHandle = 5;
  uint32_t nextSerial = 1;
  unsigned char tailBuffer[129] = {};
  std::jmp_buf terminated;
};

constexpr int CrashExitCode = -2;

// Runs the whole program on the machine; gives the exit code.
int RunProgram(FakeDos& dos);

// Runs some of the program's steps; gives the exit code, or -1 when the
// steps returned without ending the program.
int RunSteps(FakeDos& dos, void (*steps)());
