#include "zedezuv/customize_target.hpp"

#include "customize/target_file.hpp"
#include "zedezuv/command_line.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "test_support.hpp"

namespace {

constexpr uint32_t Stamp = TargetStamp;
const std::string Complete = "KAV.EXE: Customizing ... Complete!!\r\n";
const std::string Failed = "KAV.EXE: Customizing ... Failed!!\r\n";

Bytes Patched(Bytes bytes, size_t offset, const std::string& hex) {
  Bytes patch = FromHex(hex);
  std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<long>(offset));
  return bytes;
}

// The calls that touch the target, in order.
std::vector<std::string> FileCalls(const FakeDos& dos) {
  std::vector<std::string> calls;
  for (const ServiceCall& call : dos.calls) {
    switch (call.service) {
      case Service::OpenFileToRead:
      case Service::OpenFileToWrite:
      case Service::ReadFile:
      case Service::SeekFile:
      case Service::GetFileStamp:
      case Service::SetFileStamp:
      case Service::CloseFile:
        calls.push_back(Described(call));
        break;
      case Service::WriteFile:
        if (call.isTargetWrite()) calls.push_back(Described(call));
        break;
      default:
        break;
    }
  }
  return calls;
}

// The write-back reads the file again through its own handle, then writes
// the 43 bytes of the block at 11519 and nothing else.
TEST(CustomizeTarget, ACompleteRunLoadsOnceAndWritesOnceInPlace) {
  FakeDos dos = MachineWithTarget(AllOptions);
  EXPECT_EQ(RunProgram(dos), 0);
  EXPECT_EQ(dos.output(), Complete);
  EXPECT_EQ(dos.file("KAV.EXE")->bytes, FullyCustomized());
  EXPECT_EQ(dos.file("KAV.EXE")->stamp.opaque[0], Stamp);
  EXPECT_EQ(dos.handlesLeftOpen, 0u);
  EXPECT_EQ(FileCalls(dos),
            (std::vector<std::string>{"OpenFileToRead KAV.EXE", "ReadFile 5 12273",
                                      "GetFileStamp 5", "CloseFile 5", "OpenFileToWrite KAV.EXE",
                                      "ReadFile 6 12273", "SeekFile 6 11519", "WriteFile 6 43",
                                      "SetFileStamp 6", "CloseFile 6"}));
}

TEST(CustomizeTarget, OnAConsoleEachTextShowsBeforeTheFileIsTouched) {
  FakeDos dos = MachineWithTarget("-tj KAV.EXE");
  std::vector<std::string> shownAtOpen;
  dos.beforeCall = [&](const ServiceCall& call) {
    if (call.service == Service::OpenFileToRead || call.service == Service::OpenFileToWrite)
      shownAtOpen.push_back(dos.output());
  };
  EXPECT_EQ(RunProgram(dos), 0);
  EXPECT_EQ(shownAtOpen, (std::vector<std::string>{"KAV.EXE: ", "KAV.EXE: Customizing ... "}));
}

TEST(CustomizeTarget, OptionsThatAskForNoChangeGiveTheFileBackAsItWas) {
  FakeDos dos = MachineWithTarget("KAV.EXE");
  EXPECT_EQ(RunProgram(dos), 0);
  EXPECT_EQ(dos.output(), Complete);
  EXPECT_EQ(dos.file("KAV.EXE")->bytes, MadeUpTarget());
}

