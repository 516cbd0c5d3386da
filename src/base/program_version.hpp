// The customizer's own version, shown in the usage banner; it is also the
// one version of the target that it accepts.
#pragma once

#include "base/counted_string.hpp"

constexpr auto ProgramVersion = Counted("1.32");

// Whether a zero-terminated line ends in " " and the version, as the line
// each program gives for --version on a host does.
template <unsigned Size>
constexpr bool EndsInProgramVersion(const char (&line)[Size]) {
  unsigned length = Size - 1;
  if (length < ProgramVersion.length + 1u || line[length - ProgramVersion.length - 1] != ' ') return false;
  for (unsigned i = 0; i < ProgramVersion.length; ++i) {
    if (static_cast<unsigned char>(line[length - ProgramVersion.length + i]) != ProgramVersion.text[i])
      return false;
  }
  return true;
}
