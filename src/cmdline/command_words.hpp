// The command tail split into words: runs of bytes above 20h, separated by
// any bytes of 20h or below. There is no quoting.
#pragma once

#include <stdint.h>

#include "base/counted_string.hpp"

constexpr uint8_t CommandTailCapacity = 127;

using CommandWordText = CountedString<CommandTailCapacity>;

uint8_t CommandWordCount();

// Word i, counted from 1; the empty string past the last word.
CommandWordText CommandWord(uint8_t i);