TEST(CustomizeTarget, ATargetThatIsNotTheOneLeavesTheFileUntouched) {
  Bytes wrongVersion = Patched(MadeUpTarget(), 477, "31 2E 33 31");
  Bytes shorter = MadeUpTarget();
  shorter.pop_back();
  Bytes longer = MadeUpTarget();
  longer.push_back(0);
  const struct {
    const char* name;
    Bytes contents;
    std::string output;
  } cases[] = {
      {"12,271 bytes", shorter, "KAV.EXE: Abnormal file size\r\n"},
      {"12,273 bytes", longer, "KAV.EXE: Abnormal file size\r\n"},
      {"empty", Bytes{}, "KAV.EXE: Abnormal file size\r\n"},
      {"64 KiB", Bytes(65535, 0), "KAV.EXE: Abnormal file size\r\n"},
      {"version 1.31", wrongVersion, "KAV.EXE: Unknown version\r\n"},
  };
  for (const auto& c : cases) {
    FakeDos dos = MachineWithTarget("-tj KAV.EXE", c.contents);
    EXPECT_EQ(RunProgram(dos), 0) << c.name;
    EXPECT_EQ(dos.output(), c.output) << c.name;
    EXPECT_EQ(dos.file("KAV.EXE")->bytes, c.contents) << c.name;
    EXPECT_EQ(dos.file("KAV.EXE")->stamp.opaque[0], Stamp) << c.name;
    EXPECT_EQ(FileCalls(dos).size(), 4u) << c.name;  // open, read, stamp, close
  }
  FakeDos missing = MachineWithTarget("-tj NONE.EXE");
  EXPECT_EQ(RunProgram(missing), 0);
  EXPECT_EQ(missing.output(), "NONE.EXE: Not found\r\n");
  EXPECT_EQ(FileCalls(missing), std::vector<std::string>{"OpenFileToRead NONE.EXE"});
}

TEST(CustomizeTarget, AReadOnlyTargetFailsAtTheOpenForWriting) {
  FakeDos dos = MachineWithTarget("-tj KAV.EXE");
  dos.file("KAV.EXE")->readOnly = true;
  EXPECT_EQ(RunProgram(dos), 0);
  EXPECT_EQ(dos.output(), Failed);
  EXPECT_EQ(dos.file("KAV.EXE")->bytes, MadeUpTarget());
  EXPECT_EQ(dos.handlesLeftOpen, 0u);
}

// The number of the first call of a complete run that reads as `described`.
unsigned CallOf(const std::string& described, bool device = true) {
  FakeDos dos = MachineWithTarget(AllOptions);
  dos.outputInformation = device ? ConsoleInformation : DiskFileInformation;
  RunProgram(dos);
  for (const ServiceCall& call : dos.calls) {
    if (Described(call) == described) return call.number;
  }
  ADD_FAILURE() << described;
  return 0;
}

TEST(CustomizeTarget, AFailedOrShortWriteBackSpoilsAtMostTheBlockAndReportsFailed) {
  const unsigned open = CallOf("OpenFileToWrite KAV.EXE");
  const unsigned reread = CallOf("ReadFile 6 12273");
  const unsigned seek = CallOf("SeekFile 6 11519");
  const unsigned write = CallOf("WriteFile 6 43");
  const unsigned close = CallOf("CloseFile 6");
  const struct {
    const char* name;
    unsigned failCall;
    unsigned shortCall;
    uint16_t shortLength;
  } cases[] = {
      {"open for writing fails", open, 0, 0},
      {"reading it again fails", reread, 0, 0},
      {"reading it again falls one byte short", 0, reread, 12271},
      {"the seek fails", seek, 0, 0},
      {"write fails", write, 0, 0},
      {"write writes nothing", 0, write, 0},
      {"write stops inside the block", 0, write, 21},
      {"write stops one byte short", 0, write, 42},
      {"close fails", close, 0, 0},
  };
  for (const auto& c : cases) {
    FakeDos dos = MachineWithTarget(AllOptions);
    dos.failCall = c.failCall;
    dos.shortCall = c.shortCall;
    dos.shortLength = c.shortLength;
    EXPECT_EQ(RunProgram(dos), 0) << c.name;
    EXPECT_EQ(dos.output(), Failed) << c.name;
    const Bytes& now = dos.file("KAV.EXE")->bytes;
    ASSERT_EQ(now.size(), ImageSize) << c.name;
    Bytes original = MadeUpTarget();
    Bytes customized = FullyCustomized();
    for (size_t at = 0; at < ImageSize; ++at) {
      bool inBlock = at >= ConfigStart && at < ConfigEnd;
      bool kept = now[at] == original[at] || (inBlock && now[at] == customized[at]);
      ASSERT_TRUE(kept) << c.name << " at " << at;
    }
    EXPECT_EQ(dos.file("KAV.EXE")->stamp.opaque[0], Stamp) << c.name;
    EXPECT_EQ(dos.handlesLeftOpen, 0u) << c.name;
  }
}

