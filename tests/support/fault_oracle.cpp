#include "fault_oracle.hpp"

#include <algorithm>
#include <cstring>

#include "process/standard_output.hpp"

namespace {

// Where the configuration block lies in the target, and its length: the
// only bytes the write-back writes.
constexpr long BlockOffset = 11519;
constexpr uint16_t BlockSize = 43;

std::vector<Role> RolesOf(const std::vector<ServiceCall>& calls) {
  std::vector<Role> roles;
  bool loaded = false;
  bool writing = false;
  for (const ServiceCall& call : calls) {
    switch (call.service) {
      case Service::IsCharacterDevice:
        roles.push_back(Role::DeviceInformation);
        break;
      case Service::OpenFileToRead:
        roles.push_back(Role::LoadOpen);
        break;
      case Service::ReadFile:
        roles.push_back(writing ? Role::VerifyRead : Role::LoadRead);
        break;
      case Service::SeekFile:
        roles.push_back(Role::TargetSeek);
        break;
      case Service::GetFileStamp:
        roles.push_back(Role::StampRead);
        break;
      case Service::CloseFile:
        roles.push_back(loaded ? Role::WriteClose : Role::LoadClose);
        loaded = true;
        break;
      case Service::OpenFileToWrite:
        roles.push_back(Role::WriteOpen);
        writing = true;
        break;
      case Service::WriteFile:
        roles.push_back(call.isTargetWrite() ? Role::TargetWrite : Role::OutputWrite);
        break;
      case Service::SetFileStamp:
        roles.push_back(Role::StampSet);
        break;
      default:
        roles.push_back(Role::CannotFail);
    }
  }
  return roles;
}

// What each read of a run inside an image is for, from where it lies: in
// the load and again in the write-back's walk, the looks for containers
// come first (every read before the first sector of the tables), then the
// tables along their chain, then for each volume its boot sector, the
// pieces of its FAT and folders, and the target's clusters.
struct ImageRoles {
  std::vector<Role> roles;
  std::vector<unsigned> volumes;
};

unsigned VolumeHolding(const ImageFacts& image, uint64_t offset) {
  for (size_t i = 0; i < image.volumeStarts.size(); ++i) {
    if (offset >= image.volumeStarts[i] && offset - image.volumeStarts[i] < image.volumeLengths[i])
      return static_cast<unsigned>(i + 1);
  }
  return 0;
}

bool InTargetCluster(const ImageFacts& image, uint64_t offset, uint64_t count) {
  for (uint64_t start : image.clusters) {
    if (offset >= start && offset + count <= start + image.clusterSize) return true;
  }
  return false;
}

ImageRoles ImageRolesOf(const std::vector<ServiceCall>& calls, const ImageFacts& image) {
  ImageRoles found;
  bool writing = false;
  bool loaded = false;
  size_t tablesRead = 0;
  auto role = [&](Role load, Role verify) { return writing ? verify : load; };
  for (const ServiceCall& call : calls) {
    Role taken = Role::CannotFail;
    unsigned volume = 0;
    switch (call.service) {
      case Service::IsCharacterDevice:
        taken = Role::DeviceInformation;
        break;
      case Service::OpenImageToRead:
        taken = Role::LoadOpen;
        tablesRead = 0;
        break;
      case Service::OpenImageToWrite:
        taken = Role::WriteOpen;
        writing = true;
        tablesRead = 0;
        break;
      case Service::CloseFile:
        taken = loaded ? Role::WriteClose : Role::LoadClose;
        loaded = true;
        break;
      case Service::WriteFile:
        taken = Role::OutputWrite;
        break;
      case Service::WriteFileAt:
        taken = Role::TargetWrite;
        volume = image.targetVolume;
        break;
      case Service::ReadFileAt:
        if (tablesRead == 0 && !(call.offset == image.tables[0] && call.count == 512)) {
          taken = role(Role::LoadProbe, Role::VerifyProbe);
        } else if (tablesRead < image.tables.size() && call.count == 512 &&
                   call.offset == image.tables[tablesRead]) {
          taken = role(Role::LoadTable, Role::VerifyTable);
          ++tablesRead;
        } else if (volume = VolumeHolding(image, call.offset);
                   call.count == 512 && volume != 0 &&
                   call.offset == image.volumeStarts[volume - 1]) {
          taken = volume == image.targetVolume ? role(Role::LoadVolume, Role::VerifyVolume)
                                               : role(Role::LoadOtherVolume,
                                                      Role::VerifyOtherVolume);
        } else if (InTargetCluster(image, call.offset, call.count)) {
          taken = role(Role::LoadRead, Role::VerifyRead);
        } else {
          taken = role(Role::LoadReadAhead, Role::VerifyReadAhead);
        }
        break;
      default:
        break;
    }
    found.roles.push_back(taken);
    found.volumes.push_back(volume);
  }
  return found;
}

unsigned CallOfRole(const Baseline& base, Role role) {
  for (size_t i = 0; i < base.roles.size(); ++i) {
    if (base.roles[i] == role) return static_cast<unsigned>(i + 1);
  }
  return 0;
}

std::vector<HostNote> NotesOf(const FakeDos& dos) {
  std::vector<HostNote> notes;
  for (const ServiceCall& call : dos.calls) {
    if (call.service == Service::NoteToHost) notes.push_back(call.note);
  }
  return notes;
}

// The file's bytes and stamp after a run; an absent file has none.
void TakeFile(const FakeDos& dos, const std::string& target, Outcome& outcome) {
  auto found = dos.files.find(target);
  if (found == dos.files.end()) return;
  outcome.file = found->second->bytes;
  outcome.stamp = found->second->stamp.opaque[0];
}

// "PATH: " as the run wrote it before its result: the path it opened.
std::string PathPrefix(const Baseline& base) {
  // Inside an image: "IMAGE:PATH: ", all that was written as the image opened.
  if (base.inImage) {
    unsigned open = CallOfRole(base, Role::LoadOpen);
    return open == 0 ? "" : base.outcome.offered.substr(0, base.textAtEntry[open - 1]);
  }
  for (const ServiceCall& call : base.calls) {
    if (call.service == Service::OpenFileToRead)
      return base.outcome.offered.substr(0, std::strlen(call.path) + 2);
  }
  return "";
}

Outcome Untouched(const Baseline& base, const std::string& offered) {
  return {0, offered, base.original, base.originalStamp, {}};
}

// Calls failing or falling short, step by step as the run takes them: the
// first step that tests its failure ends the run with its message; the
// others ride over theirs.
Outcome ForFailures(const Baseline& base, const Fault& fault) {
  auto faulted = [&](Role role) {
    for (size_t i = 0; i < base.roles.size(); ++i) {
      unsigned number = static_cast<unsigned>(i + 1);
      bool covered =
          number == fault.call || (fault.kind == Kind::FailFromThenOn && number > fault.call);
      if (covered && base.roles[i] == role) return true;
    }
    return false;
  };
  const std::string path = PathPrefix(base);
  if (faulted(Role::LoadOpen)) return Untouched(base, path + "Not found\r\n");
  // A failed read counts 0 bytes, a short one fewer than the image has.
  if (faulted(Role::LoadRead)) return Untouched(base, path + "Abnormal file size\r\n");
  Outcome expected = base.outcome;
  if (CallOfRole(base, Role::TargetWrite) == 0) {
    // The run ended before the write: with its own message, or the open for
    // writing failed anyway.
    if (faulted(Role::WriteOpen)) return Untouched(base, path + "Customizing ... Failed!!\r\n");
    return expected;
  }
  bool stampKnown = !faulted(Role::StampRead);
  const std::string failed = path + "Customizing ... Failed!!\r\n";
  // The file read again must give all of the image, and nothing is written
  // when it does not; a write cut to the block's length or more is whole.
  if (faulted(Role::WriteOpen) || faulted(Role::VerifyRead) || faulted(Role::TargetSeek))
    return Untouched(base, failed);
  bool wholeWrite = fault.kind == Kind::Short && fault.length >= BlockSize;
  if (faulted(Role::TargetWrite) && !wholeWrite) {
    Outcome partly = Untouched(base, failed);
    size_t written = fault.kind == Kind::Short ? fault.length : 0;
    std::copy(base.outcome.file.begin() + BlockOffset,
              base.outcome.file.begin() + BlockOffset + static_cast<long>(written),
              partly.file.begin() + BlockOffset);
    if (written != 0 && !stampKnown) partly.stamp = WrittenNowStamp;
    return partly;
  }
  if (!stampKnown || faulted(Role::StampSet)) expected.stamp = WrittenNowStamp;
  // A stamp the system did not set back is told.
  if (stampKnown && faulted(Role::StampSet)) expected.notes = {HostNote::StampNotKept};
  if (faulted(Role::WriteClose)) expected.offered = failed;
  return expected;
}

// Calls failing or falling short in a run inside an image. A read cut
// short is read on from where it stopped, and ridden over; one that moves
// nothing has failed. The load takes its reads in order: a look for a
// container that fails says the image is not that one; a table that
// cannot be read leaves no volume ("Not found"); the target's volume
// that cannot be read holds no target ("Not found", or, when the run asked
// for that volume, a damaged one); another volume is passed over, and
// none of its bytes is read (asked for, it is a damaged one); a piece of a FAT or a folder read ahead is
// read again by itself, and when that fails too the folder or the chain is
// damaged ("Abnormal file size"); the target's own bytes not read are
// "Abnormal file size". Every one but the last is told to the host, and a
// volume passed over too when no other holds the path. In the
// write-back's walk, a failure of anything but a look for a container or
// a piece read ahead leaves the image as it was.
Outcome ForImageFailures(const Baseline& base, const Fault& fault) {
  auto covered = [&](size_t index) {
    unsigned number = static_cast<unsigned>(index + 1);
    bool hit = number == fault.call || (fault.kind == Kind::FailFromThenOn && number > fault.call);
    bool moved = fault.kind == Kind::Short && fault.length != 0 &&
                 base.calls[index].service == Service::ReadFileAt;
    return hit && !moved;
  };
  auto faulted = [&](Role role) {
    for (size_t i = 0; i < base.roles.size(); ++i) {
      if (base.roles[i] == role && covered(i)) return true;
    }
    return false;
  };
  const std::string path = PathPrefix(base);
  const std::vector<HostNote> told = {HostNote::ImageNotRead};
  auto untold = [&](const std::string& text) { return Untouched(base, path + text + "\r\n"); };
  auto notRead = [&](const std::string& text) {
    Outcome outcome = untold(text);
    outcome.notes = told;
    return outcome;
  };
  if (faulted(Role::LoadOpen)) return notRead("Not found");
  unsigned passedOver = 0;
  for (size_t i = 0; i < base.roles.size(); ++i) {
    Role role = base.roles[i];
    if (passedOver != 0 && base.volumeOf[i] == passedOver && role != Role::LoadOtherVolume)
      continue;
    if (!covered(i)) continue;
    switch (role) {
      case Role::LoadTable:
        return notRead("Not found");
      case Role::LoadVolume:
        return notRead(base.volumeAsked != 0 ? "Abnormal file size" : "Not found");
      case Role::LoadOtherVolume:
        if (base.volumeAsked != 0) return notRead("Abnormal file size");
        passedOver = base.volumeOf[i];
        break;
      case Role::LoadReadAhead:
        if (fault.kind == Kind::FailFromThenOn) return notRead("Abnormal file size");
        break;
      case Role::LoadRead:
        return untold("Abnormal file size");
      default:
        break;
    }
  }
  Outcome expected = base.outcome;
  if (passedOver != 0 && base.outcome.offered == path + "Not found\r\n") expected.notes = told;
  const std::string failed = path + "Customizing ... Failed!!\r\n";
  if (CallOfRole(base, Role::TargetWrite) == 0) {
    if (faulted(Role::WriteOpen)) return Untouched(base, failed);
    return expected;
  }
  bool readAgainFails = faulted(Role::VerifyTable) || faulted(Role::VerifyVolume) ||
                        faulted(Role::VerifyOtherVolume) || faulted(Role::VerifyRead) ||
                        (fault.kind == Kind::FailFromThenOn && faulted(Role::VerifyReadAhead));
  if (faulted(Role::WriteOpen) || readAgainFails) return Untouched(base, failed);
  bool wholeWrite = fault.kind == Kind::Short && fault.length >= BlockSize;
  if (faulted(Role::TargetWrite) && !wholeWrite) {
    Outcome partly = Untouched(base, failed);
    size_t written = fault.kind == Kind::Short ? fault.length : 0;
    uint64_t block = base.image.placeOf(BlockOffset);
    std::copy(base.outcome.file.begin() + static_cast<long>(block),
              base.outcome.file.begin() + static_cast<long>(block + written),
              partly.file.begin() + static_cast<long>(block));
    if (written != 0) partly.stamp = WrittenNowStamp;
    return partly;
  }
  if (faulted(Role::WriteClose)) expected.offered = failed;
  return expected;
}

// A break ends the run with 255 and no further text. Before vector 23h is
// the program's, the system's own handler ends it; the write-back, once
// begun, and each hand-over of text are finished first.
Outcome ForBreak(const Baseline& base, const Fault& fault) {
  unsigned writeOpen = CallOfRole(base, Role::WriteOpen);
  unsigned writeClose = CallOfRole(base, Role::WriteClose);
  unsigned n = fault.call;
  bool onEntry = fault.kind == Kind::Break;
  if (n < base.breakVectorSet || (n == base.breakVectorSet && onEntry)) {
    return {BreakExitCode, "", base.original, base.originalStamp, {}};
  }
  size_t text = onEntry ? base.textAtEntry[n - 1] : base.textAtLeave[n - 1];
  if (base.roles[n - 1] == Role::OutputWrite) text = base.textAtLeave[n - 1];
  // When the open for writing fails, the write-back is that call alone.
  unsigned writeBackEnd = writeClose != 0 ? writeClose : writeOpen;
  bool inWriteBack = writeOpen != 0 && n >= writeOpen && n <= writeBackEnd;
  if (inWriteBack) text = base.textAtEntry[writeOpen - 1];
  Outcome expected = base.outcome;
  expected.exitCode = BreakExitCode;
  expected.offered = base.outcome.offered.substr(0, text);
  if (writeOpen == 0 || n < writeOpen) {
    expected.file = base.original;
    expected.stamp = base.originalStamp;
    // The notes given up to the call broken into (a note's call is one,
    // made as it is entered): a load inside an image tells why it found none.
    expected.notes.clear();
    for (const ServiceCall& call : base.calls) {
      if (call.service == Service::NoteToHost && call.number <= n) expected.notes.push_back(call.note);
    }
  }
  // A break held off in the write-back is told what became of the target.
  if (inWriteBack) {
    const std::string complete = "Complete!!\r\n";
    const std::string& said = base.outcome.offered;
    bool customized = said.size() >= complete.size() &&
                      said.compare(said.size() - complete.size(), complete.size(), complete) == 0;
    expected.notes.push_back(customized ? HostNote::BrokenOffCustomized
                                        : HostNote::BrokenOffLeftAsItWas);
  }
  return expected;
}

// The other program's bytes, and a file as it leaves them.
constexpr size_t OtherWriterOffset = 100;
const Bytes OtherWriterBytes(16, 0xAA);

// Where the other program writes: the target's byte 100, in the image when
// the target lies in one.
uint64_t OtherWriterPlace(const Baseline& base) {
  return base.inImage ? base.image.placeOf(OtherWriterOffset) : OtherWriterOffset;
}

Bytes WrittenByTheOther(const Baseline& base, Bytes file) {
  std::copy(OtherWriterBytes.begin(), OtherWriterBytes.end(),
            file.begin() + static_cast<long>(OtherWriterPlace(base)));
  return file;
}

// The call of a role that reads the other program's bytes: inside an image,
// the read of the target's cluster that holds them.
unsigned ReadOfTheOthersBytes(const Baseline& base, Role role) {
  if (!base.inImage) return CallOfRole(base, role);
  uint64_t place = OtherWriterPlace(base);
  for (size_t i = 0; i < base.roles.size(); ++i) {
    const ServiceCall& call = base.calls[i];
    if (base.roles[i] == role && place >= call.offset && place < call.offset + call.count)
      return static_cast<unsigned>(i + 1);
  }
  return 0;
}

// Before the load reads the file, its bytes are the ones loaded; after the
// write-back has read it again, they are kept beside the block; in between
// the run must see them and write nothing.
Outcome ForOtherWriter(const Baseline& base, const Fault& fault) {
  Outcome expected = base.outcome;
  if (fault.call > ReadOfTheOthersBytes(base, Role::LoadRead) &&
      fault.call <= ReadOfTheOthersBytes(base, Role::VerifyRead)) {
    expected = Untouched(base, PathPrefix(base) + "Customizing ... Failed!!\r\n");
  }
  expected.file = WrittenByTheOther(base, expected.file);
  return expected;
}

void Apply(FakeDos& dos, const Baseline& base, const Fault& fault) {
  switch (fault.kind) {
    case Kind::OtherWriter:
      dos.coarseIdentity = true;
      dos.beforeCall = [&dos, &base, fault](const ServiceCall& call) {
        if (call.number == fault.call)
          dos.writeInPlace(base.target, OtherWriterPlace(base), OtherWriterBytes);
      };
      break;
    case Kind::Fail:
    case Kind::FailFromThenOn:
      dos.failCall = fault.call;
      dos.failFromThenOn = fault.kind == Kind::FailFromThenOn;
      break;
    case Kind::Break:
    case Kind::BreakAfterEffect:
      dos.breakCall = fault.call;
      dos.breakAfterEffect = fault.kind == Kind::BreakAfterEffect;
      break;
    case Kind::Short:
      dos.shortCall = fault.call;
      dos.shortLength = fault.length;
      break;
    case Kind::PowerLost:
      dos.crashAfterCall = fault.call;
      break;
  }
}

// The bytes of the offered text that faulted writes to standard output lost.
size_t OutputLost(const FakeDos& dos, const Fault& fault) {
  size_t lost = 0;
  for (const ServiceCall& call : dos.calls) {
    if (call.service != Service::WriteFile || call.isTargetWrite()) continue;
    bool failed = fault.kind == Kind::Fail             ? call.number == fault.call
                  : fault.kind == Kind::FailFromThenOn ? call.number >= fault.call
                                                       : false;
    if (failed) lost += call.count;
    if (fault.kind == Kind::Short && call.number == fault.call && call.count > fault.length)
      lost += call.count - fault.length;
  }
  return lost;
}

void CheckVectorsAndHandles(const FakeDos& dos, std::vector<std::string>& broken) {
  if (dos.writeHandlesLeftOpen != 0 || (dos.handlesLeftOpen != 0 && !dos.breakRaised)) {
    broken.push_back("handle left open");
  }
  for (unsigned n = 0; n < 256; ++n) {
    if (!(dos.vectors.vectors[n] == dos.initialVectors.vectors[n])) {
      broken.push_back("vector " + std::to_string(n) + " not set back");
      break;
    }
  }
}

std::vector<std::string> PowerLossDifferences(const Baseline& base, const FaultRun& run,
                                              const Fault& fault) {
  std::vector<std::string> broken;
  if (!run.dos.crashed) broken.push_back("the machine did not stop");
  auto found = run.dos.files.find(base.target);
  if (found == run.dos.files.end()) return broken;
  const FakeFile& file = *found->second;
  const Bytes& disk = fault.everythingWrittenReachesTheDisk ? file.bytes : file.durable;
  if (disk != base.original && disk != base.outcome.file)
    broken.push_back("the disk holds neither image");
  bool shown = run.dos.output().find("Complete!!") != std::string::npos;
  if (shown &&
      (file.durable != base.outcome.file || file.durableStamp.opaque[0] != base.outcome.stamp)) {
    broken.push_back("Complete!! shown before the image was on the disk");
  }
  return broken;
}

}  // namespace

