// kavshow: what a KAV.EXE 1.32 is set to, with its tree lines drawn. It loads
// the target as the customizer does and never writes anything; given the
// customizer's options it shows the settings before and after them.
#include "base/program_version.hpp"
#include "cmdline/command_words.hpp"
#include "cmdline/options.hpp"
#include "customize/apply_options.hpp"
#include "customize/target_file.hpp"
#include "kavshow/report_form.hpp"
#include "process/program.hpp"
#include "process/standard_output.hpp"

namespace {

struct InspectRequest {
  OptionsRecord options;
  ReportSubject subject;
  bool json;
};

constexpr auto UsageBanner = Counted("\r\nKAV Show  Version ");
// Where JSON can be given, the usage says so.
constexpr auto UsageSyntaxJson = Counted(
    "\r\n\r\nUsage: kavshow [<zedezuv options>] [--json] <path>\r\n"
    "       kavshow [<zedezuv options>] [--json] --image <image> [--partition <n>] [<path>]\r\n");
constexpr auto UsageSyntax =
    CountedAs<UsageSyntaxJson.length>("\r\n\r\nUsage: kavshow [<zedezuv options>] <path>\r\n");
constexpr auto UsageBody = Counted(
    " Shows what a KAV.EXE 1.32 is set to, and its tree lines drawn with its glyphs.\r\n"
    " Given the options of zedezuv, shows the settings before and after them.\r\n"
    " It never writes to the file.");
constexpr auto JsonWord = Counted("--json");

[[noreturn]] void ShowInspectorUsage() {
  WriteLine(UsageBanner, ProgramVersion, JsonReportForm() ? UsageSyntaxJson : UsageSyntax,
            UsageBody);
  EndProgram(0, RunOutcome::FaultyCommandLine);
}

bool IsJsonWord(const CommandWordText& word) {
  if (word.length != JsonWord.length) return false;
  for (uint8_t i = 0; i < word.length; ++i) {
    if (word.text[i] != JsonWord.text[i]) return false;
  }
  return true;
}

// The customizer's command line, with --json where JSON can be given, and a
// path that must be given, but in a disk image, whose targets are listed
// when no path is; false for an empty or faulty one.
bool ParseInspectorCommandLine(InspectRequest& request, const ImageRequest* image) {
  uint8_t count = CommandWordCount();
  if (count == 0 && image == nullptr) return false;
  request = InspectRequest{};
  request.subject.image = image;
  for (unsigned i = 1; i <= count; ++i) {
    CommandWordText word = CommandWord(static_cast<uint8_t>(i));
    if (IsJsonWord(word) && JsonReportForm()) {
      request.json = true;
      continue;
    }
    CommandWordKind kind = TakeCommandWord(word, request.options);
    if (kind == CommandWordKind::Faulty) return false;
    if (kind == CommandWordKind::Option) {
      request.subject.dryRun = true;
      AddByte(request.subject.optionWords, ' ');
      Add(request.subject.optionWords, word);
    }
  }
  request.subject.path = request.options.targetPath;
  return request.subject.path.length != 0 || (image != nullptr && !request.subject.dryRun);
}

// Loads the target, reports it, and for a dry run applies the options to
// the image in memory and reports it again; Shown when it is reported.
RunOutcome ShowTarget(const InspectRequest& request) {
  const ReportForm& form = request.json ? *JsonReportForm() : TextReport;
  const ReportSubject& subject = request.subject;
  form.opening(subject);
  LoadedTarget target;
  LoadOutcome outcome = LoadTarget(subject.path, target, subject.image);
  if (outcome != LoadOutcome::Loaded) {
    form.failure(subject, outcome);
    return RunOutcome::NotDone;
  }
  TargetImage& image = TargetImageOf(target);
  form.loaded(subject, image);
  if (subject.dryRun) {
    ApplyOptions(request.options, image);
    form.after(subject, image);
  }
  form.closing(subject);
  return RunOutcome::Shown;
}

// Lists every target in the image: Shown when there was one at least.
RunOutcome ListTargets(const InspectRequest& request) {
  const ReportForm& form = request.json ? *JsonReportForm() : TextReport;
  ImageTargets targets;
  if (!OpenImageTargets(*request.subject.image, targets)) return RunOutcome::NotDone;
  unsigned count = 0;
  uint8_t volume = 0;
  WalkedPath path{};
  while (NextImageTarget(targets, volume, path))
    form.listed(request.subject, volume, path, TargetImageOf(targets), ++count);
  CloseImageTargets(targets);
  form.listEnd(request.subject, count);
  return count != 0 ? RunOutcome::Shown : RunOutcome::NotDone;
}

}  // namespace

extern constexpr char ProgramVersionLine[] = "kavshow (KAV Customizer) 1.32";
static_assert(EndsInProgramVersion(ProgramVersionLine));

void ProgramEntry() {
  StartProgram();
  RestoreInterruptHandlers();
  InspectRequest request;
  const ImageRequest* image = RequestedImage();
  if (!ParseInspectorCommandLine(request, image)) ShowInspectorUsage();
  bool listing = image != nullptr && request.subject.path.length == 0;
  RunOutcome outcome = listing ? ListTargets(request) : ShowTarget(request);
  EndProgram(0, outcome);
}