TEST(CustomizeTarget, AStampThatCouldNotBeReadIsNotSet) {
  FakeDos dos = MachineWithTarget(AllOptions);
  dos.failCall = CallOf("GetFileStamp 5");
  EXPECT_EQ(RunProgram(dos), 0);
  EXPECT_EQ(dos.output(), Complete);
  EXPECT_EQ(dos.file("KAV.EXE")->stamp.opaque[0], WrittenNowStamp);
  for (const ServiceCall& call : dos.calls)
    EXPECT_NE(call.service, Service::SetFileStamp);
}

// The write-back is given what the load saw of the file: the platform
// refuses a file that is not that one any more, and the bytes show a change
// that the file's identity cannot, as on FAT, whose times keep two seconds.
TEST(CustomizeTarget, AFileChangedBetweenLoadAndWriteBackIsNotWritten) {
  const Bytes other(ImageSize, 0x42);
  Bytes written = MadeUpTarget();
  std::fill(written.begin() + 100, written.begin() + 116, 0xAA);
  Bytes grown = MadeUpTarget();
  grown.push_back(0x55);
  Bytes blockChanged = MadeUpTarget();
  blockChanged[ConfigStart + 2] = 132;
  const struct {
    const char* name;
    std::function<void(FakeDos&)> change;
    Bytes left;
  } cases[] = {
      {"replaced by another file with the old stamp",
       [&](FakeDos& dos) { dos.replaceFile("KAV.EXE", other); }, other},
      {"written in place, the old stamp put back",
       [](FakeDos& dos) { dos.writeInPlace("KAV.EXE", 100, Bytes(16, 0xAA)); }, written},
      {"its block written by another customizer",
       [](FakeDos& dos) { dos.writeInPlace("KAV.EXE", ConfigStart + 2, Bytes{132}); },
       blockChanged},
      {"a byte added at its end",
       [](FakeDos& dos) { dos.file("KAV.EXE")->bytes.push_back(0x55); }, grown},
  };
  for (const auto& c : cases) {
    for (bool coarse : {false, true}) {
      for (Service window : {Service::CloseFile, Service::OpenFileToWrite}) {
        FakeDos dos = MachineWithTarget(AllOptions);
        dos.coarseIdentity = coarse;
        bool changed = false;
        dos.beforeCall = [&](const ServiceCall& call) {
          if (call.service != window || changed) return;
          c.change(dos);
          changed = true;
        };
        EXPECT_EQ(RunProgram(dos), 0) << c.name << " coarse " << coarse;
        EXPECT_EQ(dos.output(), Failed) << c.name << " coarse " << coarse;
        EXPECT_EQ(dos.file("KAV.EXE")->bytes, c.left) << c.name << " coarse " << coarse;
        EXPECT_EQ(dos.file("KAV.EXE")->stamp.opaque[0], Stamp) << c.name;
      }
    }
  }
}

// What another program writes outside the block after the last look is
// kept: only the block is written.
TEST(CustomizeTarget, AWriterAfterTheCheckKeepsItsBytesOutsideTheBlock) {
  FakeDos dos = MachineWithTarget(AllOptions);
  dos.beforeCall = [&](const ServiceCall& call) {
    if (call.service == Service::SeekFile) dos.writeInPlace("KAV.EXE", 100, Bytes(16, 0xAA));
  };
  EXPECT_EQ(RunProgram(dos), 0);
  EXPECT_EQ(dos.output(), Complete);
  Bytes expected = FullyCustomized();
  std::fill(expected.begin() + 100, expected.begin() + 116, 0xAA);
  EXPECT_EQ(dos.file("KAV.EXE")->bytes, expected);
}

