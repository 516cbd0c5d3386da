// On the host the glyph bytes are decoded to UTF-8, one screen column for
// each byte as on the target's screen: a two-byte Shift JIS box-drawing
// character, full width there, becomes its half-width form followed by its
// right arm (or a blank), so that └ reads └─ and │ reads "│ ".
#include "kavshow/glyph_text.hpp"
#include "kavshow/report_form.hpp"
#include "base/utf8.hpp"

namespace {

// Code page 437, bytes 80h to FFh.
constexpr uint16_t CodePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Row 8 of JIS X 0208 in Shift JIS (84h 9Fh to 84h BEh): the character, and
// what its right half looks like at half width.
struct BoxCharacter {
  uint16_t character;
  uint16_t rightArm;
};

constexpr uint8_t ShiftJisBoxLead = 0x84;
constexpr uint8_t ShiftJisBoxFirst = 0x9F;
constexpr BoxCharacter ShiftJisBoxRow[32] = {
    {0x2500, 0x2500}, {0x2502, 0x0020}, {0x250C, 0x2500}, {0x2510, 0x0020},  // ─ │ ┌ ┐
    {0x2518, 0x0020}, {0x2514, 0x2500}, {0x251C, 0x2500}, {0x252C, 0x2500},  // ┘ └ ├ ┬
    {0x2524, 0x0020}, {0x2534, 0x2500}, {0x253C, 0x2500}, {0x2501, 0x2501},  // ┤ ┴ ┼ ━
    {0x2503, 0x0020}, {0x250F, 0x2501}, {0x2513, 0x0020}, {0x251B, 0x0020},  // ┃ ┏ ┓ ┛
    {0x2517, 0x2501}, {0x2523, 0x2501}, {0x2533, 0x2501}, {0x252B, 0x0020},  // ┗ ┣ ┳ ┫
    {0x253B, 0x2501}, {0x254B, 0x2501}, {0x2520, 0x2500}, {0x252F, 0x2501},  // ┻ ╋ ┠ ┯
    {0x2528, 0x0020}, {0x2537, 0x2501}, {0x253F, 0x2501}, {0x251D, 0x2501},  // ┨ ┷ ┿ ┝
    {0x2530, 0x2500}, {0x2525, 0x0020}, {0x2538, 0x2500}, {0x2542, 0x2500},  // ┰ ┥ ┸ ╂
};

constexpr uint16_t Horizontal = 0x2500;
constexpr uint16_t UpAndRight = 0x2514;
constexpr uint16_t VerticalAndRight = 0x251C;
constexpr uint16_t VerticalLine = 0x2502;

void AddCodePoint(ReportLine& line, uint16_t code) {
  Utf8Bytes utf8 = Utf8Of(code);
  AddBytes(line, utf8.bytes, utf8.length);
}

bool IsPrintableAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F;
}

// Decodes the bytes by the set's character set; false for a byte that it
// does not hold.
bool Decode(ReportLine& line, const unsigned char* glyphs, uint8_t count, TreeStyle style) {
  for (uint8_t i = 0; i < count; ++i) {
    unsigned char byte = glyphs[i];
    if (IsPrintableAscii(byte)) {
      AddByte(line, byte);
    } else if (style == TreeStyle::IbmPc && byte >= 0x80) {
      AddCodePoint(line, CodePage437[byte - 0x80]);
    } else if (style == TreeStyle::Jis83 && byte == ShiftJisBoxLead && i + 1 < count &&
               glyphs[i + 1] >= ShiftJisBoxFirst && glyphs[i + 1] < ShiftJisBoxFirst + 32) {
      const BoxCharacter& box = ShiftJisBoxRow[glyphs[++i] - ShiftJisBoxFirst];
      AddCodePoint(line, box.character);
      AddCodePoint(line, box.rightArm);
    } else {
      return false;
    }
  }
  return true;
}

// The role's shape, one column a byte.
void DrawRole(ReportLine& line, uint8_t count, GlyphRole role) {
  for (uint8_t i = 0; i < count; ++i) {
    uint16_t code = ' ';
    if (role == GlyphRole::Corner || role == GlyphRole::Tee) {
      code = i > 0 ? Horizontal : role == GlyphRole::Corner ? UpAndRight : VerticalAndRight;
    } else if (role == GlyphRole::Vertical && i == 0) {
      code = VerticalLine;
    }
    AddCodePoint(line, code);
  }
}

}  // namespace

bool AddGlyphText(ReportLine& line, const unsigned char* glyphs, uint8_t count, TreeStyle style,
                  GlyphRole role) {
  ReportLine decoded{};
  bool readable =
      style != TreeStyle::Nec && style != TreeStyle::Oasys && Decode(decoded, glyphs, count, style);
  if (readable) {
    Add(line, decoded);
  } else {
    DrawRole(line, count, role);
  }
  return readable;
}

uint8_t AddShownText(ReportLine& line, const unsigned char* text, uint8_t count) {
  constexpr uint8_t WidestForm = 16;  // four bytes as <XX>
  uint8_t taken = 0;
  while (taken < count && line.length + WidestForm <= static_cast<int>(sizeof line.text)) {
    uint32_t code = 0;
    uint8_t length = Utf8Character(text + taken, count - taken, code);
    if (length != 0 && !IsControlCharacter(code)) {
      AddBytes(line, text + taken, length);
      taken = static_cast<uint8_t>(taken + length);
      continue;
    }
    for (uint8_t i = 0; i < (length != 0 ? length : 1); ++i) {
      AddByte(line, '<');
      AddHexByte(line, text[taken++]);
      AddByte(line, '>');
    }
  }
  return taken;
}

const ReportForm* JsonReportForm() {
  return &JsonReport;
}
