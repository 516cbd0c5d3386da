#include "zedezuv/command_line.hpp"

#include "base/program_version.hpp"
#include "cmdline/default_target.hpp"
#include "process/program.hpp"
#include "process/standard_output.hpp"

namespace {

constexpr auto UsageBanner = Counted("\r\nKAV Customizer  Version ");
constexpr auto UsageSyntax = Counted(
    "\r\n"
    "\r\n"
    "Usage: zedezuv [-t{a|i|j|n}] [-r<n>] [-c<n>] [-p{/|\\}] [-l] [-u][<path>]\r\n"
    " <option>\r\n");
constexpr auto UsageOptions = Counted(
    "   -t: Type of tree line\r\n"
    "     a: ASCII\r\n"
    "     i: IBM-PC\r\n"
    "     j: JIS83\r\n"
    "     n: NEC\r\n"
    "     o: OASYS\r\n"
    "   -r: Available screen rows\r\n"
    "   -c: Screen columns\r\n"
    "   -p: Path separater\r\n"
    "   -l: Lowercase letter\r\n"
    "   -u: Unpacked name");

}  // namespace

void ShowUsage() {
  WriteLine(UsageBanner, ProgramVersion, UsageSyntax, UsageOptions);
  EndProgram(0, RunOutcome::FaultyCommandLine);
}

bool ParseCommandLine(OptionsRecord& options, const ImageRequest* image) {
  uint8_t count = CommandWordCount();
  if (count == 0) return false;
  options = OptionsRecord{};
  for (unsigned i = 1; i <= count; ++i) {
    if (TakeCommandWord(CommandWord(static_cast<uint8_t>(i)), options) == CommandWordKind::Faulty)
      return false;
  }
  if (options.targetPath.length != 0) return true;
  return image == nullptr && DeriveTargetPath(options.targetPath);
}