TEST(CustomizeTarget, ABreakAtAnyStepEndsWith255AndNeverLeavesAHalfWrittenFile) {
  for (bool device : {true, false}) {
    const unsigned firstOpen = CallOf("OpenFileToRead KAV.EXE", device);
    const unsigned writeOpen = CallOf("OpenFileToWrite KAV.EXE", device);
    const unsigned lastClose = CallOf("CloseFile 6", device);
    for (unsigned call = firstOpen; call <= lastClose; ++call) {
      FakeDos dos = MachineWithTarget(AllOptions);
      dos.outputInformation = device ? ConsoleInformation : DiskFileInformation;
      dos.breakCall = call;
      EXPECT_EQ(RunProgram(dos), 255) << call;
      const FakeFile& file = *dos.file("KAV.EXE");
      // A break in the write-back is held off until the file is closed.
      bool writtenBack = call >= writeOpen;
      EXPECT_EQ(file.bytes, writtenBack ? FullyCustomized() : MadeUpTarget()) << call;
      EXPECT_EQ(file.stamp.opaque[0], Stamp) << call;
      // A break while the file is open for the load leaves its closing to the system.
      bool loading = call > firstOpen && call < firstOpen + 4;
      EXPECT_EQ(dos.handlesLeftOpen, loading ? 1u : 0u) << call;
      // On a console "Customizing ... " goes out just before the open for writing, and a
      // break during that hand-over waits until it is written.
      bool customizingShown = call >= writeOpen - (device ? 1 : 0);
      EXPECT_EQ(dos.output(), customizingShown ? "KAV.EXE: Customizing ... " : "KAV.EXE: ")
          << call << " device " << device;
    }
  }
}

}  // namespace

// Every run ends with exit code 0, as batch files expect, and tells the
// platform beside it how it went: a host's exit status is made from that.
TEST(CustomizeTarget, EachRunTellsItsOutcomeBesideExitCode0) {
  Bytes shorter = MadeUpTarget();
  shorter.pop_back();
  const struct {
    const char* words;
    Bytes contents;
    bool readOnly;
    RunOutcome outcome;
  } cases[] = {
      {"-tj KAV.EXE", MadeUpTarget(), false, RunOutcome::Done},
      {"KAV.EXE", MadeUpTarget(), false, RunOutcome::Done},
      {"-tj NONE.EXE", MadeUpTarget(), false, RunOutcome::NotDone},
      {"-tj KAV.EXE", shorter, false, RunOutcome::NotDone},
      {"-tj KAV.EXE", Patched(MadeUpTarget(), 477, "31 2E 33 31"), false, RunOutcome::NotDone},
      {"-tj KAV.EXE", MadeUpTarget(), true, RunOutcome::NotDone},
      {"", MadeUpTarget(), false, RunOutcome::FaultyCommandLine},
      {"-x KAV.EXE", MadeUpTarget(), false, RunOutcome::FaultyCommandLine},
      {"--help", MadeUpTarget(), false, RunOutcome::FaultyCommandLine},
  };
  for (const auto& c : cases) {
    FakeDos dos = MachineWithTarget(c.words, c.contents);
    dos.file("KAV.EXE")->readOnly = c.readOnly;
    EXPECT_EQ(RunProgram(dos), 0) << c.words;
    ASSERT_EQ(dos.calls.back().service, Service::Terminate) << c.words;
    EXPECT_EQ(dos.calls.back().outcome, c.outcome) << c.words;
  }
}

