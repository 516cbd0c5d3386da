// Every fault at every step of a complete run, the way SQLite tests its I/O
// errors: the run is made once to count its service calls, then again with
// call N failing (alone, and with every call after it), with Ctrl-C raised
// while call N is served (on entry, and once it has done its work), and with
// each read and write cut short at the lengths that matter. After every run
// the invariants that protect the user's one copy of the target must hold.
#include <gtest/gtest.h>

#include <iostream>

#include "driver/standard_output.hpp"
#include "test_support.hpp"

namespace {

constexpr uint32_t Stamp = TargetStamp;

const std::vector<std::string> OutcomeLines = {
    "KAV.EXE: Not found\r\n",
    "KAV.EXE: Abnormal file size\r\n",
    "KAV.EXE: Unknown version\r\n",
    "KAV.EXE: Customizing ... Failed!!\r\n",
    "KAV.EXE: Customizing ... Complete!!\r\n",
};

enum class Kind { Fail, FailFromThenOn, Break, BreakAfterEffect, Short };

struct Fault {
  Kind kind;
  unsigned call;
  uint16_t length;  // for Short
};

std::string Describe(const Fault& fault, bool device) {
  const char* kinds[] = {"fail", "fail from then on", "break on entry", "break after effect",
                         "short"};
  std::string text =
      std::string(kinds[static_cast<int>(fault.kind)]) + " at call " + std::to_string(fault.call);
  if (fault.kind == Kind::Short) text += " to " + std::to_string(fault.length);
  return text + (device ? " (console)" : " (file)");
}

struct FaultRun {
  FakeDos dos;
  int exitCode;
  size_t writtenAtBreak;  // text handed over, being handed over or buffered when the break came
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
  }
}

FaultRun RunWith(bool device, const Fault* fault) {
  FaultRun run{MachineWithTarget(AllOptions), 0, 0};
  run.dos.outputInformation = device ? ConsoleInformation : DiskFileInformation;
  if (fault) Apply(run.dos, *fault);
  run.dos.onBreak = [&run] {
    run.writtenAtBreak = run.dos.offered.size() + run.dos.outputBeingWritten + StandardOutput.fill;
  };
  run.exitCode = RunProgram(run.dos);
  return run;
}

bool IsPrefixOfAnOutcome(const std::string& text) {
  for (const std::string& line : OutcomeLines) {
    if (line.compare(0, text.size(), text) == 0) return true;
  }
  return false;
}

bool TargetWriteFaulted(const FakeDos& dos, const Fault& fault) {
  if (fault.kind == Kind::Break || fault.kind == Kind::BreakAfterEffect) return false;
  for (const ServiceCall& call : dos.calls) {
    bool targetWrite = call.isTargetWrite();
    bool faulted = call.number == fault.call ||
                   (fault.kind == Kind::FailFromThenOn && call.number > fault.call);
    if (targetWrite && faulted) return true;
  }
  return false;
}

