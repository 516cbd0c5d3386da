// The command tail split into words: runs of bytes above 20h, separated by
// any bytes of 20h or below. There is no quoting.
#pragma once

#include <stdint.h>

#include "base/counted_string.hpp"
#include "platform/platform.hpp"

// No word is longer than the tail.
using CommandWordText = CountedString<CommandTailRoom>;

uint8_t CommandWordCount();

// Word i, counted from 1; the empty string past the last word.
CommandWordText CommandWord(uint8_t i);
