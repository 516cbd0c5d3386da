// Every fault at every step of a complete run, the way SQLite tests its I/O
// errors: the run is made once to learn its service calls, then again with
// call N failing (alone, and with every call after it), with Ctrl-C raised
// while call N is served (on entry, and once it has done its work), with
// each read and write cut short at the lengths that matter, with the
// machine stopping once call N is done, and with another program writing
// into the file as call N begins, on a file whose identity cannot show it. For every fault the outcome is
// known beforehand, from what the call is for (fault_oracle.hpp): a
// harmless fault must still end in "Complete!!" with the customized file,
// and every other one in the message of its own step, with the file as
// that step leaves it.
#include <gtest/gtest.h>

#include <iostream>

#include "fat_image.hpp"
#include "fault_oracle.hpp"
#include "test_support.hpp"

namespace {

const std::string Complete = "KAV.EXE: Customizing ... Complete!!\r\n";

FakeDos Machine(bool device) {
  FakeDos dos = MachineWithTarget(AllOptions);
  dos.outputInformation = device ? ConsoleInformation : DiskFileInformation;
  return dos;
}

struct Tally {
  unsigned runs = 0;
  unsigned held = 0;
  unsigned harmless = 0;  // faults the run rode over to "Complete!!"
  unsigned hard = 0;      // faults reported by the message of their own step
  unsigned breaks = 0;
  unsigned powerLosses = 0;
  unsigned otherWriters = 0;  // another program writing into the file at call N
};

// Every fault of the base run, each run and compared with its outcome known
// beforehand, counted by kind; `where` names the case in a failure.
void RunEveryFault(const FakeDos& machine, const Baseline& base, Tally& tally,
                   const std::string& where, bool namingTheCall = false) {
  for (const Fault& fault : EveryFault(base)) {
    FaultRun run = RunWith(machine, base, fault);
    ++tally.runs;
    if (fault.kind == Kind::PowerLost) {
      ++tally.powerLosses;
    } else if (fault.kind == Kind::Break || fault.kind == Kind::BreakAfterEffect) {
      ++tally.breaks;
    } else if (fault.kind == Kind::OtherWriter) {
      ++tally.otherWriters;
    } else if (run.dos.faultsInjected != 0) {
      ++(IsHarmless(base, Expect(base, fault)) ? tally.harmless : tally.hard);
    }
    std::vector<std::string> broken = Differences(base, run, fault);
    if (broken.empty()) {
      ++tally.held;
      continue;
    }
    std::string list;
    for (const std::string& b : broken)
      list += " [" + b + "]";
    std::string call = namingTheCall ? " (" + Described(base.calls[fault.call - 1]) + ")" : "";
    ADD_FAILURE() << Describe(fault) << where << call << ":" << list << " output \""
                  << run.dos.offered << "\"";
  }
}

TEST(FaultLoop, EveryFaultEndsInTheOutcomeKnownBeforehand) {
  Tally tally;
  for (bool device : {true, false}) {
    const FakeDos machine = Machine(device);
    Baseline base = Learn(machine, "KAV.EXE");
    // The run without a fault, from the facts of the layout and the glyph table.
    ASSERT_EQ(base.outcome.exitCode, 0);
    ASSERT_EQ(base.outcome.offered, Complete);
    ASSERT_EQ(base.outcome.file, FullyCustomized());
    ASSERT_EQ(base.outcome.stamp, TargetStamp);
    RunEveryFault(machine, base, tally, device ? " (console)" : " (file)");
  }
  std::cout << "fault loop: " << tally.runs << " runs: " << tally.harmless
            << " harmless faults ridden over, " << tally.hard
            << " hard faults reported by their own step, " << tally.breaks << " breaks, "
            << tally.powerLosses << " power losses, " << tally.otherWriters
            << " other writers on a file as coarse as FAT's; " << tally.held
            << " ended as known beforehand\n";
  EXPECT_EQ(tally.held, tally.runs);
}

}  // namespace

