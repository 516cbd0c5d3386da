// What a command line asks of the customizer, read from its words by the
// rules as the manual gives them, and what that does to a target: written
// out here, table by table, apart from the program's own parse and its
// ApplyOptions, so that a test can hold the program to the rules.
#pragma once

#include <string>
#include <vector>

#include "fake_platform.hpp"

struct AskedFor {
  bool usage = false;  // a faulty line, or none that names a target
  std::string path;    // the target path
  int glyphSet = -1;   // 0 to 4: ASCII, IBM-PC, JIS83, NEC, OASYS; -1: left
  int columns = 0;     // 0: left
  int rows = 0;
  char separator = 0;  // '/' or '\\'; 0: left
  bool lowercase = false;
  bool unpacked = false;
};

// The command tail as the program reads it (`lengthByte` < 0: the length of
// `tail`), the system version and the program's own path. A run inside a
// disk image (`inImage`) has no target beside the program: its line must
// name one.
AskedFor ReadCommandLine(const std::string& tail, int lengthByte, int systemVersion,
                         const std::string& ownPath, bool inImage = false);

// The words of a tail, split where the manual splits them.
std::vector<std::string> TailWords(const std::string& text);

// A target after what the command line asked for, by the layout's offsets.
Bytes AppliedTo(Bytes image, const AskedFor& asked);
