#include "customize/tree_glyphs.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.hpp"

namespace {

constexpr GlyphSlot AllSlots[] = {GlyphSlot::CornerShort, GlyphSlot::CornerLong,
                                  GlyphSlot::TeeShort,    GlyphSlot::TeeLong,
                                  GlyphSlot::Vertical,    GlyphSlot::Blank};
constexpr TreeStyle AllStyles[] = {TreeStyle::Ascii, TreeStyle::IbmPc, TreeStyle::Jis83,
                                   TreeStyle::Nec, TreeStyle::Oasys};

std::string GlyphBytes(GlyphSlot slot, TreeStyle style) {
  const GlyphEntry& entry = glyphEntry(slot, style);
  return std::string(reinterpret_cast<const char*>(entry.bytes + 1), entry.bytes[0]);
}

TEST(TreeGlyphTable, LengthsAndPaddingHoldInEverySet) {
  for (TreeStyle style : AllStyles) {
    bool singleByte = style == TreeStyle::Ascii || style == TreeStyle::IbmPc;
    for (GlyphSlot slot : AllSlots) {
      const GlyphEntry& entry = glyphEntry(slot, style);
      bool isLong = slot == GlyphSlot::CornerLong || slot == GlyphSlot::TeeLong;
      EXPECT_EQ(entry.bytes[0], isLong ? 4 : singleByte ? 3 : 2);
      for (int i = 1 + entry.bytes[0]; i < 5; ++i)
        EXPECT_EQ(entry.bytes[i], 0) << i;
    }
  }
}

TEST(TreeGlyphTable, AsciiDrawsCornersAsTees) {
  EXPECT_EQ(GlyphBytes(GlyphSlot::CornerShort, TreeStyle::Ascii), " |=");
  EXPECT_EQ(GlyphBytes(GlyphSlot::TeeShort, TreeStyle::Ascii), " |=");
  EXPECT_EQ(GlyphBytes(GlyphSlot::CornerLong, TreeStyle::Ascii), " |--");
  EXPECT_EQ(GlyphBytes(GlyphSlot::TeeLong, TreeStyle::Ascii), " |--");
  EXPECT_EQ(GlyphBytes(GlyphSlot::Vertical, TreeStyle::Ascii), " | ");
  EXPECT_EQ(GlyphBytes(GlyphSlot::Blank, TreeStyle::Ascii), "   ");
}

TEST(TreeGlyphTable, IbmPcAndJis83ReadAsBoxDrawingInTheirCodePages) {
  const struct {
    TreeStyle style;
    const char* charset;
    const char* shapes[6];  // in slot order
  } sets[] = {
      {TreeStyle::IbmPc, "CP437", {" ╘═", " └──", " ╞═", " ├──", " │ ", "   "}},
      {TreeStyle::Jis83, "SHIFT_JIS", {"└", "└─", "├", "├─", "│", "  "}},
  };
  for (const auto& set : sets) {
    for (int slot = 0; slot < 6; ++slot) {
      EXPECT_EQ(IconvText(GlyphBytes(AllSlots[slot], set.style), set.charset), set.shapes[slot])
          << set.charset << " slot " << slot;
    }
  }
}

TEST(TreeGlyphTable, NecAndOasysCodes) {
  const struct {
    TreeStyle style;
    const char* codes[6];  // in slot order
  } sets[] = {
      {TreeStyle::Nec, {"86 B9", "86 B8 86 A2", "86 C5", "86 C2 86 A2", "86 A5", "20 20"}},
      {TreeStyle::Oasys, {"86 E1", "86 E1 86 E3", "86 E6", "86 E6 86 E3", "86 E4", "20 20"}},
  };
  for (const auto& set : sets) {
    for (int slot = 0; slot < 6; ++slot) {
      std::string bytes = GlyphBytes(AllSlots[slot], set.style);
      EXPECT_EQ(ToHex(Bytes(bytes.begin(), bytes.end())), set.codes[slot]) << slot;
    }
  }
}

TEST(TreeGlyphTable, AFewEntriesInFull) {
  EXPECT_EQ(ToHex(Bytes(std::begin(glyphEntry(GlyphSlot::CornerShort, TreeStyle::Jis83).bytes),
                        std::end(glyphEntry(GlyphSlot::CornerShort, TreeStyle::Jis83).bytes))),
            "02 84 A4 00 00");
  EXPECT_EQ(ToHex(Bytes(std::begin(glyphEntry(GlyphSlot::TeeLong, TreeStyle::IbmPc).bytes),
                        std::end(glyphEntry(GlyphSlot::TeeLong, TreeStyle::IbmPc).bytes))),
            "04 20 C3 C4 C4");
  EXPECT_EQ(ToHex(Bytes(std::begin(glyphEntry(GlyphSlot::Blank, TreeStyle::Oasys).bytes),
                        std::end(glyphEntry(GlyphSlot::Blank, TreeStyle::Oasys).bytes))),
            "02 20 20 00 00");
}

TargetImage Loaded() {
  return TargetImageOf(MadeUpTarget());
}

TEST(ApplyTreeStyle, NoneLeavesTheSlotsAsLoaded) {
  TargetImage image = Loaded();
  applyTreeStyle(image, TreeStyle::None);
  EXPECT_EQ(BytesOf(image), MadeUpTarget());
}

TEST(ApplyTreeStyle, WritesBytes0To4OfEverySlotAndNothingElse) {
  const Bytes before = MadeUpTarget();
  for (TreeStyle style : AllStyles) {
    TargetImage image = Loaded();
    applyTreeStyle(image, style);
    Bytes after = BytesOf(image);
    for (size_t at = 0; at < ImageSize; ++at) {
      bool inSlot = at >= 11526 && at < 11562 && (at - 11526) % 6 < 5;
      if (!inSlot) {
        ASSERT_EQ(after[at], before[at]) << "offset " << at << " style " << int(style);
        continue;
      }
      size_t slot = (at - 11526) / 6;
      EXPECT_EQ(after[at], glyphEntry(AllSlots[slot], style).bytes[(at - 11526) % 6]) << at;
    }
  }
}

TEST(ApplyTreeStyle, NothingOfAnEarlierStyleSurvives) {
  for (TreeStyle first : AllStyles) {
    for (TreeStyle second : AllStyles) {
      TargetImage twice = Loaded();
      applyTreeStyle(twice, first);
      applyTreeStyle(twice, second);
      TargetImage once = Loaded();
      applyTreeStyle(once, second);
      EXPECT_EQ(BytesOf(twice), BytesOf(once)) << int(first) << " then " << int(second);
    }
  }
}

TEST(ApplyTreeStyle, AShorterEntryZeroesTheRestAndKeepsTheSixthByte) {
  TargetImage image = Loaded();
  const unsigned char ascii[6] = {0x03, 0x20, 0x7C, 0x3D, 0x00, 0x77};
  std::memcpy(image.config.glyphSlots[0], ascii, 6);
  applyTreeStyle(image, TreeStyle::Jis83);
  EXPECT_EQ(ToHex(Bytes(image.config.glyphSlots[0], image.config.glyphSlots[0] + 6)),
            "02 84 A4 00 00 77");
}

}  // namespace
