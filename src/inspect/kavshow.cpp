// kavshow: what a KAV.EXE 1.32 is set to, with its tree lines drawn. It loads
// the target as the customizer does and never writes anything; given the
// customizer's options it shows the settings before and after them.
#include "cmdline/command_words.hpp"
#include "cmdline/options.hpp"
#include "customize/customize_target.hpp"
#include "driver/program.hpp"
#include "driver/standard_output.hpp"
#include "inspect/json_report.hpp"
#include "inspect/report.hpp"

namespace {

struct ShowRecord {
  bool json;
  bool dryRun;  // options were given
};

ShowRecord Show;

constexpr auto UsageBanner = Counted("\r\nKAV Show  Version ");
constexpr auto UsageSyntax = Counted("\r\n\r\nUsage: kavshow [<zedezuv options>] <path>\r\n");
constexpr auto UsageSyntaxJson =
    Counted("\r\n\r\nUsage: kavshow [<zedezuv options>] [--json] <path>\r\n");
constexpr auto UsageBody = Counted(
    " Shows what a KAV.EXE 1.32 is set to, and its tree lines drawn with its glyphs.\r\n"
    " Given the options of zedezuv, shows the settings before and after them.\r\n"
    " It never writes to the file.");
constexpr auto JsonWord = Counted("--json");
constexpr auto PathEnd = Counted(": ");
constexpr auto Version = Counted("KAV ");
constexpr auto AsItIs = Counted(", as it is");
constexpr auto After = Counted(": after");
constexpr auto NotWritten = Counted(", not written");

[[noreturn]] void ShowUsage() {
  if (JsonReportAvailable()) {
    WriteLine(UsageBanner, ProgramVersion, UsageSyntaxJson, UsageBody);
  } else {
    WriteLine(UsageBanner, ProgramVersion, UsageSyntax, UsageBody);
  }
  EndProgram(0);
}

bool IsJsonWord(const CommandWordText& word) {
  if (word.length != JsonWord.length) return false;
  for (uint8_t i = 0; i < word.length; ++i) {
    if (word.text[i] != JsonWord.text[i]) return false;
  }
  return true;
}

// The customizer's command line, with --json on the host, and a path that
// must be given.
void ParseShowCommandLine() {
  uint8_t count = CommandWordCount();
  if (count == 0) ShowUsage();
  Options = OptionsRecord{};
  Show = ShowRecord{};
  for (unsigned i = 1; i <= count; ++i) {
    CommandWordText word = CommandWord(static_cast<uint8_t>(i));
    if (IsJsonWord(word) && JsonReportAvailable()) {
      Show.json = true;
    } else if (word.text[0] != '-') {
      Options.targetPath.assign(word);
    } else if (TakeOptionWord(word)) {
      Show.dryRun = true;
    } else {
      ShowUsage();
    }
  }
  if (Options.targetPath.length == 0) ShowUsage();
}

// "PATH: after -tj -c80, not written", with the option words as given.
void WriteAfterHeading() {
  ReportLine line{};
  Add(line, Options.targetPath);
  Add(line, After);
  uint8_t count = CommandWordCount();
  for (unsigned i = 1; i <= count; ++i) {
    CommandWordText word = CommandWord(static_cast<uint8_t>(i));
    if (word.text[0] != '-' || IsJsonWord(word)) continue;
    AddByte(line, ' ');
    Add(line, word);
  }
  Add(line, NotWritten);
  WriteLine(line);
}

void ShowTarget() {
  LoadedStamp stamp;
  if (Show.json) return WriteJsonReport(LoadTarget(stamp), Show.dryRun);
  WriteText(Options.targetPath, PathEnd);
  LoadOutcome outcome = LoadTarget(stamp);
  if (outcome != LoadOutcome::Loaded) return WriteLoadFailure(outcome);
  if (Show.dryRun) {
    WriteLine(Version, ProgramVersion, AsItIs);
  } else {
    WriteLine(Version, ProgramVersion);
  }
  WriteTextReport(TargetLoad.image);
  if (!Show.dryRun) return;
  ApplyOptions(Options, TargetLoad.image);
  WriteAfterHeading();
  WriteTextReport(TargetLoad.image);
}

}  // namespace

void ProgramEntry() {
  StartProgram();
  RestoreInterruptHandlers();
  ParseShowCommandLine();
  ShowTarget();
  EndProgram(0);
}