// The same inside a disk image (--image DISK.IMG), the target laid out by
// hand on a FAT12 volume: every read of the image has what it is for from
// where it lies, and every fault its outcome from that.
namespace {

struct ImageCase {
  const char* name;
  TargetDiskLayout layout;
  uint8_t volume;  // --partition N, 0 for none
  bool device;
  const char* path;  // in the command line
  const char* result;
  int sizeDelta = 0;        // the target's size off 12,272 by this much
  bool versionOff = false;  // "1.33" at 477
  bool readOnly = false;    // the image
};

const ImageCase ImageCases[] = {
    {"one volume, a fragmented chain", {false, false, 1, true}, 0, true, "\\TOOLS\\KAV.EXE",
     "Customizing ... Complete!!"},
    {"one volume, clusters of 2,048 bytes", {false, false, 4, false}, 0, false, "tools/kav.exe",
     "Customizing ... Complete!!"},
    {"an MBR disk, the target on its logical drive", {true, false, 1, false}, 0, true,
     "\\TOOLS\\KAV.EXE", "Customizing ... Complete!!"},
    {"an MBR disk, the target on its primary drive, asked for", {true, true, 2, true}, 1, false,
     "\\TOOLS\\KAV.EXE", "Customizing ... Complete!!"},
    {"an MBR disk, the target on its logical drive, asked for", {true, false, 1, false}, 2, true,
     "TOOLS\\KAV.EXE", "Customizing ... Complete!!"},
    {"an MBR disk, a path on neither volume", {true, false, 1, true}, 0, true,
     "\\TOOLS\\NONE.EXE", "Not found"},
    {"an MBR disk, the other volume asked for", {true, false, 1, false}, 1, false,
     "\\TOOLS\\KAV.EXE", "Not found"},
    {"one volume, a volume asked for that it does not have", {false, false, 1, false}, 3, true,
     "\\TOOLS\\KAV.EXE", "Not found"},
    {"a read-only image", {true, true, 1, false}, 0, false, "\\TOOLS\\KAV.EXE",
     "Customizing ... Failed!!", 0, false, true},
    {"a target a byte short", {false, false, 1, false}, 0, true, "\\TOOLS\\KAV.EXE",
     "Abnormal file size", -1},
    {"a target of another version", {true, false, 2, true}, 0, false, "\\TOOLS\\KAV.EXE",
     "Unknown version", 0, true},
};

ImageRequest RequestFor(const std::string& name, uint8_t volume) {
  ImageRequest request{};
  request.given = true;
  request.volume = volume;
  request.nameLength = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), request.name);
  return request;
}

}  // namespace

TEST(FaultLoop, EveryFaultInsideAnImageEndsInTheOutcomeKnownBeforehand) {
  Tally tally;
  for (const ImageCase& c : ImageCases) {
    Bytes target = MadeUpTarget();
    target.resize(static_cast<size_t>(static_cast<long>(ImageSize) + c.sizeDelta), 0x5A);
    if (c.versionOff) target[480] = '3';
    TargetDisk disk = LayTargetDisk(c.layout, {"TOOLS"}, "KAV.EXE", target);
    FakeDos machine;
    machine.commandTail = std::string("-tj -c132 -r43 -p/ -l -u ") + c.path;
    machine.outputInformation = c.device ? ConsoleInformation : DiskFileInformation;
    machine.image = RequestFor("DISK.IMG", c.volume);
    machine.addFile("DISK.IMG", disk.bytes, TargetStamp).readOnly = c.readOnly;
    Baseline base = Learn(machine, "DISK.IMG", &disk.facts);
    // The run without a fault: the block where the layout put byte 11,519.
    bool complete = std::string(c.result) == "Customizing ... Complete!!";
    Bytes after = disk.bytes;
    if (complete) {
      const Bytes whole = FullyCustomized();
      uint64_t block = disk.facts.placeOf(ConfigStart);
      std::copy(whole.begin() + ConfigStart, whole.begin() + ConfigEnd,
                after.begin() + static_cast<long>(block));
    }
    ASSERT_EQ(base.outcome.exitCode, 0) << c.name;
    ASSERT_EQ(base.outcome.offered, std::string("DISK.IMG:") + c.path + ": " + c.result + "\r\n")
        << c.name;
    ASSERT_EQ(base.outcome.file, after) << c.name;
    ASSERT_EQ(base.outcome.stamp, complete ? WrittenNowStamp : TargetStamp) << c.name;
    RunEveryFault(machine, base, tally, std::string(" in ") + c.name, true);
  }
  std::cout << "fault loop in images: " << tally.runs << " runs: " << tally.harmless
            << " harmless faults ridden over, " << tally.hard
            << " hard faults reported by their own step, " << tally.breaks << " breaks, "
            << tally.powerLosses << " power losses, " << tally.otherWriters
            << " other writers in the image; " << tally.held << " ended as known beforehand\n";
  EXPECT_EQ(tally.held, tally.runs);
}