// The invariants; each one broken is named in the result.
std::vector<std::string> Violations(const FaultRun& run, const Fault& fault) {
  const FakeDos& dos = run.dos;
  std::vector<std::string> broken;
  if (run.exitCode != (dos.breakRaised ? 255 : 0)) broken.push_back("exit code");
  bool lineWhole =
      std::find(OutcomeLines.begin(), OutcomeLines.end(), dos.offered) != OutcomeLines.end();
  if (!(lineWhole || (dos.breakRaised && IsPrefixOfAnOutcome(dos.offered))))
    broken.push_back("output");
  if (dos.breakRaised && dos.offered.size() != run.writtenAtBreak)
    broken.push_back("text after a break");
  const Bytes& now = dos.files.at("KAV.EXE")->bytes;
  const Bytes original = MadeUpTarget();
  const Bytes customized = FullyCustomized();
  if (now.size() != ImageSize) {
    broken.push_back("target truncated or grown");
  } else if (now != original && now != customized) {
    bool partialAllowed = TargetWriteFaulted(dos, fault);
    for (size_t at = 0; at < ImageSize; ++at) {
      bool inBlock = at >= ConfigStart && at < ConfigEnd;
      bool kept =
          now[at] == original[at] || (inBlock && partialAllowed && now[at] == customized[at]);
      if (!kept) {
        broken.push_back("target damaged at " + std::to_string(at));
        break;
      }
    }
  }
  // What the line says must be what happened to the file.
  bool complete = dos.offered == OutcomeLines.back();
  bool untouchedOutcome = std::find(OutcomeLines.begin(), OutcomeLines.begin() + 3, dos.offered) !=
                          OutcomeLines.begin() + 3;
  if ((complete && now != customized) || (untouchedOutcome && now != original)) {
    broken.push_back("the line does not say what happened");
  }
  bool stampFaulted = false;
  for (Service service : dos.failedServices) {
    stampFaulted |= service == Service::GetFileStamp || service == Service::SetFileStamp;
  }
  // A stamp that could not be read or set leaves the one the system gives a written file.
  uint32_t stamp = dos.files.at("KAV.EXE")->stamp.opaque[0];
  if (stamp != Stamp && !(stampFaulted && stamp == WrittenNowStamp)) broken.push_back("stamp");
  if (dos.writeHandlesLeftOpen != 0 || (dos.handlesLeftOpen != 0 && !dos.breakRaised)) {
    broken.push_back("handle left open");
  }
  for (unsigned n = 0; n < 256; ++n) {
    if (!(dos.vectors[n] == SystemVector(static_cast<uint8_t>(n)))) {
      broken.push_back("vector " + std::to_string(n) + " not set back");
      break;
    }
  }
  return broken;
}

std::vector<Fault> EveryFault(const FakeDos& baseline) {
  std::vector<Fault> faults;
  unsigned count = static_cast<unsigned>(baseline.calls.size());
  for (unsigned n = 1; n <= count; ++n) {
    for (Kind kind : {Kind::Fail, Kind::FailFromThenOn, Kind::Break, Kind::BreakAfterEffect}) {
      faults.push_back({kind, n, 0});
    }
  }
  for (const ServiceCall& call : baseline.calls) {
    if (call.service != Service::ReadFile && call.service != Service::WriteFile) continue;
    for (uint16_t length : {0, 1, 11519, 11540, 12271})
      faults.push_back({Kind::Short, call.number, length});
  }
  return faults;
}

TEST(FaultLoop, NoFaultBreakOrShortTransferDamagesTheTarget) {
  unsigned runs = 0;
  unsigned held = 0;
  unsigned injected = 0;
  for (bool device : {true, false}) {
    FaultRun baseline = RunWith(device, nullptr);
    ASSERT_EQ(baseline.exitCode, 0);
    ASSERT_EQ(baseline.dos.offered, OutcomeLines.back());
    ASSERT_EQ(baseline.dos.files.at("KAV.EXE")->bytes, FullyCustomized());
    for (const Fault& fault : EveryFault(baseline.dos)) {
      FaultRun run = RunWith(device, &fault);
      ++runs;
      injected += run.dos.faultsInjected + (run.dos.breakRaised ? 1 : 0);
      std::vector<std::string> broken = Violations(run, fault);
      if (broken.empty()) {
        ++held;
        continue;
      }
      std::string list;
      for (const std::string& b : broken)
        list += " [" + b + "]";
      ADD_FAILURE() << Describe(fault, device) << ":" << list << " output \"" << run.dos.offered
                    << "\"";
    }
  }
  std::cout << "fault loop: " << runs << " runs, " << injected << " faults injected, " << held
            << " held every invariant\n";
  RecordProperty("runs", static_cast<int>(runs));
  RecordProperty("held", static_cast<int>(held));
  EXPECT_EQ(held, runs);
}

}  // namespace
