// The digit that shows a value from 0 to 15 in hexadecimal, upper case.
#pragma once

#include <stdint.h>

constexpr unsigned char HexDigit(uint8_t value) {
  return static_cast<unsigned char>(value < 10 ? '0' + value : 'A' + (value - 10));
}
