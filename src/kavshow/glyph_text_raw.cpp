// On DOS the glyph bytes go to the screen as they are.
#include "kavshow/glyph_text.hpp"

bool AddGlyphText(ReportLine& line, const unsigned char* glyphs, uint8_t count, TreeStyle,
                  GlyphRole) {
  AddBytes(line, glyphs, count);
  return true;
}

const ReportForm* JsonReportForm() {
  return nullptr;
}