namespace {

std::vector<std::string> Notes(const FakeDos& dos) {
  std::vector<std::string> notes;
  for (const ServiceCall& call : dos.calls) {
    if (call.service == Service::NoteToHost) notes.push_back(Described(call));
  }
  return notes;
}

const std::string StampNote = "NoteToHost " + std::to_string(int(HostNote::StampNotKept)) + " KAV.EXE";

std::string BrokenOff(HostNote note) {
  return "NoteToHost " + std::to_string(int(note)) + " KAV.EXE";
}

}  // namespace

// Where the system states a file's length as it opens, a length that is not
// the image's is believed before a byte is read: a file in procfs states 0,
// and a read takes what it holds from every other reader. MS-DOS states
// none, and its count decides.
TEST(CustomizeTarget, AStatedLengthThatIsNotTheImagesIsNeverRead) {
  const struct {
    const char* name;
    bool statesLength;
    long statedLength;
    std::string output;
    size_t fileCalls;
  } cases[] = {
      {"procfs: 0 stated", true, 0, "KAV.EXE: Abnormal file size\r\n", 2},
      {"sysfs: 4096 stated", true, 4096, "KAV.EXE: Abnormal file size\r\n", 2},
      {"one byte more stated", true, 12273, "KAV.EXE: Abnormal file size\r\n", 2},
      {"the image's length stated", true, 12272, Complete, 10},
      {"no length stated, as under DOS", false, 0, Complete, 10},
  };
  for (const auto& c : cases) {
    FakeDos dos = MachineWithTarget(AllOptions);
    dos.statesLength = c.statesLength;
    dos.file("KAV.EXE")->statedLength = c.statedLength;
    EXPECT_EQ(RunProgram(dos), 0) << c.name;
    EXPECT_EQ(dos.output(), c.output) << c.name;
    EXPECT_EQ(FileCalls(dos).size(), c.fileCalls) << c.name;
    if (c.fileCalls == 2) {
      EXPECT_EQ(FileCalls(dos), (std::vector<std::string>{"OpenFileToRead KAV.EXE", "CloseFile 5"}))
          << c.name;
    }
  }
  // The count stays the test: a file that grew since it stated its length.
  FakeDos grown = MachineWithTarget(AllOptions, Bytes(ImageSize + 1, 0));
  grown.statesLength = true;
  grown.file("KAV.EXE")->statedLength = 12272;
  EXPECT_EQ(RunProgram(grown), 0);
  EXPECT_EQ(grown.output(), "KAV.EXE: Abnormal file size\r\n");
}

// A stamp that the system takes and does not keep (a FUSE filesystem) is
// told to the host; the run is complete all the same.
TEST(CustomizeTarget, AStampTheSystemDidNotKeepIsTold) {
  FakeDos dos = MachineWithTarget(AllOptions);
  dos.file("KAV.EXE")->stampIgnored = true;
  EXPECT_EQ(RunProgram(dos), 0);
  EXPECT_EQ(dos.output(), Complete);
  EXPECT_EQ(dos.file("KAV.EXE")->bytes, FullyCustomized());
  EXPECT_EQ(dos.file("KAV.EXE")->stamp.opaque[0], WrittenNowStamp);
  EXPECT_EQ(Notes(dos), std::vector<std::string>{StampNote});
  // A write that wrote nothing leaves the stamp as it was, and nothing is told.
  FakeDos unwritten = MachineWithTarget(AllOptions);
  unwritten.file("KAV.EXE")->stampIgnored = true;
  unwritten.failCall = CallOf("WriteFile 6 43");
  EXPECT_EQ(RunProgram(unwritten), 0);
  EXPECT_EQ(unwritten.output(), Failed);
  EXPECT_EQ(unwritten.file("KAV.EXE")->stamp.opaque[0], Stamp);
  EXPECT_TRUE(Notes(unwritten).empty());
}

