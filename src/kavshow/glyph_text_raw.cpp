// On DOS the glyph bytes go to the screen as they are.
#include "kavshow/glyph_text.hpp"
#include "kavshow/report_form.hpp"

bool AddGlyphText(ReportLine& line, const unsigned char* glyphs, uint8_t count, TreeStyle,
                  GlyphRole) {
  AddBytes(line, glyphs, count);
  return true;
}

uint8_t AddShownText(ReportLine& line, const unsigned char* text, uint8_t count) {
  uint8_t room = static_cast<uint8_t>(sizeof line.text - line.length);
  uint8_t taken = count < room ? count : room;
  AddBytes(line, text, taken);
  return taken;
}

const ReportForm* JsonReportForm() {
  return nullptr;
}
