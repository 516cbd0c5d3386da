#include "cmdline/options.hpp"

#include "cmdline/parse_number.hpp"

namespace {

constexpr uint8_t SmallestScreenSize = 3;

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

bool SetPathSeparator(unsigned char& field, const CommandWordText& value) {
  if (value.length != 1 || (value.text[0] != '/' && value.text[0] != '\\')) return false;
  field = value.text[0];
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
      return SetPathSeparator(options.pathSeparator, value);
    case 'L':
      return SetToggle(options.toggleLowercase, value);
    case 'U':
      return SetToggle(options.toggleUnpacked, value);
    default:
      return false;
  }
}

}  // namespace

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
