#include "cmdline/parse_number.hpp"

namespace {

constexpr uint32_t LargestDecimal = 2147483647u;

// The value of a digit in the given base, or 16 when it is none.
uint8_t DigitValue(unsigned char c, bool hexadecimal) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (!hexadecimal) return 16;
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 16;
}

// Adds one digit; false when the value would leave its range: above
// 2,147,483,647 for decimal, beyond 32 bits for hexadecimal.
bool TakeDigit(uint32_t& value, uint8_t digit, bool hexadecimal) {
  if (hexadecimal) {
    if ((value & 0xF0000000u) != 0) return false;
    value = (value << 4) | digit;
    return true;
  }
  if (value > (LargestDecimal - digit) / 10) return false;
  value = value * 10 + digit;
  return true;
}

}  // namespace

ParsedNumber ParseNumber(const unsigned char* text, uint8_t length) {
  constexpr ParsedNumber Refused{false, 0};
  uint8_t at = 0;
  bool negative = false;
  if (at < length && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  bool hexadecimal = at < length && text[at] == '$';
  if (hexadecimal) ++at;
  if (at == length) return Refused;
  uint32_t value = 0;
  for (; at < length; ++at) {
    uint8_t digit = DigitValue(text[at], hexadecimal);
    if (digit == 16 || !TakeDigit(value, digit, hexadecimal)) return Refused;
  }
  if (negative) value = 0u - value;
  return {true, static_cast<int32_t>(value)};
}
