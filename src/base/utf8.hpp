// UTF-8: reading it, for the reports a host gives as UTF-8 text and for long
// file names in a disk image, and writing it.
#pragma once

#include <stdint.h>

// The length of the well-formed UTF-8 character that `bytes` (of `count`)
// begin with, and its code point in `code`; 0 when they begin with none.
uint8_t Utf8Character(const unsigned char* bytes, unsigned count, uint32_t& code);

// Whether a character is a control character: C0, DEL or C1.
constexpr bool IsControlCharacter(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// The UTF-8 bytes of a code point, and how many there are.
struct Utf8Bytes {
  uint8_t length;
  unsigned char bytes[4];
};
constexpr Utf8Bytes Utf8Of(uint32_t code) {
  if (code < 0x80) return {1, {static_cast<unsigned char>(code), 0, 0, 0}};
  if (code < 0x800)
    return {2, {static_cast<unsigned char>(0xC0 | code >> 6),
                static_cast<unsigned char>(0x80 | (code & 0x3F)), 0, 0}};
  if (code < 0x10000)
    return {3, {static_cast<unsigned char>(0xE0 | code >> 12),
                static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)),
                static_cast<unsigned char>(0x80 | (code & 0x3F)), 0}};
  return {4, {static_cast<unsigned char>(0xF0 | code >> 18),
              static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F)),
              static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)),
              static_cast<unsigned char>(0x80 | (code & 0x3F))}};
}
