#include "kavshow/report_line.hpp"

#include "base/hex_digit.hpp"

void AddBytes(ReportLine& line, const unsigned char* bytes, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    AddByte(line, bytes[i]);
}

void AddByte(ReportLine& line, unsigned char byte) {
  if (line.length < sizeof line.text) line.text[line.length++] = byte;
}

void AddDecimal(ReportLine& line, unsigned value) {
  unsigned char digits[10];
  uint8_t count = 0;
  do {
    digits[count++] = static_cast<unsigned char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0)
    AddByte(line, digits[--count]);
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