// A break held off during the write-back ends the run once the file is
// closed, with no further text; before that the host is told what became
// of the file, which the line cannot say.
TEST(CustomizeTarget, ABreakHeldOffInTheWriteBackTellsWhatBecameOfTheFile) {
  const unsigned open = CallOf("OpenFileToWrite KAV.EXE");
  const unsigned reread = CallOf("ReadFile 6 12273");
  const unsigned seek = CallOf("SeekFile 6 11519");
  const unsigned write = CallOf("WriteFile 6 43");
  const unsigned close = CallOf("CloseFile 6");
  const struct {
    const char* name;
    unsigned failCall;
    unsigned shortCall;
    uint16_t shortLength;
    HostNote note;
  } cases[] = {
      {"written", 0, 0, 0, HostNote::BrokenOffCustomized},
      {"the open for writing fails", open, 0, 0, HostNote::BrokenOffLeftAsItWas},
      {"the bytes read again fall short", 0, reread, 100, HostNote::BrokenOffLeftAsItWas},
      {"the seek fails", seek, 0, 0, HostNote::BrokenOffLeftAsItWas},
      {"the write writes nothing", 0, write, 0, HostNote::BrokenOffLeftAsItWas},
      {"the write stops inside the block", 0, write, 21, HostNote::BrokenOffPartlyWritten},
      {"the close fails", close, 0, 0, HostNote::BrokenOffNotOnTheDisk},
  };
  for (const auto& c : cases) {
    FakeDos dos = MachineWithTarget(AllOptions);
    dos.failCall = c.failCall;
    dos.shortCall = c.shortCall;
    dos.shortLength = c.shortLength;
    dos.breakCall = open;
    EXPECT_EQ(RunProgram(dos), 255) << c.name;
    EXPECT_EQ(dos.output(), "KAV.EXE: Customizing ... ") << c.name;
    EXPECT_EQ(Notes(dos), std::vector<std::string>{BrokenOff(c.note)}) << c.name;
  }
  // A break anywhere else is told nothing: before the write-back the file
  // is as it was, after it the line has said so.
  for (unsigned call : {CallOf("OpenFileToRead KAV.EXE"), CallOf("CloseFile 5")}) {
    FakeDos dos = MachineWithTarget(AllOptions);
    dos.breakCall = call;
    EXPECT_EQ(RunProgram(dos), 255) << call;
    EXPECT_TRUE(Notes(dos).empty()) << call;
  }
}

namespace {

WriteBackOutcome LastWriteBack;

// The load and the write-back alone, on the machine's command line; the
// write-back's answer in LastWriteBack.
void LoadAndWriteBack() {
  OptionsRecord options{};
  if (!ParseCommandLine(options, RequestedImage())) return;
  LoadedTarget target;
  if (LoadTarget(options.targetPath, target, RequestedImage()) != LoadOutcome::Loaded) return;
  LastWriteBack = CustomizeTargetFile(target, options, RequestedImage());
}

}  // namespace

