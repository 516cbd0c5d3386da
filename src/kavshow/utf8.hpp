// Reading bytes as UTF-8, for the reports that the host gives as UTF-8 text.
#pragma once

#include <stdint.h>

// The length of the well-formed UTF-8 character that `bytes` (of `count`)
// begin with, and its code point in `code`; 0 when they begin with none.
uint8_t Utf8Character(const unsigned char* bytes, unsigned count, uint32_t& code);

// Whether a character is a control character: C0, DEL or C1.
constexpr bool IsControlCharacter(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0);
}
