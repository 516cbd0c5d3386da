// Every fault at every step of a complete run, the way SQLite tests its I/O
// errors: the run is made once to learn its service calls, then again with
// call N failing (alone, and with every call after it), with Ctrl-C raised
// while call N is served (on entry, and once it has done its work), with
// each read and write cut short at the lengths that matter, and with the
// machine stopping once call N is done. For every fault the outcome is
// known beforehand, from what the call is: a harmless fault (one the run
// rides over) must still end in "Complete!!" with the customized file, and
// every other one in the message of its own step, with the file as that
// step leaves it.
#include <gtest/gtest.h>

#include <iostream>

#include "driver/standard_output.hpp"
#include "test_support.hpp"

namespace {

const std::string Path = "KAV.EXE: ";
const std::string NotFound = Path + "Not found\r\n";
const std::string AbnormalFileSize = Path + "Abnormal file size\r\n";
const std::string Failed = Path + "Customizing ... Failed!!\r\n";
const std::string Complete = Path + "Customizing ... Complete!!\r\n";

// What a call of the complete run is for.
enum class Role {
  CannotFail,  // vectors, the command tail: nothing to inject
  DeviceInformation,
  OutputWrite,
  LoadOpen,
  LoadRead,
  StampRead,
  LoadClose,
  WriteOpen,
  TargetWrite,
  StampSet,
  WriteClose,
};

struct Baseline {
  std::vector<ServiceCall> calls;
  std::vector<Role> roles;          // by call number - 1
  std::vector<size_t> textAtEntry;  // text offered, under way or buffered as call N is entered
  std::vector<size_t> textAtLeave;  // and as it leaves
  unsigned breakVectorSet = 0;      // the call that makes 23h the program's
};

std::vector<Role> RolesOf(const std::vector<ServiceCall>& calls) {
  std::vector<Role> roles;
  bool loaded = false;
  for (const ServiceCall& call : calls) {
    switch (call.service) {
      case Service::IsCharacterDevice:
        roles.push_back(Role::DeviceInformation);
        break;
      case Service::OpenFileToRead:
        roles.push_back(Role::LoadOpen);
        break;
      case Service::ReadFile:
        roles.push_back(Role::LoadRead);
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

FakeDos Machine(bool device) {
  FakeDos dos = MachineWithTarget(AllOptions);
  dos.outputInformation = device ? ConsoleInformation : DiskFileInformation;
  return dos;
}

size_t TextSoFar(const FakeDos& dos) {
  return dos.offered.size() + dos.outputBeingWritten + StandardOutput.fill;
}

Baseline Learn(bool device) {
  FakeDos dos = Machine(device);
  Baseline base;
  dos.beforeCall = [&](const ServiceCall& call) {
    // The text of a hand-over is out of the buffer and not yet offered.
    size_t underWay = call.service == Service::WriteFile && !call.isTargetWrite() ? call.count : 0;
    base.textAtEntry.push_back(dos.offered.size() + StandardOutput.fill + underWay);
  };
  dos.afterCall = [&](const ServiceCall&) { base.textAtLeave.push_back(TextSoFar(dos)); };
  EXPECT_EQ(RunProgram(dos), 0);
  EXPECT_EQ(dos.offered, Complete);
  EXPECT_EQ(dos.file("KAV.EXE")->bytes, FullyCustomized());
  base.calls = dos.calls;
  base.roles = RolesOf(dos.calls);
  for (const ServiceCall& call : dos.calls) {
    if (call.service == Service::SetVector && call.vector == 0x23 && base.breakVectorSet == 0)
      base.breakVectorSet = call.number;
  }
  return base;
}

enum class Kind { Fail, FailFromThenOn, Break, BreakAfterEffect, Short, PowerLost };

struct Fault {
  Kind kind;
  unsigned call;
  uint16_t length;                       // for Short
  bool everythingWrittenReachesTheDisk;  // for PowerLost: the other extreme
};

std::string Describe(const Fault& fault, bool device) {
  const char* kinds[] = {"fail",  "fail from then on", "break on entry", "break after effect",
                         "short", "power lost after"};
  std::string text =
      std::string(kinds[static_cast<int>(fault.kind)]) + " at call " + std::to_string(fault.call);
  if (fault.kind == Kind::Short) text += " to " + std::to_string(fault.length);
  if (fault.kind == Kind::PowerLost && fault.everythingWrittenReachesTheDisk)
    text += " (all written reached the disk)";
  return text + (device ? " (console)" : " (file)");
}

struct Expected {
  int exitCode = 0;
  std::string offered = Complete;  // all the text the program asks to have written
  Bytes file = FullyCustomized();
  uint32_t stamp = TargetStamp;
};

bool IsHarmless(const Expected& expected) {
  return expected.exitCode == 0 && expected.offered == Complete &&
         expected.file == FullyCustomized();
}

// The outcome of calls failing or falling short, step by step as the run
// takes them: the first step that tests its failure ends the run with its
// message; the others ride over theirs.
Expected ForFailures(const Baseline& base, const Fault& fault) {
  auto faulted = [&](Role role) {
    for (size_t i = 0; i < base.roles.size(); ++i) {
      unsigned number = static_cast<unsigned>(i + 1);
      bool covered =
          number == fault.call || (fault.kind == Kind::FailFromThenOn && number > fault.call);
      if (covered && base.roles[i] == role) return true;
    }
    return false;
  };
  Expected expected;
  if (faulted(Role::LoadOpen)) {
    expected.offered = NotFound;
    expected.file = MadeUpTarget();
    return expected;
  }
  if (faulted(Role::LoadRead)) {  // a failed or short read counts too few bytes
    expected.offered = AbnormalFileSize;
    expected.file = MadeUpTarget();
    return expected;
  }
  bool stampKnown = !faulted(Role::StampRead);
  if (faulted(Role::WriteOpen)) {
    expected.offered = Failed;
    expected.file = MadeUpTarget();
    return expected;
  }
  if (faulted(Role::TargetWrite)) {
    expected.offered = Failed;
    Bytes file = MadeUpTarget();
    const Bytes customized = FullyCustomized();
    size_t written = fault.kind == Kind::Short ? fault.length : 0;
    std::copy(customized.begin(), customized.begin() + static_cast<long>(written), file.begin());
    expected.file = file;
    if (written != 0 && !stampKnown) expected.stamp = WrittenNowStamp;
    return expected;
  }
  if (!stampKnown || faulted(Role::StampSet)) expected.stamp = WrittenNowStamp;
  if (faulted(Role::WriteClose)) expected.offered = Failed;
  return expected;
}

// A break ends the run with 255 and no further text. Before vector 23h is
// the program's, the system's own handler ends it; the write-back, once
// begun, and each hand-over of text are finished first.
Expected ForBreak(const Baseline& base, const Fault& fault) {
  Expected expected;
  expected.exitCode = BreakExitCode;
  unsigned writeOpen = 0;
  unsigned writeClose = 0;
  for (size_t i = 0; i < base.roles.size(); ++i) {
    if (base.roles[i] == Role::WriteOpen) writeOpen = static_cast<unsigned>(i + 1);
    if (base.roles[i] == Role::WriteClose) writeClose = static_cast<unsigned>(i + 1);
  }
  unsigned n = fault.call;
  bool onEntry = fault.kind == Kind::Break;
  if (n < base.breakVectorSet || (n == base.breakVectorSet && onEntry)) {
    expected.offered = "";
    expected.file = MadeUpTarget();
    return expected;
  }
  size_t text = onEntry ? base.textAtEntry[n - 1] : base.textAtLeave[n - 1];
  if (base.roles[n - 1] == Role::OutputWrite) text = base.textAtLeave[n - 1];
  if (n >= writeOpen && n <= writeClose) text = base.textAtEntry[writeOpen - 1];
  expected.offered = Complete.substr(0, text);
  if (n < writeOpen) expected.file = MadeUpTarget();
  return expected;
}

struct FaultRun {
  FakeDos dos;
  int exitCode;
};

void Apply(FakeDos& dos, const Fault& fault) {
  switch (fault.kind) {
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

FaultRun RunWith(bool device, const Fault& fault) {
  FaultRun run{Machine(device), 0};
  Apply(run.dos, fault);
  run.exitCode = RunProgram(run.dos);
  return run;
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
    if (!(dos.vectors[n] == SystemVector(static_cast<uint8_t>(n)))) {
      broken.push_back("vector " + std::to_string(n) + " not set back");
      break;
    }
  }
}

// What the run did against what it had to do; each difference is named.
std::vector<std::string> Differences(const FaultRun& run, const Fault& fault,
                                     const Expected& expected) {
  const FakeDos& dos = run.dos;
  const FakeFile& file = *dos.files.at("KAV.EXE");
  std::vector<std::string> broken;
  if (run.exitCode != expected.exitCode)
    broken.push_back("exit code " + std::to_string(run.exitCode));
  if (dos.offered != expected.offered) broken.push_back("text \"" + dos.offered + "\"");
  if (dos.output().size() + OutputLost(dos, fault) != dos.offered.size())
    broken.push_back("text lost beyond the faulted write");
  if (file.bytes.size() != ImageSize) {
    broken.push_back("target truncated or grown");
  } else if (file.bytes != expected.file) {
    broken.push_back("target bytes");
  }
  if (file.stamp.opaque[0] != expected.stamp) broken.push_back("stamp");
  CheckVectorsAndHandles(dos, broken);
  return broken;
}

// After the machine stops, the disk holds the original or the customized
// image and nothing else, and a "Complete!!" on the screen means the
// customized image, with its stamp, is on the disk.
std::vector<std::string> PowerLossDifferences(const FaultRun& run, const Fault& fault) {
  const FakeFile& file = *run.dos.files.at("KAV.EXE");
  const Bytes& disk = fault.everythingWrittenReachesTheDisk ? file.bytes : file.durable;
  std::vector<std::string> broken;
  if (!run.dos.crashed) broken.push_back("the machine did not stop");
  if (disk != MadeUpTarget() && disk != FullyCustomized())
    broken.push_back("the disk holds neither image");
  bool shown = run.dos.output().find("Complete!!") != std::string::npos;
  if (shown && (file.durable != FullyCustomized() || file.durableStamp.opaque[0] != TargetStamp))
    broken.push_back("Complete!! shown before the image was on the disk");
  return broken;
}

std::vector<Fault> EveryFault(const Baseline& base) {
  std::vector<Fault> faults;
  unsigned count = static_cast<unsigned>(base.calls.size());
  for (unsigned n = 1; n <= count; ++n) {
    faults.push_back({Kind::Fail, n, 0, false});
    faults.push_back({Kind::FailFromThenOn, n, 0, false});
    // The end of the process neither returns nor looks for a break.
    if (base.calls[n - 1].service == Service::Terminate) continue;
    for (Kind kind : {Kind::Break, Kind::BreakAfterEffect, Kind::PowerLost})
      faults.push_back({kind, n, 0, false});
    faults.push_back({Kind::PowerLost, n, 0, true});
  }
  for (const ServiceCall& call : base.calls) {
    if (call.service != Service::ReadFile && call.service != Service::WriteFile) continue;
    for (uint16_t length : {0, 1, 11519, 11540, 12271}) {
      if (length < call.count) faults.push_back({Kind::Short, call.number, length, false});
    }
  }
  return faults;
}

struct Tally {
  unsigned runs = 0;
  unsigned held = 0;
  unsigned harmless = 0;  // faults the run rode over to "Complete!!"
  unsigned hard = 0;      // faults reported by the message of their own step
  unsigned breaks = 0;
  unsigned powerLosses = 0;
};

TEST(FaultLoop, EveryFaultEndsInTheOutcomeKnownBeforehand) {
  Tally tally;
  for (bool device : {true, false}) {
    Baseline base = Learn(device);
    for (const Fault& fault : EveryFault(base)) {
      FaultRun run = RunWith(device, fault);
      ++tally.runs;
      std::vector<std::string> broken;
      if (fault.kind == Kind::PowerLost) {
        ++tally.powerLosses;
        broken = PowerLossDifferences(run, fault);
      } else if (fault.kind == Kind::Break || fault.kind == Kind::BreakAfterEffect) {
        ++tally.breaks;
        broken = Differences(run, fault, ForBreak(base, fault));
      } else {
        Expected expected = ForFailures(base, fault);
        if (run.dos.faultsInjected != 0) ++(IsHarmless(expected) ? tally.harmless : tally.hard);
        broken = Differences(run, fault, expected);
      }
      if (broken.empty()) {
        ++tally.held;
        continue;
      }
      std::string list;
      for (const std::string& b : broken)
        list += " [" + b + "]";
      ADD_FAILURE() << Describe(fault, device) << ":" << list << " output \"" << run.dos.offered
                    << "\"";
    }
  }
  std::cout << "fault loop: " << tally.runs << " runs: " << tally.harmless
            << " harmless faults ridden over, " << tally.hard
            << " hard faults reported by their own step, " << tally.breaks << " breaks, "
            << tally.powerLosses << " power losses; " << tally.held
            << " ended as known beforehand\n";
  EXPECT_EQ(tally.held, tally.runs);
}

}  // namespace
