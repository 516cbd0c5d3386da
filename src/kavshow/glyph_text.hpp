// How a glyph string reads on this platform's screen. The DOS program shows
// the bytes as they are, so the screen shows what the target will show;
// the host decodes them to UTF-8 by the set the slots hold (code page 437
// for IBM-PC, Shift JIS for JIS83), and draws what it cannot decode (NEC and
// OASYS codes have no public mapping) by the slot's role instead, one
// column for each byte. Each platform links its own glyph_text_*.cpp.
#pragma once

#include <stdint.h>

#include "customize/tree_glyphs.hpp"
#include "kavshow/report_line.hpp"

enum class GlyphRole : uint8_t { Corner, Tee, Vertical, Blank };

// Adds the text of `count` glyph bytes; false when they were drawn by their
// role because they could not be decoded. `style` is the set the six slots
// hold, None for one of the target's own.
bool AddGlyphText(ReportLine& line, const unsigned char* glyphs, uint8_t count, TreeStyle style,
                  GlyphRole role);

// Adds as much of a text from the target or the command line (a path, a
// separator) as fits in the line, whole characters only, and gives how many
// of its bytes it took. DOS shows the bytes as they are; the host keeps
// UTF-8 text and shows a control character or a byte that is not UTF-8 as
// its value in hexadecimal, <1B>, so that the terminal is sent neither.
uint8_t AddShownText(ReportLine& line, const unsigned char* text, uint8_t count);
