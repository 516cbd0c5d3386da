// What a loaded target is set to, as kavshow reports it: the settings, the
// glyph set in the six slots, and a small tree drawn with them.
#pragma once

#include <stdint.h>

#include "customize/target_image.hpp"
#include "customize/tree_glyphs.hpp"
#include "kavshow/glyph_text.hpp"
#include "kavshow/report_line.hpp"

// The built-in set that bytes 0..4 of all six slots hold, or None.
TreeStyle HeldTreeStyle(const TargetImage& image);

// "ASCII", "IBM-PC", "JIS83", "NEC" or "OASYS", as the usage text labels them.
void AddTreeStyleLabel(ReportLine& line, TreeStyle style);
void AddSlotName(ReportLine& line, GlyphSlot slot);

// The glyph string in a slot (its length byte held to 4), as the screen
// shows it; false when drawn by its role.
bool AddSlotText(ReportLine& line, const TargetImage& image, GlyphSlot slot);

// The sample tree: its root line, then one line for each folder.
constexpr uint8_t PreviewLineCount = 7;
// Line `index` of the tree drawn with the long or the short forms; false
// when some glyphs in it were drawn by their roles.
bool AddPreviewLine(ReportLine& line, const TargetImage& image, uint8_t index, bool longForms);
