// A whole text read as a signed 32-bit number: an optional sign, then
// decimal digits or "$" and hexadecimal digits.
#pragma once

#include <stdint.h>

#include "base/counted_string.hpp"

struct ParsedNumber {
  bool ok;
  int32_t value;  // 0 when not ok
};

ParsedNumber ParseNumber(const unsigned char* text, uint8_t length);

template <uint8_t Max>
ParsedNumber ParseNumber(const CountedString<Max>& text) {
  return ParseNumber(text.text, text.length);
}
