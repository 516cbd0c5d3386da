#include "customize/target_image.hpp"
#include "customize/apply_options.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "test_support.hpp"

namespace {

// The file offsets whose bytes differ.
std::vector<size_t> Changed(const Bytes& before, const Bytes& after) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) offsets.push_back(i);
  }
  return offsets;
}

TEST(TargetImage, OnlyTheExactSizeIsAccepted) {
  EXPECT_FALSE(hasExpectedSize(0));
  EXPECT_FALSE(hasExpectedSize(12271));
  EXPECT_TRUE(hasExpectedSize(12272));
  EXPECT_FALSE(hasExpectedSize(12273));
  EXPECT_EQ(TargetLoadSize, 12273);
}

TEST(TargetImage, TheVersionMustMatchInAllFourBytes) {
  Bytes bytes = MadeUpTarget();
  EXPECT_TRUE(hasExpectedVersion(TargetImageOf(bytes)));
  bytes[476] ^= 0xFF;  // the byte before is not looked at
  bytes[481] ^= 0xFF;  // nor the one after
  EXPECT_TRUE(hasExpectedVersion(TargetImageOf(bytes)));
  for (size_t at = 477; at <= 480; ++at) {
    Bytes wrong = bytes;
    wrong[at] = static_cast<unsigned char>(wrong[at] + 1);
    EXPECT_FALSE(hasExpectedVersion(TargetImageOf(wrong))) << at;
  }
  Bytes blank = bytes;
  blank[480] = ' ';  // "1.3 "
  EXPECT_FALSE(hasExpectedVersion(TargetImageOf(blank)));
}

TEST(TargetImage, EachOperationWritesItsOwnBytesAndNoOthers) {
  const GlyphEntry entry = {{0x91, 0x92, 0x93, 0x94, 0x95}};
  const struct {
    const char* name;
    std::function<void(TargetImage&)> operation;
    std::vector<size_t> written;
    Bytes values;
  } cases[] = {
      {"setColumns", [](TargetImage& i) { setColumns(i, 132); }, {11521}, {132}},
      {"setRows", [](TargetImage& i) { setRows(i, 43); }, {11522}, {43}},
      {"setPathSeparator",
       [](TargetImage& i) { setPathSeparator(i, '/'); },
       {11523, 11524},
       {'/', '-'}},
      {"flipLowercase", [](TargetImage& i) { flipLowercase(i); }, {11520}, {0}},
      {"flipUnpackedNames", [](TargetImage& i) { flipUnpackedNames(i); }, {11519}, {1}},
      {"setGlyphSlot CornerShort",
       [&](TargetImage& i) { setGlyphSlot(i, GlyphSlot::CornerShort, entry); },
       {11526, 11527, 11528, 11529, 11530},
       {0x91, 0x92, 0x93, 0x94, 0x95}},
      {"setGlyphSlot TeeLong",
       [&](TargetImage& i) { setGlyphSlot(i, GlyphSlot::TeeLong, entry); },
       {11544, 11545, 11546, 11547, 11548},
       {0x91, 0x92, 0x93, 0x94, 0x95}},
      {"setGlyphSlot Blank",
       [&](TargetImage& i) { setGlyphSlot(i, GlyphSlot::Blank, entry); },
       {11556, 11557, 11558, 11559, 11560},
       {0x91, 0x92, 0x93, 0x94, 0x95}},
  };
  const Bytes before = MadeUpTarget();
  for (const auto& c : cases) {
    TargetImage image = TargetImageOf(before);
    c.operation(image);
    Bytes after = BytesOf(image);
    EXPECT_EQ(Changed(before, after), c.written) << c.name;
    for (size_t i = 0; i < c.written.size(); ++i)
      EXPECT_EQ(after[c.written[i]], c.values[i]) << c.name;
  }
}

// The target's rule: options begin with "-" under "/", and with "/" under "\".
TEST(TargetImage, TheSeparatorIsWrittenWithItsSwitchCharacterEvenWhenUnchanged) {
  const struct {
    unsigned char held, heldSwitch, separator, expectedSwitch;
  } cases[] = {
      {'\\', '-', '\\', '/'},
      {'/', '/', '/', '-'},
      {'\\', '/', '/', '-'},
      {'/', '-', '\\', '/'},
  };
  for (const auto& c : cases) {
    TargetImage image = TargetImageOf(MadeUpTarget());
    image.config.pathSeparator = c.held;
    image.config.switchChar = c.heldSwitch;
    setPathSeparator(image, c.separator);
    EXPECT_EQ(image.config.pathSeparator, c.separator) << c.held << c.heldSwitch;
    EXPECT_EQ(image.config.switchChar, c.expectedSwitch) << c.held << c.heldSwitch;
  }
}

TEST(TargetImage, AFlipIsNotAnExclusiveOr) {
  const struct {
    uint8_t held;
    uint8_t becomes;
  } cases[] = {{0, 1}, {1, 0}, {2, 0}, {0xFF, 0}, {0x80, 0}};
  for (const auto& c : cases) {
    TargetImage image = TargetImageOf(MadeUpTarget());
    image.config.lowercase = c.held;
    image.config.unpackedNames = c.held;
    flipLowercase(image);
    flipUnpackedNames(image);
    EXPECT_EQ(image.config.lowercase, c.becomes) << int(c.held);
    EXPECT_EQ(image.config.unpackedNames, c.becomes) << int(c.held);
  }
}

TEST(ApplyOptions, EachRuleWritesOnlyWhenItsOptionAsksForAChange) {
  OptionsRecord options{};
  TargetImage image;
  Bytes original = MadeUpTarget();
  std::memcpy(&image, original.data(), sizeof image);
  ApplyOptions(options, image);
  EXPECT_EQ(0, std::memcmp(&image, original.data(), sizeof image));
  options.treeStyle = TreeStyle::Jis83;
  options.columns = 132;
  options.rows = 43;
  options.pathSeparator = '/';
  options.toggleLowercase = 1;
  options.toggleUnpacked = 1;
  ApplyOptions(options, image);
  EXPECT_EQ(0, std::memcmp(&image, FullyCustomized().data(), sizeof image));
}

}  // namespace