// The write-back names the step that refused; the user sees Failed!! for
// every one of them.
TEST(CustomizeTarget, TheWriteBackNamesTheStepThatRefused) {
  // Faults at the write-back's own calls, as they come.
  auto failing = [](Service service, uint16_t shortLength = UINT16_MAX) {
    return [service, shortLength](FakeDos& dos) {
      dos.beforeCall = [&dos, service, shortLength](const ServiceCall& call) {
        if (call.service != service || call.handle != 6) return;
        if (shortLength == UINT16_MAX) dos.failCall = call.number;
        dos.shortCall = shortLength == UINT16_MAX ? 0 : call.number;
        dos.shortLength = shortLength;
      };
    };
  };
  auto afterTheLoad = [](std::function<void(FakeDos&)> change) {
    return [change](FakeDos& dos) {
      dos.afterCall = [&dos, change](const ServiceCall& call) {
        if (call.service == Service::CloseFile && call.handle == 5) change(dos);
      };
    };
  };
  const struct {
    const char* name;
    std::function<void(FakeDos&)> setUp;
    WriteBackOutcome outcome;
  } cases[] = {
      {"nothing in the way", [](FakeDos&) {}, WriteBackOutcome::Written},
      {"read-only", [](FakeDos& dos) { dos.file("KAV.EXE")->readOnly = true; },
       WriteBackOutcome::NotOpened},
      {"held by another program", [](FakeDos& dos) { dos.file("KAV.EXE")->locked = true; },
       WriteBackOutcome::Locked},
      {"replaced since the load",
       afterTheLoad([](FakeDos& dos) { dos.replaceFile("KAV.EXE", MadeUpTarget()); }),
       WriteBackOutcome::NotTheLoadedFile},
      {"written since, on a file as coarse as FAT's",
       afterTheLoad([](FakeDos& dos) {
         dos.coarseIdentity = true;
         dos.writeInPlace("KAV.EXE", 100, Bytes(16, 0xAA));
       }),
       WriteBackOutcome::BytesChanged},
      {"the seek fails", failing(Service::SeekFile), WriteBackOutcome::NotWritten},
      {"the write fails", failing(Service::WriteFile), WriteBackOutcome::NotWritten},
      {"the write stops inside the block", failing(Service::WriteFile, 21),
       WriteBackOutcome::ShortWrite},
      {"the close fails", failing(Service::CloseFile), WriteBackOutcome::NotDurable},
  };
  for (const auto& c : cases) {
    FakeDos dos = MachineWithTarget(AllOptions);
    c.setUp(dos);
    LastWriteBack = c.outcome == WriteBackOutcome::Written ? WriteBackOutcome::NotOpened
                                                           : WriteBackOutcome::Written;
    EXPECT_EQ(RunSteps(dos, LoadAndWriteBack), -1) << c.name;
    EXPECT_EQ(LastWriteBack, c.outcome) << c.name;
  }
}

// A file that holds the very bytes that were loaded but is not the file
// loaded (touched since, or an identical copy put in its place with the old
// stamp) is refused by its identity, at the open, before a byte is read
// through the handle that writes: nothing is written, and the stamp stays as
// the other program left it.
TEST(CustomizeTarget, TheLoadedBytesInAnotherFileAreRefusedByItsIdentity) {
  constexpr uint32_t Touched = Stamp + 2;
  const struct {
    const char* name;
    std::function<void(FakeDos&)> change;
    uint32_t stamp;  // as the other program left it
  } cases[] = {
      {"touched", [](FakeDos& dos) { dos.touch("KAV.EXE", Touched); }, Touched},
      {"an identical copy with the old stamp in its place",
       [](FakeDos& dos) { dos.replaceFile("KAV.EXE", MadeUpTarget()); }, Stamp},
  };
  for (const auto& c : cases) {
    auto afterTheLoad = [&c](FakeDos& dos) {
      dos.afterCall = [&dos, &c](const ServiceCall& call) {
        if (call.service == Service::CloseFile && call.handle == 5) c.change(dos);
      };
    };
    FakeDos steps = MachineWithTarget(AllOptions);
    afterTheLoad(steps);
    LastWriteBack = WriteBackOutcome::Written;
    EXPECT_EQ(RunSteps(steps, LoadAndWriteBack), -1) << c.name;
    EXPECT_EQ(LastWriteBack, WriteBackOutcome::NotTheLoadedFile) << c.name;

    FakeDos dos = MachineWithTarget(AllOptions);
    afterTheLoad(dos);
    EXPECT_EQ(RunProgram(dos), 0) << c.name;
    EXPECT_EQ(dos.output(), Failed) << c.name;
    EXPECT_EQ(dos.file("KAV.EXE")->bytes, MadeUpTarget()) << c.name;
    EXPECT_EQ(dos.file("KAV.EXE")->stamp.opaque[0], c.stamp) << c.name;
    EXPECT_EQ(FileCalls(dos),
              (std::vector<std::string>{"OpenFileToRead KAV.EXE", "ReadFile 5 12273",
                                        "GetFileStamp 5", "CloseFile 5",
                                        "OpenFileToWrite KAV.EXE"}))
        << c.name;
  }
}
