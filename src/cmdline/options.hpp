// The option grammar: what each command word sets in the settings of a run.
#pragma once

#include <stdint.h>

#include "base/counted_string.hpp"
#include "base/tree_style.hpp"
#include "cmdline/command_words.hpp"
#include "platform/platform.hpp"

// A target path is one that the system's open takes.
constexpr uint8_t TargetPathCapacity = PathRoom;

struct OptionsRecord {
  TreeStyle treeStyle;                           // None: leave the glyphs
  uint8_t columns;                               // 0: leave the value, else 3 to 255
  uint8_t rows;                                  // 0: leave the value, else 3 to 255
  unsigned char pathSeparator;                   // 0: leave separator and switch character
  uint8_t toggleLowercase;                       // 1: flip once
  uint8_t toggleUnpacked;                        // 1: flip once
  CountedString<TargetPathCapacity> targetPath;  // empty: no word named the target
};

// What a command word turned out to be.
enum class CommandWordKind : uint8_t { TargetPath, Option, Faulty };

// Takes one command word into `options`: a word that does not begin with "-"
// becomes the target path (one of more than 79 characters is faulty), an
// option word sets its field, and a faulty one changes nothing.
CommandWordKind TakeCommandWord(const CommandWordText& word, OptionsRecord& options);