Baseline Learn(const FakeDos& machine, const std::string& target, const ImageFacts* image) {
  static FakeDos dos;
  dos = machine;
  Baseline base;
  base.target = target;
  base.inImage = image != nullptr;
  if (image) base.image = *image;
  base.volumeAsked = machine.image.volume;
  base.textAtEntry.reserve(128);
  base.textAtLeave.reserve(128);
  if (const FakeFile* file = dos.file(target)) {
    base.original = file->bytes;
    base.originalStamp = file->stamp.opaque[0];
  }
  // The output buffer counts once the program has set it up, with its look
  // at standard output: before that it holds what an earlier run in this
  // process left, where a fresh process holds nothing.
  bool outputSetUp = false;
  auto buffered = [&] { return outputSetUp ? BufferedOutputLength() : 0; };
  dos.beforeCall = [&](const ServiceCall& call) {
    // The text of a hand-over is out of the buffer and not yet offered.
    size_t underWay = call.service == Service::WriteFile && !call.isTargetWrite() ? call.count : 0;
    base.textAtEntry.push_back(dos.offered.size() + buffered() + underWay);
  };
  dos.afterCall = [&](const ServiceCall& call) {
    outputSetUp = outputSetUp || call.service == Service::IsCharacterDevice;
    base.textAtLeave.push_back(dos.offered.size() + dos.outputBeingWritten + buffered());
  };
  base.outcome.exitCode = RunProgram(dos);
  base.outcome.offered = dos.offered;
  base.outcome.notes = NotesOf(dos);
  TakeFile(dos, target, base.outcome);
  base.calls = dos.calls;
  if (base.inImage) {
    ImageRoles roles = ImageRolesOf(dos.calls, base.image);
    base.roles = std::move(roles.roles);
    base.volumeOf = std::move(roles.volumes);
  } else {
    base.roles = RolesOf(dos.calls);
    base.volumeOf.assign(base.roles.size(), 0);
  }
  for (const ServiceCall& call : dos.calls) {
    if (call.service == Service::SetVector && call.vector == BreakVector &&
        base.breakVectorSet == 0)
      base.breakVectorSet = call.number;
  }
  return base;
}

