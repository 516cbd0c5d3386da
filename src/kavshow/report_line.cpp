#include "kavshow/report_line.hpp"

#include "base/hex_digit.hpp"

void AddBytes(ReportLine& line, const unsigned char* bytes, unsigned count) {
  Append(line, bytes, count);
}

void AddByte(ReportLine& line, unsigned char byte) {
  Append(line, &byte, 1);
}

void AddDecimal(ReportLine& line, unsigned value) {
  AppendDecimal(line, value);
}

void AddHexByte(ReportLine& line, uint8_t value) {
  AddByte(line, HexDigit(value >> 4));
  AddByte(line, HexDigit(value & 0xF));
}

void PadTo(ReportLine& line, uint8_t column) {
  do {
    AddByte(line, ' ');
  } while (line.length < column && line.length < sizeof line.text);
}
