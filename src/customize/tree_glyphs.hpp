// The built-in glyph sets for tree lines, and how a set is copied into the
// six glyph slots of a target.
#pragma once

#include <stdint.h>

#include "base/tree_style.hpp"
#include "customize/target_image.hpp"

// One entry per slot and style, Ascii first.
extern const GlyphEntry TreeGlyphTable[GlyphSlotCount][TreeStyleCount];

// For a style from Ascii to Oasys.
const GlyphEntry& glyphEntry(GlyphSlot slot, TreeStyle style);

// Writes bytes 0..4 of every slot from the style's entries, zeros beyond the
// length included; None leaves the slots as they are.
void applyTreeStyle(TargetImage& image, TreeStyle style);
