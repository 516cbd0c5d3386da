#include "base/utf8.hpp"

namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

// The ranges of Unicode's table of well-formed byte sequences: no overlong
// form, no surrogate, nothing beyond U+10FFFF.
uint8_t Utf8Character(const unsigned char* bytes, unsigned count, uint32_t& code) {
  if (count == 0) return 0;
  unsigned char lead = bytes[0];
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  uint8_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                   : lead >= 0xE0 && lead <= 0xEF ? 3
                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                  : 0;
  if (length == 0 || count < length) return 0;
  unsigned char second = bytes[1];
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (second < low || second > high) return 0;
  code = lead & (0x7F >> length);
  for (uint8_t i = 1; i < length; ++i) {
    if (!IsContinuation(bytes[i])) return 0;
    code = code << 6 | (bytes[i] & 0x3F);
  }
  return length;
}