std::string Describe(const Fault& fault) {
  const char* kinds[] = {"fail",  "fail from then on", "break on entry", "break after effect",
                         "short", "power lost after",  "another program writes at"};
  std::string text =
      std::string(kinds[static_cast<int>(fault.kind)]) + " at call " + std::to_string(fault.call);
  if (fault.kind == Kind::Short) text += " to " + std::to_string(fault.length);
  if (fault.kind == Kind::PowerLost && fault.everythingWrittenReachesTheDisk)
    text += " (all written reached the disk)";
  return text;
}

namespace {

constexpr uint16_t ShortLengths[] = {0, 1, 11519, 11540, 12271};

// Hands every fault the baseline admits to `take`, until it says stop.
template <typename Take>
void ForEachFault(const Baseline& base, Take take) {
  unsigned count = static_cast<unsigned>(base.calls.size());
  for (unsigned n = 1; n <= count; ++n) {
    if (!take(Fault{Kind::Fail, n, 0, false}) || !take(Fault{Kind::FailFromThenOn, n, 0, false}))
      return;
    // The end of the process neither returns nor looks for a break.
    if (base.calls[n - 1].service == Service::Terminate) continue;
    for (Kind kind : {Kind::Break, Kind::BreakAfterEffect, Kind::PowerLost}) {
      if (!take(Fault{kind, n, 0, false})) return;
    }
    if (!take(Fault{Kind::PowerLost, n, 0, true})) return;
    // Another writer matters only to a run that reads the file back.
    if (CallOfRole(base, Role::VerifyRead) != 0 && !take(Fault{Kind::OtherWriter, n, 0, false}))
      return;
  }
  for (const ServiceCall& call : base.calls) {
    bool moves = call.service == Service::ReadFile || call.service == Service::WriteFile ||
                 call.service == Service::ReadFileAt || call.service == Service::WriteFileAt;
    if (!moves) continue;
    for (uint16_t length : ShortLengths) {
      if (length < call.count && !take(Fault{Kind::Short, call.number, length, false})) return;
    }
  }
}

}  // namespace

