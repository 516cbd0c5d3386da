#include <gtest/gtest.h>

#include "base/program_version.hpp"
#include "command_line_reading.hpp"
#include "customize/apply_options.hpp"
#include "process/program.hpp"
#include "test_support.hpp"
#include "zedezuv/command_line.hpp"

namespace {

OptionsRecord ParsedOptions;

// What a command line comes to: the usage text, or the options it sets.
struct Parsed {
  bool usage = false;
  TreeStyle treeStyle = TreeStyle::None;
  int columns = 0;
  int rows = 0;
  char pathSeparator = 0;
  char switchChar = 0;
  int toggleLowercase = 0;
  int toggleUnpacked = 0;
  std::string targetPath{};
};

Parsed Parse(const std::string& tail, const std::string& ownPath = "C:\\TOOLS\\KAVCONF.EXE",
             uint8_t version = 5) {
  FakeDos dos;
  dos.commandTail = tail;
  dos.ownPath = ownPath;
  dos.version = version;
  int exit = RunSteps(dos, [] {
    StartProgram();
    RestoreInterruptHandlers();
    if (!ParseCommandLine(ParsedOptions, RequestedImage())) ShowUsage();
  });
  Parsed parsed;
  if (exit != -1) {
    EXPECT_EQ(exit, 0) << tail;
    EXPECT_EQ(dos.output(), UsageText) << tail;
    parsed.usage = true;
    return parsed;
  }
  EXPECT_EQ(dos.output(), "") << tail;
  const OptionsRecord& options = ParsedOptions;
  parsed.treeStyle = options.treeStyle;
  parsed.columns = options.columns;
  parsed.rows = options.rows;
  parsed.pathSeparator = static_cast<char>(options.pathSeparator);
  // The switch character is the target's to derive: read it where it lands.
  TargetImage image{};
  ApplyOptions(options, image);
  parsed.switchChar = static_cast<char>(image.config.switchChar);
  parsed.toggleLowercase = options.toggleLowercase;
  parsed.toggleUnpacked = options.toggleUnpacked;
  parsed.targetPath.assign(reinterpret_cast<const char*>(options.targetPath.text),
                           options.targetPath.length);
  return parsed;
}

TEST(ParseCommandLine, FaultyCommandLinesShowTheUsageText) {
  const char* faulty[] = {
      "",
      "   ",
      "-",
      "-x",
      "-t",
      "-tab",
      "-tx",
      "-c",
      "-c2",
      "-c8o",
      "-p",
      "-p//",
      "-p|",
      "-lx",
      "-u1",
      "-c 80",
      "-c0",
      "-c1",
      "-c256",
      "-c-1",
      "-c259",
      "-r2",
      "-r",
      "-r$100",
      "-c99999999999",
      "-t\xe1",
      "-\xe3"
      "j",
      "KAV.EXE -q",
      "-c80 -c2 KAV.EXE",
      "-tj -",
      "-l -L -x",
  };
  for (const char* tail : faulty)
    EXPECT_TRUE(Parse(tail).usage) << tail;
}

TEST(ParseCommandLine, OptionWordsSetTheirFields) {
  struct Case {
    const char* tail;
    Parsed expected;
  };
  // Each row's path word is X; the fields it does not name keep their start values.
  const Case cases[] = {
      {"-ta X", {.treeStyle = TreeStyle::Ascii, .targetPath = "X"}},
      {"-ti X", {.treeStyle = TreeStyle::IbmPc, .targetPath = "X"}},
      {"-tj X", {.treeStyle = TreeStyle::Jis83, .targetPath = "X"}},
      {"-TJ X", {.treeStyle = TreeStyle::Jis83, .targetPath = "X"}},
      {"-tN X", {.treeStyle = TreeStyle::Nec, .targetPath = "X"}},
      {"-to X", {.treeStyle = TreeStyle::Oasys, .targetPath = "X"}},
      {"-tn -ta X", {.treeStyle = TreeStyle::Ascii, .targetPath = "X"}},
      {"-c80 X", {.columns = 80, .targetPath = "X"}},
      {"-C+80 X", {.columns = 80, .targetPath = "X"}},
      {"-c080 X", {.columns = 80, .targetPath = "X"}},
      {"-c$50 X", {.columns = 80, .targetPath = "X"}},
      {"-c3 X", {.columns = 3, .targetPath = "X"}},
      {"-c255 X", {.columns = 255, .targetPath = "X"}},
      {"-c$FF X", {.columns = 255, .targetPath = "X"}},
      {"-c80 -c90 X", {.columns = 90, .targetPath = "X"}},
      {"-r50 X", {.rows = 50, .targetPath = "X"}},
      {"-R$32 X", {.rows = 50, .targetPath = "X"}},
      {"-p/ X", {.pathSeparator = '/', .switchChar = '-', .targetPath = "X"}},
      {"-P\\ X", {.pathSeparator = '\\', .switchChar = '/', .targetPath = "X"}},
      {"-p/ -p\\ X", {.pathSeparator = '\\', .switchChar = '/', .targetPath = "X"}},
      {"-l X", {.toggleLowercase = 1, .targetPath = "X"}},
      {"-l -L X", {.toggleLowercase = 1, .targetPath = "X"}},
      {"-U X", {.toggleUnpacked = 1, .targetPath = "X"}},
      {"X -l -u", {.toggleLowercase = 1, .toggleUnpacked = 1, .targetPath = "X"}},
  };
  for (const Case& c : cases) {
    Parsed got = Parse(c.tail);
    EXPECT_FALSE(got.usage) << c.tail;
    EXPECT_EQ(got.treeStyle, c.expected.treeStyle) << c.tail;
    EXPECT_EQ(got.columns, c.expected.columns) << c.tail;
    EXPECT_EQ(got.rows, c.expected.rows) << c.tail;
    EXPECT_EQ(got.pathSeparator, c.expected.pathSeparator) << c.tail;
    EXPECT_EQ(got.switchChar, c.expected.switchChar) << c.tail;
    EXPECT_EQ(got.toggleLowercase, c.expected.toggleLowercase) << c.tail;
    EXPECT_EQ(got.toggleUnpacked, c.expected.toggleUnpacked) << c.tail;
    EXPECT_EQ(got.targetPath, c.expected.targetPath) << c.tail;
  }
}

TEST(ParseCommandLine, EveryRunStartsFromTheStartValues) {
  Parse("-tj -c80 -r50 -p/ -l -u X");
  Parsed fresh = Parse("Y");
  EXPECT_EQ(fresh.treeStyle, TreeStyle::None);
  EXPECT_EQ(fresh.columns + fresh.rows + fresh.pathSeparator + fresh.switchChar, 0);
  EXPECT_EQ(fresh.toggleLowercase + fresh.toggleUnpacked, 0);
}

// "" for the usage text.
TEST(ParseCommandLine, TargetPathWords) {
  const std::string longest(79, 'p');
  const struct {
    std::string tail;
    std::string path;
  } cases[] = {
      {"A.EXE B.EXE", "B.EXE"},
      {"-tj D:\\KAV.EXE -c80", "D:\\KAV.EXE"},
      {"/t", "/t"},
      {"\"KAV.EXE\"", "\"KAV.EXE\""},
      {longest, longest},
      {"kav.exe", "kav.exe"},
      // A path that does not fit is never cut: the cut one could name another file.
      {longest + "p", ""},
      {std::string(100, 'p'), ""},
      {"-tj " + std::string(120, 'p') + " KAV.EXE", ""},
  };
  for (const auto& c : cases) {
    Parsed parsed = Parse(c.tail);
    EXPECT_EQ(parsed.usage, c.path.empty()) << c.tail;
    EXPECT_EQ(parsed.targetPath, c.path) << c.tail;
  }
}

// "" for the usage text.
TEST(ParseCommandLine, DefaultTargetPathFromTheOwnPath) {
  const std::string longest = std::string(67, 'D') + "\\KAVCONF.EXE";  // 79 characters
  const std::string long80 = std::string(74, 'D') + "\\Z.EXE";
  const struct {
    std::string ownPath;
    uint8_t version;
    std::string target;
  } cases[] = {
      {"C:\\TOOLS\\KAVCONF.EXE", 5, "C:\\TOOLS\\KAV.EXE"},
      {"C:\\TOOLS\\ZEDEZUV.EXE", 5, "C:\\TOOLS\\ZED.EXE"},
      {"C:\\MY.DIR\\ZEDEZUV.EXE", 5, "C.DIR\\ZEDEZUV.EXE"},
      {"ABCD.EXE", 5, ".EXE"},
      {"AB.EXE", 5, ".EXE"},
      {".EXE", 5, ".EXE"},
      {"ABCDE.EXE", 5, "A.EXE"},
      {"C:\\TOOLS\\NODOT", 5, "C:\\TOOLS\\NODOT"},
      {"", 5, "KAV.EXE"},
      {"C:\\TOOLS\\KAVCONF.EXE", 2, "KAV.EXE"},
      {"C:\\TOOLS\\KAVCONF.EXE", 3, "C:\\TOOLS\\KAV.EXE"},
      {longest, 5, std::string(67, 'D') + "\\KAV.EXE"},
      // An own path that does not fit derives no target: a cut one could name another file.
      {longest + "X", 5, ""},
      {long80 + "X", 5, ""},
      {std::string(255, 'E') + ".EXE", 5, ""},
      {longest + "X", 2, "KAV.EXE"},  // no own path below version 3
  };
  for (const auto& c : cases) {
    Parsed parsed = Parse("-tj", c.ownPath, c.version);
    EXPECT_EQ(parsed.usage, c.target.empty()) << c.ownPath;
    EXPECT_EQ(parsed.targetPath, c.target) << c.ownPath;
  }
}

// A parser that went on after the faulty word would read the later words
// from the tail: the run must make the very calls of a command line that
// ends with the faulty word.
TEST(ParseCommandLine, FirstFaultyWordEndsAtOnce) {
  std::vector<std::string> runs[2];
  const char* tails[2] = {"-c80 -x -y KAV.EXE", "-c80 -x"};
  for (int i = 0; i < 2; ++i) {
    FakeDos dos = MachineWithTarget(tails[i]);
    EXPECT_EQ(RunProgram(dos), 0);
    EXPECT_EQ(dos.output(), UsageText);
    for (const ServiceCall& call : dos.calls)
      runs[i].push_back(Described(call));
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST(ShowUsage, ComesOutByteForByteInOneWriteOnAConsole) {
  FakeDos dos;
  EXPECT_EQ(RunProgram(dos), 0);
  EXPECT_EQ(dos.output(), UsageText);
  // On a console the text goes out in 128-byte pieces and the rest at the end of the call.
  ASSERT_EQ(dos.handOvers.size(), (UsageText.size() + 127) / 128);
  EXPECT_EQ(dos.handOvers[0].size(), 128u);
}

}  // namespace

// The tests' own reading of the rules (command_line_reading.hpp), which the
// fuzzers hold the program to, agrees with the program where the rules are
// easiest to get wrong: two readings written apart.
TEST(ParseCommandLine, AgreesWithTheTestsOwnReadingOfTheRules) {
  const struct {
    const char* tail;
    const char* ownPath;
    int version;
  } lines[] = {
      {"-c$50 K.EXE", "", 5},          {"-c+050 -r$2b K.EXE", "", 5},
      {"-c-$FFFFFFFD K.EXE", "", 5},   {"-c$100000003 K.EXE", "", 5},
      {"-c2147483648 K.EXE", "", 5},   {"-c-2147483645 K.EXE", "", 5},
      {"-TJ -tO K.EXE", "", 5},        {"-t K.EXE", "", 5},
      {"-p\\ -p/ K.EXE", "", 5},       {"-l1 K.EXE", "", 5},
      {"- K.EXE", "", 5},              {"A.EXE -c80 B.EXE", "", 5},
      {"-u -U -L", "C:\\TOOLS\\KAVCONF.EXE", 5},
      {"-tn", "C:\\MY.DIR\\ZEDEZUV.EXE", 5},
      {"-tn", "ABC.EXE", 5},           {"-tn", "NODOT", 5},
      {"-tn", "C:\\TOOLS\\KAVCONF.EXE", 2},
      {"\t-ta\x01K.EXE\x1f", "", 5},   {"", "", 5},
  };
  for (const auto& line : lines) {
    Parsed parsed = Parse(line.tail, line.ownPath, static_cast<uint8_t>(line.version));
    AskedFor asked = ReadCommandLine(line.tail, -1, line.version, line.ownPath);
    EXPECT_EQ(parsed.usage, asked.usage) << line.tail;
    if (parsed.usage || asked.usage) continue;
    EXPECT_EQ(parsed.targetPath, asked.path) << line.tail;
    EXPECT_EQ(static_cast<int>(parsed.treeStyle) - 1, asked.glyphSet) << line.tail;
    EXPECT_EQ(parsed.columns, asked.columns) << line.tail;
    EXPECT_EQ(parsed.rows, asked.rows) << line.tail;
    EXPECT_EQ(parsed.pathSeparator, asked.separator) << line.tail;
    EXPECT_EQ(parsed.toggleLowercase != 0, asked.lowercase) << line.tail;
    EXPECT_EQ(parsed.toggleUnpacked != 0, asked.unpacked) << line.tail;
  }
}

// The version line a host gives for --version must end in the version.
TEST(ProgramVersion, OnlyALineThatEndsInTheVersionIsTaken) {
  EXPECT_TRUE(EndsInProgramVersion("zedezuv (KAV Customizer) 1.32"));
  EXPECT_FALSE(EndsInProgramVersion("zedezuv (KAV Customizer) 1.31"));
  EXPECT_FALSE(EndsInProgramVersion("zedezuv (KAV Customizer)1.32"));
  EXPECT_FALSE(EndsInProgramVersion("1.32"));
}
