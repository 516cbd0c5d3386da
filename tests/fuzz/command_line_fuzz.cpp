// Arbitrary command tails and own paths fed to the command-line parser
// through the fake platform. The parser must never crash; it either shows
// the usage text and ends with 0, or returns options within their ranges
// and a target path of 1 to 79 characters; the same tail always gives the
// same result.
//
// Input: the system version, the tail's length byte, the size of the tail
// text (up to 127), the tail text, then the own path.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "process/program.hpp"
#include "test_support.hpp"
#include "zedezuv/command_line.hpp"

namespace {

OptionsRecord Options;

void Parse() {
  StartProgram();
  RestoreInterruptHandlers();
  if (!ParseCommandLine(Options, RequestedImage())) ShowUsage();
}

void Require(bool holds, const char* what) {
  if (holds) return;
  fprintf(stderr, "broken: %s\n", what);
  abort();
}

// The exit code, or -1 with the options parsed.
int ParseOn(const FakeDos& machine, OptionsRecord& parsed) {
  FakeDos dos = machine;
  int exitCode = RunSteps(dos, Parse);
  if (exitCode != -1) {
    Require(exitCode == 0, "exit code 0 after the usage text");
    Require(dos.output() == UsageText, "the usage text, whole");
    return exitCode;
  }
  Require(dos.output().empty(), "no text from a good command line");
  parsed = Options;
  return exitCode;
}

void CheckRanges(const OptionsRecord& o) {
  Require(static_cast<uint8_t>(o.treeStyle) <= static_cast<uint8_t>(TreeStyle::Oasys), "style");
  Require(o.columns == 0 || o.columns >= 3, "columns");
  Require(o.rows == 0 || o.rows >= 3, "rows");
  Require(o.pathSeparator == 0 || o.pathSeparator == '/' || o.pathSeparator == '\\', "separator");
  Require(o.toggleLowercase <= 1 && o.toggleUnpacked <= 1, "toggles");
  Require(o.targetPath.length >= 1 && o.targetPath.length <= 79, "target path length");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  FakeDos machine;
  machine.version = data[0];
  machine.tailLengthByte = data[1];
  size_t tailSize = std::min<size_t>(data[2] % 128, size - 3);
  machine.commandTail.assign(reinterpret_cast<const char*>(data + 3), tailSize);
  machine.ownPath.assign(reinterpret_cast<const char*>(data + 3 + tailSize), size - 3 - tailSize);
  OptionsRecord first{};
  OptionsRecord second{};
  int firstExit = ParseOn(machine, first);
  int secondExit = ParseOn(machine, second);
  Require(firstExit == secondExit, "the same outcome twice");
  if (firstExit == -1) {
    CheckRanges(first);
    Require(std::memcmp(&first, &second, sizeof first) == 0, "the same options twice");
  }
  return 0;
}
