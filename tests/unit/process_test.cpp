#include <gtest/gtest.h>

#include "platform/vector_table.hpp"
#include "process/program.hpp"
#include "process/standard_output.hpp"
#include "test_support.hpp"

namespace {

std::string Piece(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Pieces(const FakeDos& dos) {
  std::vector<std::string> pieces;
  for (const Bytes& b : dos.handOvers)
    pieces.push_back(Piece(b));
  return pieces;
}

constexpr auto Hello = Counted("hello");
constexpr auto World = Counted(" world");
constexpr auto Long = Counted(
    "0123456789012345678901234567890123456789012345678901234567890123456789"
    "01234567890123456789012345678901234567890123456789012345678901234567890123456789");

void WriteThreeCallsAndEnd() {
  StartProgram();
  RestoreInterruptHandlers();
  WriteText(Hello, World);
  WriteLine(Hello);
  WriteLine(Long, Long);
  EndProgram(0, RunOutcome::Done);
}

const std::string LongText(reinterpret_cast<const char*>(Long.text), Long.length);

TEST(StandardOutput, OnADeviceEachCallIsHandedOverWhenItReturns) {
  FakeDos dos;
  dos.outputInformation = ConsoleInformation;
  EXPECT_EQ(RunSteps(dos, WriteThreeCallsAndEnd), 0);
  std::string third = LongText + LongText + "\r\n";
  EXPECT_EQ(Pieces(dos), (std::vector<std::string>{"hello world", "hello\r\n", third.substr(0, 128),
                                                   third.substr(128, 128), third.substr(256)}));
}

TEST(StandardOutput, OnAFileTextGoesOutIn128BytePiecesAndTheRestAtTheEnd) {
  FakeDos dos;
  dos.outputInformation = DiskFileInformation;
  EXPECT_EQ(RunSteps(dos, WriteThreeCallsAndEnd), 0);
  std::string all = "hello worldhello\r\n" + LongText + LongText + "\r\n";
  std::vector<std::string> expected;
  for (size_t at = 0; at < all.size(); at += 128)
    expected.push_back(all.substr(at, 128));
  EXPECT_EQ(Pieces(dos), expected);
}

TEST(StandardOutput, ADeviceInformationFailureCountsAsAFile) {
  FakeDos dos;
  dos.failCall = 19 + 4 + 1;  // after the 19 gets and the 4 sets
  EXPECT_EQ(RunSteps(dos, WriteThreeCallsAndEnd), 0);
  ASSERT_EQ(dos.calls[dos.failCall - 1].service, Service::IsCharacterDevice);
  EXPECT_EQ(dos.handOvers.front().size(), 128u);
}

TEST(StandardOutput, ARefusedOrShortWriteLeavesNoErrorState) {
  for (bool refuse : {true, false}) {
    FakeDos dos;
    dos.beforeCall = [&dos, refuse](const ServiceCall& call) {
      bool firstWrite = call.service == Service::WriteFile && dos.handOvers.empty() &&
                        dos.shortCall == 0 && dos.failCall == 0;
      if (firstWrite && refuse) dos.failCall = call.number;
      if (firstWrite && !refuse) {
        dos.shortCall = call.number;
        dos.shortLength = 3;
      }
    };
    EXPECT_EQ(RunSteps(dos, WriteThreeCallsAndEnd), 0);
    std::vector<std::string> pieces = Pieces(dos);
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces[refuse ? 0 : 1], "hello\r\n") << refuse;
    EXPECT_EQ(dos.output().substr(dos.output().size() - 2), "\r\n");
  }
}

void StartAndEnd() {
  StartProgram();
  RestoreInterruptHandlers();
  EndProgram(0xFF, RunOutcome::Done);
}

// The 19 vectors the program records and sets back, in their order.
constexpr int RecordedVectors[] = {0x00, 0x02, 0x06, 0x10, 0x16, 0x23, 0x24, 0x34, 0x35, 0x36,
                                   0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

TEST(Driver, StartAndEndMakeTheirCallsInOrder) {
  FakeDos dos;
  EXPECT_EQ(RunSteps(dos, StartAndEnd), 0xFF);
  std::vector<std::string> calls;
  for (const ServiceCall& call : dos.calls)
    calls.push_back(Described(call));
  std::vector<std::string> expected;
  for (int number : RecordedVectors)
    expected.push_back("GetVector " + std::to_string(number));
  for (int number : {0x23, 0x00, 0x24, 0x3F})
    expected.push_back("SetVector " + std::to_string(number));
  expected.push_back("IsCharacterDevice 1");
  for (int number : {0x00, 0x24, 0x3F})
    expected.push_back("SetVector " + std::to_string(number));
  for (int number : RecordedVectors)
    expected.push_back("SetVector " + std::to_string(number));
  expected.push_back("Terminate 255");
  EXPECT_EQ(calls, expected);
}

bool AllSystemVectors(const FakeDos& dos) {
  for (unsigned n = 0; n < 256; ++n) {
    if (!(dos.vectors.vectors[n] == MadeUpSystemVector(static_cast<uint8_t>(n)))) return false;
  }
  return true;
}

TEST(Driver, OnlyTheBreakVectorIsTheProgramsDuringTheRunAndAllComeBack) {
  const std::string tails[] = {"", "-x", "KAV.EXE", "NONE.EXE", "-tj KAV.EXE"};
  for (const std::string& tail : tails) {
    FakeDos dos = MachineWithTarget(tail);
    std::vector<std::vector<uint8_t>> programsVectors;  // at each call after the start
    bool started = false;
    dos.beforeCall = [&](const ServiceCall& call) {
      if (call.service == Service::IsCharacterDevice) started = true;
      if (!started || call.service == Service::SetVector || call.service == Service::Terminate)
        return;
      std::vector<uint8_t> programs;
      for (unsigned n = 0; n < 256; ++n) {
        if (!(dos.vectors.vectors[n] == MadeUpSystemVector(static_cast<uint8_t>(n))))
          programs.push_back(static_cast<uint8_t>(n));
      }
      programsVectors.push_back(programs);
    };
    EXPECT_EQ(RunProgram(dos), 0) << tail;
    EXPECT_TRUE(AllSystemVectors(dos)) << tail;
    ASSERT_FALSE(programsVectors.empty());
    EXPECT_EQ(programsVectors.front(), (std::vector<uint8_t>{0x00, 0x23, 0x24, 0x3F})) << tail;
    for (size_t i = 1; i < programsVectors.size(); ++i) {
      EXPECT_EQ(programsVectors[i], std::vector<uint8_t>{0x23}) << tail << " call " << i;
    }
  }
}

TEST(Driver, ABreakEndsWith255AndHandsOverWhatTheBufferHeld) {
  for (bool device : {false, true}) {
    FakeDos dos = MachineWithTarget("-tj KAV.EXE");
    dos.outputInformation = device ? ConsoleInformation : DiskFileInformation;
    dos.beforeCall = [&dos](const ServiceCall& call) {
      if (call.service == Service::ReadFile) dos.breakCall = call.number;
    };
    EXPECT_EQ(RunProgram(dos), 255);
    EXPECT_TRUE(dos.breakRaised);
    EXPECT_EQ(dos.output(), "KAV.EXE: ") << device;
    EXPECT_EQ(dos.handOvers.size(), 1u);
    EXPECT_TRUE(AllSystemVectors(dos));
    EXPECT_EQ(dos.file("KAV.EXE")->bytes, MadeUpTarget());
  }
}

// The text buffered for a file is written whole all the same, and only once.
TEST(Driver, ABreakDuringTheLastHandOverEndsWith255AfterTheTextIsWrittenOnce) {
  const struct {
    bool afterEffect;
    std::string output;
  } cases[] = {
      {false, "NONE.EXE: Not found\r\n"},
      {true, "NONE.EXE: Not found\r\n"},
  };
  for (const auto& c : cases) {
    FakeDos dos = MachineWithTarget("NONE.EXE");
    dos.outputInformation = DiskFileInformation;
    dos.breakAfterEffect = c.afterEffect;
    dos.beforeCall = [&dos](const ServiceCall& call) {
      if (call.service == Service::WriteFile) dos.breakCall = call.number;
    };
    EXPECT_EQ(RunProgram(dos), 255) << c.afterEffect;
    EXPECT_EQ(dos.output(), c.output) << c.afterEffect;
    EXPECT_EQ(dos.handOvers.size(), 1u) << c.afterEffect;
    EXPECT_TRUE(AllSystemVectors(dos)) << c.afterEffect;
  }
}

TEST(Driver, ABreakWhileTheVectorsAreTakenOverLeavesNoneOfThemBehind) {
  // Calls 1 to 19 read the vectors, 20 to 23 set 23h, 00h, 24h and 3Fh.
  for (unsigned call : {3u, 20u, 21u, 22u, 23u, 24u}) {
    FakeDos dos = MachineWithTarget("KAV.EXE");
    dos.breakCall = call;
    EXPECT_EQ(RunProgram(dos), 255) << call;
    EXPECT_EQ(dos.endedBySystemHandler, call <= 20) << call;
    EXPECT_TRUE(AllSystemVectors(dos)) << call;
  }
}

}  // namespace
