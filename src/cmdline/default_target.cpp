#include "cmdline/default_target.hpp"

#include "platform/platform.hpp"

namespace {

// The target's own name, for a system that cannot tell the program its path.
constexpr auto DefaultTargetName = Counted("KAV.EXE");

// The customizer's name is the target's name and four characters more.
constexpr uint8_t NameSuffixLength = 4;

constexpr uint8_t OwnPathFromVersion = 3;

}  // namespace

CountedString<255> OwnProgramPath() {
  CountedString<255> path{};
  if (SystemVersion() >= OwnPathFromVersion) path.length = OwnPath(path.text);
  return path;
}

bool DeriveTargetPath(CountedString<TargetPathCapacity>& path) {
  CountedString<255> ownPath = OwnProgramPath();
  if (ownPath.length > TargetPathCapacity) return false;
  path.assign(ownPath);
  if (path.length == 0) {
    path.assign(DefaultTargetName);
    return true;
  }
  uint8_t dot = 0;
  while (dot < path.length && path.text[dot] != '.')
    ++dot;
  if (dot == path.length) return true;
  uint8_t removed = dot < NameSuffixLength ? dot : NameSuffixLength;
  for (uint8_t i = dot; i < path.length; ++i)
    path.text[i - removed] = path.text[i];
  path.length = static_cast<uint8_t>(path.length - removed);
  return true;
}
