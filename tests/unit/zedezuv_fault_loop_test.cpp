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
      ADD_FAILURE() << Describe(fault) << (device ? " (console)" : " (file)") << ":" << list
                    << " output \"" << run.dos.offered << "\"";
    }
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
