// The host's text of glyphs and of outside bytes, against the system's own
// character set converters.
#include "kavshow/glyph_text.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "kavshow/report.hpp"
#include "base/utf8.hpp"
#include "test_support.hpp"

namespace {

std::string Text(const ReportLine& line) {
  return std::string(reinterpret_cast<const char*>(line.text), line.length);
}

std::string GlyphText(const std::string& bytes, TreeStyle style) {
  ReportLine line{};
  bool readable = AddGlyphText(line, reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<uint8_t>(bytes.size()), style, GlyphRole::Blank);
  EXPECT_TRUE(readable);
  return Text(line);
}

TEST(GlyphText, EveryByteOfCodePage437ReadsAsIconvReadsIt) {
  for (unsigned byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;  // DEL is no glyph
    std::string glyph(1, static_cast<char>(byte));
    EXPECT_EQ(GlyphText(glyph, TreeStyle::IbmPc), IconvText(glyph, "CP437")) << byte;
  }
}

TEST(GlyphText, EveryBoxCharacterOfJisRow8BeginsAsIconvReadsIt) {
  for (unsigned second = 0x9F; second <= 0xBE; ++second) {
    std::string glyph = {static_cast<char>(0x84), static_cast<char>(second)};
    std::string shown = GlyphText(glyph, TreeStyle::Jis83);
    std::string character = IconvText(glyph, "SHIFT_JIS");
    ASSERT_FALSE(character.empty()) << second;
    EXPECT_EQ(shown.substr(0, character.size()), character) << second;
    // Half width with its right arm: two columns, as the full-width character takes.
    std::string arm = shown.substr(character.size());
    EXPECT_TRUE(arm == " " || arm == "─" || arm == "━") << second << " " << arm;
  }
}

// A Shift JIS lead byte that ends the glyph's counted bytes is no
// character, whatever byte lies behind it in the slot.
TEST(GlyphText, ALeadByteThatEndsTheGlyphIsNotDecoded) {
  const unsigned char slot[2] = {0x84, 0xA0};  // 84A0 alone would read as a box character
  ReportLine line{};
  EXPECT_FALSE(AddGlyphText(line, slot, 1, TreeStyle::Jis83, GlyphRole::Corner));
}

// The length of the first character iconv reads from the bytes; 0 when it
// refuses it.
uint8_t IconvCharacterLength(const unsigned char (&bytes)[4]) {
  iconv_t convert = iconv_open("UTF-32LE", "UTF-8");
  char in[4];
  std::memcpy(in, bytes, 4);
  char out[4];
  char* inAt = in;
  char* outAt = out;
  size_t inLeft = 4;
  size_t outLeft = sizeof out;  // room for one character
  iconv(convert, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(convert);
  return outLeft == 0 ? static_cast<uint8_t>(inAt - in) : 0;
}

TEST(Utf8Character, TakesWhatIconvTakesForEveryLeadAndSecondByte) {
  for (unsigned lead = 0; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      const unsigned char bytes[4] = {static_cast<unsigned char>(lead),
                                      static_cast<unsigned char>(second), 0x80, 0x80};
      uint32_t code = 0;
      ASSERT_EQ(Utf8Character(bytes, 4, code), IconvCharacterLength(bytes))
          << lead << " " << second;
    }
  }
}

// Past the second byte: each later byte of a three- or four-byte character,
// every value, after a second byte the lead allows.
TEST(Utf8Character, TakesWhatIconvTakesForEveryLaterByte) {
  for (unsigned lead = 0xE0; lead <= 0xF4; ++lead) {
    unsigned char second = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    for (unsigned place = 2; place < (lead >= 0xF0 ? 4u : 3u); ++place) {
      for (unsigned later = 0; later <= 0xFF; ++later) {
        unsigned char bytes[4] = {static_cast<unsigned char>(lead), second, 0x80, 0x80};
        bytes[place] = static_cast<unsigned char>(later);
        uint32_t code = 0;
        ASSERT_EQ(Utf8Character(bytes, 4, code), IconvCharacterLength(bytes))
            << lead << " " << place << " " << later;
      }
    }
  }
}

TEST(ShownText, UnsafeBytesShowInHexadecimalAndNothingIsCutMidCharacter) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"KAV.EXE", "KAV.EXE"},   {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf<E9>"},   {"\x1B[31m", "<1B>[31m"},
      {"\x7F", "<7F>"},         {"\xC2\x9B", "<C2><9B>"},  // C1 control character CSI
      {"\xE2\x94", "<E2><94>"},                            // a character cut short
  };
  for (const auto& c : cases) {
    ReportLine line{};
    uint8_t taken = AddShownText(line, reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                 static_cast<uint8_t>(c.bytes.size()));
    EXPECT_EQ(taken, c.bytes.size()) << c.shown;
    EXPECT_EQ(Text(line), c.shown);
  }
  // A line nearly full takes whole characters only, shown whole, says how
  // many bytes it took, and never writes past its 255: each snowman is 3
  // bytes, and a character is taken while the line has room for the widest
  // form a character can be shown in (4 bytes in hexadecimal, 16).
  const unsigned char snowmen[] = {0xE2, 0x98, 0x83, 0xE2, 0x98, 0x83};
  for (int filled = 200; filled <= 255; ++filled) {
    ReportLine line{};
    line.length = static_cast<uint8_t>(filled);
    uint8_t taken = AddShownText(line, snowmen, sizeof snowmen);
    EXPECT_TRUE(taken == 0 || taken == 3 || taken == 6) << filled;
    EXPECT_EQ(line.length, filled + taken) << filled;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.text) + filled, taken),
              std::string(reinterpret_cast<const char*>(snowmen), taken))
        << filled;
    if (filled <= 255 - 16 - 3) {
      EXPECT_EQ(taken, 6) << filled;
    } else if (filled <= 255 - 16) {
      EXPECT_GE(taken, 3) << filled;
    }
  }
}

}  // namespace

namespace {

// The IBM-PC set, bytes 0..4 of each slot in slot order, as the glyph table
// of the target's documentation lists it.
const char* const IbmPcSlots[6] = {"0320D4CD00", "0420C0C4C4", "0320C6CD00",
                                   "0420C3C4C4", "0320B32000", "0320202000"};

TargetImage WithSlots(const char* const (&slots)[6]) {
  Bytes target = MadeUpTarget();
  for (size_t slot = 0; slot < 6; ++slot) {
    Bytes bytes = FromHex(slots[slot]);
    std::copy(bytes.begin(), bytes.end(), target.begin() + ConfigStart + 7 + slot * 6);
  }
  return TargetImageOf(target);
}

// A set is the target's only when all six slots hold it, the first one too.
TEST(HeldTreeStyle, EverySlotMustHoldTheSet) {
  EXPECT_EQ(HeldTreeStyle(WithSlots(IbmPcSlots)), TreeStyle::IbmPc);
  const char* const firstSlotOwn[6] = {"032B2D2D00",    IbmPcSlots[1], IbmPcSlots[2],
                                       IbmPcSlots[3], IbmPcSlots[4], IbmPcSlots[5]};
  EXPECT_EQ(HeldTreeStyle(WithSlots(firstSlotOwn)), TreeStyle::None);
  const char* const lastSlotOwn[6] = {IbmPcSlots[0], IbmPcSlots[1], IbmPcSlots[2],
                                      IbmPcSlots[3], IbmPcSlots[4], "0320202100"};
  EXPECT_EQ(HeldTreeStyle(WithSlots(lastSlotOwn)), TreeStyle::None);
}

}  // namespace
