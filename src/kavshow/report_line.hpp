// A line of a report, put together piece by piece; what does not fit in
// 255 bytes is cut.
#pragma once

#include <stdint.h>

#include "base/counted_string.hpp"

using ReportLine = CountedString<255>;

void AddBytes(ReportLine& line, const unsigned char* bytes, unsigned count);
void AddByte(ReportLine& line, unsigned char byte);
void AddDecimal(ReportLine& line, unsigned value);
void AddHexByte(ReportLine& line, uint8_t value);
// Blanks up to the given column, at least one.
void PadTo(ReportLine& line, uint8_t column);

template <uint8_t Max>
void Add(ReportLine& line, const CountedString<Max>& text) {
  AddBytes(line, text.text, text.length);
}
