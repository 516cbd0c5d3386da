// The glyph set that option -t chooses for the target's tree lines.
#pragma once

#include <stdint.h>

enum class TreeStyle : uint8_t { None, Ascii, IbmPc, Jis83, Nec, Oasys };
constexpr uint8_t TreeStyleCount = 5;  // Ascii to Oasys
