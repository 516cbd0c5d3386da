// The target, KAV.EXE 1.32, as the customizer sees it: its exact size, its
// version text and its configuration block. Every other byte is carried
// through unread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/program_version.hpp"

constexpr uint16_t TargetImageSize = 12272;
// One byte more than the image, so that a longer file shows in the count.
constexpr uint16_t TargetLoadSize = TargetImageSize + 1;

enum class GlyphSlot : uint8_t { CornerShort, CornerLong, TeeShort, TeeLong, Vertical, Blank };
constexpr uint8_t GlyphSlotCount = 6;
constexpr uint8_t GlyphSlotSize = 6;

// A counted glyph string of at most 4 bytes, in the 5 bytes that are copied
// into a slot; the sixth byte of a slot is never written.
constexpr uint8_t GlyphEntrySize = 5;
struct GlyphEntry {
  unsigned char bytes[GlyphEntrySize];
};

struct TargetConfig {
  uint8_t unpackedNames;  // 0 off, anything else on
  uint8_t lowercase;      // 0 off, anything else on
  uint8_t columns;
  uint8_t rows;
  unsigned char pathSeparator;  // "/" or "\"
  unsigned char switchChar;     // "-" with "/", "/" with "\"
  unsigned char reserved;
  unsigned char glyphSlots[GlyphSlotCount][GlyphSlotSize];
};

constexpr uint16_t VersionTextOffset = 477;
constexpr uint16_t TargetConfigOffset = 11519;

// The whole file in memory, laid out as the file is: byte i is file byte i.
struct TargetImage {
  unsigned char beforeVersion[VersionTextOffset];
  unsigned char versionText[4];
  unsigned char beforeConfig[TargetConfigOffset - VersionTextOffset - 4];
  TargetConfig config;
  unsigned char afterConfig[TargetImageSize - TargetConfigOffset - sizeof(TargetConfig)];
};

static_assert(sizeof(TargetConfig) == 43);
static_assert(sizeof(TargetImage) == TargetImageSize);
static_assert(offsetof(TargetImage, versionText) == VersionTextOffset);
static_assert(offsetof(TargetImage, config) == TargetConfigOffset);

// What a load reads into: the image and the spare byte behind it, which is
// never examined and never written back.
struct TargetLoadBuffer {
  TargetImage image;
  unsigned char spare;
};
static_assert(sizeof(TargetLoadBuffer) == TargetLoadSize);

// For the count a load read, or the length the system states.
bool hasExpectedSize(uint64_t count);
bool hasExpectedVersion(const TargetImage& image);
void setColumns(TargetImage& image, uint8_t value);
void setRows(TargetImage& image, uint8_t value);
// Writes the separator and the switch character that goes with it: "-"
// with "/", "/" with "\".
void setPathSeparator(TargetImage& image, unsigned char separator);
void flipLowercase(TargetImage& image);
void flipUnpackedNames(TargetImage& image);
void setGlyphSlot(TargetImage& image, GlyphSlot slot, const GlyphEntry& entry);
