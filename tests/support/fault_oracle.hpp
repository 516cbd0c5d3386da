// The outcome of any fault in a run, known beforehand, the way SQLite tests
// its I/O errors: a run is made once without a fault to learn its service
// calls and what each is for; then, from what the faulted call is for, the
// outcome of the run with the fault is told: a harmless fault (one the run
// rides over) leaves the run's own outcome, every other one ends the run
// with the message of its own step and the file as that step leaves it.
// The fault loop and the whole-run fuzzer share it.
//
// A run inside a disk image (dos.image given) reads the image in many
// pieces, and what a fault does depends on which piece it hits; the test
// that laid the image out says where its tables, volumes and the target's
// clusters lie (ImageFacts), and from that each read is given what it is for.
#pragma once

#include <string>
#include <vector>

#include "fake_platform.hpp"

// What a call of a run is for.
enum class Role {
  CannotFail,  // vectors, the command tail, the own path: nothing to inject
  DeviceInformation,
  OutputWrite,
  LoadOpen,
  LoadRead,
  StampRead,
  LoadClose,
  WriteOpen,
  VerifyRead,  // the file read again through the write handle
  TargetSeek,
  TargetWrite,
  StampSet,
  WriteClose,
  // The reads of a run inside an image, by what they are for, in the load
  // and again in the write-back's walk under the lock (Verify...): a look
  // for a container that the image is not (a failure says "not that one");
  // a sector of the partition tables (the MBR, an EBR; on a disk with no
  // table, its first sector); the boot sector of the volume that holds the
  // target, or of another one (passed over when it cannot be read); a
  // piece of a FAT or a folder read ahead (when it fails, the layer reads
  // the bytes it needs by themselves). The target's own bytes are LoadRead
  // and VerifyRead; the block's write is TargetWrite.
  LoadProbe,
  LoadTable,
  LoadVolume,
  LoadOtherVolume,
  LoadReadAhead,
  VerifyProbe,
  VerifyTable,
  VerifyVolume,
  VerifyOtherVolume,
  VerifyReadAhead,
};

// What the test knows of the image it laid out, in bytes from its start.
struct ImageFacts {
  std::vector<uint64_t> tables;        // the MBR, then each EBR; a volume alone: its boot sector
  std::vector<uint64_t> volumeStarts;  // each FAT volume, in the tables' order
  std::vector<uint64_t> volumeLengths;
  unsigned targetVolume = 0;           // the one that holds the target, from 1
  uint32_t clusterSize = 0;
  std::vector<uint64_t> clusters;      // where each of the target's clusters lies
  // Where the target's byte lies in the image.
  uint64_t placeOf(uint64_t byte) const {
    return clusters[byte / clusterSize] + byte % clusterSize;
  }
};

// What a run leaves: its exit code, all the text it asked to have written,
// the target's bytes and stamp, and the notes it gave a host.
struct Outcome {
  int exitCode = 0;
  std::string offered;
  Bytes file;
  uint32_t stamp = 0;
  std::vector<HostNote> notes;
};

// A run without a fault, and what it taught.
struct Baseline {
  std::string target;  // the path the run used for the target, as the fake knows it
  Bytes original;
  uint32_t originalStamp = 0;
  Outcome outcome;
  std::vector<ServiceCall> calls;
  std::vector<Role> roles;          // by call number - 1
  std::vector<size_t> textAtEntry;  // text offered, under way or buffered as call N is entered
  std::vector<size_t> textAtLeave;  // and as it leaves
  unsigned breakVectorSet = 0;      // the call that makes 23h the program's
  // A run inside an image: what the test knows of it, the volume the run
  // asked for (0: any), and for each call the volume whose bytes it reads
  // (from 1; 0 for none).
  bool inImage = false;
  ImageFacts image;
  uint8_t volumeAsked = 0;
  std::vector<unsigned> volumeOf;
};

// Runs the program on a copy of the machine; `target` names the file whose
// fate is followed (it may be absent): for a run inside an image, the image,
// with what the test knows of it.
Baseline Learn(const FakeDos& machine, const std::string& target,
               const ImageFacts* image = nullptr);

// OtherWriter: another program writes 16 bytes into the target at offset
// 100 (inside an image, where the target's byte 100 lies) as call N is entered, on a file whose identity is as coarse as FAT's
// (the write moves nothing a stat shows), so that only the bytes tell.
enum class Kind { Fail, FailFromThenOn, Break, BreakAfterEffect, Short, PowerLost, OtherWriter };

struct Fault {
  Kind kind;
  unsigned call;
  uint16_t length;                       // for Short
  bool everythingWrittenReachesTheDisk;  // for PowerLost: the other extreme
};

std::string Describe(const Fault& fault);

// Every fault a baseline admits.
std::vector<Fault> EveryFault(const Baseline& base);

// Fault `index` (taken modulo their number) of those of `kind` that the
// baseline admits, in the order EveryFault gives them; false when none.
bool FaultOfKind(const Baseline& base, Kind kind, unsigned index, Fault& fault);

Outcome Expect(const Baseline& base, const Fault& fault);

// Whether the expected outcome is the run's own: the fault was ridden over.
bool IsHarmless(const Baseline& base, const Outcome& expected);

// The machine after a faulted run: valid until the next RunWith, which
// reuses it, so that the fuzzer allocates little per run.
struct FaultRun {
  const FakeDos& dos;
  int exitCode;
};

FaultRun RunWith(const FakeDos& machine, const Baseline& base, const Fault& fault);

// What the run did against what it had to do; each difference named. For a
// power loss: the disk holds the original or the run's final image, and a
// "Complete!!" already shown means that image is on the disk.
std::vector<std::string> Differences(const Baseline& base, const FaultRun& run, const Fault& fault);
