// The built-in glyph sets for tree lines, and how a set is copied into the
// six glyph slots of a target.
#pragma once

#include <stdint.h>

#include "customize/target_image.hpp"

enum class TreeStyle : uint8_t { None, Ascii, IbmPc, Jis83, Nec, Oasys };
constexpr uint8_t TreeStyleCount = 5;  // Ascii to Oasys

// One entry per slot and style, Ascii first.
extern const GlyphEntry TreeGlyphTable[GlyphSlotCount][TreeStyleCount];

// For a style from Ascii to Oasys.
const GlyphEntry& glyphEntry(GlyphSlot slot, TreeStyle style);

// Writes bytes 0..4 of every slot from the style's entries, zeros beyond the
// length included; None leaves the slots as they are.
void applyTreeStyle(TargetImage& image, TreeStyle style);
