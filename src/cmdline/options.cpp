#include "cmdline/options.hpp"

#include "base/program_version.hpp"
#include "cmdline/parse_number.hpp"
#include "driver/program.hpp"
#include "driver/standard_output.hpp"
#include "platform/platform.hpp"

OptionsRecord Options;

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

// The target's own name, for a system that cannot tell the program its path.
constexpr auto DefaultTargetName = Counted("KAV.EXE");

// The customizer's name is the target's name and four characters more.
constexpr uint8_t NameSuffixLength = 4;

constexpr uint8_t SmallestScreenSize = 3;
constexpr uint8_t OwnPathFromVersion = 3;

unsigned char UpperCase(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The letter after -t, and the style it chooses.
struct StyleLetter {
  unsigned char letter;
  TreeStyle style;
};

constexpr StyleLetter StyleLetters[] = {
    {'A', TreeStyle::Ascii}, {'I', TreeStyle::IbmPc}, {'J', TreeStyle::Jis83},
    {'N', TreeStyle::Nec},   {'O', TreeStyle::Oasys},
};

bool SetTreeStyle(TreeStyle& field, const CommandWordText& value) {
  if (value.length != 1) return false;
  for (const StyleLetter& choice : StyleLetters) {
    if (UpperCase(value.text[0]) == choice.letter) {
      field = choice.style;
      return true;
    }
  }
  return false;
}

// Values outside 3 to 255 are refused, so that no number is cut to a byte
// it was not meant to be.
bool SetScreenSize(uint8_t& field, const CommandWordText& value) {
  ParsedNumber number = ParseNumber(value);
  if (!number.ok || number.value < SmallestScreenSize || number.value > 255) return false;
  field = static_cast<uint8_t>(number.value);
  return true;
}

bool SetPathSeparator(OptionsRecord& options, const CommandWordText& value) {
  if (value.length != 1 || (value.text[0] != '/' && value.text[0] != '\\')) return false;
  options.pathSeparator = value.text[0];
  options.switchChar = value.text[0] == '/' ? '-' : '/';
  return true;
}

bool SetToggle(uint8_t& field, const CommandWordText& value) {
  if (value.length != 0) return false;
  field = 1;
  return true;
}

// One word that begins with "-"; false when it is faulty.
bool TakeOptionWord(const CommandWordText& word, OptionsRecord& options) {
  if (word.length < 2) return false;
  CommandWordText value;
  value.assign(word.text + 2, word.length - 2u);
  switch (UpperCase(word.text[1])) {
    case 'T':
      return SetTreeStyle(options.treeStyle, value);
    case 'C':
      return SetScreenSize(options.columns, value);
    case 'R':
      return SetScreenSize(options.rows, value);
    case 'P':
      return SetPathSeparator(options, value);
    case 'L':
      return SetToggle(options.toggleLowercase, value);
    case 'U':
      return SetToggle(options.toggleUnpacked, value);
    default:
      return false;
  }
}

// The own path less the four characters before its first ".": the target
// that lies beside the customizer. An own path too long for a target path
// derives none: a cut one could name another file. False then.
bool DeriveTargetPath() {
  CountedString<TargetPathCapacity>& path = Options.targetPath;
  CountedString<255> ownPath = OwnProgramPath();
  if (ownPath.length > TargetPathCapacity) return false;
  path.assign(ownPath);
  if (path.length == 0) {
    path.assign(DefaultTargetName);
    return true;
  }
  uint8_t dot = 0;
  while (dot < path.length && path.text[dot] != '.')
    ++dot;
  if (dot == path.length) return true;
  uint8_t removed = dot < NameSuffixLength ? dot : NameSuffixLength;
  for (uint8_t i = dot; i < path.length; ++i)
    path.text[i - removed] = path.text[i];
  path.length = static_cast<uint8_t>(path.length - removed);
  return true;
}

}  // namespace

CountedString<255> OwnProgramPath() {
  CountedString<255> path{};
  if (SystemVersion() >= OwnPathFromVersion) path.length = OwnPath(path.text);
  return path;
}

// A path word too long for a target path is faulty: a cut one could name
// another file.
CommandWordKind TakeCommandWord(const CommandWordText& word, OptionsRecord& options) {
  if (word.text[0] != '-') {
    if (word.length > TargetPathCapacity) return CommandWordKind::Faulty;
    options.targetPath.assign(word);
    return CommandWordKind::TargetPath;
  }
  return TakeOptionWord(word, options) ? CommandWordKind::Option : CommandWordKind::Faulty;
}

void ShowUsage() {
  WriteLine(UsageBanner, ProgramVersion, UsageSyntax, UsageOptions);
  EndProgram(0);
}

void ParseCommandLine() {
  uint8_t count = CommandWordCount();
  if (count == 0) ShowUsage();
  Options = OptionsRecord{};
  for (unsigned i = 1; i <= count; ++i) {
    if (TakeCommandWord(CommandWord(static_cast<uint8_t>(i)), Options) == CommandWordKind::Faulty)
      ShowUsage();
  }
  if (Options.targetPath.length == 0 && !DeriveTargetPath()) ShowUsage();
}