std::vector<Fault> EveryFault(const Baseline& base) {
  std::vector<Fault> faults;
  ForEachFault(base, [&](const Fault& fault) {
    faults.push_back(fault);
    return true;
  });
  return faults;
}

bool FaultOfKind(const Baseline& base, Kind kind, unsigned index, Fault& fault) {
  unsigned count = 0;
  ForEachFault(base, [&](const Fault& each) {
    count += each.kind == kind;
    return true;
  });
  if (count == 0) return false;
  unsigned wanted = index % count;
  ForEachFault(base, [&](const Fault& each) {
    if (each.kind != kind) return true;
    if (wanted-- != 0) return true;
    fault = each;
    return false;
  });
  return true;
}

Outcome Expect(const Baseline& base, const Fault& fault) {
  if (fault.kind == Kind::Break || fault.kind == Kind::BreakAfterEffect)
    return ForBreak(base, fault);
  if (fault.kind == Kind::OtherWriter) return ForOtherWriter(base, fault);
  return base.inImage ? ForImageFailures(base, fault) : ForFailures(base, fault);
}

bool IsHarmless(const Baseline& base, const Outcome& expected) {
  return expected.exitCode == base.outcome.exitCode && expected.offered == base.outcome.offered &&
         expected.file == base.outcome.file;
}

