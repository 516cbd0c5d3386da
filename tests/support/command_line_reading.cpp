#include "command_line_reading.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "test_support.hpp"

namespace {

// A number as the manual writes it: an optional sign, then decimal digits
// or "$" and hexadecimal ones; decimal up to 2,147,483,647, hexadecimal up
// to 32 bits read as a signed number, a "-" negating in 32 bits. The value,
// or false when the text is not such a number.
bool ReadNumber(const std::string& text, int64_t& value) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  bool hexadecimal = at < text.size() && text[at] == '$';
  if (hexadecimal) ++at;
  if (at == text.size()) return false;
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    char c = text[at];
    int digit = c >= '0' && c <= '9' ? c - '0'
                : hexadecimal && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hexadecimal && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                       : -1;
    if (digit < 0) return false;
    magnitude = magnitude * (hexadecimal ? 16 : 10) + static_cast<uint64_t>(digit);
    if (magnitude > (hexadecimal ? 0xFFFFFFFFull : 2147483647ull)) return false;
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = ~bits + 1u;
  value = static_cast<int32_t>(bits);
  return true;
}

bool ScreenSize(const std::string& text, int& field) {
  int64_t value = 0;
  if (!ReadNumber(text, value) || value < 3 || value > 255) return false;
  field = static_cast<int>(value);
  return true;
}

// One option word, by its letter in either case; false when it is faulty.
bool TakeOption(const std::string& word, AskedFor& asked) {
  if (word.size() < 2) return false;
  std::string value = word.substr(2);
  switch (word[1]) {
    case 't':
    case 'T': {
      const std::string sets = "aijno";
      if (value.size() != 1) return false;
      char letter = static_cast<char>(value[0] | 0x20);
      size_t set = sets.find(letter);
      if (set == std::string::npos) return false;
      asked.glyphSet = static_cast<int>(set);
      return true;
    }
    case 'c':
    case 'C':
      return ScreenSize(value, asked.columns);
    case 'r':
    case 'R':
      return ScreenSize(value, asked.rows);
    case 'p':
    case 'P':
      if (value != "/" && value != "\\") return false;
      asked.separator = value[0];
      return true;
    case 'l':
    case 'L':
      return value.empty() && (asked.lowercase = true);
    case 'u':
    case 'U':
      return value.empty() && (asked.unpacked = true);
    default:
      return false;
  }
}

// The target beside the program: its own path with the four characters
// before the first "." removed (all before it, when there are fewer);
// KAV.EXE where the system gives no path; none for one over 79 bytes.
bool DefaultPath(int systemVersion, const std::string& ownPath, std::string& path) {
  std::string own = systemVersion >= 3 ? ownPath : "";
  if (own.size() > 79) return false;
  if (own.empty()) {
    path = "KAV.EXE";
    return true;
  }
  size_t dot = own.find('.');
  if (dot != std::string::npos) own.erase(dot - std::min<size_t>(dot, 4), std::min<size_t>(dot, 4));
  path = own;
  return true;
}

// Bytes 0..4 of each slot, slot by slot, for each set, ASCII first.
const char* const GlyphSets[5] = {
    "03207C3D00 04207C2D2D 03207C3D00 04207C2D2D 03207C2000 0320202000",
    "0320D4CD00 0420C0C4C4 0320C6CD00 0420C3C4C4 0320B32000 0320202000",
    "0284A40000 0484A4849F 0284A50000 0484A5849F 0284A00000 0220200000",
    "0286B90000 0486B886A2 0286C50000 0486C286A2 0286A50000 0220200000",
    "0286E10000 0486E186E3 0286E60000 0486E686E3 0286E40000 0220200000",
};

}  // namespace

std::vector<std::string> TailWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + ' ') {
    if (static_cast<unsigned char>(c) > 0x20) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

AskedFor ReadCommandLine(const std::string& tail, int lengthByte, int systemVersion,
                         const std::string& ownPath, bool inImage) {
  size_t read = std::min<size_t>({lengthByte < 0 ? tail.size() : static_cast<size_t>(lengthByte),
                                  tail.size(), 127});
  AskedFor asked;
  std::vector<std::string> words = TailWords(tail.substr(0, read));
  asked.usage = words.empty();
  for (const std::string& word : words) {
    if (asked.usage) break;
    if (word[0] != '-') {
      asked.usage = word.size() > 79;
      asked.path = word;
    } else {
      asked.usage = !TakeOption(word, asked);
    }
  }
  if (!asked.usage && asked.path.empty())
    asked.usage = inImage || !DefaultPath(systemVersion, ownPath, asked.path);
  return asked;
}

Bytes AppliedTo(Bytes image, const AskedFor& asked) {
  constexpr size_t Block = 11519;
  if (asked.glyphSet >= 0) {
    Bytes glyphs = FromHex(GlyphSets[asked.glyphSet]);
    for (size_t slot = 0; slot < 6; ++slot)
      std::copy(glyphs.begin() + static_cast<long>(slot * 5), glyphs.begin() + static_cast<long>(slot * 5 + 5),
                image.begin() + static_cast<long>(Block + 7 + slot * 6));
  }
  if (asked.columns) image[Block + 2] = static_cast<unsigned char>(asked.columns);
  if (asked.rows) image[Block + 3] = static_cast<unsigned char>(asked.rows);
  if (asked.separator) {
    image[Block + 4] = static_cast<unsigned char>(asked.separator);
    image[Block + 5] = asked.separator == '/' ? '-' : '/';  // the switch character that goes with it
  }
  if (asked.lowercase) image[Block + 1] = image[Block + 1] == 0 ? 1 : 0;
  if (asked.unpacked) image[Block] = image[Block] == 0 ? 1 : 0;
  return image;
}