FaultRun RunWith(const FakeDos& machine, const Baseline& base, const Fault& fault) {
  static FakeDos dos;
  dos = machine;
  Apply(dos, base, fault);
  int exitCode = RunProgram(dos);
  return {dos, exitCode};
}

std::vector<std::string> Differences(const Baseline& base, const FaultRun& run,
                                     const Fault& fault) {
  if (fault.kind == Kind::PowerLost) return PowerLossDifferences(base, run, fault);
  const Outcome expected = Expect(base, fault);
  const FakeDos& dos = run.dos;
  std::vector<std::string> broken;
  if (run.exitCode != expected.exitCode)
    broken.push_back("exit code " + std::to_string(run.exitCode));
  if (dos.offered != expected.offered) broken.push_back("text \"" + dos.offered + "\"");
  if (dos.output().size() + OutputLost(dos, fault) != dos.offered.size())
    broken.push_back("text lost beyond the faulted write");
  Outcome now;
  TakeFile(dos, base.target, now);
  if (now.file.size() != expected.file.size()) {
    broken.push_back("target truncated or grown");
  } else if (now.file != expected.file) {
    broken.push_back("target bytes");
  }
  if (now.stamp != expected.stamp) broken.push_back("stamp");
  if (NotesOf(dos) != expected.notes) broken.push_back("notes to the host");
  CheckVectorsAndHandles(dos, broken);
  return broken;
}
